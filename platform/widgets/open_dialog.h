// The open-file dialog, behind a seam that tests replace so no modal window blocks them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct FileFilter {
    std::string description;  // "MS Log Files"
    std::string pattern;      // "*.XLS", matched in any letter case
};

struct OpenDialogSettings {
    std::vector<FileFilter> filters;
    std::string folder;  // where it opens
    bool hide_side_bar = true;
    bool must_exist = false;
    bool choose_folder = false;  // a folder is chosen, not a file; the filters do not apply
    std::string title;           // empty: the platform's own
};

// The chosen file's (or folder's) full path, or nothing when the user cancels.
std::optional<std::string> RunOpenDialog(const OpenDialogSettings& settings);

using OpenDialogHook = std::function<std::optional<std::string>(const OpenDialogSettings&)>;
OpenDialogHook SetOpenDialogHook(OpenDialogHook hook);

}  // namespace platform
