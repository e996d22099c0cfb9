// Loading a binary MLVLG log of 1,000,000 records of 70 fields (about 150 MB), and one of 50,000
// records of 1,000 fields, through the one loader: the time of a load and the highest resident
// set during one. The logs are generated into a temporary folder and removed at the end.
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

using velko::testing::MlgFieldSpec;

constexpr int kRecords = 1'000'000;
// LoadWhole expects kRecords / kMarkEvery marks, here 1,000,000 / 5000 = 200, so a change to
// either constant changes both the log written and the check on its load.
constexpr int kMarkEvery = 5000;

std::string MakeLog() {
    const std::string path = (velko_bench::BenchFolder() / "drive.mlg").string();
    velko_bench::WriteMlgDriveLog(path, kRecords, kMarkEvery);
    return path;
}

// The log is written on the first call and its path kept, so repeated runs of a benchmark load the
// same file.
const std::string& LogPath() {
    static const std::string path = MakeLog();
    return path;
}

// A rusEFI-sized log: the channels' fields, then bytes, words and reals up to 1,000 fields.
constexpr int kWideFields = 1000;
constexpr int kWideRecords = 50'000;

std::vector<MlgFieldSpec> WideFields() {
    std::vector<MlgFieldSpec> fields = velko_bench::MlgDriveFields();
    // Cutting the list to 16 entries lets the loop start at k = 16 with k equal to the index of
    // the field it adds, and end at exactly kWideFields.
    fields.resize(16);
    for (int k = 16; k < kWideFields; ++k) {
        // The types go round by k % 3: field 16 gets type 2 and 0.1, field 17 type 7 and field 18
        // type 0, both with 1.0.
        const uint8_t type = k % 3 == 0 ? 0 : k % 3 == 1 ? 2 : 7;
        fields.push_back({type, "Field " + std::to_string(k), type == 2 ? 0.1f : 1.0f});
    }
    return fields;
}

std::string MakeWideLog() {
    const std::string path = (velko_bench::BenchFolder() / "wide.mlg").string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot create " + path);
    const std::vector<MlgFieldSpec> fields = WideFields();
    // Header and record blocks are built from the same field list, and must be, since the records
    // are laid out by it.
    velko_bench::WriteOrThrow(f, velko::testing::MlgHeaderBytes(2, fields));
    std::vector<double> raw(fields.size());
    std::string chunk;
    for (int r = 0; r < kWideRecords; ++r) {
        // Field 0 climbs steadily from 0 to 499.99. The others stay within 0 to 199, which a byte
        // can hold: field 30 of record 0 is 210 % 200 = 10.
        raw[0] = r * 0.01;
        for (size_t k = 1; k < fields.size(); ++k) raw[k] = double((r + int(k) * 7) % 200);
        // Both casts wrap on purpose-sized ranges: the first returns to 0 at record 256, the
        // second passes 65535 at record 13108, where 65540 becomes 4.
        chunk += velko::testing::MlgRecordBlock(fields, raw, uint8_t(r), uint16_t(r * 5));
        // Writing out at about 1 MB keeps the generator's memory small whatever the record count;
        // the write after the loop takes the remainder.
        if (chunk.size() > (size_t(1) << 20)) {
            velko_bench::WriteOrThrow(f, chunk);
            chunk.clear();
        }
    }
    velko_bench::WriteOrThrow(f, chunk);
    // Buffered bytes may reach the disk only at the close, so a full disk can first show here.
    if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path);
    return path;
}

// The counts are checked as well as the stage, so that a load that lost records or marks is not
// timed as a good one.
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
    // The peak of an incomplete load means nothing, so -1 takes its place.
    return whole ? peak : -1;
}

void BM_LoadBinaryLog(benchmark::State& state) {
    const std::string& path = LogPath();
    // Measured before the loop's own store exists, so that store's arrays are not part of the
    // baseline, and outside the timed loop.
    const double peak = double(PeakLoadBytes(path));
    velko::LogStore store;
    for (auto _ : state) {
        if (!LoadWhole(path, store)) state.SkipWithError("the log did not load whole");
        benchmark::DoNotOptimize(store.Rpm100.Data());
    }
    const double bytes = double(std::filesystem::file_size(path));
    state.counters["records"] = store.RecordCount;
    state.counters["MB"] = bytes / 1e6;
    // kIsRate divides the total by the elapsed time: ten iterations give 10,000,000 records over
    // the time of all ten.
    state.counters["records/s"] = benchmark::Counter(
        double(store.RecordCount) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["peak/file"] = peak / bytes;
}

// Wall time also counts waits for the disk and work on other threads, which the main thread's CPU
// time would miss.
BENCHMARK(BM_LoadBinaryLog)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// Memory in proportion to the file for a log of 1,000 fields.
void BM_LoadWideBinaryLog(benchmark::State& state) {
    static const std::string path = MakeWideLog();
    const velko::AfrTable table;
    const auto load = [&](velko::LogStore& store) {
        const velko::LoadResult result = velko::LoadLogFile(path, store, table, "WB");
        // Every field must come back as a channel, 1,000 in all.
        return result.reached == velko::LoadStage::Complete && store.RecordCount == kWideRecords &&
               store.Channels.size() == size_t(kWideFields);
    };
    bool whole = false;
    const double peak = double(velko_bench::PeakBytesOf([&] {
        velko::LogStore store;
        whole = load(store);
    }));
    // An error set before the loop keeps it from running at all, so no time is reported for a log
    // that fails to load.
    if (!whole) state.SkipWithError("the log did not load whole");
    velko::LogStore store;
    for (auto _ : state) {
        if (!load(store)) state.SkipWithError("the log did not load whole");
    }
    const double bytes = double(std::filesystem::file_size(path));
    state.counters["fields"] = double(store.Channels.size());
    state.counters["MB"] = bytes / 1e6;
    state.counters["peak/file"] = peak / bytes;
}

BENCHMARK(BM_LoadWideBinaryLog)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return velko_bench::RunBenchmarks(argc, argv);
}
