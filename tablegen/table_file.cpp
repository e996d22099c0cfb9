#include "tablegen/table_file.h"

#include <filesystem>
#include <system_error>

#include "platform/core/file_replace.h"
#include "tablegen/linear_table.h"

namespace tablegen {
namespace {

std::string AbsolutePath(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}

}  // namespace

WrittenTable WriteLinearTable(const std::string& lowvolt, const std::string& lowafr,
                              const std::string& highvolt, const std::string& highafr,
                              const std::string& path) {
    const int64_t lines =
        platform::ReplaceFile(path, LinearTableText(lowvolt, lowafr, highvolt, highafr));
    return {AbsolutePath(path), lines};
}

WrittenTable CopyReadyMadeTable(const std::string& source, const std::string& path) {
    const int64_t lines = platform::CopyFileReplacing(source, path);
    return {AbsolutePath(path), lines};
}

std::string WrittenMessage(const WrittenTable& table) {
    return "Wrote " + std::to_string(table.lines) + (table.lines == 1 ? " line" : " lines") +
           " to " + table.path;
}

void RemoveStaleTemporaryTables() {
    platform::RemoveStaleTemporaryFiles(kTableFileName);
}

}  // namespace tablegen
