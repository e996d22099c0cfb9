// The preset texts of the generator's four entries and how a typed number is taken, shared by
// the window and the command line.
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

// A number typed into an entry or on the command line as the table takes it: where the
// process-wide separator is not ".", a text that is a number only when its "." is read as the
// separator is respelt with the separator ("4.0" becomes "4,0"), so that its rows read back in
// the same locale. Anything else is returned as typed, so a failure names the text the user
// gave.
inline std::string TypedEntry(const std::string& typed) {
    const char separator = platform::DecimalSeparator();
    if (separator == '.' || typed.find('.') == std::string::npos) return typed;
    std::string respelt = typed;
    std::replace(respelt.begin(), respelt.end(), '.', separator);
    double value = 0;
    return platform::TryStrToFloat(respelt, value, separator) ? respelt : typed;
}

}  // namespace tablegen
