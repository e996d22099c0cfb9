// A condition on one channel that a record must meet to count in the cell table and the scatter
// plot: "NAME OP NUMBER", the value compared as the log shows it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velko {

enum class FilterOp { Less, LessOrEqual, Greater, GreaterOrEqual, Equal, NotEqual };

struct FilterText {
    std::string name;
    FilterOp op;
    double number;
};

// "NAME OP NUMBER" with OP one of <, <=, >, >=, =, !=: the operator is the last one in the
// text, so NAME may hold spaces (and operator characters); NAME is what lies before it without
// blanks at either end and may not be empty; NUMBER is a real with "." as its point, blanks
// around it allowed. Empty for any other text.
std::optional<FilterText> ParseFilter(std::string_view text);

// `value` rounded to `digits` decimals as it is shown: halves away from zero on the shortest
// decimal text that reads back as the same double. NaN stays NaN.
double RoundedToDigits(double value, int32_t digits);

// RoundedToDigits at one number of decimals (0 to 15), its power of ten worked out once.
class DigitRounding {
  public:
    explicit DigitRounding(int32_t digits);
    double operator()(double value) const;

  private:
    int32_t digits_;
    double power_;
};

// Whether `shown OP number` holds; never for a missing (NaN) value.
bool FilterHolds(FilterOp op, double shown, double number);

}  // namespace velko
