// Where a program finds the files it reads: its own folder, the installed data beside it, and
// the first of several places that holds a file.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// The folder of the running program's file (links resolved), or empty when the system does not
// say.
std::string ProgramFolder();

// The installed data of both programs, "../share/velko" from the program's folder, so that an
// installed copy, one under a DESTDIR and an unpacked package each find their own; empty when
// ProgramFolder is.
std::string PackageDataFolder();

// The first of `paths` under which something exists. A dangling link, a folder or a FIFO counts:
// what is there is the user's and is refused when read, never passed over for a later place.
std::optional<std::string> FirstPresent(const std::vector<std::string>& paths);

// "File not found in A, B or C": the absolute folders of `paths`, in order, a working-folder
// name as the working folder.
std::string NotFoundIn(const std::vector<std::string>& paths);

}  // namespace platform
