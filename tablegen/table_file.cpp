#include "tablegen/table_file.h"

#include "platform/core/file_replace.h"
#include "tablegen/linear_table.h"

namespace tablegen {

void WriteLinearTable(const std::string& lowvolt, const std::string& lowafr,
                      const std::string& highvolt, const std::string& highafr,
                      const std::string& path) {
    platform::ReplaceFile(path, LinearTableText(lowvolt, lowafr, highvolt, highafr));
}

void CopyReadyMadeTable(const std::string& source, const std::string& path) {
    platform::CopyFileReplacing(source, path);
}

}  // namespace tablegen
