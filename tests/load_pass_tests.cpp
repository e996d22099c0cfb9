// The loading pass gives the same store, marks and error whether one thread reads the file line
// by line or many threads store pieces of it at once.
#include <gtest/gtest.h>

#include "platform/core/run_error.h"
#include "viewer/core/load_pass.h"
#include "viewer/core/log_reader.h"
#include "viewer_fixture.h"

namespace velko::testing {
namespace {

struct Outcome {
    std::string error;
    std::vector<std::string> marks;
    LogStore store;
};

void LoadWith(const std::string& path, const LoadPassSizes& sizes, const AfrTable& table,
              Outcome& out) {
    platform::TextFileReader file;
    file.Open(path);
    const LogCounts counts = CountLog(file);
    out.store.ResizeForLoad(counts.records, counts.marks);
    file.Rewind();
    const LineRules rules{[](std::string_view line, int64_t) { return ClassifyLine(line); },
                          [&](std::string_view line, int64_t slot) {
                              StoreRecordLine(line, slot, out.store, table);
                          }};
    try {
        RunLoadingPass(
            file, out.store, rules, [&](std::string_view line) { out.marks.emplace_back(line); },
            sizes);
    } catch (...) {
        out.error = platform::CurrentErrorMessage();
    }
}

void ExpectSameStore(const LogStore& a, const LogStore& b) {
    ASSERT_EQ(a.SecL.Size(), b.SecL.Size());
    for (int64_t slot = 0; slot < a.SecL.Size(); ++slot) {
        SCOPED_TRACE(slot);
        ASSERT_EQ(a.TimeText[slot], b.TimeText[slot]);
        ASSERT_EQ(a.EngineBits[slot], b.EngineBits[slot]);
        ASSERT_EQ(a.SecL[slot], b.SecL[slot]);
        ASSERT_EQ(a.Rpm100[slot], b.Rpm100[slot]);
        ASSERT_EQ(a.Clt[slot], b.Clt[slot]);
        ASSERT_EQ(a.Ve2[slot], b.Ve2[slot]);
        ASSERT_EQ(a.Afr10[slot], b.Afr10[slot]);
        ASSERT_EQ(a.Dc2[slot], b.Dc2[slot]);
    }
    ASSERT_EQ(a.MarkPositions.Size(), b.MarkPositions.Size());
    for (int64_t m = 0; m < a.MarkPositions.Size(); ++m)
        ASSERT_EQ(a.MarkPositions[m], b.MarkPositions[m]) << m;
}

// About 3000 lines of every kind; `bad_record`, when not negative, is a record that fails.
std::vector<std::string> MixedLog(int bad_record) {
    std::vector<std::string> lines = {"\"title\"", "Time\tSecL"};
    for (int r = 0; r < 2500; ++r) {
        const std::string n = std::to_string(r);
        if (r % 97 == 0) lines.push_back("\"MARK " + n + "\"");
        if (r % 311 == 0) lines.push_back("");
        if (r % 401 == 0) lines.push_back("\"comment " + n + "\"");
        if (r == bad_record) {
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

TEST(LoadingPass, PiecesGiveWhatOneThreadGives) {
    TempDir dir;
    const AfrTable table = SampleTable();
    const LoadPassSizes one_thread{size_t(64) << 20, size_t(64) << 20, 1, size_t(64) << 20};
    const LoadPassSizes many[] = {
        {4096, 256, 4, 1000}, {1 << 16, 1 << 12, 8, 1 << 20}, {300, 1, 3, 7}, {5000, 100, 1, 64}};
    for (int bad : {-1, 0, 5, 1234, 2499}) {
        SCOPED_TRACE(bad);
        const std::string path =
            dir.WriteLines("mixed.xls", MixedLog(bad), bad % 2 ? "\n" : "\r\n");
        Outcome expected;
        LoadWith(path, one_thread, table, expected);
        EXPECT_EQ(expected.error.empty(), bad < 0) << expected.error;
        for (const LoadPassSizes& sizes : many) {
            SCOPED_TRACE(sizes.block_bytes);
            Outcome got;
            LoadWith(path, sizes, table, got);
            EXPECT_EQ(got.error, expected.error);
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
    std::vector<std::string> marks;
    try {
        RunLoadingPass(file, store, rules, [&](std::string_view l) { marks.emplace_back(l); });
        ADD_FAILURE();
    } catch (const platform::RunError& e) {
        EXPECT_STREQ(e.what(), "Range check error");
    }
    EXPECT_EQ(marks, std::vector<std::string>{"\"MARK 1\""});
}

}  // namespace
}  // namespace velko::testing
