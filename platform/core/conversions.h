// Number conversions of the run-time: text to integer and real with the process-wide decimal
// separator, rounding half to even, fixed-notation formatting and overflow-checked arithmetic.
#pragma once

#include <cstdint>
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

}  // namespace platform
