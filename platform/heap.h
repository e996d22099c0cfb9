// The heap's count of allocated bytes.
#pragma once

#include <cstdint>

namespace platform {

int64_t AllocatedHeapBytes();

}  // namespace platform
