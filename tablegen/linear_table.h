// The linear A/FR table: one row per converter count 0 to 255 from two voltage/ratio points,
// then the kind line.
#pragma once

#include <string>

namespace tablegen {

// The whole file text for the four entries as typed, every line ending in CR LF.
// Entries are converted in the order highvolt, lowvolt, highafr, lowafr with the process-wide
// decimal separator; the first that is not a number raises
// "'%s' is not a valid floating point value". The point with the smaller voltage is the lower
// one, its ratio text going with it. Equal voltages raise "Floating point division by zero",
// or "Invalid floating point operation" when the ratios are equal too.
// Rows below the lower voltage carry the lower ratio's text as typed, rows above the higher
// voltage the higher ratio's text; the rest carry
// lower ratio + (count - low count) * slope, where low count is lower volts * 51 rounded half
// to even: the ratios are anchored at that count, not at the lower voltage itself.
std::string LinearTableText(const std::string& lowvolt, const std::string& lowafr,
                            const std::string& highvolt, const std::string& highafr);

}  // namespace tablegen
