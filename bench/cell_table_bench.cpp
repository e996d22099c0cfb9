// The cell table and the scatter plot over 4,000,000-record logs on every core: a 16 x 16 table
// with two filters, and the 800 x 600 scatter plot with the same filters, computed and drawn; a
// column log of its own channels and a MegaTune log of the store's typed arrays. One thread for
// comparison. The logs are generated into a temporary folder and removed at the end.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "bench/bench_logs.h"
#include "viewer/chart/scatter_plot.h"
#include "viewer/core/analysis_channels.h"
#include "viewer/core/cell_table.h"
#include "viewer/core/crew.h"
#include "viewer/core/log_loader.h"
#include "viewer/core/scatter.h"

namespace {

// Log() compares the loaded record count with this number, so both generators must write exactly
// this many records.
constexpr int kRecords = 4'000'000;

// A drive logged by name: speed, load, ratio and the corrections wander as on the road, an
// accel enrichment at each tip-in.
std::string MakeColumnLog() {
    const std::string path = (velko_bench::BenchFolder() / "drive.msl").string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot create " + path);
    velko_bench::WriteOrThrow(
        f,
        "\"generated drive\"\nTime\tSecL\tRPM\tMAP\tTPS\tAFR\tMAT\tCLT\tEngine\tBatt V\t"
        "EGO cor1\tFuel: Accel enrich\tVE1\tPW\tDutyCycle1\tSPK: Spark Advance\n"
        "s\ts\tRPM\tkPa\t%\tAFR\tC\tC\tbit\tv\t%\t%\t%\tms\t%\tdeg\n");
    // The fixed seed makes a given build write the same log on every run, so that timings can be
    // compared between runs.
    std::mt19937 rnd(1);
    double rpm = 900;
    double map = 40;
    char line[256];
    for (int r = 0; r < kRecords; ++r) {
        // A random walk in steps of -100 to 100, held within 700 to 7900, so that successive
        // records fall into the same or nearby cells, as in a drive.
        rpm = std::clamp(rpm + int(rnd() % 201) - 100, 700.0, 7900.0);
        map = std::clamp(map + int(rnd() % 11) - 5, 15.0, 240.0);
        // True for about one record in 50. The enrichment is then 100 to 149 and otherwise exactly
        // 100, so the filter for 100 in Log() drops nearly all tip-ins and keeps the rest.
        const bool tip_in = rnd() % 50 == 0;
        // The values must follow the order of the header's 16 columns. CLT climbs from 20 to just
        // under 100 over 800,000 records and starts again, five times in the log, so the filter
        // above 70 passes roughly three eighths of the records, in long runs.
        const int n = std::snprintf(
            line, sizeof line,
            "%.3f\t%d\t%.0f\t%.1f\t%.1f\t%.2f\t%.1f\t%.1f\t%d\t%.1f\t%d\t%d\t%d\t%.3f\t%.1f\t"
            "%.1f\n",
            r * 0.05, r / 20, rpm, map, map / 2.5, 10 + (rnd() % 1000) / 100.0,
            20 + (rnd() % 300) / 10.0, 20 + (r % 800000) / 10000.0, 1 + int(rnd() % 2) * 64,
            12 + (rnd() % 30) / 10.0, 85 + int(rnd() % 31), tip_in ? 100 + int(rnd() % 50) : 100,
            40 + int(rnd() % 80), (rnd() % 20000) / 1000.0, (rnd() % 1000) / 10.0,
            (rnd() % 400) / 10.0);
        velko_bench::WriteOrThrow(f, std::string_view(line, size_t(n)));
    }
    if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path);
    return path;
}

// The records are those of WriteMegaTuneLog, but without its quoted first line and its MARK lines.
// Their O2 voltages come from the table that Log() hands to the loader.
std::string MakeMegaTuneLog() {
    const std::string path = (velko_bench::BenchFolder() / "full.xls").string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot create " + path);
    velko_bench::WriteOrThrow(
        f,
        "Time\tSecL\tRPM\tMAP\tTP\tO2\tMAT\tCLT\tEngine\tGego\tGair\tGwarm\tGbaro\tGammae\t"
        "TPSacc\tGve\tPW\tGve2\tPW2\tDutyCycle1\tDutyCycle2\tUserData1\tUserData2\tUserData3\r\n");
    for (int r = 0; r < kRecords; ++r)
        velko_bench::WriteOrThrow(f, velko_bench::MegaTuneRecordLine(r) + "\r\n");
    if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path);
    return path;
}

// The selection's channels are looked up in this very store and the axes are derived from its
// values, so the four members belong together and are not to be mixed between logs.
struct LoadedLog {
    velko::LogStore store;
    velko::RecordSelection selection;
    std::vector<double> x_axis;
    std::vector<double> y_axis;
};

// Throws on a name the log lacks, so that a misspelled filter stops the run instead of changing
// what is measured.
velko::AnalysisChannel Channel(const velko::LogStore& store, const char* name) {
    const std::optional<velko::AnalysisChannel> channel = velko::FindAnalysisChannel(store, name);
    if (!channel) throw std::runtime_error(std::string("no channel ") + name);
    return *channel;
}

