/*
 * Throws the run-time's failures as RunError with their message texts, and turns a caught
 * exception of whatever type back into one message.
 */
#include "platform/core/run_error.h"

#include <new>

#include "platform/core/text_decoding.h"

namespace platform {

void RaiseRangeError() {
    throw RunError("Range check error");
}
void RaiseIntOverflow() {
    throw RunError("Integer overflow");
}
void RaiseInvalidOp() {
    throw RunError("Invalid floating point operation");
}
void RaiseZeroDivide() {
    throw RunError("Floating point division by zero");
}
void RaiseOutOfMemory() {
    throw RunError("Out of memory");
}

void RaiseInvalidInteger(std::string_view text) {
    throw RunError("'" + QuotedFieldText(text) + "' is not a valid integer value");
}

void RaiseInvalidFloat(std::string_view text) {
    throw RunError("'" + QuotedFieldText(text) + "' is not a valid floating point value");
}

std::string CurrentErrorMessage() {
    try {
        // Rethrows the exception being handled so that the handlers below can sort it by type;
        // with none in flight this ends the program through std::terminate.
        throw;
    } catch (const RunError& e) {
        return e.what();
    } catch (const std::bad_alloc&) {
        // This and the length_error handler must precede std::exception, their base, which would
        // otherwise return the library's own text.
        return "Out of memory";
    } catch (const std::length_error&) {
        return "Out of memory";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

}  // namespace platform
