// Reading TunerStudio logs by column name: detection, the column mapping, cells, marks, and the
// real logs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/conversions.h"
#include "platform/core/run_error.h"
#include "platform/core/text_file.h"
#include "viewer/core/afr_table.h"
#include "viewer/core/log_loader.h"
#include "viewer/core/log_reader.h"
#include "viewer/core/msl_reader.h"

#include "core_fixture.h"
#include "seed_view.h"

namespace velko {
namespace {

// Record n of a log lies in slot kFirst + n. The slots before it are a margin, and a second one
// follows the last record, so even an empty log has 2 * kMarginSlots slots.
constexpr int64_t kFirst = kMarginSlots;

// A fresh folder per test for the logs it writes.
class MslReader : public ::testing::Test {
  protected:
    // The counter gives each call its own name, log0.msl, then log1.msl, so a test that loads
    // several texts keeps them apart. The returned path is what the reader and the loader open.
    std::string Write(const std::string& text) {
        return dir_.Write("log" + std::to_string(files_++) + ".msl", text);
    }

    // Holds what a load reports. The record values are not in it: they stay in store_ and seed_,
    // and the next Load replaces them, so a test must check them before it loads again.
    struct Result {
        bool columns = false;
        LogCounts counts;
        std::vector<std::string> marks;
        std::string error;  // empty when the load completed
    };

    // The load as the window runs it, through the loader.
    Result Load(const std::string& text) {
        Result result;
        const std::string path = Write(text);
        {
            // Detection gets a reader of its own, gone at the end of this scope, before
            // LoadLogFile opens the same path. The loader therefore decides on the format by
            // itself, and columns is an independent answer to the same question.
            platform::TextFileReader file;
            file.Open(path);
            result.columns = DetectColumnLog(file).has_value();
        }
        const LoadResult loaded = LoadLogFile(path, store_, table_, "WB");
        // Must follow the load: seed_ is a copy made from store_, and without this step the tests
        // would read the values of the previous log.
        testing::MaterialiseSeed(store_, seed_);
        result.counts = {store_.RecordCount, store_.MarkCount};
        result.marks = testing::MarkTexts(loaded.marks);
        // A failed load still returns its counts and marks, since a bad cell costs only its line.
        // Tests that expect success therefore check that error is empty first.
        if (loaded.failure) result.error = loaded.failure->message;
        return result;
    }

