// One record on one thread: a MegaTune "Full" record line of 23 tabs stored by position and a
// TunerStudio line of 100 columns stored by name (each into the default bindings' arrays alone,
// and as a load stores it, with the log's own columns and the facts of its cells), and the number
// parsers on typical fields. The time of an iteration is that of one record (or one field); the
// inputs are made in memory, but for the small logs that give the stores a load's channels.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_files.h"
#include "bench/bench_logs.h"
#include "platform/core/conversions.h"
#include "viewer/core/afr_table.h"
#include "viewer/core/column_facts.h"
#include "viewer/core/log_loader.h"
#include "viewer/core/log_reader.h"
#include "viewer/core/log_store.h"
#include "viewer/core/msl_reader.h"

namespace {

// Distinct lines in a pool: enough to defeat the branch predictor's memory of one line, few
// enough to stay in the cache as a real load's current stretch does.
constexpr int kLines = 4096;
using velko_bench::Table;

std::vector<std::string> MegaTuneLines() {
    std::vector<std::string> lines;
    for (int r = 0; r < kLines; ++r) lines.push_back(velko_bench::MegaTuneRecordLine(r));
    return lines;
}

std::vector<std::string> MslLines() {
    std::vector<std::string> lines;
    for (int r = 0; r < kLines; ++r) lines.push_back(velko_bench::MslRecordLine(r));
    return lines;
}

// The integer and real fields of the MegaTune lines, in line order.
// One number field where it lies in its line.
struct FieldInLine {
    std::string_view text;
    const char* line_end;
};

// The number fields of the MegaTune lines, in line order, as copies and in place.
void SplitFields(const std::vector<std::string>& lines, std::vector<std::string>& integers,
                 std::vector<std::string>& reals, std::vector<FieldInLine>& integers_in_line,
                 std::vector<FieldInLine>& reals_in_line) {
    static constexpr bool kReal[] = {false, false, false, false, false, true,  true,
                                     true,  false, false, false, false, false, false,
                                     false, false, true,  false, true,  true,  true};
    for (const std::string& line : lines) {
        size_t start = 0;
        for (int k = 0; k < 21; ++k) {
            const size_t tab = line.find('\t', start);
            const std::string_view field = std::string_view(line).substr(start, tab - start);
            if (k > 0 && k != 8) {
                (kReal[k] ? reals : integers).emplace_back(field);
                (kReal[k] ? reals_in_line : integers_in_line)
                    .push_back({field, line.data() + line.size()});
            }
            start = tab + 1;
        }
    }
}

struct Fields {
    std::vector<std::string> integers, reals;
    std::vector<FieldInLine> integers_in_line, reals_in_line;
};

const Fields& MegaTuneFields() {
    static const std::vector<std::string> lines = MegaTuneLines();
    static const Fields fields = [] {
        Fields f;
        SplitFields(lines, f.integers, f.reals, f.integers_in_line, f.reals_in_line);
        return f;
    }();
    return fields;
}

// Stores the lines into their records one an iteration, round and round.
void StoreInTurn(benchmark::State& state, const std::vector<std::string>& lines,
                 const velko::RecordLineWriter& writer, const velko::LogStore& store) {
    size_t r = 0;
    for (auto _ : state) {
        writer.Store(lines[r], int64_t(r) + velko::kMarginSlots);
        r = r + 1 == lines.size() ? 0 : r + 1;
    }
    benchmark::DoNotOptimize(store.Pw2.Data());
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_StoreRecordLine(benchmark::State& state) {
    const std::vector<std::string> lines = MegaTuneLines();
    velko::LogStore store;
    store.ResizeForLoad(kLines, 0);
    const velko::RecordLineWriter writer(store, Table());
    StoreInTurn(state, lines, writer, store);
}

// A store with the channels that a load of `lines` under `head` gives it, sized for the lines.
void ShapeByLoad(const char* name, const std::string& head, const std::vector<std::string>& lines,
                 velko::LogStore& store) {
    const std::string path = (velko_bench::BenchFolder() / name).string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot create " + path);
    velko_bench::WriteOrThrow(f, head);
    for (const std::string& line : lines) velko_bench::WriteOrThrow(f, line + "\n");
    if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path);
    const velko::LoadResult result = velko::LoadLogFile(path, store, Table(), "WB");
    if (result.failure) throw std::runtime_error(result.failure->message);
    store.ResizeForLoad(int32_t(lines.size()), 0);
}

void BM_StoreRecordLineOfLoad(benchmark::State& state) {
    const std::vector<std::string> lines = MegaTuneLines();
    velko::LogStore store;
    ShapeByLoad("shape.xls",
                "Time\tSecL\tRPM\tMAP\tTP\tO2\tMAT\tCLT\tEngine\tGego\tGair\tGwarm\tGbaro\t"
                "Gammae\tTPSacc\tGve\tPW\tGve2\tPW2\tDutyCycle1\tDutyCycle2\tUserData1\t"
                "UserData2\tUserData3\n",
                lines, store);
    velko::ColumnFactsSink facts(store.Channels.size());
    const velko::RecordLineWriter writer(store, Table(), &facts);
    StoreInTurn(state, lines, writer, store);
}

void BM_StoreColumnRecord(benchmark::State& state) {
    const std::vector<std::string> lines = MslLines();
    const velko::ColumnLayout layout = velko::ParseColumnHeader(velko_bench::MslColumnNames(), 0);
    velko::LogStore store;
    store.ResizeForLoad(kLines, 0);
    size_t r = 0;
    for (auto _ : state) {
        velko::StoreColumnRecord(lines[r], int64_t(r) + velko::kMarginSlots, layout, store);
        r = r + 1 == lines.size() ? 0 : r + 1;
    }
    benchmark::DoNotOptimize(store.Pw2.Data());
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// As a load stores it: into the log's own columns, noting the facts of its cells.
void BM_StoreColumnRecordOfLoad(benchmark::State& state) {
    const std::vector<std::string> lines = MslLines();
    const velko::ColumnLayout layout = velko::ParseColumnHeader(velko_bench::MslColumnNames(), 0);
    std::string units = "s";
    for (int c = 1; c < velko_bench::kMslColumns; ++c) units += "\tdeg";
    velko::LogStore store;
    ShapeByLoad("shape.msl", velko_bench::MslColumnNames() + "\n" + units + "\n", lines, store);
    velko::ColumnFactsSink facts(store.Channels.size());
    size_t r = 0;
    for (auto _ : state) {
        velko::StoreColumnRecord(lines[r], int64_t(r) + velko::kMarginSlots, layout, store, &facts);
        r = r + 1 == lines.size() ? 0 : r + 1;
    }
    benchmark::DoNotOptimize(store.Pw2.Data());
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_StrToInt(benchmark::State& state) {
    const std::vector<std::string>& integers = MegaTuneFields().integers;
    size_t i = 0;
    int64_t sum = 0;
    for (auto _ : state) {
        sum += platform::StrToInt(integers[i]);
        i = i + 1 == integers.size() ? 0 : i + 1;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_TryStrToFloat(benchmark::State& state) {
    const std::vector<std::string>& reals = MegaTuneFields().reals;
    size_t i = 0;
    double sum = 0;
    for (auto _ : state) {
        double value = 0;
        if (!platform::TryStrToFloat(reals[i], value, '.')) state.SkipWithError("no number");
        sum += value;
        i = i + 1 == reals.size() ? 0 : i + 1;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// The fields where they lie, as the readers parse them.
void BM_TryFieldToInt(benchmark::State& state) {
    const std::vector<FieldInLine>& integers = MegaTuneFields().integers_in_line;
    size_t i = 0;
    int64_t sum = 0;
    for (auto _ : state) {
        int32_t value = 0;
        if (!platform::TryFieldToInt(integers[i].text, integers[i].line_end, value))
            state.SkipWithError("no number");
        sum += value;
        i = i + 1 == integers.size() ? 0 : i + 1;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_TryFieldToFloat(benchmark::State& state) {
    const std::vector<FieldInLine>& reals = MegaTuneFields().reals_in_line;
    size_t i = 0;
    double sum = 0;
    for (auto _ : state) {
        double value = 0;
        if (!platform::TryFieldToFloat(reals[i].text, reals[i].line_end, value, '.'))
            state.SkipWithError("no number");
        sum += value;
        i = i + 1 == reals.size() ? 0 : i + 1;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// Spellings that the short path cannot take: long mantissas, far exponents, blanks and signs.
void BM_TryStrToFloatUnusual(benchmark::State& state) {
    const std::vector<std::string> texts = {"9007199254740993",
                                            "0.30000000000000004",
                                            "1e23",
                                            "  -12.5e-3  ",
                                            "+4.9e-324",
                                            "123456789.123456789",
                                            "2.2250738585072014e-308",
                                            "1.7976931348623157e308"};
    size_t i = 0;
    double sum = 0;
    for (auto _ : state) {
        double value = 0;
        if (!platform::TryStrToFloat(texts[i], value, '.')) state.SkipWithError("no number");
        sum += value;
        i = i + 1 == texts.size() ? 0 : i + 1;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

BENCHMARK(BM_StoreRecordLine);
BENCHMARK(BM_StoreRecordLineOfLoad);
BENCHMARK(BM_StoreColumnRecord);
BENCHMARK(BM_StoreColumnRecordOfLoad);
BENCHMARK(BM_StrToInt);
BENCHMARK(BM_TryStrToFloat);
BENCHMARK(BM_TryFieldToInt);
BENCHMARK(BM_TryFieldToFloat);
BENCHMARK(BM_TryStrToFloatUnusual);

}  // namespace

int main(int argc, char** argv) {
    return velko_bench::RunBenchmarks(argc, argv);
}
