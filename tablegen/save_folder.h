// The folder the generator window writes its table in, remembered from one run to the next
// (QSettings, organisation "velko", application "velkotab").
#pragma once

#include <string>

namespace tablegen {

// The folder last chosen with "Save in…", when it is still a folder; empty (the working
// folder) when none was chosen or it is gone.
std::string RememberedSaveFolder();

// Keeps `folder` (absolute) as the one to write in at the next start.
void RememberSaveFolder(const std::string& folder);

// The table file in `folder`: the bare name in the working folder when `folder` is empty.
std::string TablePathIn(const std::string& folder);

// What the window shows of `folder`: "Save in: /full/path", the working folder's path when empty.
std::string SaveFolderText(const std::string& folder);

}  // namespace tablegen
