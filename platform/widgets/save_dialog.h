// The save-file dialog, behind a seam that tests replace so no modal window blocks them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/widgets/open_dialog.h"

namespace platform {

struct SaveDialogSettings {
    std::string title;
    std::vector<FileFilter> filters;
    std::string folder;     // where it opens
    std::string file_name;  // the name it offers
    std::string suffix;     // added to a name typed without one ("csv")
};

// The chosen file's full path, or nothing when the user cancels. The dialog asks before it lets
// an existing file be chosen.
std::optional<std::string> RunSaveDialog(const SaveDialogSettings& settings);

using SaveDialogHook = std::function<std::optional<std::string>(const SaveDialogSettings&)>;
SaveDialogHook SetSaveDialogHook(SaveDialogHook hook);

}  // namespace platform
