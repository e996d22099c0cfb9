// A configuration folder of the test process's own, so that no test reads or writes the user's
// settings or finds the user's tables: XDG_CONFIG_HOME for every program a test starts, and the
// folder of QSettings in the process itself. Removed when the process that made it ends.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace velko_test {

inline const std::string& PrivateConfigHome() {
    // Never destroyed: the exit handler below runs after the statics made before it are gone.
    static const std::string& folder = *new std::string([] {
        char pattern[] = "/tmp/velko-test-config-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr) std::abort();
        static const pid_t owner = getpid();
        std::atexit([] {
            if (getpid() != owner) return;  // a forked child that exits leaves it to the test
            std::error_code ec;
            std::filesystem::remove_all(PrivateConfigHome(), ec);
        });
        return std::string(made);
    }());
    return folder;
}

// Points XDG_CONFIG_HOME at PrivateConfigHome; call before anything reads settings.
inline void UsePrivateConfigHome() {
    setenv("XDG_CONFIG_HOME", PrivateConfigHome().c_str(), 1);
}

}  // namespace velko_test
