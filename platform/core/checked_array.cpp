#include "platform/core/checked_array.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace platform {
namespace {

constexpr size_t kMapThreshold = size_t(1) << 20;
constexpr size_t kHugePage = size_t(2) << 20;

std::atomic<int64_t> g_mapped_bytes{0};

}  // namespace

int64_t MappedBlockBytes() {
    return g_mapped_bytes.load();
}

void ZeroedBlock::Allocate(size_t bytes) {
    Release();
    if (bytes == 0) return;
    if (bytes < kMapThreshold) {
        data_ = std::calloc(1, bytes);
        if (data_ == nullptr) throw std::bad_alloc();
        bytes_ = bytes;
        return;
    }
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    madvise(p, rounded, MADV_HUGEPAGE);
    data_ = p;
    bytes_ = rounded;
    mapped_ = true;
    g_mapped_bytes += int64_t(rounded);
}

void ZeroedBlock::Release() {
    if (data_ == nullptr) return;
    if (mapped_) {
        munmap(data_, bytes_);
        g_mapped_bytes -= int64_t(bytes_);
    } else {
        std::free(data_);
    }
    data_ = nullptr;
    bytes_ = 0;
    mapped_ = false;
}

}  // namespace platform
