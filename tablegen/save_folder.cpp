/*
 * Holds the chosen save folder in the user's settings between runs and derives from it the table
 * path and the label text. An empty folder stands for the working folder.
 */
#include "tablegen/save_folder.h"

#include <QSettings>
#include <QString>
#include <filesystem>
#include <system_error>

#include "tablegen/table_file.h"

namespace tablegen {
namespace {

constexpr char kOrganisation[] = "velko";
constexpr char kApplication[] = "velkotab";
constexpr char kSaveFolderKey[] = "SaveFolder";

}  // namespace

std::string RememberedSaveFolder() {
    const QSettings settings(kOrganisation, kApplication);
    const std::string folder =
        settings.value(kSaveFolderKey).toString().toLocal8Bit().toStdString();
    // With an error code the check doesn't throw on a filesystem error: a folder that can't be
    // examined counts as gone.
    std::error_code ec;
    return !folder.empty() && std::filesystem::is_directory(folder, ec) ? folder : std::string();
}

void RememberSaveFolder(const std::string& folder) {
    QSettings settings(kOrganisation, kApplication);
    settings.setValue(kSaveFolderKey, QString::fromLocal8Bit(folder.c_str()));
}

std::string TablePathIn(const std::string& folder) {
    if (folder.empty()) return kTableFileName;
    return (std::filesystem::path(folder) / kTableFileName).string();
}

std::string SaveFolderText(const std::string& folder) {
    // If the working folder can't be determined, the path comes back empty and the label shows its
    // prefix alone.
    std::error_code ec;
    const std::filesystem::path shown =
        folder.empty() ? std::filesystem::current_path(ec) : std::filesystem::path(folder);
    return "Save in: " + shown.string();
}

}  // namespace tablegen
