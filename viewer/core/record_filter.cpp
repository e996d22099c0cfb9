#include "viewer/core/record_filter.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/core/conversions.h"

namespace velko {

namespace {

std::string_view Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The exact rounding through the shortest decimal text, for a value near a half.
double RoundedThroughText(double value, int32_t digits) {
    // A leading zero takes the carry of a number of nines.
    char text[400];
    text[0] = '0';
    const double magnitude = std::fabs(value);
    const auto written =
        std::to_chars(text + 1, text + sizeof text, magnitude, std::chars_format::fixed);
    if (written.ec != std::errc()) return value;
    char* end = written.ptr;
    char* point = std::find(text + 1, end, '.');
    if (point == end || end - point - 1 <= digits) return value;
    const bool up = point[1 + digits] >= '5';
    end = digits == 0 ? point : point + 1 + digits;
    if (up) {
        // One more in the last kept place, carried through nines.
        for (char* p = end - 1; p >= text; --p) {
            if (*p == '.') continue;
            if (*p != '9') {
                ++*p;
                break;
            }
            *p = '0';
        }
    }
    double rounded = magnitude;
    std::from_chars(text, end, rounded);
    return std::copysign(rounded, value);
}

}  // namespace

std::optional<FilterText> ParseFilter(std::string_view text) {
    const size_t last = text.find_last_of("<>=");
    if (last == std::string_view::npos) return std::nullopt;
    size_t op_begin = last;
    FilterOp op = FilterOp::Equal;
    if (text[last] == '<') {
        op = FilterOp::Less;
    } else if (text[last] == '>') {
        op = FilterOp::Greater;
    } else if (last > 0 && text[last - 1] == '<') {
        op = FilterOp::LessOrEqual;
        op_begin = last - 1;
    } else if (last > 0 && text[last - 1] == '>') {
        op = FilterOp::GreaterOrEqual;
        op_begin = last - 1;
    } else if (last > 0 && text[last - 1] == '!') {
        op = FilterOp::NotEqual;
        op_begin = last - 1;
    }
    const std::string_view name = Trimmed(text.substr(0, op_begin));
    const std::string_view number_text = Trimmed(text.substr(last + 1));
    double number = 0;
    if (name.empty() || number_text.empty() || !platform::TryStrToFloat(number_text, number, '.'))
        return std::nullopt;
    return FilterText{std::string(name), op, number};
}

DigitRounding::DigitRounding(int32_t digits)
    : digits_(std::clamp(digits, 0, 15)), power_(std::pow(10.0, digits_)) {}

double DigitRounding::operator()(double value) const {
    const double scaled = value * power_;
    // Past 2^52 a double has no fraction left to round; NaN and infinities fail the test too.
    if (!(std::fabs(scaled) < 4503599627370496.0)) return value;
    const double fraction = std::fabs(scaled - std::trunc(scaled));
    // Away from a half the product's rounding cannot move the result; near one, the text decides.
    if (std::fabs(fraction - 0.5) > 1e-6) return std::round(scaled) / power_;
    return RoundedThroughText(value, digits_);
}

double RoundedToDigits(double value, int32_t digits) {
    return DigitRounding(digits)(value);
}

bool FilterHolds(FilterOp op, double shown, double number) {
    switch (op) {
        case FilterOp::Less:
            return shown < number;
        case FilterOp::LessOrEqual:
            return shown <= number;
        case FilterOp::Greater:
            return shown > number;
        case FilterOp::GreaterOrEqual:
            return shown >= number;
        case FilterOp::Equal:
            return shown == number;
        case FilterOp::NotEqual:
            return !std::isnan(shown) && shown != number;
    }
    return false;
}

}  // namespace velko
