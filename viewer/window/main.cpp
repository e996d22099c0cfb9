// velko: the MegaTune datalog viewer.
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QApplication>
#include <QScreen>
#include <QSize>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/conversions.h"
#include "platform/core/run_error.h"
#include "platform/core/split.h"
#include "platform/core/text_decoding.h"
#include "platform/widgets/error_box.h"
#include "viewer/core/export_commands.h"
#include "viewer/core/table_places.h"
#include "viewer/core/viewer_state.h"
#include "viewer/window/analysis_mode.h"
#include "viewer/window/snapshot.h"
#include "viewer/window/velko_u1.h"

namespace {

constexpr int kUsageExit = 2;
constexpr int kFatalExit = 217;

struct Arguments {
    bool snapshot = false;
    std::string png_path;
    bool columns = false;
    bool export_csv = false;
    std::string csv_path;
    std::vector<std::string> presses;
    velko::BindingRequests bindings;  // --channel and --scale
    std::optional<QSize> size;        // --size: the client area of the snapshot
    std::string log;
    velko::AnalysisRequest analysis;
};

constexpr const char* kUsage =
    "usage: velko [LOG]\n       velko --snapshot OUT.png [--press NAME,NAME,...] [--channel "
    "BOX=NAME]...\n"
    "                    [--scale BOX=LO:HI]... [--size WxH] [LOG]\n"
    "       velko --columns LOG\n       velko --export OUT.csv LOG\n"
    "       velko --cell-table OUT.csv [--x NAME] [--y NAME] [--z NAME] [--x-axis A,B,...]\n"
    "             [--y-axis A,B,...] [--stat mean|min|max|count|sd] [--min-hits N]\n"
    "             [--filter \"NAME OP NUMBER\"]... [--skip-after K] LOG\n"
    "       velko --scatter OUT.png [the options of --cell-table] LOG\n"
    "       velko --version\n";

int Usage(const char* why) {
    // An argument it quotes may hold what a terminal would act on.
    std::fprintf(stderr, "velko: %s\n%s", platform::VisibleText(why).c_str(), kUsage);
    return kUsageExit;
}

// "WxH" with each at least the window's default, or nothing.
std::optional<QSize> ParseSize(std::string_view text) {
    const size_t x = text.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    int32_t width = 0;
    int32_t height = 0;
    constexpr int32_t kLargest = 16384;  // beyond any screen; keeps the image's memory bounded
    if (!platform::TryStrToInt(text.substr(0, x), width) ||
        !platform::TryStrToInt(text.substr(x + 1), height) || width < velko::kClientWidth ||
        height < velko::kClientHeight || width > kLargest || height > kLargest)
        return std::nullopt;
    return QSize(width, height);
}

// Returns an exit code when the program ends here (bad arguments, --help, a snapshot path that may
// not be written), or -1.
int ParseArguments(int argc, char** argv, Arguments& args) {
    bool have_log = false;
    const std::vector<std::string> all(argv, argv + argc);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        size_t at = size_t(i);
        if (std::string error; velko::TakeAnalysisOption(all, at, args.analysis, error)) {
            if (!error.empty()) return Usage(error.c_str());
            i = int(at);
            continue;
        }
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("velko %s\n", VELKO_VERSION);
            return 0;
        }
        if (arg == "--snapshot") {
            if (args.snapshot) return Usage("only one --snapshot can be written");
            if (++i >= argc) return Usage("--snapshot needs a file name");
            args.snapshot = true;
            args.png_path = argv[i];
        } else if (arg == "--columns") {
            args.columns = true;
        } else if (arg == "--export") {
            if (args.export_csv) return Usage("only one --export can be written");
            if (++i >= argc) return Usage("--export needs a file name");
            args.export_csv = true;
            args.csv_path = argv[i];
        } else if (arg == "--press") {
            if (++i >= argc) return Usage("--press needs control names");
            for (const std::string_view name : platform::SplitFields(argv[i], ','))
                args.presses.emplace_back(name);
        } else if (arg == "--size") {
            if (++i >= argc) return Usage("--size needs WxH");
            const std::optional<QSize> size = ParseSize(argv[i]);
            if (!size)
                return Usage(("--size needs WxH of at least " +
                              std::to_string(velko::kClientWidth) + "x" +
                              std::to_string(velko::kClientHeight) + ": " + argv[i])
                                 .c_str());
            args.size = size;
        } else if (arg == "--channel" || arg == "--scale") {
            if (++i >= argc) return Usage((arg + " needs BOX=...").c_str());
            const std::string problem = arg == "--channel"
                                            ? velko::AddChannelRequest(argv[i], args.bindings)
                                            : velko::AddScaleRequest(argv[i], args.bindings);
            if (!problem.empty()) return Usage(problem.c_str());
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
    if ((!args.bindings.channels.empty() || !args.bindings.scales.empty()) && !args.snapshot)
        return Usage("--channel and --scale go with --snapshot");
    if (args.size && !args.snapshot) return Usage("--size goes with --snapshot");
    if (int(args.snapshot || args.analysis.Active()) + int(args.columns) + int(args.export_csv) > 1)
        return Usage("--snapshot, --columns, --export and the table modes go alone");
    if ((args.columns || args.export_csv) && !have_log)
        return Usage(args.columns ? "--columns needs a log" : "--export needs a log");
    if (const std::string error = velko::AnalysisUsageError(args.analysis, args.snapshot, have_log);
        !error.empty())
        return Usage(error.c_str());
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
// What is wrong with the table at `path` (the line, the reason) goes to standard error and, as
// a second paragraph, into the box, so that it can be mended.
int FatalTableError(int argc, char** argv, const std::string& path, const std::string& reason,
                    int line) {
    const std::string cause =
        path + (line > 0 ? " line " + std::to_string(line) : "") + ": " + reason;
    std::fprintf(stderr, "velko: %s\n", cause.c_str());
    char text[64];
    std::snprintf(text, sizeof text, "Runtime error %d at %08X", kFatalExit,
                  unsigned(reinterpret_cast<uintptr_t>(&FatalTableError) & 0xFFFFFFFFu));
    if (HasDisplay()) {
        QApplication app(argc, argv);
        platform::ShowStopBox("Error", std::string(text) + "\n\n" + cause);
    } else {
        std::fprintf(stderr, "Error: %s\n", text);
    }
    return kFatalExit;
}

// A folder Qt takes as the run-time folder without a warning: a folder itself, no link, the
// user's own and closed to everyone else.
bool UsableRuntimeFolder(const char* path) {
    struct stat status {};
    return path != nullptr && *path != '\0' && lstat(path, &status) == 0 &&
           S_ISDIR(status.st_mode) && status.st_uid == geteuid() &&
           (status.st_mode & 07777) == 0700;
}

// Snapshot mode needs no session, and standard error carries only the program's own messages:
// where the session's run-time folder is missing or not fit for use, Qt would warn at start, so
// the run takes a private folder of its own instead, removed when it ends.
class HeadlessRuntimeFolder {
  public:
    HeadlessRuntimeFolder() {
        if (UsableRuntimeFolder(std::getenv("XDG_RUNTIME_DIR"))) return;
        std::error_code error;
        std::string pattern =
            (std::filesystem::temp_directory_path(error) / "velko-runtime-XXXXXX").string();
        if (error || mkdtemp(pattern.data()) == nullptr) return;
        path_ = pattern;
        setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
    }
    ~HeadlessRuntimeFolder() {
        std::error_code error;
        if (!path_.empty()) std::filesystem::remove_all(path_, error);
    }
    HeadlessRuntimeFolder(const HeadlessRuntimeFolder&) = delete;
    HeadlessRuntimeFolder& operator=(const HeadlessRuntimeFolder&) = delete;

  private:
    std::string path_;  // empty when the session's folder is used
};

}  // namespace

int main(int argc, char** argv) {
    // The loading threads share the main heap: an arena a thread would reserve 64 MB of
    // address space each, which under a limit on it (ulimit -v) leaves no room for the log.
    mallopt(M_ARENA_MAX, 1);
    Arguments args;
    if (const int code = ParseArguments(argc, argv, args); code >= 0) return code;
    // The channel modes need neither the table nor the application object.
    if (args.columns) return velko::RunColumnsCommand(args.log, std::cout, std::cerr);
    if (args.export_csv) return velko::RunExportCommand(args.csv_path, args.log, std::cerr);
    const bool headless = args.snapshot || args.analysis.Active();
    if (headless) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::optional<HeadlessRuntimeFolder> runtime_folder;
    if (headless) runtime_folder.emplace();

    velko::ViewerState& state = velko::Viewer();
    platform::InitDecimalSeparatorFromLocale();
    std::string table_path = velko::kAfrTableFile;
    try {
        table_path =
            velko::FindAfrTable(velko::AfrTableCandidates(velko::TablePlaceSettingsOfProcess()));
        velko::LoadAfrTable(state, table_path);
    } catch (const velko::AfrTableError& e) {
        return FatalTableError(argc, argv, table_path, e.what(), e.Line());
    } catch (...) {
        return FatalTableError(argc, argv, table_path, platform::CurrentErrorMessage(), 0);
    }
    state.FirstArgument = args.log;

    QApplication app(argc, argv);
    if (args.analysis.Active()) {
        int analysis_code = 1;
        try {
            const velko::AnalysisOutcome outcome =
                velko::RunAnalysis(args.analysis, state, args.log);
            analysis_code = outcome.exit_code == kUsageExit ? Usage(outcome.usage_error.c_str())
                                                            : outcome.exit_code;
        } catch (...) {
            std::fprintf(stderr, "velko: %s\n", platform::CurrentErrorMessage().c_str());
        }
        velko::ReleaseLogStore(state);
        return analysis_code;
    }
    platform::SetApplicationTitle(velko::kApplicationTitle);
    const platform::PreparedErrorBox error_box;
    int code = 0;
    {
        velko::TForm1 form(state);
        if (args.snapshot) {
            for (const std::string& name : args.presses)
                if (!velko::IsPressableName(form, name))
                    return Usage(("no control named " + name).c_str());
            form.RemembersBindings = false;  // snapshot mode leaves the user's settings alone
            if (args.size) form.resize(*args.size);
            form.show();
            try {
                const std::string failure =
                    velko::RunSnapshot(form, args.presses, args.png_path, std::cout, args.bindings);
                std::cout << std::flush;
                if (!failure.empty()) {
                    std::fprintf(stderr, "velko: %s\n", failure.c_str());
                    code = 1;
                }
            } catch (const velko::SnapshotUsageError& e) {
                return Usage(e.what());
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