// range(0): 0 for the column log, 1 for the MegaTune log. Loaded once, on every thread.
LoadedLog& Log(int kind, velko::Crew& crew) {
    // `kind` must be 0 or 1. Each slot is filled at its first request and then kept to the end of
    // the process, so the reference returned stays valid while the library calls a benchmark again
    // for its repetitions.
    static std::unique_ptr<LoadedLog> logs[2];
    std::unique_ptr<LoadedLog>& log = logs[kind];
    if (log) return *log;
    log = std::make_unique<LoadedLog>();
    const std::string path = kind == 0 ? MakeColumnLog() : MakeMegaTuneLog();
    const velko::LoadResult result =
        velko::LoadLogFile(path, log->store, velko_bench::Table(), "WB");
    // The file goes before the result is checked, so that a failed load does not leave it behind
    // either.
    std::filesystem::remove(path);
    // A log read only in part would still give timings, but for less work, hence the check of the
    // count.
    if (result.failure || log->store.RecordCount != kRecords)
        throw std::runtime_error("the log did not load");
    velko::LogStore& store = log->store;
    velko::RecordSelection& s = log->selection;
    // The results are dereferenced directly: both logs must offer a default channel for speed,
    // load and ratio.
    s.x = *velko::DefaultAnalysisChannel(store, velko::ColumnChannel::Rpm);
    s.y = *velko::DefaultAnalysisChannel(store, velko::ColumnChannel::Map);
    s.z = *velko::DefaultAnalysisChannel(store, velko::ColumnChannel::Afr);
    if (kind == 0) {
        s.filters = {{Channel(store, "CLT"), velko::FilterOp::Greater, 70},
                     {Channel(store, "Fuel: Accel enrich"), velko::FilterOp::Equal, 100}};
    } else {
        // This log has no enrichment column, so throttle takes its place: TP is r % 100, of which
        // 90 in 100 pass. CLT runs from 40.0 to 89.9 over 500 records, of which 199 lie above 70.
        s.filters = {{Channel(store, "CLT"), velko::FilterOp::Greater, 70},
                     {Channel(store, "TP"), velko::FilterOp::Less, 90}};
    }
    // Computed once here, outside the timed loops, and shared by the runs on every core and on one
    // thread.
    log->x_axis = velko::DefaultAxis(velko::AnalysisChannelScale(store, s.x, crew));
    log->y_axis = velko::DefaultAxis(velko::AnalysisChannelScale(store, s.y, crew));
    return *log;
}

// The calling thread works as well, so the crew gets one fewer than the processors: 7 for 8. Being
// static, it is made at first use and its start is not paid for in each run.
velko::Crew& AllCores() {
    static velko::Crew crew(velko::UsableProcessors() - 1);
    return crew;
}

// No helpers: the calling thread does all the work itself.
velko::Crew& OneThread() {
    static velko::Crew crew(0);
    return crew;
}

// The fastest of the repetitions: on a shared machine the least disturbed figure.
double Fastest(const std::vector<double>& times) {
    // Needs at least one time; the library passes one for each repetition, five here.
    return *std::min_element(times.begin(), times.end());
}

// range(0): the log's kind; range(1): 1 on every core, 0 on one thread.
void BM_CellTable16x16TwoFilters(benchmark::State& st) {
    velko::Crew& crew = st.range(1) != 0 ? AllCores() : OneThread();
    // The log is prepared on every core even for the one-thread run, and before the loop, so the
    // preparation is not timed.
    LoadedLog& log = Log(int(st.range(0)), AllCores());
    int64_t counted = 0;
    for (auto _ : st) {
        // The table is made and released within each iteration, so its memory is part of the time.
        const velko::CellTable table =
            velko::ComputeCellTable(log.store, log.selection, log.x_axis, log.y_axis, crew);
        counted = table.counted;
        benchmark::DoNotOptimize(table.cells.data());
    }
    st.counters["threads"] = crew.Threads();
    st.counters["counted"] = double(counted);
}
BENCHMARK(BM_CellTable16x16TwoFilters)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Repetitions(5)
    ->ComputeStatistics("min", Fastest)
    ->Unit(benchmark::kMillisecond);

// The 800 x 600 picture: the points gathered, then drawn.
void BM_Scatter800x600TwoFilters(benchmark::State& st) {
    velko::Crew& crew = st.range(1) != 0 ? AllCores() : OneThread();
    LoadedLog& log = Log(int(st.range(0)), AllCores());
    // The first and last values of the table's axes bound the plot, so both benchmarks look at the
    // same range.
    const velko::ScatterAxes axes{{log.x_axis.front(), log.x_axis.back()},
                                  {log.y_axis.front(), log.y_axis.back()}};
    // One image serves all iterations; creating it is not timed.
    QImage image(velko::kScatterImageWidth, velko::kScatterImageHeight, QImage::Format_RGB32);
    int64_t counted = 0;
    for (auto _ : st) {
        counted = velko::RenderScatterPlot(image, log.store, log.selection, axes, crew).counted;
        // constBits() reads the pixels without detaching the image, so no copy adds to the time.
        benchmark::DoNotOptimize(image.constBits());
    }
    st.counters["threads"] = crew.Threads();
    st.counters["counted"] = double(counted);
}
// The same three pairs as for the cell table: each log on every core, then the column log alone on
// one thread.
BENCHMARK(BM_Scatter800x600TwoFilters)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Repetitions(5)
    ->ComputeStatistics("min", Fastest)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Must come before the application object, which chooses its platform when constructed. The
    // final 0 keeps a value already set, so a real display can still be chosen from outside.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    return velko_bench::RunBenchmarks(argc, argv);
}
