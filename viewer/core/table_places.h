// Where the viewer finds its A/FR table: the working folder, the user's configuration folder,
// then the default table installed beside the program.
#pragma once

#include <string>
#include <vector>

namespace velko {

// What the places depend on, as the process has them.
struct TablePlaceSettings {
    std::string config_home;   // $XDG_CONFIG_HOME; unset, empty or relative means none
    std::string home;          // $HOME, for ~/.config when there is no config_home
    std::string package_data;  // the installed data beside the program, empty when unknown
};

// The settings of the running process: its environment and PackageDataFolder.
TablePlaceSettings TablePlaceSettingsOfProcess();

// The table's possible paths, in the order they are tried: kAfrTableFile itself (the working
// folder, as the messages name it), CONFIG/velko/kAfrTableFile with CONFIG being config_home or
// else home/.config (left out when neither is known), package_data/kAfrTableFile.
std::vector<std::string> AfrTableCandidates(const TablePlaceSettings& settings);

// The first candidate where something exists (a folder or a FIFO there is refused when read,
// not passed over). Raises AfrTableError on line 0 with "File not found in A, B or C" naming
// every folder tried when there is none.
std::string FindAfrTable(const std::vector<std::string>& candidates);

}  // namespace velko
