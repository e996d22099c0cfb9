// A fixed-size array whose every access is bounds-tested ("Range check error").
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <type_traits>
#include <utility>

#include "platform/core/run_error.h"

namespace platform {

// Zero-filled memory for plain values. Large blocks come straight from the kernel, already
// zero and in huge pages where the system allows, so sizing a big log costs no extra fill.
class ZeroedBlock {
  public:
    ZeroedBlock() = default;
    ZeroedBlock(const ZeroedBlock&) = delete;
    ZeroedBlock& operator=(const ZeroedBlock&) = delete;
    ZeroedBlock(ZeroedBlock&& other) noexcept { *this = std::move(other); }
    ZeroedBlock& operator=(ZeroedBlock&& other) noexcept;
    ~ZeroedBlock() { Release(); }

    // Raises std::bad_alloc when the memory cannot be had.
    void Allocate(size_t bytes);
    // As Allocate, but a large block only takes address space: a page is had, zero, when it is
    // first touched, so that more can be asked for than will be used. Shrink gives back the rest.
    void Reserve(size_t bytes);
    // Keeps the first `bytes` (no more than it holds) and gives back the rest, in the form
    // Allocate would have given a block of that size.
    void Shrink(size_t bytes);
    void Release();
    void* Data() const { return data_; }

  private:
    void Take(size_t bytes, bool reserve);

    void* data_ = nullptr;
    size_t bytes_ = 0;
    bool mapped_ = false;
};

// Bytes held in blocks taken straight from the kernel; the heap figure includes them.
int64_t MappedBlockBytes();

// Whether ZeroedBlock::Reserve could have blocks of these sizes now, all at once.
bool CanReserve(std::initializer_list<size_t> blocks);
bool CanReserve(std::span<const size_t> blocks);

template <class T>
class CheckedArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

  public:
    // Replaces the contents with `size` zero elements. Raises std::bad_alloc.
    void Reset(int64_t size) { Replace(size, false); }
    // As Reset, the memory taken as it is first touched (ZeroedBlock::Reserve).
    void Reserve(int64_t size) { Replace(size, true); }
    // Keeps the first `size` elements, no more than it holds, and gives back the memory of the
    // rest.
    void ShrinkTo(int64_t size) {
        if (size < 0 || size >= size_) return;
        block_.Shrink(size_t(size) * sizeof(T));
        items_ = static_cast<T*>(block_.Data());
        size_ = size;
    }
    void Release() {
        block_.Release();
        items_ = nullptr;
        size_ = 0;
    }

    int64_t Size() const { return size_; }

    const T& operator[](int64_t index) const {
        if (uint64_t(index) >= uint64_t(size_)) RaiseRangeError();
        return items_[index];
    }
    T& operator[](int64_t index) {
        if (uint64_t(index) >= uint64_t(size_)) RaiseRangeError();
        return items_[index];
    }

    // Unchecked access for loops whose whole range was tested once.
    const T* Data() const { return items_; }
    T* Data() { return items_; }

    CheckedArray() = default;
    CheckedArray(CheckedArray&& other) noexcept { *this = std::move(other); }
    CheckedArray& operator=(CheckedArray&& other) noexcept {
        if (this != &other) {
            block_ = std::move(other.block_);
            items_ = std::exchange(other.items_, nullptr);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }

  private:
    void Replace(int64_t size, bool reserve) {
        if (size < 0 || uint64_t(size) > SIZE_MAX / sizeof(T)) RaiseRangeError();
        Release();
        if (reserve) {
            block_.Reserve(size_t(size) * sizeof(T));
        } else {
            block_.Allocate(size_t(size) * sizeof(T));
        }
        items_ = static_cast<T*>(block_.Data());
        size_ = size;
    }

    ZeroedBlock block_;
    T* items_ = nullptr;
    int64_t size_ = 0;
};

}  // namespace platform
