// A buffer of raw bytes for reading files: unlike a vector it never zero-fills what it grows
// by, which for a line of a gigabyte costs more than reading it.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>

namespace platform {

class ByteBuffer {
  public:
    ByteBuffer() = default;
    explicit ByteBuffer(size_t size) { resize(size); }

    char* data() { return data_.get(); }
    const char* data() const { return data_.get(); }
    size_t size() const { return size_; }
    char& operator[](size_t i) { return data_[i]; }
    char operator[](size_t i) const { return data_[i]; }

    // New size; the bytes up to the smaller of the two sizes are kept, the others undefined.
    // Raises std::bad_alloc.
    void resize(size_t size) {
        if (size == size_) return;
        std::unique_ptr<char[]> grown(new char[size]);
        if (size_ > 0 && size > 0)
            std::memcpy(grown.get(), data_.get(), size < size_ ? size : size_);
        data_ = std::move(grown);
        size_ = size;
    }
    void release() {
        data_.reset();
        size_ = 0;
    }

  private:
    std::unique_ptr<char[]> data_;
    size_t size_ = 0;
};

}  // namespace platform
