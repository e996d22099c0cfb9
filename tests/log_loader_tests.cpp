// The one loader: what it leaves in the store and what its result says, for each kind of log
// and each stage a load can end in.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "platform/core/conversions.h"
#include "viewer/core/default_bindings.h"
#include "viewer/core/log_loader.h"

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
        ASSERT_EQ(result.marks.size(), c.marks.size());
        for (size_t i = 0; i < c.marks.size(); ++i) {
            EXPECT_EQ(result.marks[i].position, c.marks[i].position);
            EXPECT_EQ(result.marks[i].text, c.marks[i].text);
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
        {"a bad field on line 4, passed over",
         dir_.WriteLines("bad.xls",
                         {"\"t\"", RecordLine(), "", RecordLine({{4, "x"}}), RecordLine()}),
         LoadStage::Complete, "'x' is not a valid integer value", 4},
        {"too many tabs in the only record, on line 1",
         dir_.WriteLines("tabs.xls", {RecordLine({}, 25)}), LoadStage::Counting,
         "Range check error", 1},
        {"no record of three can be stored: the first one's failure",
         dir_.WriteLines("nothing.xls", {"\"t\"", RecordLine({{2, "a"}}), "\"MARK 1\"",
                                         RecordLine({}, 17), RecordLine({{8, "b"}})}),
         LoadStage::Counting, "'a' is not a valid integer value", 2},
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

}  // namespace
}  // namespace velko::testing
