// Loading 1,000,000- and 4,000,000-record MegaTune "Full" logs on 1, 2, 4 and every thread, and a
// 1,000,000-record TunerStudio log of 100 columns by name. The logs are generated into a
// temporary folder and removed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "bench/bench_files.h"
#include "bench/bench_logs.h"
#include "platform/core/text_file.h"
#include "viewer/core/afr_table.h"
#include "viewer/core/log_loader.h"
#include "viewer/core/msl_reader.h"

namespace {

constexpr int kMslRecords = 1'000'000;

std::string MakeMegaTuneLog(int records) {
    const std::string path =
        (velko_bench::BenchFolder() / ("full" + std::to_string(records) + ".xls")).string();
    velko_bench::WriteMegaTuneLog(path, records);
    return path;
}

std::string MakeTunerStudioLog() {
    const std::string path = (velko_bench::BenchFolder() / "drive.msl").string();
    velko_bench::WriteTunerStudioLog(path, kMslRecords);
    return path;
}

// The window's load without the window.
void LoadThroughTheLoader(const std::string& path, velko::LogStore& store, unsigned threads) {
    velko::LoadOptions options;
    if (threads > 0) options.sizes.threads = threads;
    const velko::LoadResult result =
        velko::LoadLogFile(path, store, velko_bench::Table(), "WB", options);
    if (result.failure) throw std::runtime_error(result.failure->message);
}

// The highest resident set during one load above what the process held before it.
int64_t PeakLoadBytes(const std::string& path, unsigned threads) {
    return velko_bench::PeakBytesOf([&] {
        velko::LogStore store;
        LoadThroughTheLoader(path, store, threads);
    });
}

// state.range(0): the threads, 0 for every core.
void Load(benchmark::State& state, const std::string& path, bool expect_columns, int records) {
    const unsigned threads = unsigned(state.range(0));
    const double peak = double(PeakLoadBytes(path, threads));
    velko::LogStore store;
    {
        platform::TextFileReader file;
        file.Open(path);
        if (velko::DetectColumnLog(file).has_value() != expect_columns)
            state.SkipWithError("the log was not read the way it was meant to be");
    }
    for (auto _ : state) {
        LoadThroughTheLoader(path, store, threads);
        benchmark::DoNotOptimize(store.Rpm100.Data());
    }
    if (store.RecordCount != records) state.SkipWithError("wrong record count");
    const double bytes = double(std::filesystem::file_size(path));
    state.counters["records"] = store.RecordCount;
    state.counters["MB"] = bytes / 1e6;
    // Seconds of wall time a record; on one thread, the cost of a record.
    state.counters["s/record"] =
        benchmark::Counter(double(store.RecordCount) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["peak/file"] = peak / bytes;
}

void BM_LoadMegaTuneLog(benchmark::State& state) {
    const int records = int(state.range(1));
    static std::string paths[2];
    std::string& path = paths[records > 1'000'000];
    if (path.empty()) path = MakeMegaTuneLog(records);
    Load(state, path, false, records);
}

void BM_LoadTunerStudioLog(benchmark::State& state) {
    static const std::string path = MakeTunerStudioLog();
    Load(state, path, true, kMslRecords);
}

BENCHMARK(BM_LoadMegaTuneLog)
    ->ArgNames({"threads", "records"})
    ->ArgsProduct({{1, 2, 4, 0}, {1'000'000, 4'000'000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
BENCHMARK(BM_LoadTunerStudioLog)
    ->ArgNames({"threads"})
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return velko_bench::RunBenchmarks(argc, argv);
}
