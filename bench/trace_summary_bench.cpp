// The summaries behind a zoomed-out chart: building the fourteen slots' summaries of a
// 1,000,000-record log beside the load of the same log, on every core, and their heap beside the
// store's (a MegaTune log, a TunerStudio log, a binary log); and the spans of 600 columns of all
// fourteen slots at each zoom on a 4,000,000-record MegaTune log, its seed slots and its slots
// bound to channels. The logs are generated into a temporary folder and removed at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "bench/bench_logs.h"
#include "bench/bench_mlg_log.h"
#include "platform/core/heap.h"
#include "viewer/core/log_loader.h"
#include "viewer/core/trace_bindings.h"
#include "viewer/core/trace_summary.h"

namespace {

constexpr int kBuildRecords = 1'000'000;
constexpr int kSpanRecords = 4'000'000;
constexpr int kColumns = 600;
constexpr int kCursorColumn = 200;

enum class Kind { MegaTune, TunerStudio, Mlg };

std::string WriteLog(Kind kind, int records) {
    const std::string name = kind == Kind::MegaTune      ? "full.xls"
                             : kind == Kind::TunerStudio ? "drive.msl"
                                                         : "drive.mlg";
    const std::string path =
        (velko_bench::BenchFolder() / (std::to_string(records) + name)).string();
    if (kind == Kind::MegaTune) velko_bench::WriteMegaTuneLog(path, records);
    if (kind == Kind::TunerStudio) velko_bench::WriteTunerStudioLog(path, records);
    if (kind == Kind::Mlg) velko_bench::WriteMlgDriveLog(path, records, 5000);
    return path;
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// A loaded log, the fastest of three loads on every core, and the heap its store holds.
struct LoadedLog {
    velko::LogStore store;
    double load_seconds = 0;
    int64_t store_bytes = 0;

    LoadedLog(Kind kind, int records) {
        const std::string path = WriteLog(kind, records);
        for (int k = 0; k < 3; ++k) {
            store.Release();
            const int64_t before = platform::AllocatedHeapBytes();
            const auto start = std::chrono::steady_clock::now();
            const velko::LoadResult result =
                velko::LoadLogFile(path, store, velko_bench::Table(), "WB");
            const double seconds = Seconds(std::chrono::steady_clock::now() - start);
            if (result.failure) throw std::runtime_error(result.failure->message);
            if (store.RecordCount != records) throw std::runtime_error("wrong record count");
            load_seconds = k == 0 ? seconds : std::min(load_seconds, seconds);
            store_bytes = platform::AllocatedHeapBytes() - before;
        }
        std::filesystem::remove(path);
    }
};

LoadedLog& Loaded(Kind kind, int records) {
    static std::map<std::pair<Kind, int>, std::unique_ptr<LoadedLog>> logs;
    auto& log = logs[{kind, records}];
    if (!log) log = std::make_unique<LoadedLog>(kind, records);
    return *log;
}

void BuildAll(velko::TraceSummaries& summaries, const velko::LogStore& store,
              const velko::TraceBindings& bindings) {
    summaries.Prepare(store, bindings);
    for (const velko::ChannelSpec& spec : velko::kChannels)
        benchmark::DoNotOptimize(&summaries.For(store, spec.id, bindings[size_t(spec.id)]));
}

// range(0): the kind. The fourteen slots on their default bindings, built all at once on the
// cache's crew of every core.
void BM_BuildSummaries(benchmark::State& state) {
    const Kind kind = Kind(state.range(0));
    LoadedLog& log = Loaded(kind, kBuildRecords);
    const velko::TraceBindings bindings = velko::DefaultTraceBindings(log.store);
    velko::TraceSummaries summaries;
    BuildAll(summaries, log.store, bindings);  // the crew's threads started
    double fastest = 1e9;
    int64_t summary_heap = 0;
    for (auto _ : state) {
        summaries.Clear();
        const int64_t before = platform::AllocatedHeapBytes();
        const auto start = std::chrono::steady_clock::now();
        BuildAll(summaries, log.store, bindings);
        fastest = std::min(fastest, Seconds(std::chrono::steady_clock::now() - start));
        summary_heap = platform::AllocatedHeapBytes() - before;
    }
    state.counters["load_ms"] = log.load_seconds * 1e3;
    state.counters["fastest_build_ms"] = fastest * 1e3;
    state.counters["build/load"] = fastest / log.load_seconds;
    state.counters["store_MB"] = double(log.store_bytes) / 1e6;
    state.counters["summary_MB"] = double(summary_heap) / 1e6;
    state.counters["summary/store"] = double(summary_heap) / double(log.store_bytes);
    state.counters["counted/store"] = double(summaries.MemoryBytes()) / double(log.store_bytes);
}
BENCHMARK(BM_BuildSummaries)
    ->ArgNames({"kind"})
    ->Arg(int(Kind::MegaTune))
    ->Arg(int(Kind::TunerStudio))
    ->Arg(int(Kind::Mlg))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->UseRealTime();

// The 4,000,000-record log's summaries: its seed slots, or slot k bound to channel k + 2 (the
// typed arrays and the log's own columns alike).
struct SpanLog {
    velko::TraceBindings bindings;
    velko::TraceSummaries summaries;

    explicit SpanLog(bool bound) {
        const velko::LogStore& store = Loaded(Kind::MegaTune, kSpanRecords).store;
        for (const velko::ChannelSpec& spec : velko::kChannels)
            if (bound) bindings[size_t(spec.id)] = velko::BoundTo(store, int32_t(spec.id) + 2);
        BuildAll(summaries, store, bindings);
    }
};

SpanLog& Spans(bool bound) {
    static std::unique_ptr<SpanLog> logs[2];
    auto& log = logs[bound];
    if (!log) log = std::make_unique<SpanLog>(bound);
    return *log;
}

// range(0): z, the records a column; range(1): 1 for the bound slots; range(2): 0 steps six
// columns a call as playback does (what the last call read is still cached), 1 jumps through
// the whole log as clicks on the strip do (every column's blocks come from memory). One call:
// the spans of 600 columns for each of the fourteen slots, the cursor at column 200.
void BM_ColumnSpans(benchmark::State& state) {
    const int64_t z = state.range(0);
    SpanLog& log = Spans(state.range(1) != 0);
    const velko::LogStore& store = Loaded(Kind::MegaTune, kSpanRecords).store;
    std::vector<const velko::TraceSummary*> summaries;
    for (const velko::ChannelSpec& spec : velko::kChannels)
        summaries.push_back(&log.summaries.For(store, spec.id, log.bindings[size_t(spec.id)]));
    std::vector<std::optional<velko::YSpan>> out;
    const int64_t step = state.range(2) == 0 ? 6 * z : kSpanRecords / 997 + 1;
    // An odd first position: columns that begin on a block's first record cost less.
    int64_t p = 1234567;
    for (auto _ : state) {
        for (const velko::TraceSummary* summary : summaries) {
            summary->ColumnSpans(p - kCursorColumn * z, z, kColumns, out);
            benchmark::DoNotOptimize(out.data());
        }
        p = p + step < kSpanRecords ? p + step : 0;
    }
}

void ZoomArgs(benchmark::internal::Benchmark* b) {
    for (int bound = 0; bound <= 1; ++bound)
        for (int jump = 0; jump <= 1; ++jump)
            for (int64_t z = 1; z / 2 * kColumns < kSpanRecords; z *= 2) b->Args({z, bound, jump});
}
// The fastest of the repetitions: on a shared machine the least disturbed figure.
double Fastest(const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
}

BENCHMARK(BM_ColumnSpans)
    ->ArgNames({"z", "bound", "jump"})
    ->Apply(ZoomArgs)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.1)
    ->Repetitions(5)
    ->ComputeStatistics("min", Fastest)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    return velko_bench::RunBenchmarks(argc, argv);
}
