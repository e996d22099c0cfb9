// Whole-file replacement that never leaves a broken file: the new contents go to a temporary
// file in the same folder, which is renamed over the target only when it is complete.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// Replaces `path` with `contents`, byte for byte, and returns the number of lines written (its
// line feeds, and one more for a last line without one). The path itself is replaced: a
// symbolic link there becomes the new regular file and the file it named is never opened.
// An existing regular file keeps its permission bits; a new file, or one in place of a link,
// gets 0666 less the umask. A target that cannot be written (read-only file, folder, FIFO or
// device) is refused as the run-time refuses it, before anything is written.
// On failure the target is as it was, the temporary file is gone, and RunError carries the
// run-time's I/O message ("File access denied", "Disk full", ...).
int64_t ReplaceFile(const std::string& path, std::string_view contents);

// ReplaceFile for contents written piece by piece: the target is checked and the temporary file
// made at construction, and Commit renames it over the target. Destroyed before Commit (a write
// that raised, a failure of the caller's own), it removes the temporary file and the target
// stays as it was. Raises the I/O messages.
class FileReplacement {
  public:
    explicit FileReplacement(const std::string& path);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    void Write(std::string_view data);
    void Commit();

  private:
    class Temporary;
    int mode_;
    std::unique_ptr<Temporary> temporary_;
};

// Replaces `target` with a byte-for-byte copy of `source` the same way, and returns the number
// of lines copied, counted as above. A source that is missing, cannot be read or is no regular
// file raises its I/O message ("File not found", "File access denied") and leaves the target
// alone.
int64_t CopyFileReplacing(const std::string& source, const std::string& target);

// Removes the temporary files that replacing `path` left beside it in a process that is gone
// (killed while it wrote): regular files named ".NAME.PID-N.tmp" whose PID no longer runs.
// Those of a running process stay; failures are ignored. Call it before this process replaces
// anything: a file of its own PID is taken as left by an earlier process of that number.
void RemoveStaleTemporaryFiles(const std::string& path);

}  // namespace platform
