// velkotab: the generator window, or with arguments the window-less mode for scripts.
#include <QApplication>
#include <QCoreApplication>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "tablegen/command_line.h"
#include "tablegen/qq.h"
#include "tablegen/table_file.h"

namespace {

constexpr int kNoDisplayExit = 1;

// Whether Qt has somewhere to put a window; without any of these it would abort.
bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // A write past the file size limit then fails with EFBIG, reported as "Disk full", and the
    // temporary file is removed, instead of the signal ending the program on the spot.
    std::signal(SIGXFSZ, SIG_IGN);
    tablegen::RemoveStaleTemporaryTables();
    if (argc > 1) {
        // No display is needed here, so no widgets application.
        QCoreApplication app(argc, argv);
        tablegen::InitGenerator();
        return tablegen::RunCommandLine(std::vector<std::string>(argv + 1, argv + argc), std::cout,
                                        std::cerr);
    }
    if (!HasDisplay()) {
        std::cerr << "velkotab: no display to show the window on; use --linear or --copy, or "
                     "set DISPLAY\n";
        return kNoDisplayExit;
    }
    QApplication app(argc, argv);
    tablegen::InitGenerator();
    TForm1 form;
    form.show();
    return app.exec();
}