    testing::TempDir dir_;
    int files_ = 0;
    LogStore store_;
    // What the chart reads of store_, refreshed after each load.
    LogStore seed_;
    // Stays as constructed unless a test assigns it. Column logs carry their own AFR, so only the
    // MegaTune test that checks the ratio in the status fills it.
    AfrTable table_;
};

const std::string kTitle = "\"MS2Extra comms333eM: test\"\n\"Capture Date: Mon Jan 18 2016\"\n";

// The header of a MegaTune Full log of 18-tab records, and the fields its longer records add.
const std::string kMegaTuneHeader =
    "Time\tSecL\tRPM\tMAP\tTP\tO2\tMAT\tCLT\tEngine\tGego\tGair\tGwarm\tGbaro\tGammae\tTPSacc\tGve"
    "\tPW\tGve2\tPW2";
// These two pieces begin with a tab so that they can be appended straight to kMegaTuneHeader. A
// test builds the longer layouts by adding them in this order.
const std::string kDutyCycles = "\tDutyCycle1\tDutyCycle2";
const std::string kUserData = "\tUserData1\tUserData2\tUserData3";
// One value for each of the 19 names in kMegaTuneHeader. RPM is 25, already in hundreds, which
// tells a positional reading from a column reading.
const std::string kMegaTuneRecord =
    "0.000\t7\t25\t99\t2\t2.765\t51.8\t48.5\t2\t100\t1\t1\t1\t1\t0\t84\t12.0\t85\t11.5";

struct DetectCase {
    const char* why;
    std::string text;
    bool columns;
    // Stays -1 in cases that only ask whether the log is a column log; the test then leaves the
    // line number unchecked.
    int64_t units_line = -1;  // 0-based, where the layout is checked
};

TEST_F(MslReader, DetectsColumnLogsOnlyByAUnitsLineAfterTheHeader) {
    // After the header, empty, quoted and MARK lines are passed over, and the first line left
    // decides. If it begins with a number the log is positional, otherwise it is the units line,
    // even if it repeats the header. If no line is left, the log is not a column log. A full
    // MegaTune header overrides this. In the last case substr(13) drops "Time\tSecL\tRPM", which
    // is 13 characters, so only the order of the names differs.
    const DetectCase cases[] = {
        {"TunerStudio log", kTitle + "Time\tSecL\tRPM\ns\ts\tRPM\n1.0\t1\t1000\n", true, 3},
        {"header is the first line", "Time\tRPM\ns\tRPM\n1.0\t1000\n", true},
        {"units line with an empty first unit", kTitle + "Time\tRPM\n\tRPM\n1.0\t1000\n", true},
        {"time column left unnamed", kTitle + "\tSecL\tRPM\ns\ts\tRPM\n1.0\t1\t1000\n", true},
        {"CR LF line ends", "\"sig\"\r\nTime\tRPM\r\ns\tRPM\r\n1.0\t1000\r\n", true},
        {"MegaTune log with its header", "\"MSnS\"\nTime\tSecL\tRPM\n0.000\t0\t9\n", false},
        {"units line after a mark", "\"MSnS\"\nTime\tSecL\n\"MARK 001\"\nx\t1\n", true, 3},
        {"units line after an unquoted mark", "\"MSnS\"\nTime\tSecL\nMARK 001\nx\t1\n", true, 3},
        {"units line after an empty line", "\"MSnS\"\nTime\tSecL\n\ns\ts\n", true, 3},
        {"units line after lines of every kind that is skipped",
         "Time\tSecL\n\r\n\"Capture Date\"\nMARK 1\n\"MARK 2\"\n\ns\ts\n1.0\t2\n", true, 6},
        {"header followed by a quoted line and no more", "\"MSnS\"\nTime\tSecL\n\"s\"\n", false},
        {"MegaTune header, a mark, then a record", "\"MSnS\"\nTime\tSecL\n\"MARK 0\"\n0.5\t1\n",
         false},
        {"MegaTune header, an empty line, then a record", "\"MSnS\"\nTime\tSecL\n\n0.5\t1\n",
         false},
        {"a second header after the skipped lines", "\"x\"\nTime\tSecL\n\nTime\tSecL\n", true, 3},
        {"header is the last line", "\"MSnS\"\nTime\tSecL\n", false},
        {"no header at all", "\"MSnS\"\n0.000\t0\t9\nabc\t1\n", false},
        {"a record before the header", "\"MSnS\"\n0.000\t0\nTime\tSecL\ns\ts\n", false},
        {"a line that begins with a tab and a number", "\"x\"\n\t12\tRPM\ns\ts\n", false},
        {"lower-case time", "\"x\"\ntime\tRPM\ns\tRPM\n", false},
        {"negative number after the header", "Time\tRPM\n-1.5\t1000\n", false},
        {"exponent after the header", "Time\tRPM\n1E3\t1000\n", false},
        {"empty file", "", false},
        // A MegaTune header is read by position whatever follows it.
        {"MegaTune header, an empty line, then a text line",
         "\"MSnS\"\n" + kMegaTuneHeader + "\n\nTest drive\n" + kMegaTuneRecord + "\n", false},
        {"MegaTune header straight before a text line",
         "\"MSnS\"\n" + kMegaTuneHeader + "\nTest drive\n", false},
        {"MegaTune header with duty cycles and user fields, then a text line",
         "\"MSnS\"\n" + kMegaTuneHeader + kDutyCycles + kUserData + "\n\nTest drive\n", false},
        {"MegaTune header as the first line, CR LF", kMegaTuneHeader + "\r\n\r\nTest\r\n", false},
        {"MegaTune header and a column of another log's",
         "\"MSnS\"\n" + kMegaTuneHeader + "\tAFR\n\ns\n", true, 3},
        {"MegaTune names in another order",
         "\"x\"\nTime\tRPM\tSecL" + kMegaTuneHeader.substr(13) + "\n\ns\n", true, 3},
    };
    for (const DetectCase& c : cases) {
        SCOPED_TRACE(c.why);
        platform::TextFileReader file;
        file.Open(Write(c.text));
        const std::optional<ColumnLayout> layout = DetectColumnLog(file);
        EXPECT_EQ(layout.has_value(), c.columns);
        // The layout exists only for a column log, so it must be tested before units_line is read;
        // otherwise a wrong detection would also dereference an empty optional.
        if (layout && c.units_line >= 0) {
            EXPECT_EQ(layout->units_line, c.units_line);
        }
        // Rewound: the passes that follow see the file from its first line.
        std::string_view line;
        // An empty file has no first line to give, so the rewind can be checked only where there
        // is text.
        if (!c.text.empty()) {
            ASSERT_TRUE(file.ReadLine(line));
            // ReadLine gives the line without its CR or LF, so the expected text is cut at
            // whichever comes first. Without a line end, find_first_of gives npos and substr keeps
            // the whole text.
            EXPECT_EQ(std::string(line), c.text.substr(0, c.text.find_first_of("\r\n")));
        }
    }
}

struct HeaderCase {
    std::string line;
    bool megatune;
};

// The accepted layouts have 19 names, 21 with both duty cycles, or 22 to 24 with one to three user
// fields after them. The match covers letter case, order and the end of the line, because a header
// accepted here makes the log positional whatever follows it.
TEST(MegaTuneHeader, OnlyTheFullLayoutsExactly) {
    // A trailing tab counts as one more, empty name and spoils the match. Taking 4 characters off
    // the end removes "\tPW2", the tab included, and leaves 18 names.
    const HeaderCase cases[] = {
        {kMegaTuneHeader, true},
        {kMegaTuneHeader + kDutyCycles, true},
        {kMegaTuneHeader + kDutyCycles + "\tUserData1", true},
        {kMegaTuneHeader + kDutyCycles + "\tUserData1\tUserData2", true},
        {kMegaTuneHeader + kDutyCycles + kUserData, true},
        {kMegaTuneHeader + kDutyCycles + kUserData + "\tUserData4", false},
        {kMegaTuneHeader + kDutyCycles + kUserData + "\t", false},
        {kMegaTuneHeader + "\t", false},
        {kMegaTuneHeader + "\tDutyCycle1", false},
        {kMegaTuneHeader + "\tUserData1", false},
        {kMegaTuneHeader + kDutyCycles + "\tUserData2", false},
        {kMegaTuneHeader.substr(0, kMegaTuneHeader.size() - 4), false},  // no PW2
        {kMegaTuneHeader + "x", false},
        {"time" + kMegaTuneHeader.substr(4), false},
        {" " + kMegaTuneHeader, false},
        {"Time\tSecL\tRPM", false},
        {"", false},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(IsMegaTuneHeader(c.line), c.megatune);
    }
}

// The header, an empty line and a text line: read by position as a MegaTune log, the text line
// a T line, the table's ratio for field 6.
TEST_F(MslReader, MegaTuneHeaderBeforeATextLineKeepsPositionalReading) {
    // The table has to be in place before the load, which takes it as an argument.
    table_ = testing::SampleTable();
    const Result r = Load("\"MSnS-extra format 029y3\"\n" + kMegaTuneHeader +
                          "\n\nTest drive on the new injectors\n" + kMegaTuneRecord + "\n");
    ASSERT_EQ(r.error, "");
    EXPECT_FALSE(r.columns);
    EXPECT_EQ(r.counts.records, 1);
    // Field 3 is stored as it stands. Taken as true rpm, 25 would be divided to 0.25 and stored as
    // 0.
    EXPECT_EQ(store_.Rpm100[kFirst], 25);
    EXPECT_EQ(store_.O2[kFirst], 2.765);
    // Loads a second time directly, because Result does not carry the status text. "NB" replaces
    // the "WB" that Load passes, and the status has to name it.
    const LoadResult loaded =
        LoadLogFile(Write("\"MSnS\"\n" + kMegaTuneHeader + "\n\nTest\n" + kMegaTuneRecord + "\n"),
                    store_, table_, "NB");
    EXPECT_NE(loaded.status.find("; 1 Records; NB A/FR Table Used; "), std::string::npos)
        << loaded.status;
}

TEST_F(MslReader, MegaTuneLogWithHeaderKeepsPositionalReading) {
    // RPM in field 3 is in hundreds and read as an integer; a column reader would divide it.
    const Result r = Load(
        "\"MSnS-extra format 029y3\"\nTime\tSecL\tRPM\tMAP\tTP\tO2\tMAT\tCLT\tEngine\tGego\tGair\t"
        "Gwarm\tGbaro\tGammae\tTPSacc\tGve\tPW\tGve2\tPW2\n"
        "0.000\t7\t25\t99\t2\t2.765\t51.8\t48.5\t2\t100\t1\t1\t1\t1\t0\t84\t12.0\t85\t11.5\n");
    ASSERT_EQ(r.error, "");
    EXPECT_FALSE(r.columns);
    EXPECT_EQ(r.counts.records, 1);
    EXPECT_EQ(seed_.SecL[kFirst], 7);
    EXPECT_EQ(seed_.Rpm100[kFirst], 25);
    EXPECT_EQ(seed_.O2[kFirst], 2.765);
    // 48.5 is stored as 48; rounding halves upwards would give 49.
    EXPECT_EQ(seed_.Clt[kFirst], 48);
    EXPECT_EQ(seed_.Ve2[kFirst], 85);
}

TEST(ColumnHeader, FindsColumnsByNameInAnyOrder) {
    // The columns are counted from 0, so Time is 0 and the final AFR is 11. The second argument is
    // the header's line number, which the layout only hands back.
    const ColumnLayout layout = ParseColumnHeader(
        "Time\tCLT\tGego\tBatt V\tRPM\tEGO cor1\tMAP\tMAP\tPW2\tPW\tAFR2\tAFR", 3);
    EXPECT_EQ(layout.header_line, 3);
    struct Case {
        ColumnChannel channel;
        int32_t column;
        const char* why;
    };
    // Names match as a whole, so PW2 cannot be taken for PW although it comes first. Two names
    // feed Gego, and EGO cor1 in column 5 wins over Gego in column 2, whatever their order. A
    // channel without a column holds -1.
    const Case cases[] = {
        {ColumnChannel::Time, 0, "first column"},
        {ColumnChannel::Clt, 1, "out of the usual order"},
        {ColumnChannel::Gego, 5, "EGO cor1 is taken before Gego"},
        {ColumnChannel::Rpm, 4, "after a column that is not read"},
        {ColumnChannel::Map, 6, "the first of two equal names"},
        {ColumnChannel::Pw2, 8, "PW2 is not PW"},
        {ColumnChannel::Pw1, 9, "PW after PW2"},
        {ColumnChannel::Afr, 11, "AFR2 is not AFR"},
        {ColumnChannel::SecL, -1, "missing"},
        {ColumnChannel::Dc2, -1, "missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(layout.column[size_t(c.channel)], c.column);
    }
    // Every column is a channel, under its own name.
    ASSERT_EQ(layout.names.size(), 12u);
    EXPECT_EQ(layout.names[3], "Batt V");
    // No units line has been read yet, but units already has an entry for each name, so one index
    // serves both lists.
    EXPECT_EQ(layout.units.size(), layout.names.size());

    // Without EGO cor1 the channel falls back to the column named Gego.
    EXPECT_EQ(ParseColumnHeader("RPM\tGego", 0).column[size_t(ColumnChannel::Gego)], 1);
    // An unnamed first column is taken as the time, but only if no column is named Time: in the
    // next line the named column 1 wins over the empty name in column 0.
    EXPECT_EQ(ParseColumnHeader("\tSecL", 0).column[size_t(ColumnChannel::Time)], 0);
    EXPECT_EQ(ParseColumnHeader("\tTime", 0).column[size_t(ColumnChannel::Time)], 1);
}

TEST_F(MslReader, MapsEveryChannelWithRounding) {
    // The unit strings are split after \xB0 because a hex escape takes in the hex digits that
    // follow it, and the C of the unit is one. The second record's GPS_Time is text, which does no
    // harm in a column that is not read.
    const Result r = Load(kTitle +
                          "Time\tSecL\tRPM\tMAP\tTPS\tAFR\tMAT\tCLT\tEngine\tEGO cor1\tVE1\tPW\t"
                          "DutyCycle1\tVE2\tPW2\tDutyCycle2\tGPS_Time\n"
                          "s\ts\tRPM\tkPa\t%\tAFR\t\xB0"
                          "C\t\xB0"
                          "C\tbit\t%\t%\tms\t%\t%\tms\t%\tms\n"
                          "1244.001\t1329\t1250\t33.5\t0.5\t14.30\t7.2\t79.5\t1.0\t103.5\t45.5\t"
                          "1.904\t1.7\t46.5\t1.897\t1.8\t1.41670194E12\n"
                          "1244.052\t1330.0\t1350\t32.5\t-9.6\t9.7\t-40.5\t80.5\t17\t-0.5\t"
                          "44.5\t0\t99.9\t2.5E1\t0.0\t100\tGPS\n");
    ASSERT_EQ(r.error, "");
    ASSERT_TRUE(r.columns);
    ASSERT_EQ(r.counts.records, 2);
    struct Case {
        const char* why;
        int64_t slot;
        std::string time, engine;
        int32_t secl, rpm100, map, tps, clt, gego, ve1, ve2;
        double afr10, mat, pw1, pw2, dc1, dc2;
    };
    // Halves go to the even neighbour: 1250 / 100 = 12.5 gives 12 and 1350 / 100 = 13.5 gives 14,
    // MAP 33.5 gives 34 and 32.5 gives 32, and EGO cor1 -0.5 gives 0. AFR is stored times ten and
    // unrounded, 14.30 as 143.0. Engine becomes integer text, so "1.0" is kept as "1".
    const Case cases[] = {
        {"12.5 and every .5 to the even neighbour", kFirst, "1244.001", "1", 1329, 12, 34, 0, 80,
         104, 46, 46, 143.0, 7.2, 1.904, 1.897, 1.7, 1.8},
        {"13.5 up, -9.6 down, reals as written", kFirst + 1, "1244.052", "17", 1330, 14, 32, -10,
         80, 0, 44, 25, 97.0, -40.5, 0, 0, 99.9, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(seed_.TimeText[c.slot], c.time);
        EXPECT_EQ(seed_.EngineBits[c.slot], c.engine);
        EXPECT_EQ(seed_.SecL[c.slot], c.secl);
        EXPECT_EQ(seed_.Rpm100[c.slot], c.rpm100);
        EXPECT_EQ(seed_.MapKpa[c.slot], c.map);
        EXPECT_EQ(seed_.Tps[c.slot], c.tps);
        EXPECT_EQ(seed_.Clt[c.slot], c.clt);
        EXPECT_EQ(seed_.Gego[c.slot], c.gego);
        EXPECT_EQ(seed_.Ve1[c.slot], c.ve1);
        EXPECT_EQ(seed_.Ve2[c.slot], c.ve2);
        // Afr10 comes from a multiplication by ten, which may differ in the last bits, so it is
        // compared with a tolerance. The reals below are only parsed and must match exactly.
        EXPECT_DOUBLE_EQ(seed_.Afr10[c.slot], c.afr10);
        EXPECT_EQ(seed_.Mat[c.slot], c.mat);
        EXPECT_EQ(seed_.Pw1[c.slot], c.pw1);
        EXPECT_EQ(seed_.Pw2[c.slot], c.pw2);
        EXPECT_EQ(seed_.Dc1[c.slot], c.dc1);
        EXPECT_EQ(seed_.Dc2[c.slot], c.dc2);
        EXPECT_EQ(seed_.O2[c.slot], 0) << "the A/FR table is not used";
    }
    EXPECT_EQ(seed_.TimeText[kFirst + 2], "") << "margin after the last record";
    EXPECT_EQ(seed_.Rpm100[kFirst + 2], 0);
}

TEST_F(MslReader, MissingColumnsNaNAndEmptyCellsReadZero) {
    // The first record mixes NaN and empty cells, the second ends after two cells, and the third
    // has two cells more than the header has names. None of this is an error: a value that is
    // absent reads 0, and surplus cells are ignored.
    const Result r = Load(kTitle +
                          "Time\tRPM\tMAP\tEngine\tCLT\tAFR\n"
                          "s\tRPM\tkPa\tbit\t\xB0"
                          "C\tAFR\n"
                          "NaN\tNaN\t\tNaN\t\t14.7\n"
                          "2.0\t1500\n"  // a line cut short: the cells it lacks read 0
                          "3.0\t\t101\t\t90\tNaN\textra\tcells\n");
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.counts.records, 3);
    for (int64_t slot = kFirst; slot < kFirst + 3; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(seed_.SecL[slot], 0) << "no SecL column";
        EXPECT_EQ(seed_.Tps[slot], 0) << "no TPS column";
        EXPECT_EQ(seed_.Pw1[slot], 0) << "no PW column";
        EXPECT_EQ(seed_.Gego[slot], 0) << "neither EGO cor1 nor Gego";
        // Engine and Time are kept as text, so a cell without a value reads as an empty string
        // there, not as "0".
        EXPECT_EQ(seed_.EngineBits[slot], "");
    }
    EXPECT_EQ(seed_.TimeText[kFirst], "");
    EXPECT_EQ(seed_.Rpm100[kFirst], 0);
    EXPECT_DOUBLE_EQ(seed_.Afr10[kFirst], 147.0);
    EXPECT_EQ(seed_.TimeText[kFirst + 1], "2.0");
    EXPECT_EQ(seed_.Rpm100[kFirst + 1], 15);
    EXPECT_EQ(seed_.MapKpa[kFirst + 1], 0);
    EXPECT_EQ(seed_.Rpm100[kFirst + 2], 0);
    EXPECT_EQ(seed_.MapKpa[kFirst + 2], 101);
    EXPECT_EQ(seed_.Clt[kFirst + 2], 90);
    EXPECT_EQ(seed_.Afr10[kFirst + 2], 0);
}

struct ErrorCase {
    const char* why;
    const char* record;
    const char* message;
};

TEST_F(MslReader, CellThatIsNoNumberCostsOnlyItsLine) {
    // Only the exact spelling NaN means a missing value; "nan" is an error like any other text.
    // The range is checked on the value to be stored: RPM 1E12 still gives 1E10 after the
    // division, and 2147483647.5 is a tie that goes to the even 2147483648, one more than an
    // int32_t holds.
    const ErrorCase cases[] = {
        {"text in a real channel", "1.0\t1000\t30\t1x\t0",
         "'1x' is not a valid floating point value"},
        {"text in an integer channel", "1.0\t1000\tabc\t14\t0",
         "'abc' is not a valid floating point value"},
        {"nan in another letter case", "1.0\t1000\tnan\t14\t0",
         "'nan' is not a valid floating point value"},
        {"blank cell", "1.0\t1000\t \t14\t0", "' ' is not a valid floating point value"},
        {"decimal comma", "1.0\t1000\t30\t14,7\t0", "'14,7' is not a valid floating point value"},
        {"MAP beyond 32 bits", "1.0\t1000\t3e9\t14\t0", "Range check error"},
        {"RPM beyond 32 bits after the division", "1.0\t1E12\t30\t14\t0", "Range check error"},
        {"rounds to 2^31", "1.0\t1000\t2147483647.5\t14\t0", "Range check error"},
        {"Engine beyond 32 bits", "1.0\t1000\t30\t14\t-3000000000", "Range check error"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.why);
        // Puts the bad record between two good ones. In several cases valid RPM and MAP cells
        // stand before the bad cell, so values left over from that line would show up in the
        // second slot.
        const Result r = Load(kTitle + "Time\tRPM\tMAP\tAFR\tEngine\ns\tRPM\tkPa\tAFR\tbit\n" +
                              "0.5\t900\t29\t14.1\t1\n" + c.record + "\n2.0\t1100\t31\t14\t1\n");
        EXPECT_EQ(r.error, c.message);
        EXPECT_EQ(r.counts.records, 2) << "the records on both sides of the failing line";
        EXPECT_EQ(seed_.Rpm100[kFirst], 9) << "the record before stays";
        EXPECT_EQ(seed_.Rpm100[kFirst + 1], 11) << "the record after takes its slot";
        EXPECT_EQ(seed_.TimeText[kFirst + 1], "2.0");
        EXPECT_EQ(seed_.MapKpa[kFirst + 1], 31) << "nothing of the failing line stays";
        EXPECT_EQ(seed_.Rpm100[kFirst + 2], 0);
        EXPECT_EQ(seed_.TimeText[kFirst + 2], "");
    }
    // The outermost values that still fit, because rounding comes before the range check:
    // 214748364650 / 100 = 2147483646.5 goes to 2147483646, and -2147483648.4 goes to -2147483648,
    // which is INT32_MIN.
    EXPECT_EQ(Load(kTitle + "Time\tRPM\tMAP\ns\tRPM\tkPa\n1\t214748364650\t-2147483648.4\n").error,
              "");
    EXPECT_EQ(seed_.Rpm100[kFirst], INT32_MAX - 1) << "2147483646.5 rounds to even";
    EXPECT_EQ(seed_.MapKpa[kFirst], INT32_MIN);
}

TEST_F(MslReader, ColumnNotReadMayHoldAnything) {
    // Neither "INVALID" nor a number far beyond 32 bits is converted, since no channel maps to
    // Status or GPS. Their empty units do not disturb detection either.
    const Result r =
        Load("Time\tRPM\tStatus\tGPS\ns\tRPM\t\t\n1.0\t2000\tINVALID\t1.41670194E12\n");
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(seed_.Rpm100[kFirst], 20);
}

TEST_F(MslReader, MarksQuotedOrNotAndLinesThatAreNoRecords) {
    // A quoted line is a mark only if MARK follows the quote, so the signature, the capture date
    // and "a quoted line" are dropped. Marks count even before the header, and their text keeps
    // the quotes but not the CR.
    const Result r = Load(
        "\"sig\"\r\n\"MARK 000 before the header\"\r\n\"Capture Date: x\"\r\nTime\tRPM\r\n"
        "s\tRPM\r\n\"MARK 001 manual\"\r\n\r\n1.0\t1000\r\n\"a quoted line\"\r\n2.0\t2000\r\n"
        "MARK  002 - manual - 2016-01-18\r\nMARK 003\r\nTime\tRPM\r\n3.0\t3000\r\n\r\n");
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.counts.records, 3);
    ASSERT_EQ(r.counts.marks, 4);
    const std::vector<std::string> marks = {"\"MARK 000 before the header\"", "\"MARK 001 manual\"",
                                            "MARK  002 - manual - 2016-01-18", "MARK 003"};
    ASSERT_EQ(r.marks.size(), 4u);
    EXPECT_EQ(r.marks, marks);
    // A mark's position is the index of the last record before it, or -1 if there is none. The
    // first two marks precede every record; the last two follow the records 1.0 and 2.0, so they
    // get 1.
    const int32_t positions[] = {-1, -1, 1, 1};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(store_.MarkPositions[i], positions[i]);
    }
    EXPECT_EQ(seed_.Rpm100[kFirst + 2], 30) << "a second header line is no record";
}

// Empty, quoted and MARK lines between the header and the units line are what they are
// anywhere else; the units line is no record wherever it stands, however the loading pass cuts
// the file.
TEST_F(MslReader, LinesBetweenHeaderAndUnitsLineAreSkippedOrMarks) {
    const std::string text =
        "\"sig\"\nTime\tRPM\tMAP\n\n\"Capture Date: x\"\n\"MARK 001\"\n"
        "MARK 002\n\r\ns\tRPM\tkPa\n1.0\t1000\t30\n\"MARK 003\"\n"
        "2.0\t2000\t40\n3.0\t3000\t50\n";
    const std::string path = Write(text);
    // The same expectations hold for both sets of sizes. With the small one the header, the
    // skipped lines and the units line fall into different blocks, so the result must not depend
    // on seeing them together.
    const LoadPassSizes sizes[] = {
        LoadPassSizes{}, {8, 1, 4, 3},  // a block of a line or two, every line a piece of its own
    };
    for (const LoadPassSizes& size : sizes) {
        SCOPED_TRACE(size.block_bytes);
        LoadOptions options;
        options.sizes = size;
        // A new store for each set of sizes, so that values from the first pass cannot make the
        // second one succeed.
        LogStore store;
        const LoadResult r = LoadLogFile(path, store, table_, "WB", options);
        // The message after << is evaluated only when the assertion fails, that is when failure
        // holds a value, so dereferencing it there is valid.
        ASSERT_FALSE(r.failure) << r.failure->message << " at line " << r.failure->line;
        EXPECT_STREQ(r.kind, "TunerStudio log");
        EXPECT_EQ(store.RecordCount, 3);
        EXPECT_EQ(testing::MarkTexts(r.marks),
                  (std::vector<std::string>{"\"MARK 001\"", "MARK 002", "\"MARK 003\""}));
        ASSERT_EQ(store.MarkCount, 3);
        EXPECT_EQ(store.MarkPositions[0], -1);
        EXPECT_EQ(store.MarkPositions[1], -1);
        EXPECT_EQ(store.MarkPositions[2], 0);
        LogStore seed;
        testing::MaterialiseSeed(store, seed);
        EXPECT_EQ(seed.TimeText[kFirst], "1.0");
        EXPECT_EQ(seed.Rpm100[kFirst], 10);
        EXPECT_EQ(seed.MapKpa[kFirst], 30);
        EXPECT_EQ(seed.Rpm100[kFirst + 2], 30);
        EXPECT_EQ(seed.MapKpa[kFirst + 2], 50);
    }
}

// The units line alone makes this a column log; records are not needed. The empty line at the end
// does not count as one.
TEST_F(MslReader, HeaderOnlyLogIsEmpty) {
    const Result r = Load(kTitle + "Time\tSecL\tRPM\ns\ts\tRPM\n\n");
    EXPECT_EQ(r.error, "");
    EXPECT_TRUE(r.columns);
    EXPECT_EQ(r.counts.records, 0);
    // Only the two margins remain, with no slot between them.
    EXPECT_EQ(seed_.Rpm100.Size(), 2 * kMarginSlots);
}

// --- The real TunerStudio logs ---------------------------------------------------------------

#ifdef VELKO_REAL_LOGS
const std::filesystem::path kRealLogs = VELKO_REAL_LOGS;
#else
// An empty path is not a directory, so the tests below skip themselves in a build without
// VELKO_REAL_LOGS.
const std::filesystem::path kRealLogs;
#endif

// An independent reading of one column: the cells of every line after the units line.
std::vector<std::string> ColumnCells(const std::filesystem::path& path, const std::string& name) {
    // Shares no code with the loader, so an error in the loader's header or cell handling cannot
    // hide by appearing on both sides of the comparison.
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    size_t header = 0;
    while (header < lines.size() && lines[header].rfind('"', 0) == 0) ++header;
    auto split = [](const std::string& line) {
        std::vector<std::string> cells;
        std::stringstream s(line);
        for (std::string cell; std::getline(s, cell, '\t');) cells.push_back(cell);
        return cells;
    };
    // The first line that does not begin with a quote is taken as the header. The at() throws if
    // there is no such line, which ends the test instead of reading past the vector.
    const std::vector<std::string> names = split(lines.at(header));
    size_t column = 0;
    while (column < names.size() && names[column] != name) ++column;
    std::vector<std::string> cells;
    // Skips the header and the line right after it, so the units line has to follow the header
    // directly in these logs.
    for (size_t i = header + 2; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        // A line too short to have this column makes at() throw. The loader would read such a cell
        // as 0, so a cut line cannot be compared this way.
        cells.push_back(split(lines[i]).at(column));
    }
    return cells;
}

struct RealCase {
    const char* file;
    int32_t records;
};

TEST_F(MslReader, RealTunerStudioLogsLoadWithTheirValues) {
    if (!std::filesystem::is_directory(kRealLogs)) GTEST_SKIP() << "no real logs here";
    const RealCase cases[] = {
        {"ts_ms2extra333_2016-01-18_drive.msl", 1406},
        {"ts_ms2extra333_2015-03-19_dyno-run.msl", 2001},
        {"ts_ms2extra332_2014-11-23_excerpt_edited.msl", 7},
        {"ts_ms2extra332_2014-11-23_header-only_edited.msl", 0},
    };
    for (const RealCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::filesystem::path path = kRealLogs / c.file;
        std::ifstream in(path, std::ios::binary);
        // Load writes the bytes to a temporary copy and reads that; ColumnCells below reads the
        // original.
        const Result r = Load(std::string(std::istreambuf_iterator<char>(in), {}));
        ASSERT_EQ(r.error, "");
        EXPECT_TRUE(r.columns);
        EXPECT_EQ(r.counts.records, c.records);
        EXPECT_EQ(r.counts.marks, 0);
        // The header-only log has been checked in full by now, and the maximum rpm test at the end
        // would fail without records.
        if (c.records == 0) continue;

        const std::vector<std::string> rpm = ColumnCells(path, "RPM");
        const std::vector<std::string> map = ColumnCells(path, "MAP");
        const std::vector<std::string> tps = ColumnCells(path, "TPS");
        const std::vector<std::string> afr = ColumnCells(path, "AFR");
        const std::vector<std::string> clt = ColumnCells(path, "CLT");
        // Stops here if the two readings disagree on the number of records, before the loop
        // indexes the cells by record.
        ASSERT_EQ(rpm.size(), size_t(c.records));
        int32_t max_rpm100 = 0;
        for (int32_t i = 0; i < c.records; ++i) {
            SCOPED_TRACE(i);
            const int64_t slot = kFirst + i;
            // nearbyint follows the current rounding mode, by default halves to even, which is the
            // store's rule too. std::round would turn 12.5 into 13 and fail on such cells.
            EXPECT_EQ(seed_.Rpm100[slot], int32_t(std::nearbyint(std::stod(rpm[i]) / 100)));
            EXPECT_EQ(seed_.MapKpa[slot], int32_t(std::nearbyint(std::stod(map[i]))));
            EXPECT_EQ(seed_.Tps[slot], int32_t(std::nearbyint(std::stod(tps[i]))));
            EXPECT_DOUBLE_EQ(seed_.Afr10[slot], std::stod(afr[i]) * 10);
            EXPECT_EQ(seed_.Clt[slot], int32_t(std::nearbyint(std::stod(clt[i]))));
            EXPECT_FALSE(seed_.TimeText[slot].empty());
            EXPECT_EQ(seed_.EngineBits[slot].find('.'), std::string_view::npos);
            max_rpm100 = std::max(max_rpm100, seed_.Rpm100[slot]);
        }
        // Shows that the column really holds true rpm: had it been in hundreds, a speed of 3000
        // would be written as 30 and stored as 0.
        EXPECT_GT(max_rpm100, 20) << "true rpm in the log, hundreds in the store";
    }
}

TEST_F(MslReader, RealLogSpotValues) {
    if (!std::filesystem::is_directory(kRealLogs)) GTEST_SKIP() << "no real logs here";
    std::ifstream in(kRealLogs / "ts_ms2extra333_2016-01-18_drive.msl", std::ios::binary);
    ASSERT_EQ(Load(std::string(std::istreambuf_iterator<char>(in), {})).error, "");
    // The first record: 1244.001 1329 1101 33.8 ... TPS 0.3, AFR 14.30, CLT 79.6, EGO cor1 103.3
    EXPECT_EQ(seed_.TimeText[kFirst], "1244.001");
    EXPECT_EQ(seed_.SecL[kFirst], 1329);
    // 1101 / 100 = 11.01 gives 11. Likewise MAP 33.8 gives 34, TPS 0.3 gives 0, CLT 79.6 gives 80
    // and EGO cor1 103.3 gives 103.
    EXPECT_EQ(seed_.Rpm100[kFirst], 11);
    EXPECT_EQ(seed_.MapKpa[kFirst], 34);
    EXPECT_EQ(seed_.Tps[kFirst], 0);
    EXPECT_DOUBLE_EQ(seed_.Afr10[kFirst], 143.0);
    EXPECT_EQ(seed_.Clt[kFirst], 80);
    EXPECT_EQ(seed_.Gego[kFirst], 103);
    EXPECT_EQ(seed_.EngineBits[kFirst], "1");
    // The last of the 1406 records, so its index is 1405. A line lost or added anywhere before it
    // would put another time here.
    EXPECT_EQ(seed_.TimeText[kFirst + 1405], "1339.724");

    std::ifstream excerpt(kRealLogs / "ts_ms2extra332_2014-11-23_excerpt_edited.msl",
                          std::ios::binary);
    // Replaces the contents of store_ and seed_, so the checks of the first log have to stand
    // above this line.
    ASSERT_EQ(Load(std::string(std::istreambuf_iterator<char>(excerpt), {})).error, "");
    // Its unnamed first column is the time; SecL and RPM are written as reals.
    EXPECT_EQ(seed_.TimeText[kFirst], "5231.588");
    EXPECT_EQ(seed_.SecL[kFirst], 6020);
    EXPECT_EQ(seed_.Rpm100[kFirst], 36);
    EXPECT_EQ(seed_.EngineBits[kFirst], "1");
    // The last of the excerpt's 7 records.
    EXPECT_EQ(seed_.TimeText[kFirst + 6], "5232.005");
}

}  // namespace
}  // namespace velko
