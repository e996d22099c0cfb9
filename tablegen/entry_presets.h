// The preset texts of the generator's four entries, shared by the window and the command line.
#pragma once

#include <algorithm>
#include <string>

#include "platform/core/conversions.h"

namespace tablegen {

// Spelt with ".": LocalPreset gives the texts that the entries and the table carry.
inline constexpr char kPresetLowvolt[] = "1.0";
inline constexpr char kPresetLowafr[] = "8.0";
inline constexpr char kPresetHighvolt[] = "4.0";
inline constexpr char kPresetHighafr[] = "20.0";

// A preset with the process-wide decimal separator in place of its ".", so that it converts
// and is written in the user's locale ("1,0" where the separator is ",").
inline std::string LocalPreset(const char* preset) {
    std::string text = preset;
    std::replace(text.begin(), text.end(), '.', platform::DecimalSeparator());
    return text;
}

}  // namespace tablegen
