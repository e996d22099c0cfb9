// Reading the A/FR table at start-up and the exact-voltage lookup; the fatal start-up error.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <regex>
#include <utility>

#include "core_fixture.h"
#include "platform/core/conversions.h"
#include "platform/core/run_error.h"
#include "viewer/core/afr_table.h"

namespace velko::testing {
namespace {

// Rows as the generator writes them for its presets, `count` lines in all (257 with "WB").
std::vector<std::string> TableLines(int count, char separator = '.') {
    std::vector<std::string> lines;
    for (int n = 0; n < count; ++n) {
        if (n == 256) {
            lines.push_back("WB");
            continue;
        }
        char row[64];
        std::snprintf(row, sizeof row, "%-3d;%d%c%03d;%d%c%d", n % 256, (n * 1000 / 51) / 1000,
                      separator, (n * 1000 / 51) % 1000, 8 + n / 10, separator, n % 10);
        lines.push_back(row);
    }
    return lines;
}

struct TableCase {
    const char* what;
    std::vector<std::string> lines;
    char separator;
    std::string error;  // empty: loads
    int error_line;
    std::string kind;
};

TEST(ReadAfrTable, LinesAndFields) {
    TempDir dir;
    std::vector<std::string> ten = TableLines(257);
    ten[9] = "9  ;0.176;";
    std::vector<std::string> longer = TableLines(257);
    for (int i = 0; i < 43; ++i) longer.push_back("garbage");
    std::vector<std::string> bad_index = TableLines(257);
    bad_index[3] = "xy;0.058;8.3";
    std::vector<std::string> mixed = TableLines(257);
    const std::vector<std::string> comma = TableLines(257, ',');
    for (size_t row = 0; row < 256; row += 2) mixed[row] = comma[row];
    mixed[7] = "7  ;0,137;8.7";  // one of each in a row
    std::vector<std::string> both_in_volts = TableLines(257);
    both_in_volts[2] = "2  ;0.0,0;8.2";
    std::vector<std::string> both_in_ratio = TableLines(257, ',');
    both_in_ratio[5] = "5  ;0,098;8.1,5";
    const TableCase cases[] = {
        {"257 lines", TableLines(257), '.', "", 0, "WB"},
        {"256 lines: empty kind", TableLines(256), '.', "", 0, ""},
        {"300 lines: the rest is never read", longer, '.', "", 0, "WB"},
        {"200 lines: line 201 reads empty", TableLines(200), '.',
         "'' is not a valid floating point value", 201, ""},
        {"a ten-character row has no ratio", ten, '.', "'' is not a valid floating point value", 10,
         ""},
        {"volts start at character 5 whatever the index", bad_index, '.',
         "'.058;' is not a valid floating point value", 4, ""},
        // "." and "," are both the decimal point, whatever the locale's separator.
        {"comma table under comma", TableLines(257, ','), ',', "", 0, "WB"},
        {"dot table under comma", TableLines(257, '.'), ',', "", 0, "WB"},
        {"comma table under dot", TableLines(257, ','), '.', "", 0, "WB"},
        {"rows of either separator under dot", mixed, '.', "", 0, "WB"},
        {"rows of either separator under comma", mixed, ',', "", 0, "WB"},
        {"volts with both points under dot", both_in_volts, '.',
         "'0.0,0' is not a valid floating point value", 3, ""},
        {"ratio with both points under comma", both_in_ratio, ',',
         "'8.1,5' is not a valid floating point value", 6, ""},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.what);
        platform::SetDecimalSeparator(c.separator);
        std::string kind = "stale";
        const std::string path = dir.WriteLines("velko_afr.txt", c.lines);
        try {
            const AfrTable table = ReadAfrTable(path, kind);
            EXPECT_EQ(c.error, "");
            EXPECT_EQ(kind, c.kind);
            EXPECT_EQ(table.Volts[1], 0.019);
            EXPECT_EQ(table.Ratio[1], 8.1);
            EXPECT_EQ(table.Volts[2], 0.039);
            EXPECT_EQ(table.Ratio[2], 8.2);
            EXPECT_EQ(table.Volts[7], 0.137);
            EXPECT_EQ(table.Ratio[7], 8.7);
            EXPECT_EQ(table.Volts[255], 5.0);
        } catch (const AfrTableError& e) {
            EXPECT_EQ(e.what(), c.error);
            EXPECT_EQ(e.Line(), c.error_line);
        }
    }
    platform::SetDecimalSeparator('.');
}

TEST(ReadAfrTable, CtrlZEndsTheFileAndOpenErrorsAreTheRunTimes) {
    TempDir dir;
    std::string bytes;
    for (const std::string& line : TableLines(256)) bytes += line + "\r\n";
    std::string kind;
    EXPECT_NO_THROW(ReadAfrTable(dir.Write("z.txt", bytes + "\x1aNB\r\n"), kind));
    EXPECT_EQ(kind, "");
    EXPECT_THROW(ReadAfrTable(dir.Write("z2.txt", bytes.substr(0, 100) + "\x1a" + bytes), kind),
                 AfrTableError);
    try {
        ReadAfrTable((dir.Path() / "none.txt").string(), kind);
        ADD_FAILURE();
    } catch (const platform::RunError& e) {
        EXPECT_STREQ(e.what(), "File not found");
    }
}

TEST(AfrTableLookup, ExactEqualityLastRowWins) {
    AfrTable table = SampleTable();
    table.Volts[10] = table.Volts[200];  // two rows of 3.922 V: row 200 is later
    table.Volts[0] = -0.0;
    table.Index();
    struct Case {
        double volts;
        bool found;
        double ratio;
    } cases[] = {
        {200.0 / 51, true, 28.0},
        {10.0 / 51, false, 0},
        {0.0, true, 8.0},
        {-0.0, true, 8.0},
        {0.0196078431372549, true, 8.1},
        {0.4512, false, 0},
        {NAN, false, 0},
        {99.0, false, 0},
        {-1.0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volts);
        double ratio = -1;
        ASSERT_EQ(table.Lookup(c.volts, ratio), c.found);
        if (c.found) {
            EXPECT_EQ(ratio, c.ratio);
        }
    }
    // The index agrees with a plain scan of every row for every voltage the table holds.
    for (int probe = 0; probe < kAfrRows; ++probe) {
        double scanned = 0;
        bool any = false;
        for (int row = 0; row < kAfrRows; ++row)
            if (table.Volts[size_t(row)] == table.Volts[size_t(probe)]) {
                scanned = table.Ratio[size_t(row)];
                any = true;
            }
        double ratio = 0;
        ASSERT_TRUE(any);
        ASSERT_TRUE(table.Lookup(table.Volts[size_t(probe)], ratio));
        EXPECT_EQ(ratio, scanned) << probe;
        // The voltages one step either side are in no row: searches that end at a free bucket,
        // many after several taken ones.
        for (const double beside : {std::nextafter(table.Volts[size_t(probe)], -1e9),
                                    std::nextafter(table.Volts[size_t(probe)], 1e9)}) {
            EXPECT_FALSE(table.Lookup(beside, ratio)) << beside;
        }
    }
}

// Volts read as whole millivolts find what the search of their value finds: rows at millivolts
// (twice, the later winning), between them, at the index's last millivolt and past it. Some
// millivolts times 0.001 round one step above the millivolts divided by 1000: rows at such
// quotients (9, 5108 and 5116 mV) must be found, and rows at such products (18 and 5108 mV)
// must not be, so an index built on the product fails either way.
TEST(AfrTableLookup, MillivoltIndexFindsWhatTheSearchFinds) {
    {
        const AfrTable unindexed;
        double ratio = 0;
        EXPECT_FALSE(unindexed.Lookup(0.0, ratio));
        EXPECT_FALSE(unindexed.LookupMillivolts(0, 0.0, ratio));
    }
    AfrTable table = SampleTable();
    const double last = double(AfrTable::kIndexedMillivolts - 1) / 1000;
    const double past = double(AfrTable::kIndexedMillivolts) / 1000;
    const std::pair<int, double> rows[] = {
        {1, 0.1},    {2, 2.5},    {3, 0.1},           {4, 1.0005}, {5, last},
        {6, past},   {7, 0.023},  {8, -0.0},          {9, 0.009},  {10, 18 * 0.001},
        {11, 5.116}, {12, 5.108}, {13, 5108 * 0.001},
    };
    ASSERT_NE(9 / 1000.0, 9 * 0.001);
    ASSERT_NE(18 / 1000.0, 18 * 0.001);
    ASSERT_NE(5116 / 1000.0, 5116 * 0.001);
    ASSERT_NE(5108 / 1000.0, 5108 * 0.001);
    for (const auto& [row, volts] : rows) table.Volts[size_t(row)] = volts;
    table.Index();
    int hits = 0;
    for (uint64_t millivolts = 0; millivolts < AfrTable::kIndexedMillivolts + 50; ++millivolts) {
        const double volts = double(millivolts) / 1000;
        double searched = -1;
        double indexed = -1;
        const bool found = table.Lookup(volts, searched);
        ASSERT_EQ(table.LookupMillivolts(millivolts, volts, indexed), found) << millivolts;
        if (found) {
            EXPECT_EQ(indexed, searched) << millivolts;
            ++hits;
        }
    }
    // 0, 0.009, 0.023, 0.1, 2.5, 5.108, 5.116, the last and the one past the index, and the
    // table's 1 to 5 V.
    EXPECT_EQ(hits, 14);
    double ratio = 0;
    ASSERT_TRUE(table.LookupMillivolts(100, 0.1, ratio));
    EXPECT_EQ(ratio, table.Ratio[3]);
}

TEST(ViewerStartUp, AnUnusableTableIsFatalWithExit217) {
    TempDir dir;
    ProcessResult missing = RunViewer(dir, "");
    EXPECT_EQ(missing.status, 217);
    EXPECT_NE(missing.err.find("velko_afr.txt: File not found"), std::string::npos) << missing.err;
    EXPECT_TRUE(std::regex_search(missing.err, std::regex("Runtime error 217 at [0-9A-F]{8}")))
        << missing.err;

    dir.WriteLines("velko_afr.txt", TableLines(200));
    ProcessResult short_table = RunViewer(dir, "--snapshot x.png");
    EXPECT_EQ(short_table.status, 217);
    EXPECT_NE(
        short_table.err.find("velko_afr.txt line 201: '' is not a valid floating point value"),
        std::string::npos)
        << short_table.err;
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "x.png"));
}

}  // namespace
}  // namespace velko::testing
