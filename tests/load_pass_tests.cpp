// The loading pass gives the store, marks and failing line of a plain line-by-line reading,
// whatever the sizes of its blocks, pieces, parts and the number of its threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core_fixture.h"
#include "platform/core/run_error.h"
#include "viewer/core/load_pass.h"
#include "viewer/core/log_reader.h"

namespace velko::testing {
namespace {

struct Outcome {
    std::string error;
    int64_t error_line = 0;
    std::vector<std::string> marks;
    LogStore store;
};

void LoadWith(const std::string& path, const LoadPassSizes& sizes, const AfrTable& table,
              Outcome& out) {
    platform::TextFileReader file;
    file.Open(path);
    const LineRules rules{
        [](std::string_view line, int64_t) { return ClassifyLine(line); },
        [&](std::string_view line, int64_t slot) { StoreRecordLine(line, slot, out.store, table); },
        0};
    try {
        const LoadingPlan plan = CountLogLines(file.Descriptor(), rules, sizes);
        out.store.ResizeForLoad(plan.Counts().records, plan.Counts().marks);
        RunLoadingPass(
            file.Descriptor(), out.store, rules, plan,
            [&](std::string_view line) { out.marks.emplace_back(line); }, sizes);
    } catch (const LineFailure& e) {
        out.error = e.what();
        out.error_line = e.Line();
    } catch (...) {
        out.error = platform::CurrentErrorMessage();
    }
}

// What reading `bytes` one line after another gives: lines split at LF with a CR before it
// dropped, classed by their first characters, records stored in turn until the first one fails.
void ReferenceLoad(const std::string& bytes, const AfrTable& table, Outcome& out) {
    std::vector<std::string_view> lines;
    for (size_t start = 0; start < bytes.size();) {
        size_t stop = bytes.find('\n', start);
        const size_t next = stop == std::string::npos ? bytes.size() : stop + 1;
        if (stop == std::string::npos) stop = bytes.size();
        std::string_view line(bytes.data() + start, stop - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = next;
    }
    auto is_mark = [](std::string_view l) { return l.substr(0, 5) == "\"MARK"; };
    auto is_record = [](std::string_view l) { return !l.empty() && l[0] != '"' && l[0] != 'T'; };
    int32_t records = 0;
    int32_t marks = 0;
    for (std::string_view line : lines) {
        records += is_record(line);
        marks += is_mark(line);
    }
    out.store.ResizeForLoad(records, marks);
    int64_t slot = kMarginSlots;
    int64_t mark = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (is_mark(lines[i])) {
            out.store.MarkPositions[mark++] = int32_t(slot - kMarginSlots - 1);
            out.marks.emplace_back(lines[i]);
        }
        if (!is_record(lines[i])) continue;
        try {
            StoreRecordLine(lines[i], slot++, out.store, table);
        } catch (const platform::RunError& e) {
            out.error = e.what();
            out.error_line = int64_t(i) + 1;
            return;
        }
    }
}

template <class T>
void ExpectSameColumn(const char* name, const platform::CheckedArray<T>& a,
                      const platform::CheckedArray<T>& b) {
    ASSERT_EQ(a.Size(), b.Size()) << name;
    for (int64_t slot = 0; slot < a.Size(); ++slot)
        ASSERT_EQ(std::memcmp(&a[slot], &b[slot], sizeof(T)), 0) << name << " slot " << slot;
}

void ExpectSameText(const char* name, const TextColumn& a, const TextColumn& b) {
    ASSERT_EQ(a.Size(), b.Size()) << name;
    for (int64_t slot = 0; slot < a.Size(); ++slot)
        ASSERT_EQ(a[slot], b[slot]) << name << " slot " << slot;
}

// Every array of the store, slot for slot, and the mark positions.
void ExpectSameStore(const LogStore& a, const LogStore& b) {
    EXPECT_EQ(a.RecordCount, b.RecordCount);
    EXPECT_EQ(a.MarkCount, b.MarkCount);
    ExpectSameText("TimeText", a.TimeText, b.TimeText);
    ExpectSameText("EngineBits", a.EngineBits, b.EngineBits);
    ExpectSameColumn("SecL", a.SecL, b.SecL);
    ExpectSameColumn("Rpm100", a.Rpm100, b.Rpm100);
    ExpectSameColumn("MapKpa", a.MapKpa, b.MapKpa);
    ExpectSameColumn("Tps", a.Tps, b.Tps);
    ExpectSameColumn("O2", a.O2, b.O2);
    ExpectSameColumn("Afr10", a.Afr10, b.Afr10);
    ExpectSameColumn("Mat", a.Mat, b.Mat);
    ExpectSameColumn("Clt", a.Clt, b.Clt);
    ExpectSameColumn("Gego", a.Gego, b.Gego);
    ExpectSameColumn("Ve1", a.Ve1, b.Ve1);
    ExpectSameColumn("Pw1", a.Pw1, b.Pw1);
    ExpectSameColumn("Ve2", a.Ve2, b.Ve2);
    ExpectSameColumn("Pw2", a.Pw2, b.Pw2);
    ExpectSameColumn("Dc1", a.Dc1, b.Dc1);
    ExpectSameColumn("Dc2", a.Dc2, b.Dc2);
    ExpectSameColumn("MarkPositions", a.MarkPositions, b.MarkPositions);
}

// About 3000 lines of every kind; the records numbered in `bad` fail after their first fields.
std::vector<std::string> MixedLog(const std::vector<int>& bad) {
    std::vector<std::string> lines = {"\"title\"", "Time\tSecL"};
    for (int r = 0; r < 2500; ++r) {
        const std::string n = std::to_string(r);
        if (r % 97 == 0) lines.push_back("\"MARK " + n + "\"");
        if (r % 311 == 0) lines.push_back("");
        if (r % 401 == 0) lines.push_back("\"comment " + n + "\"");
        if (std::find(bad.begin(), bad.end(), r) != bad.end()) {
            lines.push_back(RecordLine({{1, n}, {4, "bad"}}));
            continue;
        }
        lines.push_back(RecordLine({{1, n + ".125"},
                                    {2, n},
                                    {3, std::to_string(r % 90)},
                                    {6, std::to_string(r % 5) + ".000"},
                                    {8, std::to_string(r % 200) + ".5"},
                                    {9, r % 7 == 0 ? "a text longer than fifteen" : n},
                                    {18, std::to_string(-r)},
                                    {21, n}},
                                   r % 3 == 0 ? 18 : 23));
    }
    return lines;
}

TEST(LoadingPass, EverySizeGivesWhatALineByLineReadingGives) {
    TempDir dir;
    const AfrTable table = SampleTable();
    const LoadPassSizes sizes[] = {{size_t(64) << 20, size_t(64) << 20, 1, size_t(64) << 20},
                                   {4096, 256, 4, 1000},
                                   {1 << 16, 1 << 12, 8, 1 << 20},
                                   {300, 1, 3, 7},
                                   {5000, 100, 1, 64}};
    // A second failing record further on must leave nothing either, not even its first fields.
    const std::vector<int> bad_records[] = {{}, {0}, {5}, {1234}, {2499}, {7, 2400}, {100, 101}};
    for (const std::vector<int>& bad : bad_records) {
        SCOPED_TRACE(bad.empty() ? -1 : bad[0]);
        const char* eol = bad.size() % 2 ? "\n" : "\r\n";
        std::string bytes;
        for (const std::string& line : MixedLog(bad)) bytes += line + eol;
        const std::string path = dir.Write("mixed.xls", bytes);
        Outcome expected;
        ReferenceLoad(bytes, table, expected);
        EXPECT_EQ(expected.error.empty(), bad.empty()) << expected.error;
        for (const LoadPassSizes& size : sizes) {
            SCOPED_TRACE(size.block_bytes);
            Outcome got;
            LoadWith(path, size, table, got);
            EXPECT_EQ(got.error, expected.error);
            EXPECT_EQ(got.error_line, expected.error_line);
            EXPECT_EQ(got.marks, expected.marks);
            ExpectSameStore(got.store, expected.store);
        }
    }
}

TEST(LoadingPass, ALineLongerThanTheBlockAndNoFinalLineEnd) {
    TempDir dir;
    const AfrTable table = SampleTable();
    const std::string path =
        dir.Write("long.xls", "\"" + std::string(10000, 'x') + "\"\r\n" + RecordLine({{3, "7"}}) +
                                  "\r\n\"MARK at end\"\r\n" + RecordLine({{3, "8"}}));
    Outcome got;
    LoadWith(path, {512, 64, 4, 100}, table, got);
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(got.store.Rpm100[1000], 7);
    EXPECT_EQ(got.store.Rpm100[1001], 8);
    EXPECT_EQ(got.marks, std::vector<std::string>{"\"MARK at end\""});
    EXPECT_EQ(got.store.MarkPositions[0], 0);
}

TEST(LoadingPass, MoreMarksThanCountedIsARangeError) {
    TempDir dir;
    const AfrTable table = SampleTable();
    const std::string path = dir.WriteLines("m.xls", {RecordLine(), "\"MARK 1\"", "\"MARK 2\""});
    platform::TextFileReader file;
    file.Open(path);
    LogStore store;
    store.ResizeForLoad(1, 1);  // as if the file had grown a mark since it was counted
    const LineRules rules{
        [](std::string_view line, int64_t) { return ClassifyLine(line); },
        [&](std::string_view line, int64_t slot) { StoreRecordLine(line, slot, store, table); }};
    const LoadPassSizes sizes = LoadPassSizes::ForThisMachine();
    const LoadingPlan plan = CountLogLines(file.Descriptor(), rules, sizes);
    std::vector<std::string> marks;
    try {
        RunLoadingPass(
            file.Descriptor(), store, rules, plan,
            [&](std::string_view l) { marks.emplace_back(l); }, sizes);
        ADD_FAILURE();
    } catch (const platform::RunError& e) {
        EXPECT_STREQ(e.what(), "Range check error");
    }
    EXPECT_EQ(marks, std::vector<std::string>{"\"MARK 1\""});
}

}  // namespace
}  // namespace velko::testing
