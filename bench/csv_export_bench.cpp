// Exporting a binary MLVLG log of 1,000,000 records of 70 fields (about 150 MB) to CSV: the load
// and the write through the core, and the whole `velko --export` process. The log and the CSV are
// written into a temporary folder and removed at the end.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "bench/bench_files.h"
#include "bench/bench_mlg_log.h"
#include "viewer/core/export_commands.h"

namespace {

constexpr int kRecords = 1'000'000;
constexpr int kMarkEvery = 5000;

const std::string& LogPath() {
    static const std::string path = [] {
        const std::string log = (velko_bench::BenchFolder() / "drive.mlg").string();
        velko_bench::WriteMlgDriveLog(log, kRecords, kMarkEvery);
        return log;
    }();
    return path;
}

std::string CsvPath() {
    return (velko_bench::BenchFolder() / "drive.csv").string();
}

void Report(benchmark::State& state) {
    const double csv = double(std::filesystem::file_size(CsvPath()));
    state.counters["log_MB"] = double(std::filesystem::file_size(LogPath())) / 1e6;
    state.counters["csv_MB"] = csv / 1e6;
    state.counters["records/s"] = benchmark::Counter(double(kRecords) * double(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}

// RunExportCommand in this process: the load, the rows on every core, the atomic write.
void BM_ExportCommand(benchmark::State& state) {
    const std::string& log = LogPath();
    for (auto _ : state) {
        std::ostringstream err;
        if (velko::RunExportCommand(CsvPath(), log, err) != 0)
            state.SkipWithError(err.str().c_str());
    }
    Report(state);
}

// `velko --export OUT.csv LOG` from its start to its exit.
void BM_ExportProcess(benchmark::State& state) {
    const std::string& log = LogPath();
    const std::string csv = CsvPath();
    for (auto _ : state) {
        const pid_t pid = fork();
        if (pid == 0) {
            execl(VELKO_BINARY, VELKO_BINARY, "--export", csv.c_str(), log.c_str(), nullptr);
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("velko --export failed");
    }
    Report(state);
}

BENCHMARK(BM_ExportCommand)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ExportProcess)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return velko_bench::RunBenchmarks(argc, argv);
}
