// Line-by-line reading of text files with the run-time's I/O messages.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/byte_buffer.h"

namespace platform {

// The run-time's message for a failed open, read or write with this errno: "File not found",
// "Invalid filename", "Too many open files", "File access denied", "Disk full", "I/O error %d".
std::string IoErrorMessage(int error_number);
[[noreturn]] void RaiseIoError(int error_number);

// Opens `path` for reading and returns its descriptor. Only a regular file is taken: a folder,
// FIFO, socket or device is "File access denied" at once, without waiting for a writer or
// reading endless bytes. Other failures raise their I/O messages.
int OpenRegularFile(const std::string& path);

// Reads a file line by line through a buffer; a line ends at LF or CR LF (the CR is dropped).
// With `ctrl_z_ends`, a byte 26 ends the file. Raises RunError with the I/O messages above.
class TextFileReader {
  public:
    TextFileReader() = default;
    TextFileReader(const TextFileReader&) = delete;
    TextFileReader& operator=(const TextFileReader&) = delete;
    ~TextFileReader();

    // Opens `path` for reading with OpenRegularFile.
    void Open(const std::string& path, bool ctrl_z_ends = false);
    void Close();
    // The open file's descriptor, for reading it at explicit offsets.
    int Descriptor() const { return file_ != nullptr ? fileno(file_) : -1; }

    // Next line into `line` (valid until the next call); false at the end of the file.
    bool ReadLine(std::string_view& line);
    // Back to the start of the file.
    void Rewind();
    // Reads up to `size` bytes from the start of the file into `into`, whatever has been read
    // so far, and returns how many came. Raises the I/O messages.
    size_t ReadHead(char* into, size_t size) const;

  private:
    bool Fill();

    std::FILE* file_ = nullptr;
    bool ctrl_z_ends_ = false;
    bool at_end_ = false;
    ByteBuffer buffer_;
    size_t begin_ = 0;
    size_t end_ = 0;
};

}  // namespace platform
