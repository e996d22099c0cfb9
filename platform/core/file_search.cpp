/*
 * Locates the running program and its data folder, and probes lists of candidate paths, with error
 * codes so that a failed lookup yields an empty or fallback result.
 */
#include "platform/core/file_search.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace platform {

std::string ProgramFolder() {
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : program.parent_path().string();
}

std::string PackageDataFolder() {
    const std::string program_folder = ProgramFolder();
    if (program_folder.empty()) return {};
    // The ".." is folded as text without touching the disk: /opt/x/bin gives /opt/x/share/velko,
    // whether or not that exists.
    return (std::filesystem::path(program_folder) / ".." / "share" / "velko")
        .lexically_normal()
        .string();
}

std::optional<std::string> FirstPresent(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        struct stat info {};
        // Any lstat failure, a denied folder included, counts as absent.
        if (lstat(path.c_str(), &info) == 0) return path;
    }
    return std::nullopt;
}

std::string NotFoundIn(const std::vector<std::string>& paths) {
    std::string text = "File not found in ";
    for (size_t i = 0; i < paths.size(); ++i) {
        // Three paths read "A, B or C", two "A or B".
        if (i > 0) text += i + 1 == paths.size() ? " or " : ", ";
        std::error_code ec;
        const std::filesystem::path absolute = std::filesystem::absolute(paths[i], ec);
        // If the absolute path cannot be formed, the name is used as given.
        const std::filesystem::path folder =
            (ec ? std::filesystem::path(paths[i]) : absolute).lexically_normal().parent_path();
        text += folder.string();
    }
    return text;
}

}  // namespace platform
