// Whole-file replacement that never leaves a broken file: the new contents go to a temporary
// file in the same folder, which is renamed over the target only when it is complete.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Replaces `path` with `contents`, byte for byte. An existing target keeps its permission bits;
// a new one gets 0666 less the umask. A target that cannot be opened for writing (read-only
// file, folder) is refused as the run-time refuses it, before anything is written.
// On failure the target is as it was, the temporary file is gone, and RunError carries the
// run-time's I/O message ("File access denied", "Disk full", ...).
void ReplaceFile(const std::string& path, std::string_view contents);

// Replaces `target` with a byte-for-byte copy of `source`, the same way. A source that is
// missing or cannot be read raises its I/O message ("File not found", "File access denied")
// and leaves the target alone.
void CopyFileReplacing(const std::string& source, const std::string& target);

}  // namespace platform
