/*
 * Opens regular files and reads them by line, turning errno values into RunError messages.
 * ReadLine looks for an LF in the unread part of the buffer, from begin_ to end_, and calls Fill
 * for more bytes when there is none. Fill moves that part to the front and may enlarge the buffer,
 * which is why a returned line lasts only until the next call. Open must come before any reading;
 * Rewind starts the same file again.
 */
#include "platform/core/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/core/run_error.h"

namespace platform {
namespace {

constexpr size_t kChunk = size_t(64) << 10;

// The system reports ENOENT for a missing folder as well as for a missing file; this tells them
// apart. A bare file name has an empty parent and counts as present.
bool ParentFolderMissing(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return !parent.empty() && !std::filesystem::is_directory(parent, ec);
}

}  // namespace

std::string IoErrorMessage(int error_number) {
    switch (error_number) {
        case ENOENT:
            return "File not found";
        case ENOTDIR:
        case ENAMETOOLONG:
        case EINVAL:
        case ELOOP:
            return "Invalid filename";
        case EMFILE:
        case ENFILE:
            return "Too many open files";
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
        case ETXTBSY:
            return "File access denied";
        case ENOSPC:
        case EFBIG:
        case EDQUOT:
            return "Disk full";
        default:
            return "I/O error " + std::to_string(error_number);
    }
}

void RaiseIoError(int error_number) {
    throw RunError(IoErrorMessage(error_number));
}

TextFileReader::~TextFileReader() {
    Close();
}

int OpenRegularFile(const std::string& path) {
    // Not blocking on the open: a FIFO without a writer would wait for one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // Saved first, because the folder check below makes system calls that can change errno.
        const int error = errno;
        if (error == ENOENT && ParentFolderMissing(path)) RaiseIoError(ENOTDIR);
        RaiseIoError(error);
    }
    struct stat info {};
    // Failures are collected in `error` so that the descriptor is closed in one place before
    // anything is thrown.
    int error = ::fstat(fd, &info) != 0 ? errno : S_ISREG(info.st_mode) ? 0 : EACCES;
    if (error == 0) {
        // Non-blocking mode was needed for the open alone; the caller gets a descriptor that
        // blocks as usual.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) error = errno;
    }
    if (error != 0) {
        ::close(fd);
        RaiseIoError(error);
    }
    return fd;
}

void TextFileReader::Open(const std::string& path, bool ctrl_z_ends) {
    // Done first, so a failed open leaves the reader closed rather than on the previous file.
    Close();
    const int fd = OpenRegularFile(path);
    struct stat info {};
    const bool known = ::fstat(fd, &info) == 0;
    std::FILE* file = ::fdopen(fd, "rb");
    // Until fdopen succeeds the descriptor must be closed here; afterwards it belongs to the FILE
    // and fclose closes it.
    if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        RaiseIoError(error);
    }
    file_ = file;
    ctrl_z_ends_ = ctrl_z_ends;
    // A small file needs no more buffer than itself; it grows when a line is longer.
    const size_t size = known ? size_t(info.st_size) + 1 : kChunk;
    // A 10-byte file gets 64 bytes, a 1000-byte file 1001 and a large one 64 KiB. The extra byte
    // lets the read that finds the end have room without doubling the buffer.
    buffer_.resize(std::clamp<size_t>(size, 64, kChunk));
    begin_ = end_ = 0;
    at_end_ = false;
}

void TextFileReader::Close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    buffer_.release();
    begin_ = end_ = 0;
}

void TextFileReader::Rewind() {
    if (file_ == nullptr) return;
    if (std::fseek(file_, 0, SEEK_SET) != 0) RaiseIoError(errno);
    std::clearerr(file_);
    begin_ = end_ = 0;
    at_end_ = false;
    // A long line read before need not be held any more.
    if (buffer_.size() > kChunk) buffer_ = ByteBuffer(kChunk);
}

// Moves the unread tail to the front and reads more; false when nothing more can come.
bool TextFileReader::Fill() {
    if (at_end_) return false;
    // This shifts the bytes under any line returned earlier.
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    // Still full after the move means one unfinished line fills the buffer. Without more room
    // fread would be asked for 0 bytes, and its 0 would look like the end of the file.
    if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
    errno = 0;
    const size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_);
    if (got == 0) {
        // errno was cleared before the read, so a failure that sets none is reported as EIO.
        if (std::ferror(file_)) RaiseIoError(errno != 0 ? errno : EIO);
        at_end_ = true;
        return false;
    }
    if (ctrl_z_ends_) {
        const void* z = std::memchr(buffer_.data() + end_, 26, got);
        if (z != nullptr) {
            // Bytes before the 26 are kept and the rest dropped. True is returned even if none
            // came before it; the next call then returns false.
            end_ = size_t(static_cast<const char*>(z) - buffer_.data());
            at_end_ = true;
            return true;
        }
    }
    end_ += got;
    return true;
}

bool TextFileReader::ReadLine(std::string_view& line) {
    if (file_ == nullptr) RaiseIoError(EBADF);
    size_t scanned = begin_;
    for (;;) {
        const char* start = buffer_.data() + scanned;
        const void* lf = std::memchr(start, '\n', end_ - scanned);
        if (lf != nullptr) {
            const size_t stop = size_t(static_cast<const char*>(lf) - buffer_.data());
            size_t length = stop - begin_;
            // Only one CR is dropped: "a\r\r\n" gives "a\r".
            if (length > 0 && buffer_[begin_ + length - 1] == '\r') --length;
            line = std::string_view(buffer_.data() + begin_, length);
            begin_ = stop + 1;
            return true;
        }
        // Kept as a distance because Fill may move the tail. With begin_ 60000 and end_ 65536, the
        // search resumes at 5536 after the move, so no byte is searched twice.
        const size_t consumed = end_ - begin_;
        if (!Fill()) {
            // Text after the last LF still counts as a line, while a file ending in LF yields no
            // extra empty one.
            if (end_ == begin_) return false;
            size_t length = end_ - begin_;
            if (buffer_[begin_ + length - 1] == '\r') --length;
            line = std::string_view(buffer_.data() + begin_, length);
            begin_ = end_;
            return true;
        }
        scanned = begin_ + consumed;
    }
}

size_t TextFileReader::ReadHead(char* into, size_t size) const {
    if (file_ == nullptr) RaiseIoError(EBADF);
    size_t got = 0;
    while (got < size) {
        // pread leaves the file position alone, so this can be called between ReadLine calls.
        // Short reads are continued, and a file smaller than `size` ends the loop early.
        const ssize_t n = pread(fileno(file_), into + got, size - got, off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) RaiseIoError(errno);
        if (n == 0) break;
        got += size_t(n);
    }
    return got;
}

}  // namespace platform
