// velko: the MegaTune datalog viewer.
#include <malloc.h>
#include <QApplication>
#include <QScreen>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "platform/core/conversions.h"
#include "platform/core/run_error.h"
#include "platform/core/split.h"
#include "platform/core/text_decoding.h"
#include "platform/widgets/error_box.h"
#include "viewer/core/viewer_state.h"
#include "viewer/window/snapshot.h"
#include "viewer/window/velko_u1.h"

namespace {

constexpr int kUsageExit = 2;
constexpr int kFatalExit = 217;

struct Arguments {
    bool snapshot = false;
    std::string png_path;
    std::vector<std::string> presses;
    std::string log;
};

constexpr const char* kUsage =
    "usage: velko [LOG]\n       velko --snapshot OUT.png [--press NAME,NAME,...] [LOG]\n";

int Usage(const char* why) {
    // An argument it quotes may hold what a terminal would act on.
    std::fprintf(stderr, "velko: %s\n%s", platform::VisibleText(why).c_str(), kUsage);
    return kUsageExit;
}

// Returns an exit code when the program ends here (bad arguments, --help, a snapshot path that may
// not be written), or -1.
int ParseArguments(int argc, char** argv, Arguments& args) {
    bool have_log = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--snapshot") {
            if (args.snapshot) return Usage("only one --snapshot can be written");
            if (++i >= argc) return Usage("--snapshot needs a file name");
            args.snapshot = true;
            args.png_path = argv[i];
        } else if (arg == "--press") {
            if (++i >= argc) return Usage("--press needs control names");
            for (const std::string_view name : platform::SplitFields(argv[i], ','))
                args.presses.emplace_back(name);
        } else if (arg.rfind("--", 0) == 0) {
            return Usage(("unknown option " + arg).c_str());
        } else if (!have_log) {
            args.log = arg;
            have_log = true;
        } else {
            return Usage("only one log can be opened");
        }
    }
    if (!args.presses.empty() && !args.snapshot) return Usage("--press goes with --snapshot");
    if (args.snapshot) {
        if (const std::string problem = velko::PicturePathProblem(args.png_path);
            !problem.empty()) {
            std::fprintf(stderr, "velko: %s\n", platform::VisibleText(problem).c_str());
            return 1;
        }
    }
    return -1;
}

bool HasDisplay() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && *platform != '\0')
        return std::strcmp(platform, "offscreen") != 0 && std::strcmp(platform, "minimal") != 0;
    return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
}

// The run-time's fatal error: a box titled "Error" with the code address, exit status 217.
// One line on standard error says what is wrong with the table, so it can be mended.
int FatalTableError(int argc, char** argv, const std::string& reason, int line) {
    if (line > 0) {
        std::fprintf(stderr, "velko: %s line %d: %s\n", velko::kAfrTableFile, line, reason.c_str());
    } else {
        std::fprintf(stderr, "velko: %s: %s\n", velko::kAfrTableFile, reason.c_str());
    }
    char text[64];
    std::snprintf(text, sizeof text, "Runtime error %d at %08X", kFatalExit,
                  unsigned(reinterpret_cast<uintptr_t>(&FatalTableError) & 0xFFFFFFFFu));
    if (HasDisplay()) {
        QApplication app(argc, argv);
        platform::ShowStopBox("Error", text);
    } else {
        std::fprintf(stderr, "Error: %s\n", text);
    }
    return kFatalExit;
}

}  // namespace

int main(int argc, char** argv) {
    // The loading threads share the main heap: an arena a thread would reserve 64 MB of
    // address space each, which under a limit on it (ulimit -v) leaves no room for the log.
    mallopt(M_ARENA_MAX, 1);
    Arguments args;
    if (const int code = ParseArguments(argc, argv, args); code >= 0) return code;
    if (args.snapshot) setenv("QT_QPA_PLATFORM", "offscreen", 0);

    velko::ViewerState& state = velko::Viewer();
    platform::InitDecimalSeparatorFromLocale();
    try {
        velko::LoadAfrTable(state);
    } catch (const velko::AfrTableError& e) {
        return FatalTableError(argc, argv, e.what(), e.Line());
    } catch (...) {
        return FatalTableError(argc, argv, platform::CurrentErrorMessage(), 0);
    }
    state.FirstArgument = args.log;

    QApplication app(argc, argv);
    platform::SetApplicationTitle(velko::kApplicationTitle);
    const platform::PreparedErrorBox error_box;
    int code = 0;
    {
        velko::TForm1 form(state);
        if (args.snapshot) {
            for (const std::string& name : args.presses)
                if (!velko::IsPressableName(form, name))
                    return Usage(("no control named " + name).c_str());
            form.show();
            try {
                const std::string failure =
                    velko::RunSnapshot(form, args.presses, args.png_path, std::cout);
                std::cout << std::flush;
                if (!failure.empty()) {
                    std::fprintf(stderr, "velko: %s\n", failure.c_str());
                    code = 1;
                }
            } catch (...) {
                std::fprintf(stderr, "velko: %s\n", platform::CurrentErrorMessage().c_str());
                code = 1;
            }
        } else {
            if (const QScreen* screen = QGuiApplication::primaryScreen())
                form.move(screen->availableGeometry().center() - form.rect().center());
            form.show();
            form.raise();
            form.activateWindow();
            code = app.exec();
        }
    }
    velko::ReleaseLogStore(state);
    return code;
}
