// The one loader: what it leaves in the store and what its result says, for each kind of log
// and each stage a load can end in.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "mlg_builder.h"
#include "platform/core/conversions.h"
#include "same_store.h"
#include "viewer/core/default_bindings.h"
#include "viewer/core/log_loader.h"
#include "viewer/core/status_line.h"

namespace velko::testing {
namespace {

// Fixture with one store for all the loads of a test. A test that loads several logs in a row
// therefore loads each over what the one before left, so leftovers of an earlier log would show up
// as wrong counts, values or marks.
class Loader : public ::testing::Test {
  protected:
    // Loads into the shared store and returns the result by value, so a result can still be read
    // after the next load has overwritten the store it described.
    LoadResult Load(const std::string& path, const LoadOptions& options = {}) {
        return LoadLogFile(path, store_, table_, "WB", options);
    }

    TempDir dir_;
    LogStore store_;
    // The table is handed to each load; a log read by position names it in its status line, while
    // one read by column name reports the ratio from the log itself.
    AfrTable table_ = SampleTable();
};

// A mark belongs to the record before it, counted from 0. In the first log "MARK 1" follows two
// records, so its position is 1 and its text quotes that record's time, 1.5. "MARK 0" comes before
// any record: its position is -1 and the time in its text is empty, which leaves two spaces after
// "at".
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
        // The message is streamed only when the assertion fails, that is when a failure is set, so
        // the dereference never meets an empty one.
        ASSERT_FALSE(result.failure) << result.failure->message;
        EXPECT_EQ(result.reached, LoadStage::Complete);
        std::string start = c.status_start;
        // The path is known only once the log is written, so the expected text carries LOG in its
        // place. The search is case-sensitive and passes over the "Log" of "Log File".
        start.replace(start.find("LOG"), 3, path);
        // The memory figure differs from run to run, so the text before it and the text after it
        // are compared separately.
        EXPECT_EQ(result.status.substr(0, start.size()), start);
        EXPECT_TRUE(result.status.ends_with(" Mem Used ")) << result.status;
        // Entries are worked out from the marks and the store together, since their texts quote
        // times held in the store. They have to be made before another load replaces those
        // records.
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

// Two kinds of failure are told apart by the stage reached. A bad line beside records that can be
// stored is passed over and the load still ends Complete; a log that gives no record at all, or a
// file that cannot be read, ends in Counting.
TEST_F(Loader, FailuresSayWhereTheyHappened) {
    // Loaded once before the cases and again after each, to show that a failed load does not spoil
    // the store for the next one.
    const std::string good = dir_.WriteLines("good.xls", {RecordLine({{3, "42"}})});
    ASSERT_FALSE(Load(good).failure);
    // A folder with a log's extension: the path exists, so the failure has to be about access and
    // not about a file that is missing.
    std::filesystem::create_directory(dir_.Path() / "folder.xls");
    struct Case {
        const char* why;
        std::string path;
        LoadStage reached;
        std::string message;
        // Counted from 1 over all lines of the file, titles, marks and empty lines included; 0
        // when the failure belongs to the file and not to a line.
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
        // Also puts the same good log back in the store, so each case starts from the same state
        // whatever the case before it did.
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
    // Later damaged lines may fail with other messages; those are counted but not reported.
    const char* message;  // the first damaged line's
};

// What the lines give with the damaged ones, and without them.
std::string LinesOf(const std::vector<DamageLine>& lines, bool with_damaged) {
    std::string bytes;
    // With the flag set all lines are written, so a line's index plus one is its line number in
    // the file. Without it the damaged lines vanish altogether, leaving no empty line behind.
    for (const DamageLine& line : lines)
        if (with_damaged || !line.damaged) bytes += line.text + "\r\n";
    return bytes;
}

// Each damaged line costs only itself: the log holds what the same log without those lines
// holds, channels and their digits included, on one thread and on many; the box shows the first
// one's message and the status line counts them.
TEST_F(Loader, DamagedLinesCostOnlyThemselves) {
    // Sets a time, an RPM and two reals of one and two decimals, so that the digits of several
    // columns can be compared and not just their values.
    const auto good = [](const std::string& time, const std::string& rpm) {
        return DamageLine{RecordLine({{1, time}, {3, rpm}, {7, "20.5"}, {11, "3.25"}})};
    };
    // A line made here is marked damaged whatever its fields hold; the caller must give it a field
    // that does not parse or fit, or a wrong number of tabs.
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
    // TunerStudio lines are given as finished text, because their columns follow the log's own
    // header and not the fixed places that RecordLine fills.
    const auto cells = [](const std::string& text, bool damaged = false) {
        return DamageLine{text, damaged};
    };
    // The damaged lines often carry cells that would have changed a column had they been kept. An
    // Extra cell of 16777217.25 lies past 2^24, where a 32-bit real no longer holds fractions, so
    // it would force the column to 64 bits. When its line is damaged, the column has to come out
    // as if the cell had never been there; when its line is good, the wider type has to survive
    // the damaged line.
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
        // The expected line and count are derived from the case itself. For title, header, good,
        // bad, bad the first damaged index is 3, so the line is 4 and the count 2.
        int64_t first = 0;
        size_t damaged = 0;
        for (size_t i = 0; i < c.lines.size(); ++i) {
            if (!c.lines[i].damaged) continue;
            if (damaged++ == 0) first = int64_t(i) + 1;
        }
        for (const LoadOptions& options : {one_pass, chunks}) {
            SCOPED_TRACE(std::string(c.why) + ", threads " + std::to_string(options.sizes.threads));
            const std::string path = dir_.Write("damaged.log", LinesOf(c.lines, true));
            // The log without damage gets a store of its own, since both stores are needed side by
            // side for the comparison; the shared one still holds the previous case until the
            // damaged log is loaded.
            LogStore without;
            const LoadResult clean = LoadLogFile(dir_.Write("clean.log", LinesOf(c.lines, false)),
                                                 without, table_, "WB", options);
            // The comparison means something only if the log without its damaged lines loads with
            // no failure at all.
            ASSERT_FALSE(clean.failure) << clean.failure->message;
            const LoadResult got = Load(path, options);
            // Complete and a failure together are the sign of skipped lines: the failure is there
            // to be shown, yet the load went on to the end.
            EXPECT_EQ(got.reached, LoadStage::Complete);
            ASSERT_TRUE(got.failure);
            EXPECT_EQ(got.failure->message, c.message);
            EXPECT_EQ(got.failure->line, first);
            // The wording depends on the kind of log recognised: the named columns of a
            // TunerStudio log supply the ratio, the others go through the table.
            const std::string phrase = std::string_view(got.kind) == "TunerStudio log"
                                           ? "A/FR From Log"
                                           : "WB A/FR Table Used";
            // The record count comes from the log without damage, so a skipped line that was still
            // counted as a record would fail here.
            EXPECT_EQ(StatusWithoutFigure(got.status),
                      " Log File: " + path + "; " + std::to_string(without.RecordCount) +
                          " Records; " + std::to_string(damaged) +
                          " damaged lines skipped, first at line " + std::to_string(first) + "; " +
                          phrase + "; N Mem Used ");
            ExpectSameShownValues(store_, without);
            EXPECT_EQ(MarkTexts(got.marks), MarkTexts(clean.marks));
            // Positions count kept records, not lines. With a good record, a damaged line and then
            // a mark, the mark still has position 0 and the time 0.5, just as if the damaged line
            // were absent.
            const std::vector<MarkEntry> entries = MarkEntries(got.marks, store_);
            const std::vector<MarkEntry> clean_entries = MarkEntries(clean.marks, without);
            ASSERT_EQ(entries.size(), clean_entries.size());
            for (size_t m = 0; m < entries.size(); ++m) {
                EXPECT_EQ(entries[m].position, clean_entries[m].position);
                EXPECT_EQ(entries[m].text, clean_entries[m].text);
            }
        }
    }
}

// A load that stops after damaged lines: the status line names both, the box the stop, and the
// digits are those of the records kept, not of the damaged line nor of the lines after the stop.
TEST_F(Loader, DamagedLinesBeforeALoadThatStops) {
    const std::vector<std::string> lines = {"\"title\"",
                                            RecordLine({{3, "11"}, {7, "20.5"}}),
                                            RecordLine({{3, "12"}, {7, "20.12345"}, {16, "x"}}),
                                            RecordLine({{3, "13"}, {7, "21.5"}}),
                                            "\"MARK 1\"",
                                            RecordLine({{3, "14"}, {7, "22.5"}})};
    std::string grown;
    for (const std::string& line : lines) grown += line + "\r\n";
    // Records appended: the first takes the slot the damaged line left, the next, of more
    // decimals than any kept, does not fit.
    grown += RecordLine({{3, "15"}, {7, "23.5"}}) + "\r\n";
    grown += RecordLine({{3, "16"}, {7, "23.123"}}) + "\r\n";
    for (int i = 0; i < 1100; ++i) grown += RecordLine() + "\r\n";
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        const std::string path = dir_.WriteLines("grows.xls", lines);
        LoadOptions options;
        options.sizes.threads = threads;
        // Without this the log could be read in a single pass, and the size would not be fixed
        // before the file grows.
        options.sizes.one_pass = false;  // the store sized for the records counted
        // Rewrites the file under the same name after the count and before the loading, so that
        // the second pass meets lines the first one never saw.
        options.between_passes = [&] { dir_.Write("grows.xls", grown); };
        const LoadResult r = Load(path, options);
        EXPECT_EQ(r.reached, LoadStage::Loading);
        ASSERT_TRUE(r.failure);
        EXPECT_EQ(r.failure->message, "Range check error");
        EXPECT_EQ(r.failure->line, 8);
        EXPECT_EQ(StatusWithoutFigure(r.status),
                  " Log File: " + path +
                      "; 4 Records; 1 damaged lines skipped, first at line 3; stopped at line 8; "
                      "the file changed while it was read; WB A/FR Table Used; N Mem Used ");
        // Four again, though not the four that were counted: the damaged record is out and the
        // first appended one is in.
        ASSERT_EQ(store_.RecordCount, 4);
        // Records are stored without gaps. RPM 12 was on the damaged line, so 13 moves up to
        // record 1, and 15, from the first appended line, becomes record 3.
        EXPECT_EQ(store_.Rpm100[kMarginSlots + 1], 13) << "the record after the damaged line";
        EXPECT_EQ(store_.Rpm100[kMarginSlots + 3], 15);
        // The slot after the last record has to stay zero; a 16 here would mean that the record
        // the load stopped at had been partly written.
        EXPECT_EQ(store_.Rpm100[kMarginSlots + 4], 0);
        // The mark follows 11 and 13, so it sits on record 1; counting the damaged line would have
        // given 2.
        EXPECT_EQ(store_.MarkPositions[0], 1);
        // Bound gives the index in Channels of the column used for a binding. It is asserted first
        // because the next line relies on that index being 6.
        ASSERT_EQ(store_.Bound[size_t(ColumnChannel::Mat)], 6);
        // The kept cells are 20.5, 21.5, 22.5 and 23.5, one decimal each. The damaged 20.12345
        // would have raised this to 5 and the 23.123 at the stop to 3.
        EXPECT_EQ(store_.Channels[6].digits, 1) << "the digits of the records kept";
    }
}

// The separator is state shared by the whole program. The load is expected to set it to a point
// itself, whatever the caller had, and to leave it so afterwards; code that runs after a load must
// not count on its earlier setting.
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
    // Counts its calls: the hook must run exactly once, even for a log as small as this one.
    options.between_passes = [&] { ++ran; };
    EXPECT_FALSE(Load(path, options).failure);
    EXPECT_EQ(ran, 1);
    // The seed holds RPM in hundreds, so the cell 2500 reads back as 25.
    EXPECT_EQ(SeedInt(store_, ColumnChannel::Rpm, kMarginSlots), 25);

