// Number conversions of the run-time: text to integer and real with the process-wide decimal
// separator, rounding half to even, fixed-notation formatting and overflow-checked arithmetic.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace platform {

// The process-wide decimal separator; starts as "." until initialised from the user's locale.
char DecimalSeparator();
void SetDecimalSeparator(char separator);
void InitDecimalSeparatorFromLocale();

// Signed 32-bit decimal: optional leading blanks, an optional sign, digits, nothing after.
// Raises "'%s' is not a valid integer value".
int32_t StrToInt(std::string_view text);
bool TryStrToInt(std::string_view text, int32_t& value);

// Optional blanks, an optional sign, digits with an optional separator and fraction, an
// optional exponent (E or e, optional sign, digits), optional blanks; nothing else, and at
// least one digit before the exponent. Out-of-range magnitudes are not numbers.
// Raises "'%s' is not a valid floating point value".
double StrToFloat(std::string_view text);
bool TryStrToFloat(std::string_view text, double& value, char separator);

// Nearest integer, halves to the even neighbour. NaN, infinity or a result outside 64 bits
// raises "Invalid floating point operation".
int64_t RoundHalfEven(double value);

// The rounding of RoundHalfEven for a value of magnitude below 2^52, where it cannot fail: adding
// 2^52 leaves no fraction, and the sum is rounded to the nearest with halves to even, as
// nearbyint does, without its call. Inline, for the readers' loops over fields.
inline double RoundedBelow2To52(double value) {
    constexpr double kWhole = 4503599627370496.0;
    return std::copysign((std::fabs(value) + kWhole) - kWhole, value);
}

// Fixed notation with exactly `decimals` digits after the separator, the value first reduced to
// at most `max_significant` significant digits and at most `decimals` decimals, halves away from
// zero on the shortest decimal form that reads back as the same double. No sign on a value that
// rounds to zero. When the rounded integer part has more than `max_significant` digits the value
// is written as a mantissa of at most `max_significant` digits without trailing zeros, "E" and
// the exponent ("1.2E4", "1.235E-7" never arises: only large values take this form).
// Uses the process-wide separator.
std::string FormatFixed(double value, int decimals, int max_significant);

// 32-bit arithmetic that raises "Integer overflow".
int32_t CheckedAdd(int32_t a, int32_t b);
int32_t CheckedSub(int32_t a, int32_t b);
int32_t CheckedMul(int32_t a, int32_t b);
// Narrowing that raises "Range check error" when the value does not fit.
int32_t CheckedToInt32(int64_t value);

// As TryStrToInt and TryStrToFloat, for a text inside a buffer that may be read from the text's
// start up to `buffer_end` (at or past the text's end): reading ahead spares the common short
// fields a branch per character. The same syntax and values. Inline, for the readers' loops
// over fields.
inline bool TryFieldToInt(std::string_view text, const char* buffer_end, int32_t& value);
inline bool TryFieldToFloat(std::string_view text, const char* buffer_end, double& value,
                            char separator);

// The short paths of the parsers, for the fields of a log line.
namespace short_path {

// Digit runs eight bytes at a time: byte i of a word is character i of the text.
static_assert(std::endian::native == std::endian::little);
inline constexpr uint64_t kEveryByte = 0x0101010101010101;
inline constexpr double kFractionScale[8] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};

// The first min(length, 8) characters from `p`; the bytes past `length` are 0, which is no digit.
// Reads only inside [p, p + length).
inline uint64_t LoadUpTo8(const char* p, size_t length) {
    uint64_t word = 0;
    if (length >= 8) {
        std::memcpy(&word, p, 8);
        return word;
    }
    if (length >= 4) {
        uint32_t low = 0;
        uint32_t high = 0;
        std::memcpy(&low, p, 4);
        std::memcpy(&high, p + length - 4, 4);  // overlaps `low` for fewer than 8
        return uint64_t(low) | uint64_t(high) << (8 * (length - 4));
    }
    if (length == 0) return 0;
    return uint64_t(uint8_t(p[0])) | uint64_t(uint8_t(p[length / 2])) << (8 * (length / 2)) |
           uint64_t(uint8_t(p[length - 1])) << (8 * (length - 1));
}

// The field's first `length` characters in one load where the buffer holds eight from `p`, the
// bytes past `length` then being whatever follows; otherwise as LoadUpTo8.
inline uint64_t LoadField(const char* p, size_t length, const char* buffer_end) {
    if (buffer_end - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        return word;
    }
    return LoadUpTo8(p, length);
}

// The top bit of each byte of `word` that is `c`, and no other: no carry crosses a byte.
inline uint64_t BytesEqualTo(uint64_t word, char c) {
    const uint64_t x = word ^ (kEveryByte * uint8_t(c));
    return ~(((x & (kEveryByte * 0x7F)) + kEveryByte * 0x7F) | x) & (kEveryByte * 0x80);
}

// The first `count` bytes of a word (0 to 8).
inline uint64_t FirstBytes(size_t count) {
    static constexpr uint64_t kFirstBytes[9] = {
        0,           0xFF,         0xFFFF,         0xFFFFFF,
        0xFFFFFFFF,  0xFFFFFFFFFF, 0xFFFFFFFFFFFF, 0xFFFFFFFFFFFFFF,
        ~uint64_t(0)};
    return kFirstBytes[count];
}

// `offset` is a word with '0' taken from every byte (by exclusive or), so that a digit's byte
// holds its value. The result has the top bit set in each byte that is no digit. A byte from
// 0x8A up (no ASCII) carries into the next and may mark it too: that adds marks only after one
// already made, so the first mark stays and such a text goes to the general parser.
inline uint64_t NotDigits(uint64_t offset) {
    return ((offset + kEveryByte * (0x80 - 10)) | offset) & (kEveryByte * 0x80);
}

