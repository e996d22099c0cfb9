#include "platform/core/conversions.h"

#include <QLocale>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/core/run_error.h"

namespace platform {
namespace {

char g_separator = '.';

bool IsBlank(char c) {
    return c == ' ';
}

constexpr std::array<uint64_t, 16> kPowersOfTen10 = [] {
    std::array<uint64_t, 16> powers{};
    uint64_t power = 1;
    for (uint64_t& p : powers) {
        p = power;
        power *= 10;
    }
    return powers;
}();

constexpr std::array<double, 23> kPowersOfTen = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Digits of a double in its shortest round-trip form: value = 0.d1d2...dn * 10^point.
struct DecimalDigits {
    std::string digits;  // no leading zeros; empty for zero
    int point = 0;
    bool negative = false;
};

DecimalDigits ShortestDigits(double value) {
    DecimalDigits result;
    result.negative = std::signbit(value);
    if (value == 0) return result;
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                   std::chars_format::scientific);
    (void)ec;
    std::string_view text(buffer, size_t(end - buffer));
    const size_t e = text.find('e');
    for (char c : text.substr(0, e))
        if (c != '.') result.digits += c;
    int exponent = 0;
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), end, exponent);
    result.point = exponent + 1;
    while (!result.digits.empty() && result.digits.back() == '0') result.digits.pop_back();
    return result;
}

// Keeps `keep` digits, rounding half away from zero on the decimal digits.
void RoundDigits(DecimalDigits& d, int keep) {
    if (keep < 0) {
        d.digits.clear();
        return;
    }
    if (size_t(keep) >= d.digits.size()) return;
    const bool up = d.digits[size_t(keep)] >= '5';
    d.digits.resize(size_t(keep));
    if (up) {
        int i = keep - 1;
        while (i >= 0 && d.digits[size_t(i)] == '9') d.digits[size_t(i--)] = '0';
        if (i < 0) {
            d.digits.insert(d.digits.begin(), '1');
            ++d.point;
        } else {
            ++d.digits[size_t(i)];
        }
    }
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
}

char DigitAt(const DecimalDigits& d, int index) {
    return index >= 0 && size_t(index) < d.digits.size() ? d.digits[size_t(index)] : '0';
}

}  // namespace

char DecimalSeparator() {
    return g_separator;
}
void SetDecimalSeparator(char separator) {
    g_separator = separator;
}

void InitDecimalSeparatorFromLocale() {
    const QString point = QLocale::system().decimalPoint();
    if (point.size() == 1 && point.at(0).unicode() < 128) g_separator = char(point.at(0).unicode());
}

namespace {

// Every spelling of an integer. Out of line, so that the short path needs no stack frame.
[[gnu::noinline]] bool ParseInteger(std::string_view text, int32_t& value) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return false;
    int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > int64_t(std::numeric_limits<int32_t>::max()) + 1) return false;
    }
    const int64_t signed_value = negative ? -magnitude : magnitude;
    if (signed_value > std::numeric_limits<int32_t>::max()) return false;
    value = int32_t(signed_value);
    return true;
}

}  // namespace

bool TryStrToInt(std::string_view text, int32_t& value) {
    return short_path::TryShortInt(text.data(), text.size(), text.data() + text.size(), value) ||
           ParseInteger(text, value);
}

int32_t StrToInt(std::string_view text) {
    int32_t value = 0;
    if (!TryStrToInt(text, value)) RaiseInvalidInteger(text);
    return value;
}