    // The same file is loaded with the format table cut down to one entry, which shows that the
    // table given in the options decides how a log is read.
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
    // The three logs hold the same 400 records in their own forms. RPM is given in hundreds in the
    // MegaTune log and in full in the other two, and r % 90 keeps it at 8900 or below.
    for (int r = 0; r < 400; ++r) {
        megatune += RecordLine({{1, std::to_string(r)}, {3, std::to_string(r % 90)}}) + "\r\n";
        tunerstudio += std::to_string(r) + "\t" + std::to_string(100 * (r % 90)) + "\n";
        // Time stamps from 1: a block of zeros only would be no record.
        binary += MlgRecordBlock(fields, {double(r), double(100 * (r % 90))}, uint8_t(r),
                                 uint16_t(r + 1));
    }
    struct Kind {
        const char* name;
        std::string bytes;
        std::string more;  // what a logger would append: one record
        size_t cut_at;     // a cut after 100 whole records (inside the next where it would fail)
    };
    // Size of one record block, used to work out where the hundredth record of the binary log
    // ends.
    const size_t mlg_block = MlgRecordBlock(fields, {0, 0}).size();
    // Each cut leaves records 0 to 99 whole. In the MegaTune log the text searched for begins with
    // the line break before record 100, so 9 bytes further is 7 bytes into that record. In the
    // TunerStudio log the 1 steps over the line break, so the cut falls exactly between two
    // records. In the binary log it falls 5 bytes into the block after the hundredth.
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
                // Written afresh for each combination, because the run before may have left the
                // file longer or shorter.
                const std::string path = dir_.Write("changing.log", kind.bytes);
                LoadOptions options;
                options.sizes.threads = threads;
                options.sizes.block_bytes = 1000;
                options.sizes.piece_bytes = 100;
                options.between_passes = [&] {
                    if (change == Change::Append) {
                        // The stream is a temporary that closes at the end of the statement, so
                        // the added record is in the file before the load goes on.
                        std::ofstream(path, std::ios::binary | std::ios::app) << kind.more;
                    } else if (change == Change::Cut) {
                        std::filesystem::resize_file(path, kind.cut_at);
                    }
                };
                const LoadResult result = Load(path, options);
                // Relies on the stages being declared in the order they are reached. A changed log
                // may stop while loading or run to the end, and both are accepted.
                EXPECT_GE(result.reached, LoadStage::Loading);
                const int32_t records = store_.RecordCount;
                // Built from the count in the store and not from the number written, so the status
                // line is held to what was really loaded.
                const std::string start = LoadedStatus(path, records);
                EXPECT_EQ(result.status.substr(0, start.size()), start) << result.status;
                // Checks both directions: a changed file must be mentioned, and an unchanged one
                // must not be.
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
                // A slot is a record's index plus the margin in front. The store has a margin at
                // both ends, hence the two margins in the size asserted above.
                const auto time = [&](int64_t slot) {
                    return SeedText(store_, ColumnChannel::Time, slot);
                };
                // Stops at 400 because the record appended to the MegaTune log sets no time of its
                // own, so its time cannot be relied on to be filled.
                for (int32_t r = 0; r < std::min(records, 400); ++r)
                    ASSERT_FALSE(time(kMarginSlots + r).empty()) << r;
                // A load that stopped is not held to an empty slot after its last record.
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
    // Three records, a count that the hook can recognise as belonging to the old log.
    ASSERT_FALSE(
        Load(dir_.WriteLines("old.xls", {RecordLine(), RecordLine(), RecordLine()})).failure);
    struct Case {
        const char* why;
        std::string path;
        bool gives_up;
    };
    // The order matters, as each case starts from the store the last one left. The first two leave
    // the three old records alone, so the third sees 3. That load keeps its one good record, so
    // the last case sees 1.
    const Case cases[] = {
        {"a missing file", (dir_.Path() / "missing.xls").string(), false},
        {"a failing first record", dir_.WriteLines("bad.xls", {RecordLine({{2, "x"}})}), false},
        {"a log that stops part-way",
         dir_.WriteLines("cut.xls", {RecordLine(), RecordLine({{2, "x"}})}), true},
        {"a whole log", dir_.WriteLines("new.xls", {RecordLine()}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // No store can have this count, so finding it unchanged after the load means that the hook
        // did not run.
        int records_then = -1;
        LoadOptions options;
        // Reads the count at the moment of the call. Getting the old number shows that the store
        // had not yet been cleared or resized.
        options.before_store_replaced = [&] { records_then = store_.RecordCount; };
        // Taken before the load, which may replace the very count it is compared with.
        const int32_t records_before = store_.RecordCount;
        (void)Load(c.path, options);
        EXPECT_EQ(records_then, c.gives_up ? records_before : -1);
    }
}

}  // namespace
}  // namespace velko::testing
