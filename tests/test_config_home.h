// A configuration folder of the test process's own, so that no test reads or writes the user's
// settings or finds the user's tables: XDG_CONFIG_HOME for every program a test starts, and the
// folder of QSettings in the process itself. Removed when the process that made it ends.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace velko_test {

// The folder's name lives in plain storage, so that it outlasts every destructor and the
// removal at exit can still read it.
inline const char* PrivateConfigHome() {
    static char folder[] = "/tmp/velko-test-config-XXXXXX";
    static const bool made = [] {
        if (mkdtemp(folder) == nullptr) std::abort();
        static const pid_t owner = getpid();
        std::atexit([] {
            if (getpid() != owner) return;  // a forked child that exits leaves it to the test
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        });
        return true;
    }();
    (void)made;
    return folder;
}

// Points XDG_CONFIG_HOME at PrivateConfigHome; call before anything reads settings.
inline void UsePrivateConfigHome() {
    setenv("XDG_CONFIG_HOME", PrivateConfigHome(), 1);
}

}  // namespace velko_test
