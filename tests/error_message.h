// The message a call fails with, for tests of the run-time's errors.
#pragma once

#include <functional>
#include <string>

#include "platform/core/run_error.h"

namespace platform::testing {

// The failure's message as the error box would show it (without the full stop), or empty when
// `f` returns normally.
inline std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (...) {
        return CurrentErrorMessage();
    }
    return "";
}

}  // namespace platform::testing
