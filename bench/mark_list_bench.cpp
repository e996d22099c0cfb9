// A log of 5,000,000 bare MARK lines (35 MB) in the window and in snapshot mode, each run as a
// process of its own so that its peak resident memory is its whole cost: the window's load and
// its mark list opening over the marks, and velko --snapshot writing its report of every mark.
// The marks to meet: at most 300 MB at the peak, the list open in under half a second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench/bench_files.h"
#include "bench/bench_logs.h"
#include "platform/widgets/error_box.h"
#include "viewer/core/viewer_state.h"
#include "viewer/window/velko_u1.h"

namespace {

constexpr int kMarks = 5'000'000;
constexpr const char* kWindowRun = "--window-run";

// Each line `"MARK"` and a line feed, as the hostile file of the study had them.
const std::string& MarksLog() {
    static const std::string path = [] {
        const std::string file = (velko_bench::BenchFolder() / "marks.xls").string();
        std::FILE* f = std::fopen(file.c_str(), "wb");
        if (f == nullptr) throw std::runtime_error("cannot create " + file);
        std::string block;
        for (int i = 0; i < 1000; ++i) block += "\"MARK\"\n";
        for (int i = 0; i < kMarks / 1000; ++i) velko_bench::WriteOrThrow(f, block);
        if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + file);
        return file;
    }();
    return path;
}

// The table the viewer reads from the folder it starts in.
void WriteTable(const std::filesystem::path& folder) {
    std::FILE* f = std::fopen((folder / "velko_afr.txt").c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot create the table");
    for (int n = 0; n < 256; ++n) std::fprintf(f, "%-3d;%.3f;%.3f\r\n", n, n / 51.0, 8 + n * 0.05);
    std::fputs("WB\r\n", f);
    if (std::fclose(f) != 0) throw std::runtime_error("cannot write the table");
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The window's part, in the child: the window as main makes it, the log named on the command
// line loaded at its first activation, then MARK List pressed until the list has laid out and
// drawn its rows. Prints the seconds of each.
int RunWindow(int argc, char** argv, const char* log) {
    QApplication app(argc, argv);
    platform::SetErrorBoxHook([](const std::string&, const std::string& text) {
        std::fprintf(stderr, "error: %s\n", text.c_str());
    });
    velko::ViewerState state;
    state.Table = velko_bench::Table();
    state.AfrTableKind = "WB";
    state.CommandLinePending = true;
    state.FirstArgument = log;
    velko::TForm1 form(state);
    form.show();
    const auto start = std::chrono::steady_clock::now();
    form.FirstActivation();
    QApplication::processEvents();
    const auto loaded = std::chrono::steady_clock::now();
    form.MARKList->click();
    QApplication::processEvents();
    (void)form.marklbox->grab();
    const auto open = std::chrono::steady_clock::now();
    if (form.marklbox->Count() != kMarks || !form.marklbox->isVisible()) return 1;
    std::printf("%.6f %.6f\n", Seconds(loaded - start), Seconds(open - loaded));
    return 0;
}

struct ChildRun {
    std::string out;
    double peak_mb = 0;
    bool ok = false;
};

// Runs `program` with `args`, standard output to `out_path`, and waits for it.
ChildRun RunChild(const char* program, std::vector<std::string> args, const std::string& out_path) {
    std::vector<char*> argv{const_cast<char*>(program)};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string folder = velko_bench::BenchFolder().string();
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_WRONLY);
        if (out < 0 || null < 0 || dup2(out, 1) < 0 || dup2(null, 2) < 0 ||
            chdir(folder.c_str()) != 0 || setenv("QT_QPA_PLATFORM", "offscreen", 1) != 0)
            _exit(126);
        execv(program, argv.data());
        _exit(127);
    }
    ChildRun run;
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return run;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.peak_mb = double(usage.ru_maxrss) * 1024 / 1e6;
    if (std::FILE* f = std::fopen(out_path.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f) != nullptr && run.out.size() < 4096)
            run.out += line;
        std::fclose(f);
    }
    return run;
}

// The iteration's time is the list's opening; the load's time and the peak are counters.
void BM_WindowWithFiveMillionMarks(benchmark::State& st) {
    const std::string log = MarksLog();
    const std::string out = (velko_bench::BenchFolder() / "window.txt").string();
    double load = 0;
    double peak = 0;
    for (auto _ : st) {
        const ChildRun run = RunChild("/proc/self/exe", {kWindowRun, log}, out);
        double load_s = 0;
        double open_s = 0;
        if (!run.ok || std::sscanf(run.out.c_str(), "%lf %lf", &load_s, &open_s) != 2) {
            st.SkipWithError("the window did not load the marks and open the list");
            break;
        }
        st.SetIterationTime(open_s);
        load = std::max(load, load_s);
        peak = std::max(peak, run.peak_mb);
    }
    st.counters["load_s"] = load;
    st.counters["process_peak_MB"] = peak;
}
BENCHMARK(BM_WindowWithFiveMillionMarks)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();

// velko --snapshot with the list opened, its report of 5,000,043 lines to a file.
void BM_SnapshotReportOfFiveMillionMarks(benchmark::State& st) {
    const std::string log = MarksLog();
    const std::string report = (velko_bench::BenchFolder() / "report.txt").string();
    const std::string picture = (velko_bench::BenchFolder() / "shot.png").string();
    double peak = 0;
    for (auto _ : st) {
        const ChildRun run =
            RunChild(VELKO_BINARY, {"--snapshot", picture, "--press", "MARKList", log}, report);
        if (!run.ok) {
            st.SkipWithError("velko --snapshot failed");
            break;
        }
        peak = std::max(peak, run.peak_mb);
    }
    st.counters["process_peak_MB"] = peak;
    st.counters["report_MB"] = double(std::filesystem::file_size(report)) / 1e6;
}
BENCHMARK(BM_SnapshotReportOfFiveMillionMarks)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], kWindowRun) == 0) return RunWindow(1, argv, argv[2]);
    WriteTable(velko_bench::BenchFolder());
    return velko_bench::RunBenchmarks(argc, argv);
}
