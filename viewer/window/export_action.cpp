/*
 * Derives a folder and file name from the log's path, offers them in the save dialog and writes
 * the CSV to the path chosen there.
 */
#include "viewer/window/export_action.h"

#include <filesystem>
#include <optional>

#include "platform/core/file_replace.h"
#include "platform/widgets/save_dialog.h"
#include "viewer/core/csv_export.h"
#include "viewer/core/load_pass.h"

namespace velko {

void ExportShownLog(const LogStore& store, const MarkList& marks, const std::string& log_path) {
    std::error_code error;
    // Made absolute so that a bare name such as "run.log" still has a parent folder to open.
    const std::filesystem::path log = std::filesystem::absolute(log_path, error);
    platform::SaveDialogSettings dialog;
    dialog.title = kExportCsvCaption;
    dialog.filters = {{"CSV Files", "*.csv"}, {"All files", "*"}};
    dialog.folder = error ? std::string() : log.parent_path().string();
    dialog.file_name = log.stem().string() + ".csv";
    dialog.suffix = "csv";
    const std::optional<std::string> path = platform::RunSaveDialog(dialog);
    if (!path || path->empty()) return;
    // Reached only with a chosen path, so cancelling leaves the disk untouched.
    platform::RemoveStaleTemporaryFiles(*path);
    ExportCsv(store, marks, *path, LoadPassSizes::ForThisMachine().threads);
}

}  // namespace velko
