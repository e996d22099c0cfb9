// "Export CSV…" on the chart's menu: where to, asked with the save dialog, then the loaded log
// written there as CSV.
#pragma once

#include <string>
#include <vector>

#include "viewer/core/log_store.h"
#include "viewer/core/mark_list.h"

namespace velko {

inline constexpr const char* kExportCsvCaption = "Export CSV…";

// Asks for a file with the save dialog, opened in the folder of `log_path` with its name and
// ".csv" offered, and writes `store` there with ExportCsv (`marks` its marks, as
// the load gave them). Nothing happens when the dialog is cancelled. Raises the write's RunError.
void ExportShownLog(const LogStore& store, const MarkList& marks, const std::string& log_path);

}  // namespace velko
