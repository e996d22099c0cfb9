/*
 * Puts a table file in place, either computed from four entries or copied from a ready-made one,
 * and reports its absolute path and line count. The platform calls do the writing and return the
 * count. For a copy by name, the folders are listed, searched in order, and the match is copied; a
 * search that finds nothing throws before the target is touched.
 */
#include "tablegen/table_file.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/core/file_replace.h"
#include "platform/core/file_search.h"
#include "platform/core/run_error.h"
#include "tablegen/linear_table.h"

namespace tablegen {
namespace {

std::string AbsolutePath(const std::string& path) {
    std::error_code ec;
    // The dots are folded in the text alone, so "x/../t.txt" in /home gives "/home/t.txt". On an
    // error the path is reported as it was given.
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}

}  // namespace

WrittenTable WriteLinearTable(const std::string& lowvolt, const std::string& lowafr,
                              const std::string& highvolt, const std::string& highafr,
                              const std::string& path) {
    // The text is complete before ReplaceFile is entered, so a bad entry throws with the old table
    // still in place.
    const int64_t lines =
        platform::ReplaceFile(path, LinearTableText(lowvolt, lowafr, highvolt, highafr));
    return {AbsolutePath(path), lines};
}

WrittenTable CopyReadyMadeTable(const std::string& source, const std::string& path) {
    const int64_t lines = platform::CopyFileReplacing(source, path);
    return {AbsolutePath(path), lines};
}

std::vector<std::string> ReadyMadeTableFolders() {
    std::vector<std::string> folders{"."};
    if (std::string installed = platform::PackageDataFolder(); !installed.empty())
        folders.push_back(std::move(installed));
    return folders;
}

std::string FindReadyMadeTable(const std::string& name, const std::vector<std::string>& folders) {
    // Gathered before the search so that a failure can name each path tried.
    std::vector<std::string> paths;
    for (const std::string& folder : folders)
        paths.push_back((std::filesystem::path(folder) / name).string());
    if (std::optional<std::string> found = platform::FirstPresent(paths)) return *found;
    throw platform::RunError(name + ": " + platform::NotFoundIn(paths));
}

WrittenTable CopyFoundReadyMadeTable(const std::string& name, const std::string& path) {
    return CopyReadyMadeTable(FindReadyMadeTable(name, ReadyMadeTableFolders()), path);
}

std::string WrittenMessage(const WrittenTable& table) {
    return "Wrote " + std::to_string(table.lines) + (table.lines == 1 ? " line" : " lines") +
           " to " + table.path;
}

void RemoveStaleTemporaryTables(const std::string& path) {
    platform::RemoveStaleTemporaryFiles(path);
}

}  // namespace tablegen
