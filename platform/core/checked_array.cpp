/*
 * Supplies the zeroed memory behind CheckedArray. Requests below 1 MiB come from calloc, larger
 * ones from mmap in whole 2 MiB units, and mapped_ records which, since each kind is freed
 * differently. An atomic total follows the mapped bytes through Take, Shrink and Release.
 */
#include "platform/core/checked_array.h"

#include <utility>

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace platform {
namespace {

constexpr size_t kMapThreshold = size_t(1) << 20;
constexpr size_t kHugePage = size_t(2) << 20;

std::atomic<int64_t> g_mapped_bytes{0};

size_t RoundedToHugePages(size_t bytes) {
    // Rounds up: 3 MiB becomes 4 MiB, and an exact multiple stays as it is.
    return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

}  // namespace

int64_t MappedBlockBytes() {
    return g_mapped_bytes.load();
}

bool CanReserve(std::span<const size_t> blocks) {
    size_t total = 0;
    for (const size_t bytes : blocks) {
        if (bytes > SIZE_MAX / 2 - total) return false;
        total += RoundedToHugePages(bytes);
    }
    if (total == 0) return true;
    // Probes with one inaccessible mapping of the summed size, dropped at once; nothing stays
    // reserved for the caller.
    void* p = mmap(nullptr, total, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return false;
    munmap(p, total);
    return true;
}

bool CanReserve(std::initializer_list<size_t> blocks) {
    return CanReserve(std::span<const size_t>(blocks.begin(), blocks.size()));
}

ZeroedBlock& ZeroedBlock::operator=(ZeroedBlock&& other) noexcept {
    if (this != &other) {
        Release();
        // The source is left empty, so its destructor frees nothing.
        data_ = std::exchange(other.data_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
        mapped_ = std::exchange(other.mapped_, false);
    }
    return *this;
}

void ZeroedBlock::Allocate(size_t bytes) {
    Take(bytes, false);
}

void ZeroedBlock::Reserve(size_t bytes) {
    Take(bytes, true);
}

void ZeroedBlock::Take(size_t bytes, bool reserve) {
    // The old block goes first, so a failed request leaves this one empty.
    Release();
    if (bytes == 0) return;
    if (bytes < kMapThreshold) {
        data_ = std::calloc(1, bytes);
        if (data_ == nullptr) throw std::bad_alloc();
        bytes_ = bytes;
        return;
    }
    if (bytes > SIZE_MAX / 2) throw std::bad_alloc();
    const size_t rounded = RoundedToHugePages(bytes);
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (reserve ? MAP_NORESERVE : 0);
    void* p = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    madvise(p, rounded, MADV_HUGEPAGE);
    data_ = p;
    // The rounded size is kept because munmap and the running total need the real extent.
    bytes_ = rounded;
    mapped_ = true;
    g_mapped_bytes += int64_t(rounded);
}

void ZeroedBlock::Shrink(size_t bytes) {
    if (bytes >= bytes_) return;
    if (bytes == 0) {
        Release();
        return;
    }
    if (!mapped_) {
        // If realloc fails, the old block is still valid and stays in use.
        if (void* p = std::realloc(data_, bytes)) data_ = p;
        bytes_ = bytes;
        return;
    }
    if (bytes < kMapThreshold) {
        // A small block lives on the heap, as Allocate would have put it.
        if (void* p = std::malloc(bytes)) {
            std::memcpy(p, data_, bytes);
            Release();
            data_ = p;
            bytes_ = bytes;
            return;
        }
    }
    // Only whole units past the kept part are unmapped: 6 MiB shrunk to 3 MiB keeps 4 and returns
    // 2. This also serves when the malloc above fails.
    const size_t kept = RoundedToHugePages(bytes);
    if (kept >= bytes_) return;
    munmap(static_cast<char*>(data_) + kept, bytes_ - kept);
    g_mapped_bytes -= int64_t(bytes_ - kept);
    bytes_ = kept;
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
