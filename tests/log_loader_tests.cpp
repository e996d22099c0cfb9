// The one loader: what it leaves in the store and what its result says, for each kind of log
// and each stage a load can end in.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "mlg_builder.h"
#include "platform/core/conversions.h"
#include "viewer/core/default_bindings.h"
#include "viewer/core/log_loader.h"
#include "viewer/core/status_line.h"

namespace velko::testing {
namespace {

class Loader : public ::testing::Test {
  protected:
    LoadResult Load(const std::string& path, const LoadOptions& options = {}) {
        return LoadLogFile(path, store_, table_, "WB", options);
    }

    TempDir dir_;
    LogStore store_;
    AfrTable table_ = SampleTable();
};

TEST_F(Loader, CompleteLogsGiveStatusAndMarkEntries) {
    struct Case {
        const char* why;
        std::string bytes;
        std::string status_start;  // before the memory figure
        std::vector<MarkEntry> marks;
        int32_t records;
    };
    const std::string msl_head = "\"sig\"\nTime\tRPM\ns\tRPM\n";
    const Case cases[] = {
        {"MegaTune log by position",
         "\"title\"\r\n\"MARK 0\"\r\n" + RecordLine({{1, "0.5"}}) + "\r\n" +
             RecordLine({{1, "1.5"}}) + "\r\n\"MARK 1\"\r\n",
         " Log File: LOG; 2 Records; WB A/FR Table Used; ",
         {{-1, "MARK 0 at  Seconds Elapsed Time "}, {1, "MARK 1 at 1.5 Seconds Elapsed Time "}},
         2},
        {"TunerStudio log by column name",
         msl_head + "0.25\t1000\nMARK 7\n0.50\t2000\n",
         " Log File: LOG; 2 Records; A/FR From Log; ",
         {{0, "MARK 7 at 0.25 Seconds Elapsed Time "}},
         2},
        {"empty file", "", " Log File: LOG; 0 Records; WB A/FR Table Used; ", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string path = dir_.Write("log", c.bytes);
        const LoadResult result = Load(path);
        ASSERT_FALSE(result.failure) << result.failure->message;
        EXPECT_EQ(result.reached, LoadStage::Complete);
        std::string start = c.status_start;
        start.replace(start.find("LOG"), 3, path);
        EXPECT_EQ(result.status.substr(0, start.size()), start);
        EXPECT_TRUE(result.status.ends_with(" Mem Used ")) << result.status;
        const std::vector<MarkEntry> entries = MarkEntries(result.marks, store_);
        ASSERT_EQ(entries.size(), c.marks.size());
        for (size_t i = 0; i < c.marks.size(); ++i) {
            EXPECT_EQ(entries[i].position, c.marks[i].position);
            EXPECT_EQ(entries[i].text, c.marks[i].text);
        }
        EXPECT_EQ(store_.RecordCount, c.records);
        EXPECT_EQ(store_.CurrentPos, 0);
    }
}

TEST_F(Loader, FailuresSayWhereTheyHappened) {
    const std::string good = dir_.WriteLines("good.xls", {RecordLine({{3, "42"}})});
    ASSERT_FALSE(Load(good).failure);
    std::filesystem::create_directory(dir_.Path() / "folder.xls");
    struct Case {
        const char* why;
        std::string path;
        LoadStage reached;
        std::string message;
        int64_t line;
    };
    const Case cases[] = {
        {"missing file", (dir_.Path() / "none.xls").string(), LoadStage::Counting, "File not found",
         0},
        {"folder", (dir_.Path() / "folder.xls").string(), LoadStage::Counting, "File access denied",
         0},
        {"a bad field on line 4",
         dir_.WriteLines("bad.xls",
                         {"\"t\"", RecordLine(), "", RecordLine({{4, "x"}}), RecordLine()}),
         LoadStage::Loading, "'x' is not a valid integer value", 4},
        {"too many tabs in the first record, on line 1",
         dir_.WriteLines("tabs.xls", {RecordLine({}, 25)}), LoadStage::Counting,
         "Range check error", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const LoadResult result = Load(c.path);
        ASSERT_TRUE(result.failure);
        EXPECT_EQ(result.reached, c.reached);
        EXPECT_EQ(result.failure->message, c.message);
        EXPECT_EQ(result.failure->line, c.line);
        ASSERT_FALSE(Load(good).failure);
    }
}

TEST_F(Loader, NumbersAreReadWithAPointWhateverTheSeparatorWas) {
    platform::SetDecimalSeparator(',');
    const LoadResult result = Load(dir_.WriteLines("p.xls", {RecordLine({{7, "12.5"}})}));
    EXPECT_FALSE(result.failure) << result.failure->message;
    EXPECT_EQ(store_.Mat[kMarginSlots], 12.5);
    EXPECT_EQ(platform::DecimalSeparator(), '.');
}

TEST_F(Loader, OptionsReachThePassesAndTheFormatTable) {
    const std::string path = dir_.Write("t.msl", "Time\tRPM\ns\tRPM\n1.0\t2500\n");
    int ran = 0;
    LoadOptions options;
    options.between_passes = [&] { ++ran; };
    EXPECT_FALSE(Load(path, options).failure);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(SeedInt(store_, ColumnChannel::Rpm, kMarginSlots), 25);

    LoadOptions positional;
    for (const LogFormat& format : LogFormats())
        if (std::string_view(format.name) == "MegaTune log")
            positional.formats = std::span<const LogFormat>(&format, 1);
    const LoadResult by_position = Load(path, positional);
    ASSERT_TRUE(by_position.failure);
    EXPECT_EQ(by_position.failure->message, "'' is not a valid integer value");
    EXPECT_EQ(by_position.failure->line, 2);
}

// A log written to or cut while it loads, of each kind, on one thread and on several: the status
// line gives the records the store holds and says that the file changed; a file left alone
// says nothing of the kind.
TEST_F(Loader, ALogThatChangesWhileItLoadsSaysSoAndCountsTheRecordsLoaded) {
    constexpr const char* kNote = "; the file changed while it was read";
    std::string megatune = "\"title\"\r\n";
    std::string tunerstudio = "\"sig\"\nTime\tRPM\ns\tRPM\n";
    const std::vector<MlgFieldSpec> fields = {{7, "Time", 1, 0, 3}, {2, "RPM"}};
    std::string binary = MlgHeaderBytes(2, fields);
    for (int r = 0; r < 400; ++r) {
        megatune += RecordLine({{1, std::to_string(r)}, {3, std::to_string(r % 90)}}) + "\r\n";
        tunerstudio += std::to_string(r) + "\t" + std::to_string(100 * (r % 90)) + "\n";
        binary += MlgRecordBlock(fields, {double(r), double(100 * (r % 90))}, uint8_t(r));
    }
    struct Kind {
        const char* name;
        std::string bytes;
        std::string more;  // what a logger would append: one record
        size_t cut_at;     // a cut after 100 whole records (inside the next where it would fail)
    };
    const size_t mlg_block = MlgRecordBlock(fields, {0, 0}).size();
    const Kind kinds[] = {
        {"MegaTune", megatune, RecordLine({{3, "7"}}) + "\r\n",
         megatune.find("\r\n" + RecordLine({{1, "100"}, {3, "10"}})) + 9},
        {"TunerStudio", tunerstudio, "400\t700\n", tunerstudio.find("\n100\t") + 1},
        {"binary", binary, MlgRecordBlock(fields, {400, 700}, 0),
         MlgHeaderBytes(2, fields).size() + 100 * mlg_block + 5},
    };
    enum class Change { None, Append, Cut };
    for (const Kind& kind : kinds) {
        for (const unsigned threads : {1u, 4u}) {
            for (const Change change : {Change::None, Change::Append, Change::Cut}) {
                SCOPED_TRACE(std::string(kind.name) + ", threads " + std::to_string(threads) +
                             ", change " + std::to_string(int(change)));
                const std::string path = dir_.Write("changing.log", kind.bytes);
                LoadOptions options;
                options.sizes.threads = threads;
                options.sizes.block_bytes = 1000;
                options.sizes.piece_bytes = 100;
                options.between_passes = [&] {
                    if (change == Change::Append) {
                        std::ofstream(path, std::ios::binary | std::ios::app) << kind.more;
                    } else if (change == Change::Cut) {
                        std::filesystem::resize_file(path, kind.cut_at);
                    }
                };
                const LoadResult result = Load(path, options);
                EXPECT_GE(result.reached, LoadStage::Loading);
                const int32_t records = store_.RecordCount;
                const std::string start = LoadedStatus(path, records);
                EXPECT_EQ(result.status.substr(0, start.size()), start) << result.status;
                EXPECT_EQ(result.status.find(kNote) != std::string::npos, change != Change::None)
                    << result.status;
                if (change == Change::None) {
                    EXPECT_FALSE(result.failure);
                    EXPECT_EQ(records, 400);
                } else if (change == Change::Cut) {
                    EXPECT_EQ(records, 100);
                } else {
                    // The records counted load whether or not the one appended does.
                    EXPECT_GE(records, 400);
                }
                // Every record the count names is in the store, and none past it.
                ASSERT_GE(store_.SlotCount(), int64_t(records) + 2 * kMarginSlots);
                const auto time = [&](int64_t slot) {
                    return SeedText(store_, ColumnChannel::Time, slot);
                };
                for (int32_t r = 0; r < std::min(records, 400); ++r)
                    ASSERT_FALSE(time(kMarginSlots + r).empty()) << r;
                if (!result.failure) {
                    EXPECT_TRUE(time(kMarginSlots + records).empty());
                }
            }
        }
    }
}

// The hook that lets go of the old log's marks runs once the old log is given up, with the old
// store still whole, and never for a load that leaves the old log as it was.
TEST_F(Loader, TheOldLogIsGivenUpOnlyWhenTheNewOneIsSized) {
    ASSERT_FALSE(
        Load(dir_.WriteLines("old.xls", {RecordLine(), RecordLine(), RecordLine()})).failure);
    struct Case {
        const char* why;
        std::string path;
        bool gives_up;
    };
    const Case cases[] = {
        {"a missing file", (dir_.Path() / "missing.xls").string(), false},
        {"a failing first record", dir_.WriteLines("bad.xls", {RecordLine({{2, "x"}})}), false},
        {"a log that stops part-way",
         dir_.WriteLines("cut.xls", {RecordLine(), RecordLine({{2, "x"}})}), true},
        {"a whole log", dir_.WriteLines("new.xls", {RecordLine()}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        int records_then = -1;
        LoadOptions options;
        options.before_store_replaced = [&] { records_then = store_.RecordCount; };
        const int32_t records_before = store_.RecordCount;
        (void)Load(c.path, options);
        EXPECT_EQ(records_then, c.gives_up ? records_before : -1);
    }
}

}  // namespace
}  // namespace velko::testing
