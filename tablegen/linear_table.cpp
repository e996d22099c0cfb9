/*
 * Turns two voltage and ratio points into the text of a 256-row table. The entries are converted
 * first, the points are put in order of voltage, and one slope per count then serves the rows
 * between them; rows outside repeat an entry's text untouched.
 */
#include "tablegen/linear_table.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "platform/core/conversions.h"
#include "platform/core/run_error.h"

namespace tablegen {
namespace {

constexpr int kCountsPerVolt = 51;  // 255 counts over 5 V
constexpr int kLastCount = 255;

struct Point {
    double volts;
    double ratio;
    // Points at the caller's string, so swapping two points moves the typed text along with its
    // numbers.
    const std::string* ratio_text;
};

// The count filled with blanks on the right to three characters, ";", the volts, ";".
std::string RowStart(int count, double volts) {
    std::string row = std::to_string(count);
    if (row.size() < 3) row.resize(3, ' ');
    row += ';';
    row += platform::FormatFixed(volts, 3, 7);
    row += ';';
    return row;
}

}  // namespace

std::string LinearTableText(const std::string& lowvolt, const std::string& lowafr,
                            const std::string& highvolt, const std::string& highafr) {
    const double high_volts = platform::StrToFloat(highvolt);
    const double low_volts = platform::StrToFloat(lowvolt);
    const double high_ratio = platform::StrToFloat(highafr);
    const double low_ratio = platform::StrToFloat(lowafr);

    Point low{low_volts, low_ratio, &lowafr};
    Point high{high_volts, high_ratio, &highafr};
    if (low.volts > high.volts) std::swap(low, high);

    const double volt_span = high.volts - low.volts;
    const double ratio_span = high.ratio - low.ratio;
    const double divisor = volt_span * kCountsPerVolt;
    if (divisor == 0) {
        if (ratio_span == 0 || std::isnan(ratio_span)) platform::RaiseInvalidOp();
        platform::RaiseZeroDivide();
    }
    // With 1.0/8.0 and 4.0/20.0 this is 12 / 153, about 0.078 per count; row 102 (2.0 V) lies 51
    // counts past the low count 51 and gets 12.000.
    const double slope = ratio_span / divisor;
    // 1.5 V is 76.5 counts and rounds to 76, so row 77, the first one calculated, is already one
    // slope past the lower ratio.
    const int64_t low_count = platform::RoundHalfEven(low.volts * kCountsPerVolt);

    std::string text;
    text.reserve(size_t(kLastCount + 2) * 24);
    for (int n = 0; n <= kLastCount; ++n) {
        const double volts = double(n) / kCountsPerVolt;
        text += RowStart(n, volts);
        // Both comparisons are strict: a row exactly on a point, such as 51 for 1.0 V, is
        // calculated and formatted, not copied as typed.
        if (low.volts > volts) {
            text += *low.ratio_text;
        } else if (high.volts < volts) {
            text += *high.ratio_text;
        } else {
            const double ratio = low.ratio + (double(n) - double(low_count)) * slope;
            text += platform::FormatFixed(ratio, 3, 7);
        }
        text += "\r\n";
    }
    text += "WB\r\n";
    return text;
}

}  // namespace tablegen
