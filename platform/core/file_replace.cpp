#include "platform/core/file_replace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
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

// Raises the error that replacing `path` would meet, without changing it, and returns the
// permission bits that an existing regular file keeps, or -1 when the new file gets its own.
// A symbolic link is replaced itself, so it is never followed, not even to check it.
int CheckTarget(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return -1;
        RaiseIoError(errno);
    }
    if (S_ISLNK(info.st_mode)) return -1;
    if (S_ISDIR(info.st_mode)) RaiseIoError(EISDIR);
    if (!S_ISREG(info.st_mode)) RaiseIoError(EACCES);
    // Opening without truncating asks the system, which knows root, ACLs and read-only mounts.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) RaiseIoError(errno);
    Descriptor guard(fd);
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

// The temporary files of `target` are named ".NAME.PID-N.tmp" in its folder, NAME its file name,
// PID the writing process and N the attempt.
constexpr char kTemporarySuffix[] = ".tmp";

std::string TemporaryPrefix(const std::filesystem::path& target) {
    return "." + target.filename().string() + ".";
}

std::filesystem::path FolderOf(const std::filesystem::path& target) {
    return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

// The PID in a temporary file's name of the given prefix, or 0 when the name is not one.
pid_t TemporaryFileProcess(const std::string& name, const std::string& prefix) {
    const size_t suffix_size = sizeof kTemporarySuffix - 1;
    if (name.size() <= prefix.size() + suffix_size || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix_size, suffix_size, kTemporarySuffix) != 0)
        return 0;
    const std::string_view middle(name.data() + prefix.size(),
                                  name.size() - prefix.size() - suffix_size);
    const size_t dash = middle.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == middle.size()) return 0;
    const auto all_digits = [](std::string_view text) {
        return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!all_digits(middle.substr(0, dash)) || !all_digits(middle.substr(dash + 1))) return 0;
    pid_t pid = 0;
    const auto [end, ec] = std::from_chars(middle.data(), middle.data() + dash, pid);
    return ec == std::errc() && end == middle.data() + dash ? pid : 0;
}

int64_t CountLines(std::string_view text) {
    const int64_t line_feeds = std::count(text.begin(), text.end(), '\n');
    return line_feeds + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

// The temporary file beside the target; removed unless Commit succeeds.
class TemporaryFile {
  public:
    explicit TemporaryFile(const std::string& target) : target_(target) {
        const std::filesystem::path p(target);
        const std::string folder = p.has_parent_path() ? p.parent_path().string() + "/" : "";
        const std::string stem = folder + TemporaryPrefix(p);
        for (int attempt = 0;; ++attempt) {
            path_ = stem + std::to_string(::getpid()) + "-" + std::to_string(attempt) +
                    kTemporarySuffix;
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

class FileReplacement::Temporary : public TemporaryFile {
  public:
    using TemporaryFile::TemporaryFile;
};

FileReplacement::FileReplacement(const std::string& path)
    : mode_(CheckTarget(path)), temporary_(std::make_unique<Temporary>(path)) {}

FileReplacement::~FileReplacement() = default;

void FileReplacement::Write(std::string_view data) {
    temporary_->Write(data);
}

void FileReplacement::Commit() {
    temporary_->Commit(mode_);
}

int64_t ReplaceFile(const std::string& path, std::string_view contents) {
    FileReplacement replacement(path);
    replacement.Write(contents);
    replacement.Commit();
    return CountLines(contents);
}

int64_t CopyFileReplacing(const std::string& source, const std::string& target) {
    Descriptor source_fd(OpenRegularFile(source));
    const int in = source_fd.Get();
    const int mode = CheckTarget(target);
    TemporaryFile temp(target);
    int64_t line_feeds = 0;
    char last = '\n';
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            RaiseIoError(errno);
        }
        if (got == 0) break;
        const std::string_view chunk(buffer, size_t(got));
        temp.Write(chunk);
        line_feeds += std::count(chunk.begin(), chunk.end(), '\n');
        last = chunk.back();
    }
    temp.Commit(mode);
    return line_feeds + (last != '\n' ? 1 : 0);
}

void RemoveStaleTemporaryFiles(const std::string& path) {
    const std::filesystem::path target(path);
    const std::string prefix = TemporaryPrefix(target);
    std::error_code ec;
    std::filesystem::directory_iterator entries(FolderOf(target), ec);
    for (; !ec && entries != std::filesystem::directory_iterator(); entries.increment(ec)) {
        const std::filesystem::path& file = entries->path();
        const pid_t pid = TemporaryFileProcess(file.filename().string(), prefix);
        if (pid <= 0) continue;
        // Our own number is taken as an earlier process's: this runs before we write any.
        if (pid != ::getpid() && !(::kill(pid, 0) != 0 && errno == ESRCH)) continue;
        struct stat info {};
        if (::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(file.c_str());
    }
}

}  // namespace platform
