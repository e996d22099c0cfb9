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
#include "viewer/core/status_line.h"
#include "viewer/core/table_places.h"
#include "viewer/core/viewer_state.h"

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

// The narrowband curve that nbo2.tbl is made from (volts rising, ratio), as the README names
// it: straight lines between the points, the end ratios beyond them.
double NarrowbandCurve(double volts) {
    const std::pair<double, double> points[] = {{0.050, 17.6},  {0.100, 15.0}, {0.200, 14.75},
                                                {0.800, 14.65}, {0.900, 14.4}, {0.950, 11.8}};
    if (volts <= points[0].first) return points[0].second;
    for (size_t i = 1; i < std::size(points); ++i) {
        const auto [v0, r0] = points[i - 1];
        const auto [v1, r1] = points[i];
        if (volts <= v1) return r0 + (volts - v0) * (r1 - r0) / (v1 - v0);
    }
    return points[std::size(points) - 1].second;
}

struct ShippedCase {
    const char* name;
    const char* kind;
    const char* phrase;
    double (*ratio_at)(double volts);
};

// The ready-made tables velkotab copies load in the viewer as they are: count / 51 volts to
// three decimals on every row, the ratio of the curve each is made from, the table phrase of
// their kind.
TEST(ShippedTables, LoadInTheViewerWithTheirCurveAndKind) {
    platform::SetDecimalSeparator('.');
    const ShippedCase cases[] = {
        {"wbo2.tbl", "WB", "; WB A/FR Table Used; ",
         [](double volts) { return 10.0 + 2.0 * volts; }},
        {"nbo2.tbl", "NB", "; NB A/FR Table Used; ", NarrowbandCurve},
    };
    for (const ShippedCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string kind;
        const AfrTable table = ReadAfrTable(
            (std::filesystem::path(VELKO_SOURCE_DIR) / "packaging" / c.name).string(), kind);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(AfrTablePhrase(kind), c.phrase);
        for (int n = 0; n < kAfrRows; ++n) {
            const double volts = n / 51.0;
            EXPECT_EQ(table.Volts[size_t(n)], std::round(volts * 1000) / 1000) << n;
            EXPECT_NEAR(table.Ratio[size_t(n)], c.ratio_at(volts), 0.0005) << n;
        }
        // A logged voltage on a row finds that row's ratio.
        double ratio = 0;
        ASSERT_TRUE(table.Lookup(0.451, ratio));
        EXPECT_EQ(ratio, table.Ratio[23]);
    }
    // The wideband output rises with the voltage, the narrowband sensor's falls through 14.7
    // in its step.
    std::string kind;
    const AfrTable narrow = ReadAfrTable(
        (std::filesystem::path(VELKO_SOURCE_DIR) / "packaging" / "nbo2.tbl").string(), kind);
    for (int n = 1; n < kAfrRows; ++n)
        EXPECT_LE(narrow.Ratio[size_t(n)], narrow.Ratio[size_t(n - 1)]);
    EXPECT_GT(narrow.Ratio[10], 14.7);  // 0.196 V
    EXPECT_LT(narrow.Ratio[41], 14.7);  // 0.804 V
}

struct CandidateCase {
    const char* what;
    TablePlaceSettings settings;
    std::vector<std::string> candidates;
};

TEST(AfrTableCandidates, WorkingFolderConfigFolderThenInstalled) {
    const CandidateCase cases[] = {
        {"all three",
         {"/c", "/h", "/p"},
         {"velko_afr.txt", "/c/velko/velko_afr.txt", "/p/velko_afr.txt"}},
        {"no XDG_CONFIG_HOME: ~/.config",
         {"", "/h", "/p"},
         {"velko_afr.txt", "/h/.config/velko/velko_afr.txt", "/p/velko_afr.txt"}},
        {"a relative XDG_CONFIG_HOME is none",
         {"rel/c", "/h", "/p"},
         {"velko_afr.txt", "/h/.config/velko/velko_afr.txt", "/p/velko_afr.txt"}},
        {"no home either", {"", "", "/p"}, {"velko_afr.txt", "/p/velko_afr.txt"}},
        {"no installed folder known",
         {"/c", "/h", ""},
         {"velko_afr.txt", "/c/velko/velko_afr.txt"}},
    };
    for (const CandidateCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AfrTableCandidates(c.settings), c.candidates);
    }
    // The process's own: its environment and ../share/velko beside the test program.
    const TablePlaceSettings own = TablePlaceSettingsOfProcess();
    EXPECT_EQ(own.config_home, std::getenv("XDG_CONFIG_HOME"));
    EXPECT_EQ(std::filesystem::path(own.package_data),
              std::filesystem::weakly_canonical(std::filesystem::path(VELKO_BINARY_DIR) / "share" /
                                                "velko"));
}

enum class Place { kWorking, kConfig, kInstalled, kNone };

struct FindCase {
    const char* what;
    bool in_working;
    bool in_config;
    bool in_installed;
    Place found;
};

