// The one loader: what it leaves in the store and what its result says, for each kind of log
// and each stage a load can end in.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "platform/core/conversions.h"
#include "same_store.h"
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

// A log's lines, each to be damaged or not.
struct DamageLine {
    std::string text;
    bool damaged = false;
};

struct TextDamageCase {
    const char* why;
    std::vector<DamageLine> lines;
    const char* message;  // the first damaged line's
};

// What the lines give with the damaged ones, and without them.
std::string LinesOf(const std::vector<DamageLine>& lines, bool with_damaged) {
    std::string bytes;
    for (const DamageLine& line : lines)
        if (with_damaged || !line.damaged) bytes += line.text + "\r\n";
    return bytes;
}

// Each damaged line costs only itself: the log holds what the same log without those lines
// holds, channels and their digits included, on one thread and on many; the box shows the first
// one's message and the status line counts them.
TEST_F(Loader, DamagedLinesCostOnlyThemselves) {
    const auto good = [](const std::string& time, const std::string& rpm) {
        return DamageLine{RecordLine({{1, time}, {3, rpm}, {7, "20.5"}, {11, "3.25"}})};
    };
    const auto bad = [](std::map<int, std::string> fields, int tabs = 23) {
        return DamageLine{RecordLine(fields, tabs), true};
    };
    const DamageLine title{"\"MSnS-extra\""};
    const DamageLine header{
        "Time\tSecL\tRPM\tMAP\tTP\tO2\tMAT\tCLT\tEngine\tGego\tGair\tGwarm\tGbaro\tGammae\t"
        "TPSacc\tGve\tPW\tGve2\tPW2\tDutyCycle1\tDutyCycle2\tUserData1\tUserData2\tUserData3"};
    const DamageLine mark1{"\"MARK 1\""};
    const DamageLine mark2{"\"MARK 2\""};
    // A TunerStudio log whose Extra column comes before the RPM that fails.
    const DamageLine msl_header{"Time\tExtra\tRPM\tMAP"};
    const DamageLine msl_units{"s\t\tRPM\tkPa"};
    const auto cells = [](const std::string& text, bool damaged = false) {
        return DamageLine{text, damaged};
    };
    const TextDamageCase cases[] = {
        {"a damaged first line",
         {bad({{2, "x"}}), good("0.5", "11"), mark1, good("1.5", "22")},
         "'x' is not a valid integer value"},
        {"two damaged lines in a row",
         {title, header, good("0.5", "11"), bad({{4, "y"}}), bad({{5, "z"}}), good("1.5", "22"),
          mark1, good("2.5", "33")},
         "'y' is not a valid integer value"},
        {"a damaged line just before a mark",
         {title, good("0.5", "11"), bad({{3, "9.5"}}), mark1, good("1.5", "22")},
         "'9.5' is not a valid integer value"},
        {"a damaged line just after a mark",
         {title, good("0.5", "11"), mark1, bad({{6, "volts"}}), mark2, good("1.5", "22")},
         "'volts' is not a valid floating point value"},
        {"a mark before any record, then a damaged first record",
         {title, mark1, bad({{8, "3e9"}}), good("0.5", "11"), mark2},
         "Range check error"},
        {"too many, too few and misplaced tabs",
         {title, good("0.5", "11"), bad({}, 25), bad({}, 17), bad({}, 19), bad({}, 20),
          good("1.5", "22")},
         "Range check error"},
        {"damaged lines whose cells show more decimals or texts longer than any stored",
         {title, good("0.5", "11"),
          bad({{1, "1.123456789 s, a long time text"},
               {7, "20.12345"},
               {9, "an engine text longer than fifteen"},
               {16, "x"}}),
          good("1.5", "22"), bad({{1, "2.75"}, {21, "7.5"}, {7, "1e3"}, {8, "hot"}})},
         "'x' is not a valid integer value"},
        {"the last line damaged, cut off",
         {title, good("0.5", "11"), bad({{1, "1.5"}}, 3)},
         "'' is not a valid integer value"},
        {"a TunerStudio log: a damaged line between marks, its Extra cell of many decimals",
         {title, msl_header, msl_units, cells("0.5\t1.5\t1100\t30"), mark1,
          cells("1.0\t2.123456\tfast\t31", true), cells("MARK 2"), cells("1.5\t2.5\t1200\t32")},
         "'fast' is not a valid floating point value"},
        {"a TunerStudio log: a damaged first record whose Extra cell needs 64 bits",
         {title, msl_header, msl_units, cells("0.5\t16777217.25\t1e12\t30", true),
          cells("1.0\t2.5\t1100\t31"), cells("1.5\t3.5\t1200\t32")},
         "Range check error"},
        {"a TunerStudio log whose Extra column needs 64 bits, read again past a damaged line",
         {title, msl_header, msl_units, cells("0.5\t16777217.25\t1100\t30"),
          cells("1.0\t2.5\t1100\t3e10", true), mark1, cells("1.5\t3.5\t1200\t32"),
          cells("2.0\t33554433.5\t1300\t33")},
         "Range check error"},
    };
    LoadOptions one_pass;
    one_pass.sizes.threads = 1;
    LoadOptions chunks;
    chunks.sizes = {300, 1, 3, 7};
    for (const TextDamageCase& c : cases) {
        int64_t first = 0;
        size_t damaged = 0;
        for (size_t i = 0; i < c.lines.size(); ++i) {
            if (!c.lines[i].damaged) continue;
            if (damaged++ == 0) first = int64_t(i) + 1;
        }
        for (const LoadOptions& options : {one_pass, chunks}) {
            SCOPED_TRACE(std::string(c.why) + ", threads " + std::to_string(options.sizes.threads));
            const std::string path = dir_.Write("damaged.log", LinesOf(c.lines, true));
            LogStore without;
            const LoadResult clean = LoadLogFile(dir_.Write("clean.log", LinesOf(c.lines, false)),
                                                 without, table_, "WB", options);
            ASSERT_FALSE(clean.failure) << clean.failure->message;
            const LoadResult got = Load(path, options);
            EXPECT_EQ(got.reached, LoadStage::Complete);
            ASSERT_TRUE(got.failure);
            EXPECT_EQ(got.failure->message, c.message);
            EXPECT_EQ(got.failure->line, first);
            const std::string phrase = std::string_view(got.kind) == "TunerStudio log"
                                           ? "A/FR From Log"
                                           : "WB A/FR Table Used";
            EXPECT_EQ(StatusWithoutFigure(got.status),
                      " Log File: " + path + "; " + std::to_string(without.RecordCount) +
                          " Records; " + std::to_string(damaged) +
                          " damaged lines skipped, first at line " + std::to_string(first) + "; " +
                          phrase + "; N Mem Used ");
            ExpectSameStore(store_, without);
            ExpectSameChannels(store_, without);
            EXPECT_EQ(got.raw_marks, clean.raw_marks);
            ASSERT_EQ(got.marks.size(), clean.marks.size());
            for (size_t m = 0; m < got.marks.size(); ++m) {
                EXPECT_EQ(got.marks[m].position, clean.marks[m].position);
                EXPECT_EQ(got.marks[m].text, clean.marks[m].text);
            }
        }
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
