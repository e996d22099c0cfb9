// Loading 1,000,000- and 4,000,000-record MegaTune "Full" logs on 1, 2, 4 and every thread, and a
// 1,000,000-record TunerStudio log of 100 columns by name. The logs are generated into a
// temporary folder and removed at the end.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "bench/bench_files.h"
#include "platform/core/text_file.h"
#include "viewer/core/afr_table.h"
#include "viewer/core/log_loader.h"
#include "viewer/core/msl_reader.h"

namespace {

constexpr int kMslRecords = 1'000'000;
constexpr int kMslColumns = 100;

velko::AfrTable MakeTable() {
    velko::AfrTable table;
    for (int i = 0; i < velko::kAfrRows; ++i) {
        table.Volts[size_t(i)] = std::round(i * 5000.0 / 256) / 1000;
        table.Ratio[size_t(i)] = 9.0 + i * 0.05;
    }
    table.Index();
    return table;
}

void WriteOrThrow(std::FILE* f, const char* text, int length) {
    if (length < 0) throw std::runtime_error("cannot format the benchmark log");
    velko_bench::WriteOrThrow(f, std::string_view(text, size_t(length)));
}

// 23 tabs a record, CR LF, a MARK line every 5,000 records, with the voltages of the table so that
// every lookup finds its row.
std::string MakeMegaTuneLog(const velko::AfrTable& table, int records) {
    const std::string path =
        (velko_bench::BenchFolder() / ("full" + std::to_string(records) + ".xls")).string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot create " + path);
    const char* head =
        "\"MSnS-extra format 029y3 *********\"\r\nTime\tSecL\tRPM\tMAP\tTP\tO2\tMAT\tCLT\tEngine\t"
        "Gego\tGair\tGwarm\tGbaro\tGammae\tTPSacc\tGve\tPW\tGve2\tPW2\tDutyCycle1\tDutyCycle2\t"
        "UserData1\tUserData2\tUserData3\r\n";
    WriteOrThrow(f, head, int(std::char_traits<char>::length(head)));
    char line[512];
    for (int r = 0; r < records; ++r) {
        const int n = std::snprintf(
            line, sizeof line,
            "%.3f\t%d\t%d\t%d\t%d\t%.3f\t%.1f\t%.1f\t%d\t%d\t100\t100\t100\t100\t0\t%d\t%.1f\t%d\t"
            "%.1f\t%.1f\t%.1f\t0\t0\t0\r\n",
            r * 0.1, r % 256, 8 + r % 60, 30 + r % 70, r % 100, table.Volts[size_t(r % 256)],
            20 + (r % 300) * 0.1, 40 + (r % 500) * 0.1, r % 8, 90 + r % 20, 40 + r % 60,
            2 + (r % 100) * 0.1, 40 + r % 60, 2 + (r % 100) * 0.1, (r % 1000) * 0.1,
            (r % 1000) * 0.1);
        WriteOrThrow(f, line, n);
        if (r % 5000 == 4999) {
            const int m =
                std::snprintf(line, sizeof line,
                              "\"MARK %03d manual 2026-05-01T10:15:00+02:00\"\r\n", r / 5000 + 1);
            WriteOrThrow(f, line, m);
        }
    }
    if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path);
    return path;
}

// 100 columns as a 3.3.3 firmware writes them: the channels first, then the rest.
std::string MakeTunerStudioLog() {
    const std::string path = (velko_bench::BenchFolder() / "drive.msl").string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot create " + path);
    std::string head =
        "\"MS2Extra comms333eM: MS2/Extra release 3.3.3\"\n\"Capture Date: Mon Jan 18 2016\"\n"
        "Time\tSecL\tRPM\tMAP\tBoost psi\tTPS\tAFR\tAFR2\tMAT\tCLT\tEngine\tBatt V\tEGO cor1\t"
        "EGO cor2\tFuel: Air cor\tFuel: Warmup cor\tFuel: Baro cor\tFuel: Total cor\t"
        "Fuel: Accel enrich\tAccel PW\tVE1\tPW\tDutyCycle1\tVE2\tPW2\tDutyCycle2";
    std::string units =
        "s\ts\tRPM\tkPa\t\t%\tAFR\tAFR\t\xB0"
        "C\t\xB0"
        "C\tbit\tv\t%\t%\t%\t%\t%\t%"
        "\t%\tms\t%\tms\t%\t%\tms\t%";
    for (int c = 26; c < kMslColumns; ++c) {
        head += "\tExtra " + std::to_string(c);
        units += "\tdeg";
    }
    head += "\n";
    units += "\n";
    WriteOrThrow(f, head.data(), int(head.size()));
    WriteOrThrow(f, units.data(), int(units.size()));
    std::string rest;
    for (int c = 26; c < kMslColumns; ++c)
        rest += c % 3 == 0 ? "\t0.0" : c % 3 == 1 ? "\t100" : "\t2.46";
    rest += "\n";
    char line[1024];
    for (int r = 0; r < kMslRecords; ++r) {
        const int n = std::snprintf(
            line, sizeof line,
            "%.3f\t%d\t%d\t%.1f\t%.1f\t%.1f\t%.2f\t%.2f\t%.1f\t%.1f\t%d\t14.0\t%.1f\t%.1f\t99.3\t"
            "100\t100.0\t99\t100\t0.000\t%d\t%.3f\t%.1f\t%d\t%.3f\t%.1f",
            1244.001 + r * 0.05, 1329 + r / 20, 1000 + r % 7000, 30 + (r % 700) * 0.1,
            -10 + (r % 100) * 0.1, (r % 1000) * 0.1, 10 + (r % 80) * 0.1, 10 + (r % 80) * 0.1,
            7 + (r % 300) * 0.1, 70 + (r % 200) * 0.1, r % 8, 90 + (r % 200) * 0.1,
            90 + (r % 200) * 0.1, 40 + r % 60, 1.5 + (r % 1000) * 0.01, (r % 1000) * 0.1,
            40 + r % 60, 1.5 + (r % 1000) * 0.01, (r % 1000) * 0.1);
        WriteOrThrow(f, line, n);
        WriteOrThrow(f, rest.data(), int(rest.size()));
    }
    if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path);
    return path;
}

const velko::AfrTable& Table() {
    static const velko::AfrTable table = MakeTable();
    return table;
}

// The window's load without the window.
void LoadThroughTheLoader(const std::string& path, velko::LogStore& store, unsigned threads) {
    velko::LoadOptions options;
    if (threads > 0) options.sizes.threads = threads;
    const velko::LoadResult result = velko::LoadLogFile(path, store, Table(), "WB", options);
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
    if (path.empty()) path = MakeMegaTuneLog(Table(), records);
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