namespace {

// The slow path for what the fast one cannot take exactly: long mantissas, far exponents, the
// limits of the range. `text` has passed the syntax check.
bool ParseExactly(std::string_view text, char separator, double& value) {
    // Blanks and plus signs dropped, the separator made a point.
    std::array<char, 64> local;
    std::string heap;
    char* out = local.data();
    if (text.size() > local.size()) {
        heap.resize(text.size());
        out = heap.data();
    }
    size_t size = 0;
    for (char c : text) {
        if (c == ' ' || c == '+') continue;
        out[size++] = c == separator ? '.' : c;
    }
    const std::string_view normal(out, size);
    const char* begin = normal.data();
    const char* const normal_end = begin + normal.size();
    const bool negative = !normal.empty() && normal[0] == '-';
    if (negative) ++begin;
    double result = 0;
    auto [end, ec] = std::from_chars(begin, normal_end, result);
    if (end != normal_end) return false;
    if (ec == std::errc::result_out_of_range) {
        // Overflow is no number; underflow reads as zero. The order of magnitude tells them
        // apart: where the first non-zero digit stands, moved by the exponent.
        const size_t e = normal.find_first_of("eE");
        const std::string_view digits = normal.substr(0, e);
        const size_t point = std::min(digits.find('.'), digits.size());
        const size_t first = digits.find_first_not_of("-0.");
        int64_t order = first == std::string_view::npos ? 0
                        : first < point                 ? int64_t(point - first)
                                                        : -int64_t(first - point - 1);
        if (e != std::string_view::npos) {
            int64_t exponent = 0;
            const char* from = normal.data() + e + 1 + (normal[e + 1] == '+');
            constexpr int64_t kFarOut = int64_t(1) << 40;  // beyond every double either way
            if (std::from_chars(from, normal_end, exponent).ec != std::errc())
                exponent = *from == '-' ? -kFarOut : kFarOut;
            order += std::clamp(exponent, -kFarOut, kFarOut);
        }
        if (order > 0) return false;
        result = 0.0;
    } else if (ec != std::errc()) {
        return false;
    }
    value = negative ? -result : result;
    return true;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Separators that the exact path reads as written. Any other (a digit, a blank, a sign, an
// exponent letter) it reads otherwise, so only the narrow fast path, which agrees with it
// there, may take its place.
bool IsPlainSeparator(char c) {
    return !IsDigit(c) && c != ' ' && c != '+' && c != '-' && c != 'e' && c != 'E';
}

// Every spelling of a real. Out of line, so that the short path needs no stack frame.
[[gnu::noinline]] bool ParseReal(std::string_view text, double& value, char separator) {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end && IsBlank(*p)) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';

    uint64_t mantissa = 0;
    int significant = 0;  // digits from the first non-zero one on
    int scale = 0;        // power of ten applied to the mantissa
    bool any_digit = false;
    for (; p < end && IsDigit(*p); ++p) {
        any_digit = true;
        if (significant < 19) {
            mantissa = mantissa * 10 + uint64_t(*p - '0');
            if (mantissa != 0) ++significant;
        } else {
            ++scale;
            significant = 20;
        }
    }
    if (p < end && *p == separator) {
        for (++p; p < end && IsDigit(*p); ++p) {
            any_digit = true;
            if (significant < 19) {
                mantissa = mantissa * 10 + uint64_t(*p - '0');
                if (mantissa != 0) ++significant;
                --scale;
            } else {
                significant = 20;
            }
        }
    }
    if (!any_digit) return false;
    constexpr int kExponentCap = 100000;  // a longer exponent stops growing here
    int exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool exp_negative = false;
        if (p < end && (*p == '+' || *p == '-')) exp_negative = *p++ == '-';
        if (p == end || !IsDigit(*p)) return false;
        for (; p < end && IsDigit(*p); ++p)
            if (exponent < kExponentCap) exponent = exponent * 10 + (*p - '0');
        if (exp_negative) exponent = -exponent;
    }
    while (p < end && IsBlank(*p)) ++p;
    if (p != end) return false;

    const int total = scale + exponent;
    // Both operands exact, so one correctly rounded operation gives the nearest double: up to
    // 15 digits for every separator; up to 2^53 where the exact path would read the same text
    // and the exponent was read whole.
    constexpr uint64_t kExactMantissa = uint64_t(1) << 53;
    const bool wide = significant <= 19 && mantissa <= kExactMantissa &&
                      IsPlainSeparator(separator) && exponent > -kExponentCap &&
                      exponent < kExponentCap;
    if ((significant <= 15 || wide) && total >= -22 && total <= 22) {
        double result = double(mantissa);
        result = total < 0 ? result / kPowersOfTen[size_t(-total)]
                           : result * kPowersOfTen[size_t(total)];
        value = negative ? -result : result;
        return true;
    }
    if (wide && total > 22 && total <= 22 + 15 &&
        mantissa <= kExactMantissa / kPowersOfTen10[size_t(total - 22)]) {
        // The powers of ten beyond 22 fold into the mantissa, which stays exact.
        const double result =
            double(mantissa * kPowersOfTen10[size_t(total - 22)]) * kPowersOfTen[22];
        value = negative ? -result : result;
        return true;
    }
    return ParseExactly(text, separator, value);
}

}  // namespace

bool TryStrToFloat(std::string_view text, double& value, char separator) {
    return short_path::TryShortDecimal(text.data(), text.size(), text.data() + text.size(),
                                       separator, value) ||
           ParseReal(text, value, separator);
}

double StrToFloat(std::string_view text) {
    double value = 0;
    if (!TryStrToFloat(text, value, g_separator)) RaiseInvalidFloat(text);
    return value;
}

int64_t RoundHalfEven(double value) {
    if (!std::isfinite(value)) RaiseInvalidOp();
    // From 2^52 on every double is whole.
    const double rounded = std::fabs(value) < 4503599627370496.0 ? RoundedBelow2To52(value) : value;
    if (rounded < -9223372036854775808.0 || rounded >= 9223372036854775808.0) RaiseInvalidOp();
    return int64_t(rounded);
}

std::string FormatFixed(double value, int decimals, int max_significant) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    DecimalDigits d = ShortestDigits(value);
    DecimalDigits fixed = d;
    RoundDigits(fixed, std::min(max_significant, fixed.point + decimals));
    std::string out;
    if (fixed.digits.empty()) {
        out = "0";
        if (decimals > 0) out += g_separator + std::string(size_t(decimals), '0');
        return out;
    }
    if (d.negative) out += '-';
    if (fixed.point > max_significant) {
        RoundDigits(d, max_significant);
        out += d.digits[0];
        if (d.digits.size() > 1) {
            out += g_separator;
            out.append(d.digits, 1);
        }
        out += 'E' + std::to_string(d.point - 1);
        return out;
    }
    if (fixed.point <= 0) {
        out += '0';
    } else {
        for (int k = 0; k < fixed.point; ++k) out += DigitAt(fixed, k);
    }
    if (decimals > 0) {
        out += g_separator;
        for (int k = 0; k < decimals; ++k) out += DigitAt(fixed, fixed.point + k);
    }
    return out;
}

int32_t CheckedAdd(int32_t a, int32_t b) {
    int32_t r;
    if (__builtin_add_overflow(a, b, &r)) RaiseIntOverflow();
    return r;
}

int32_t CheckedSub(int32_t a, int32_t b) {
    int32_t r;
    if (__builtin_sub_overflow(a, b, &r)) RaiseIntOverflow();
    return r;
}

int32_t CheckedMul(int32_t a, int32_t b) {
    int32_t r;
    if (__builtin_mul_overflow(a, b, &r)) RaiseIntOverflow();
    return r;
}

int32_t CheckedToInt32(int64_t value) {
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        RaiseRangeError();
    return int32_t(value);
}

}  // namespace platform
