// The run-time's failures: one exception type carrying the message the user sees.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

class RunError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void RaiseRangeError();   // "Range check error"
[[noreturn]] void RaiseIntOverflow();  // "Integer overflow"
[[noreturn]] void RaiseInvalidOp();    // "Invalid floating point operation"
[[noreturn]] void RaiseZeroDivide();   // "Floating point division by zero"
[[noreturn]] void RaiseOutOfMemory();  // "Out of memory"
// The field is quoted as QuotedFieldText writes it: at most 100 characters, control bytes as \xNN.
[[noreturn]] void RaiseInvalidInteger(
    std::string_view text);  // "'%s' is not a valid integer value"
[[noreturn]] void RaiseInvalidFloat(
    std::string_view text);  // "'%s' is not a valid floating point value"

// The message of the exception being handled; std::bad_alloc (and a container asked for more
// than it can hold) reads "Out of memory". Call only inside a catch block.
std::string CurrentErrorMessage();

}  // namespace platform
