// The preset texts of the generator's four entries, shared by the window and the command line.
#pragma once

namespace tablegen {

inline constexpr char kPresetLowvolt[] = "1.0";
inline constexpr char kPresetLowafr[] = "8.0";
inline constexpr char kPresetHighvolt[] = "4.0";
inline constexpr char kPresetHighafr[] = "20.0";

}  // namespace tablegen