// The value of the first `count` bytes (1 to 8) of `offset`, each a digit's value.
[[gnu::always_inline]] inline uint32_t DigitsValue(uint64_t offset, size_t count) {
    if (count <= 4) {  // most fields: pairs, then one sum
        uint32_t digits = uint32_t(offset) << (8 * (4 - count));
        digits = digits * 10 + (digits >> 8);
        return (digits & 0xFF) * 100 + (digits >> 16 & 0xFF);
    }
    // The digits move to the top, so that the free bytes below read as leading zeros.
    uint64_t digits = offset << (8 * (8 - count));
    digits = digits * 10 + (digits >> 8);  // pairs
    digits = ((digits & 0x000000FF000000FF) * (100 + (uint64_t(1000000) << 32)) +
              ((digits >> 16) & 0x000000FF000000FF) * (1 + (uint64_t(10000) << 32))) >>
             32;
    return uint32_t(digits);
}

// An unsigned run of one to eight digits, nothing else: the commonest cell of a log's columns.
// False for every other text.
[[gnu::always_inline]] inline bool TryShortWhole(const char* p, size_t length,
                                                 const char* buffer_end, uint32_t& value) {
    if (length - 1 >= 8) return false;  // none, or more than eight
    const uint64_t offset = LoadField(p, length, buffer_end) ^ (kEveryByte * '0');
    if ((NotDigits(offset) & FirstBytes(length)) != 0) return false;
    value = DigitsValue(offset, length);
    return true;
}

// The common spelling of an integer field: an optional sign and one to eight digits, nothing
// else. False for every other text, which the general loop then takes.
[[gnu::always_inline]] inline bool TryShortInt(const char* p, size_t length, const char* buffer_end,
                                               int32_t& value) {
    uint32_t magnitude = 0;
    // Most fields are digits alone.
    if (TryShortWhole(p, length, buffer_end, magnitude)) {
        value = int32_t(magnitude);
        return true;
    }
    if (length == 0 || (*p != '-' && *p != '+')) return false;
    if (!TryShortWhole(p + 1, length - 1, buffer_end, magnitude)) return false;
    value = *p == '-' ? -int32_t(magnitude) : int32_t(magnitude);  // eight digits fit
    return true;
}

// The common spelling of a real field: an optional sign, then up to eight characters that are
// digits but for at most one separator, with at least one digit. False for every other text,
// and for a text that starts with a blank, which the general parser then takes. Read as its
// digits: `digits` their value without the separator, `shown` the count of those after it (0
// without one), and the sign; ShortDecimalValue gives the value.
[[gnu::always_inline]] inline bool TryShortDecimalDigits(const char* p, size_t length,
                                                         const char* buffer_end, char separator,
                                                         uint32_t& digits, int32_t& shown,
                                                         bool& negative) {
    if (length == 0) return false;
    negative = false;
    if (uint8_t(*p - '0') > 9) {  // most fields start with a digit
        if (*p == ' ') return false;
        if (*p == '-' || *p == '+') {
            negative = *p++ == '-';
            --length;
        }
    }
    if (length - 1 >= 8) return false;
    const uint64_t offset = LoadField(p, length, buffer_end) ^ (kEveryByte * '0');
    const uint64_t not_digits = NotDigits(offset) & FirstBytes(length);
    if ((not_digits & (not_digits - 1)) != 0) return false;  // a second one
    const bool has_separator = not_digits != 0;
    const size_t at = has_separator ? size_t(std::countr_zero(not_digits)) / 8 : length;
    if (has_separator && uint8_t(offset >> (8 * at)) != uint8_t(separator ^ '0')) return false;
    const size_t count = length - size_t(has_separator);
    if (count == 0) return false;
    // The digits after the separator move down over it.
    const uint64_t before = FirstBytes(at);
    const uint64_t joined = (offset & before) | ((offset >> 8) & ~before);
    digits = DigitsValue(joined, count);
    shown = int32_t(count - at);
    return true;
}

// The value of a short real read as its digits: the general fast path's, at most eight digits
// and one exact division.
[[gnu::always_inline]] inline double ShortDecimalValue(uint32_t digits, int32_t shown,
                                                       bool negative) {
    double result = double(digits);
    // A whole number needs no division, which takes longer than the rest.
    if (shown > 0) result /= kFractionScale[shown];
    return negative ? -result : result;
}

// TryShortDecimalDigits with the value.
[[gnu::always_inline]] inline bool TryShortDecimalShown(const char* p, size_t length,
                                                        const char* buffer_end, char separator,
                                                        double& value, int32_t& shown) {
    uint32_t digits = 0;
    bool negative = false;
    if (!TryShortDecimalDigits(p, length, buffer_end, separator, digits, shown, negative))
        return false;
    value = ShortDecimalValue(digits, shown, negative);
    return true;
}

inline bool TryShortDecimal(const char* p, size_t length, const char* buffer_end, char separator,
                            double& value) {
    int32_t shown = 0;
    return TryShortDecimalShown(p, length, buffer_end, separator, value, shown);
}

}  // namespace short_path

inline bool TryFieldToInt(std::string_view text, const char* buffer_end, int32_t& value) {
    return short_path::TryShortInt(text.data(), text.size(), buffer_end, value) ||
           TryStrToInt(text, value);
}

inline bool TryFieldToFloat(std::string_view text, const char* buffer_end, double& value,
                            char separator) {
    return short_path::TryShortDecimal(text.data(), text.size(), buffer_end, separator, value) ||
           TryStrToFloat(text, value, separator);
}

}  // namespace platform
