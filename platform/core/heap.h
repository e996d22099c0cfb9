// The heap's count of allocated bytes, the large zeroed blocks of the arrays included.
#pragma once

#include <cstdint>

namespace platform {

int64_t AllocatedHeapBytes();

}  // namespace platform
