#include "platform/core/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/core/text_file.h"

namespace platform {
namespace {

// A file descriptor closed on every path out.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int Get() const { return fd_; }
    // Closes now so that a late write error (NFS, quota) is seen; returns errno or 0.
    int Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

  private:
    int fd_;
};

// Follows a symbolic link so that the file behind it is replaced, not the link.
std::string ResolveTarget(const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return path;
    return resolved;
}

// Raises the error that opening the target for writing would give, without changing it.
// Returns the existing file's permission bits, or -1 when there is no file yet.
int CheckTargetWritable(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return -1;
        RaiseIoError(errno);
    }
    Descriptor guard(fd);
    struct stat info;
    if (::fstat(fd, &info) != 0) RaiseIoError(errno);
    return int(info.st_mode & 07777);
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(size_t(written));
    }
    return true;
}

// The temporary file beside the target; removed unless Commit succeeds.
class TemporaryFile {
  public:
    explicit TemporaryFile(const std::string& target) : target_(target) {
        const std::filesystem::path p(target);
        const std::string folder = p.has_parent_path() ? p.parent_path().string() + "/" : "";
        const std::string stem = folder + "." + p.filename().string() + ".";
        for (int attempt = 0;; ++attempt) {
            path_ = stem + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
            const int fd =
                ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
            if (fd >= 0) {
                fd_ = std::make_unique<Descriptor>(fd);
                return;
            }
            if (errno != EEXIST || attempt > 1000) RaiseIoError(errno);
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (!committed_) ::unlink(path_.c_str());
    }

    void Write(std::string_view data) {
        if (!WriteAll(fd_->Get(), data)) RaiseIoError(errno);
    }

    void Commit(int mode) {
        if (mode >= 0 && ::fchmod(fd_->Get(), mode_t(mode)) != 0) RaiseIoError(errno);
        if (::fsync(fd_->Get()) != 0 && errno != EINVAL) RaiseIoError(errno);
        if (const int error = fd_->Close(); error != 0) RaiseIoError(error);
        if (::rename(path_.c_str(), target_.c_str()) != 0) RaiseIoError(errno);
        committed_ = true;
    }

  private:
    std::string target_;
    std::string path_;
    std::unique_ptr<Descriptor> fd_;
    bool committed_ = false;
};

}  // namespace

void ReplaceFile(const std::string& path, std::string_view contents) {
    const std::string target = ResolveTarget(path);
    const int mode = CheckTargetWritable(target);
    TemporaryFile temp(target);
    temp.Write(contents);
    temp.Commit(mode);
}

void CopyFileReplacing(const std::string& source, const std::string& target_path) {
    const int in = ::open(source.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (in < 0) RaiseIoError(errno);
    Descriptor source_fd(in);
    struct stat info;
    if (::fstat(in, &info) != 0) RaiseIoError(errno);
    if (S_ISDIR(info.st_mode)) RaiseIoError(EISDIR);

    const std::string target = ResolveTarget(target_path);
    const int mode = CheckTargetWritable(target);
    TemporaryFile temp(target);
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            RaiseIoError(errno);
        }
        if (got == 0) break;
        temp.Write(std::string_view(buffer, size_t(got)));
    }
    temp.Commit(mode);
}

}  // namespace platform
