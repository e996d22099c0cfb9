// Loading a binary MLVLG log of 1,000,000 records of 70 fields (about 150 MB) through the one
// loader: the time of a load and the highest resident set during one. The log is generated into
// a temporary folder and removed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "bench/bench_mlg_log.h"
#include "viewer/core/afr_table.h"
#include "viewer/core/log_loader.h"
#include "viewer/core/log_store.h"

namespace {

constexpr int kRecords = 1'000'000;
constexpr int kMarkEvery = 5000;

std::string MakeLog() {
    const std::string path = (velko_bench::BenchFolder() / "drive.mlg").string();
    velko_bench::WriteMlgDriveLog(path, kRecords, kMarkEvery);
    return path;
}

const std::string& LogPath() {
    static const std::string path = MakeLog();
    return path;
}

bool LoadWhole(const std::string& path, velko::LogStore& store) {
    const velko::AfrTable table;
    const velko::LoadResult result = velko::LoadLogFile(path, store, table, "WB");
    return result.reached == velko::LoadStage::Complete && store.RecordCount == kRecords &&
           store.MarkCount == kRecords / kMarkEvery;
}

// The highest resident set during one load into a fresh store, above what the process held
// before it.
int64_t PeakLoadBytes(const std::string& path) {
    bool whole = false;
    const int64_t peak = velko_bench::PeakBytesOf([&] {
        velko::LogStore store;
        whole = LoadWhole(path, store);
    });
    return whole ? peak : -1;
}

void BM_LoadBinaryLog(benchmark::State& state) {
    const std::string& path = LogPath();
    const double peak = double(PeakLoadBytes(path));
    velko::LogStore store;
    for (auto _ : state) {
        if (!LoadWhole(path, store)) state.SkipWithError("the log did not load whole");
        benchmark::DoNotOptimize(store.Rpm100.Data());
    }
    const double bytes = double(std::filesystem::file_size(path));
    state.counters["records"] = store.RecordCount;
    state.counters["MB"] = bytes / 1e6;
    state.counters["records/s"] = benchmark::Counter(
        double(store.RecordCount) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["peak/file"] = peak / bytes;
}

BENCHMARK(BM_LoadBinaryLog)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return velko_bench::RunBenchmarks(argc, argv);
}
