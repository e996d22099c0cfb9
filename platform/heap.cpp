/*
 * Sums glibc's in-use heap bytes, its separately mapped blocks and the MappedBlockBytes count.
 */
#include "platform/heap.h"

#include <malloc.h>

#include "platform/checked_array.h"

namespace platform {

int64_t AllocatedHeapBytes() {
    const struct mallinfo2 info = mallinfo2();
    return int64_t(info.uordblks + info.hblkhd) + MappedBlockBytes();
}

}  // namespace platform
