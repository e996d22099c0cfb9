/*
 * Turns the process's environment into an ordered list of paths for the A/FR table and picks the
 * first that is present. Only TablePlaceSettingsOfProcess reads the environment; the list depends
 * on its argument alone.
 */
#include "viewer/core/table_places.h"

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/core/file_search.h"
#include "viewer/core/afr_table.h"
#include "viewer/core/viewer_state.h"

namespace velko {
namespace {

// An unset variable reads as empty, since a std::string must not be built from a null pointer.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

TablePlaceSettings TablePlaceSettingsOfProcess() {
    return {Environment("XDG_CONFIG_HOME"), Environment("HOME"), platform::PackageDataFolder()};
}

std::vector<std::string> AfrTableCandidates(const TablePlaceSettings& settings) {
    std::vector<std::string> candidates{kAfrTableFile};
    // A relative XDG_CONFIG_HOME is no configuration folder, as for every XDG program.
    std::filesystem::path config = settings.config_home;
    // Clearing it lets the home folder step in: "cfg" with home "/h" gives /h/.config/velko, the
    // same as an unset variable.
    if (!config.is_absolute()) config.clear();
    if (config.empty() && !settings.home.empty())
        config = std::filesystem::path(settings.home) / ".config";
    if (!config.empty()) candidates.push_back((config / "velko" / kAfrTableFile).string());
    if (!settings.package_data.empty())
        candidates.push_back(
            (std::filesystem::path(settings.package_data) / kAfrTableFile).string());
    return candidates;
}

std::string FindAfrTable(const std::vector<std::string>& candidates) {
    if (std::optional<std::string> found = platform::FirstPresent(candidates)) return *found;
    throw AfrTableError(0, platform::NotFoundIn(candidates));
}

}  // namespace velko