// The first place that holds a table is the one read; none stops start-up naming every folder.
TEST(FindAfrTable, FirstPlaceThatHoldsATable) {
    TempDir dir;
    const std::filesystem::path root = std::filesystem::canonical(dir.Path());
    const std::filesystem::path working = root / "work";
    const std::filesystem::path config = root / "config" / "velko";
    const std::filesystem::path installed = root / "share" / "velko";
    const std::vector<std::string> candidates =
        AfrTableCandidates({(root / "config").string(), "/h", installed.string()});
    const FindCase cases[] = {
        {"all three", true, true, true, Place::kWorking},
        {"working folder only", true, false, false, Place::kWorking},
        {"config and installed", false, true, true, Place::kConfig},
        {"installed only", false, false, true, Place::kInstalled},
        {"none", false, false, false, Place::kNone},
    };
    const std::filesystem::path previous = std::filesystem::current_path();
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(root);
        for (const auto& folder : {working, config, installed})
            std::filesystem::create_directories(folder);
        std::filesystem::current_path(working);
        for (const auto& [there, folder] :
             {std::pair{c.in_working, working}, std::pair{c.in_config, config},
              std::pair{c.in_installed, installed}})
            if (there) std::ofstream(folder / kAfrTableFile) << "table\r\n";
        const std::string expected[] = {kAfrTableFile, (config / kAfrTableFile).string(),
                                        (installed / kAfrTableFile).string(), ""};
        try {
            EXPECT_EQ(FindAfrTable(candidates), expected[int(c.found)]);
            EXPECT_NE(c.found, Place::kNone);
        } catch (const AfrTableError& e) {
            EXPECT_EQ(c.found, Place::kNone);
            EXPECT_EQ(e.Line(), 0);
            EXPECT_EQ(std::string(e.what()), "File not found in " + working.string() + ", " +
                                                 config.string() + " or " + installed.string());
        }
    }
    // Something in the working folder that is no table is still the working folder's: it is
    // refused when read, never passed over for the user's or the installed one.
    std::filesystem::create_directory(working / kAfrTableFile);
    std::ofstream(config / kAfrTableFile) << "table\r\n";
    EXPECT_EQ(FindAfrTable(candidates), kAfrTableFile);
    std::filesystem::current_path(previous);
}

// A MegaTune log of one record whose voltage, 1.019 V, is row 52 of every table below.
constexpr char kOneRecordLog[] =
    "\"title\"\r\n1.000\t1\t1\t1\t1\t1.019\t1\t1\t0\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\r\n";

// 257 lines, every row's ratio `ratio`, then `kind`.
std::vector<std::string> ConstantTable(const char* ratio, const char* kind) {
    std::vector<std::string> lines = TableLines(256);
    for (std::string& line : lines) line = line.substr(0, 10) + ratio;
    lines.push_back(kind);
    return lines;
}

struct StartCase {
    const char* what;
    bool in_working;
    bool in_config;
    bool in_installed;
    int status;
    const char* shown;  // in the snapshot report, or on standard error for a stop
};

// The built viewer, copied to BIN/velko so that BIN/../share/velko is a folder of the test's,
// started in a folder of its own with XDG_CONFIG_HOME pointing at another: each place's table
// reads as its own ratio and kind.
TEST(ViewerStartUp, TableFromTheWorkingFolderTheConfigFolderOrBesideTheProgram) {
    TempDir dir;
    const std::filesystem::path root = std::filesystem::canonical(dir.Path());
    std::filesystem::create_directories(root / "bin");
    const std::filesystem::path viewer = root / "bin" / "velko";
    std::filesystem::copy_file(std::filesystem::path(VELKO_BINARY_DIR) / "viewer" / "velko",
                               viewer);
    const std::filesystem::path working = root / "work";
    const std::filesystem::path config = root / "config" / "velko";
    const std::filesystem::path installed = root / "share" / "velko";
    const StartCase cases[] = {
        {"all three: the working folder's", true, true, true, 0, "AFR: 11.00"},
        {"config and installed: the config folder's", false, true, true, 0, "AFR: 12.00"},
        {"installed only", false, false, true, 0, "AFR: 13.00"},
        {"none", false, false, false, 217, "velko: velko_afr.txt: File not found in "},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& folder : {working, config, installed}) {
            std::filesystem::remove_all(folder);
            std::filesystem::create_directories(folder);
        }
        TempDir run;  // for RunViewer's output files only
        auto write_table = [](const std::filesystem::path& folder, const char* ratio,
                              const char* kind) {
            std::ofstream out(folder / kAfrTableFile, std::ios::binary);
            for (const std::string& line : ConstantTable(ratio, kind)) out << line << "\r\n";
        };
        if (c.in_working) write_table(working, "11.0", "WB");
        if (c.in_config) write_table(config, "12.0", "NB");
        if (c.in_installed) write_table(installed, "13.0", "WB");
        std::ofstream(working / "log.xls", std::ios::binary) << kOneRecordLog;
        const std::string command =
            "cd '" + working.string() + "' && XDG_CONFIG_HOME='" + (root / "config").string() +
            "' QT_QPA_PLATFORM=offscreen '" + viewer.string() + "' --snapshot out.png log.xls >'" +
            (run.Path() / "out.txt").string() + "' 2>'" + (run.Path() / "err.txt").string() + "'";
        const int raw = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), c.status);
        std::ifstream out_file(run.Path() / "out.txt");
        const std::string out(std::istreambuf_iterator<char>(out_file), {});
        std::ifstream err_file(run.Path() / "err.txt");
        const std::string err(std::istreambuf_iterator<char>(err_file), {});
        if (c.status == 0) {
            EXPECT_NE(out.find(std::string("control: o2cb\t") + c.shown + "\t"), std::string::npos)
                << out;
            EXPECT_NE(out.find(c.in_working || !c.in_config ? "WB A/FR Table Used"
                                                            : "NB A/FR Table Used"),
                      std::string::npos);
        } else {
            EXPECT_NE(err.find(std::string(c.shown) + working.string() + ", " + config.string() +
                               " or " + installed.string() + "\n"),
                      std::string::npos)
                << err;
            EXPECT_FALSE(std::filesystem::exists(working / "out.png"));
        }
    }
}

TEST(ViewerStartUp, VersionIsTheProjectsAndNeedsNoTable) {
    TempDir dir;
    const ProcessResult r = RunViewer(dir, "--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("velko ") + VELKO_VERSION + "\n");
    EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace velko::testing
