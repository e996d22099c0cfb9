#include "platform/core/heap.h"

#include <malloc.h>

#include "platform/core/checked_array.h"
// Under AddressSanitizer the heap is the sanitizer's own, which glibc's figures do not see.
#if defined(__SANITIZE_ADDRESS__)
#define VELKO_HEAP_FROM_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELKO_HEAP_FROM_SANITIZER 1
#endif
#endif

#ifdef VELKO_HEAP_FROM_SANITIZER
#include <cstddef>
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace platform {

int64_t AllocatedHeapBytes() {
#ifdef VELKO_HEAP_FROM_SANITIZER
    return int64_t(__sanitizer_get_current_allocated_bytes()) + MappedBlockBytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return int64_t(info.uordblks + info.hblkhd) + MappedBlockBytes();
#endif
}

}  // namespace platform
