// A fixed-size array whose every access is bounds-tested ("Range check error").
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/run_error.h"

namespace platform {

template <class T>
class CheckedArray {
  public:
    // Replaces the contents with `size` value-initialised elements. Raises "Out of memory".
    void Reset(int64_t size) {
        if (size < 0) RaiseRangeError();
        std::vector<T> fresh;
        fresh.resize(size_t(size));
        items_.swap(fresh);
    }
    void Release() { std::vector<T>().swap(items_); }

    int64_t Size() const { return int64_t(items_.size()); }

    const T& operator[](int64_t index) const {
        if (index < 0 || uint64_t(index) >= items_.size()) RaiseRangeError();
        return items_[size_t(index)];
    }
    T& operator[](int64_t index) {
        if (index < 0 || uint64_t(index) >= items_.size()) RaiseRangeError();
        return items_[size_t(index)];
    }

    // Unchecked view for loops whose range was checked once.
    const T* Data() const { return items_.data(); }

  private:
    std::vector<T> items_;
};

}  // namespace platform
