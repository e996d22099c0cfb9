// The headless cell table and scatter plot through the built program: the file each writes, its
// numbers in every locale, and the usage errors, load failures and unwritable files.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis_reference.h"
#include "viewer/core/cell_table.h"

namespace velko {
namespace {

using namespace testing;

std::string Slurp(const std::filesystem::path& path) {
    // Binary mode keeps the line ends as written, so the comparisons are byte for byte. A file
    // that can't be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A tiny drive whose table can be worked out by hand.
WrittenLog TinyDrive() {
    WrittenLog log;
    log.names = {"Time", "RPM", "MAP", "AFR", "Fuel: Accel enrich"};
    // Each row is RPM, MAP, AFR and accel enrichment; the loop below puts the time in front, a
    // tenth of a second per record.
    const char* rows[][4] = {
        {"1000", "40", "14.10", "100"}, {"1000", "40", "14.30", "100"},
        {"1400", "45", "14.20", "100"}, {"2600", "90", "12.50", "100"},
        {"2900", "95", "12.70", "130"},  // a tip-in: fails, and skips the next one
        {"3000", "95", "12.10", "100"}, {"3100", "100", "12.90", "100"},
        {"3000", "100", "", "100"},  // no ratio: not counted
    };
    for (size_t r = 0; r < std::size(rows); ++r)
        log.cells.push_back({Fixed(r * 0.1, 1), rows[r][0], rows[r][1], rows[r][2], rows[r][3]});
    return log;
}

TEST(CellTableMode, WritesTheTableThenTheHits) {
    TempDir dir;
    // The viewer ends with status 217 at start-up when it finds no A/FR table, so the tests put
    // one in the folder before they run it.
    WriteLinearTable(dir);
    dir.Write("tiny.msl", TinyDrive().Msl());
    // The breakpoints are far enough apart to sort by eye: each record goes to the nearest one, so
    // RPM 1400 counts at 1000 and 2600 at 3000, while MAP 45 counts at 40 and 90 at 100. The high
    // cell is left with 12.50 and 12.90, mean 12.700, just enough for two hits.
    const ProcessResult r =
        RunViewer(dir,
                  "--cell-table out.csv --x-axis 1000,3000 --y-axis 40,100 --min-hits 2 "
                  "--filter 'Fuel: Accel enrich = 100' --skip-after 1 tiny.msl");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // RPM 1000 and 1400 at MAP 40 and 45: 14.10, 14.30, 14.20; 2600 at 90 and 3100 at 100 in
    // the high cell (2900 failed, 3000 skipped after it).
    EXPECT_EQ(Slurp(dir.Path() / "out.csv"),
              ",1000,3000\n"
              "100,,12.700\n"
              "40,14.200,\n"
              "\n"
              ",1000,3000\n"
              "100,0,2\n"
              "40,3,0\n");
    // With no filter the high cell gets four hits, the tip-in and the record after it included. No
    // --min-hits is given, so the default of five applies: both values stay blank although the
    // hits table still counts 4 and 3.
    const ProcessResult max = RunViewer(
        dir, "--cell-table max.csv --x-axis 1000,3000 --y-axis 40,100 --stat max tiny.msl");
    ASSERT_EQ(max.status, 0) << max.err;
    EXPECT_EQ(Slurp(dir.Path() / "max.csv"),
              ",1000,3000\n100,,\n40,,\n\n,1000,3000\n100,0,4\n40,3,0\n");
    // Three hits are now enough, so both cells show their smallest ratio: 12.10 of the four high
    // records and 14.10 of the three low ones. The output name is the one used before, so this
    // also checks that an existing file is replaced.
    const ProcessResult low = RunViewer(dir,
                                        "--cell-table max.csv --x-axis 1000,3000 --y-axis 40,100 "
                                        "--stat min --min-hits 3 tiny.msl");
    ASSERT_EQ(low.status, 0) << low.err;
    EXPECT_EQ(Slurp(dir.Path() / "max.csv"),
              ",1000,3000\n100,,12.100\n40,14.100,\n\n,1000,3000\n100,0,4\n40,3,0\n");
}

TEST(CellTableMode, TheRealDriveByDefaultAxesInACommaLocale) {
    // The recorded drive is needed on disk; without its folder the test is skipped, not failed.
    if (!std::filesystem::is_directory(kRealLogs)) GTEST_SKIP() << "no real logs here";
    TempDir dir;
    WriteLinearTable(dir);
    const std::string log = (kRealLogs / "ts_ms2extra333_2016-01-18_drive.msl").string();
    // The German locale writes decimals with a comma, which would split a value into two CSV
    // cells. It is set for the viewer's process, and the checks below expect a point.
    const ProcessResult r = RunViewer(
        dir,
        "--cell-table out.csv --filter 'CLT > 70' --filter 'TPS >= 1' --skip-after 2 '" + log + "'",
        "LC_ALL=de_DE.UTF-8");
    ASSERT_EQ(r.status, 0) << r.err;
    // The reference: the log's text, the default channels and axes.
    const auto loaded = LoadText("drive.msl", Slurp(log));
    WrittenLog text;
    {
        // The expected table is worked out from the raw text, split at tabs: the line at index 2
        // gives the channel names and the records start at index 4.
        std::istringstream lines(Slurp(log));
        std::vector<std::string> all;
        for (std::string line; std::getline(lines, line);) all.push_back(line);
        auto split = [](const std::string& line) {
            std::vector<std::string> cells;
            std::istringstream s(line);
            for (std::string cell; std::getline(s, cell, '\t');) cells.push_back(cell);
            return cells;
        };
        text.names = split(all.at(2));
        for (size_t i = 4; i < all.size(); ++i) text.cells.push_back(split(all[i]));
    }
    // Must match the command line above: the same two filters and a skip of two records, with the
    // channels and axes spelled out that the command leaves to their defaults. A change to one
    // side needs the same change to the other.
    const ReferenceQuery q{"RPM",
                           "MAP",
                           "AFR",
                           DefaultAxis({0, 8000}),
                           DefaultAxis({0, 250}),
                           {{"CLT", FilterOp::Greater, 70}, {"TPS", FilterOp::GreaterOrEqual, 1}},
                           2,
                           {}};
    // One list of ratios per cell, flattened as y * 16 + x with both indexes rising along their
    // axes. The file lists Y downwards, so the lookups below turn the row index round.
    std::vector<std::vector<double>> zs(16 * 16);
    for (const CountedRecord& c : CountedByReference(text, q))
        zs[NearestBreakpoint(q.y_axis, c.y) * 16 + NearestBreakpoint(q.x_axis, c.x)].push_back(c.z);
    // Both layouts: the first row the X breakpoints as their shortest text, rows highest first.
    std::istringstream csv(Slurp(dir.Path() / "out.csv"));
    std::vector<std::vector<std::string>> rows;
    // Split by searching for commas, because a getline on ',' would drop an empty last cell. Here
    // "40,14.200," gives three cells, and the blank line gives one empty cell.
    for (std::string line; std::getline(csv, line);) {
        std::vector<std::string> cells;
        size_t start = 0;
        for (;;) {
            const size_t comma = line.find(',', start);
            cells.push_back(line.substr(start, comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        rows.push_back(cells);
    }
    // Two layouts of one heading and 16 rows each, with a blank line between them: 17 + 1 + 17 =
    // 35. The values take rows 0 to 16, the blank is row 17, and the hits take rows 18 to 34.
    ASSERT_EQ(rows.size(), 35u);
    EXPECT_EQ(rows[17], std::vector<std::string>{""});
    for (const size_t head : {size_t(0), size_t(18)}) {
        ASSERT_EQ(rows[head].size(), 17u);
        EXPECT_EQ(rows[head][0], "");
        for (size_t x = 0; x < 16; ++x) EXPECT_EQ(rows[head][x + 1], BreakpointText(q.x_axis[x]));
    }
    int64_t shown = 0;
    for (size_t y = 0; y < 16; ++y) {
        // Row y below a heading holds breakpoint 15 - y, and its hits lie 18 rows further down.
        const std::vector<std::string>& values = rows[1 + y];
        const std::vector<std::string>& hits = rows[19 + y];
        ASSERT_EQ(values.size(), 17u);
        ASSERT_EQ(hits.size(), 17u);
        EXPECT_EQ(values[0], BreakpointText(q.y_axis[15 - y]));
        EXPECT_EQ(hits[0], values[0]);
        for (size_t x = 0; x < 16; ++x) {
            SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
            const std::vector<double>& cell = zs[(15 - y) * 16 + x];
            EXPECT_EQ(hits[x + 1], std::to_string(cell.size()));
            // Below the default of five hits the value is blank, while the hit count checked above
            // is written all the same.
            if (cell.size() < 5) {
                EXPECT_EQ(values[x + 1], "");
                continue;
            }
            double sum = 0;
            for (const double z : cell) sum += z;
            // The log's ratio has two decimals; the table shows three, with ".".
            ASSERT_EQ(values[x + 1].size(), values[x + 1].find('.') + 4) << values[x + 1];
            // Half a unit of the third decimal is allowed, which is what rounding the mean for the
            // file can change.
            EXPECT_NEAR(std::stod(values[x + 1]), sum / double(cell.size()), 0.0005);
            ++shown;
        }
    }
    // Keeps the test from passing on a table that is nearly all blank, where the means would
    // hardly be compared.
    EXPECT_GT(shown, 5);
}

TEST(ScatterMode, WritesAPictureOf800By600) {
    TempDir dir;
    WriteLinearTable(dir);
    dir.Write("drive.msl", GeneratedDrive(3000, 4).Msl());
    // The filter and the --z channel are given to show that the table options work with the plot
    // too.
    const ProcessResult r =
        RunViewer(dir, "--scatter plot.png --filter 'CLT > 30' --z 'EGO cor1' drive.msl");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const QImage image(QString::fromStdString((dir.Path() / "plot.png").string()));
    // A null image means the file is absent or can't be decoded, so this checks for a real picture
    // before its size is compared.
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 800);
    EXPECT_EQ(image.height(), 600);
    // Both at once, from one load.
    const ProcessResult both = RunViewer(dir, "--scatter b.png --cell-table b.csv drive.msl");
    ASSERT_EQ(both.status, 0) << both.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.Path() / "b.png"));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.Path() / "b.csv"));
}

TEST(AnalysisMode, UsageErrorsQuoteWhatWasGivenAndWriteNothing) {
    TempDir dir;
    WriteLinearTable(dir);
    dir.Write("drive.msl", GeneratedDrive(50, 1).Msl());
    // A log without a ratio channel, for the last case: the default Z has nothing to use there,
    // and the message points to --z.
    WrittenLog no_ratio;
    no_ratio.names = {"Time", "RPM", "MAP"};
    no_ratio.cells = {{"0.0", "1000", "50"}};
    dir.Write("noafr.msl", no_ratio.Msl());
    struct Case {
        const char* args;
        const char* message;
    };
    // Each message repeats the argument as typed. Among the refusals: channel names match by case,
    // so 'afr' is not AFR; a number takes no decimal comma; an axis may hold neither an empty item
    // nor two equal breakpoints.
    const Case cases[] = {
        {"--cell-table out.csv --x 'Engine Speed' drive.msl",
         "the log has no channel named 'Engine Speed'"},
        {"--scatter out.png --z afr drive.msl", "the log has no channel named 'afr'"},
        {"--cell-table out.csv --filter 'EGO cor3 != 100' drive.msl",
         "the log has no channel named 'EGO cor3'"},
        {"--cell-table out.csv --filter 'CLT 70' drive.msl",
         "the filter 'CLT 70' is not NAME OP NUMBER"},
        {"--cell-table out.csv --filter 'CLT > 7,5' drive.msl",
         "the filter 'CLT > 7,5' is not NAME OP NUMBER"},
        {"--cell-table out.csv --x-axis 1000,900,2000 drive.msl",
         "the axis '1000,900,2000' is not a list of increasing numbers"},
        {"--scatter out.png --y-axis '20, 40,,60' drive.msl",
         "the axis '20, 40,,60' is not a list of increasing numbers"},
        {"--cell-table out.csv --y-axis 5,5 drive.msl",
         "the axis '5,5' is not a list of increasing numbers"},
        {"--cell-table out.csv --stat median drive.msl",
         "--stat takes mean, min, max, count or sd, not 'median'"},
        {"--cell-table out.csv --min-hits -1 drive.msl",
         "--min-hits takes a whole number from 0, not '-1'"},
        {"--cell-table out.csv --skip-after two drive.msl",
         "--skip-after takes a whole number from 0, not 'two'"},
        {"--cell-table out.csv --x", "--x needs a value"},
        {"--cell-table", "--cell-table needs a value"},
        {"--cell-table out.csv --cell-table b.csv drive.msl",
         "only one --cell-table can be written"},
        {"--x RPM drive.msl", "the table options go with --cell-table or --scatter"},
        {"--cell-table out.csv", "--cell-table and --scatter need a log"},
        {"--scatter out.png --snapshot shot.png drive.msl",
         "--cell-table and --scatter do not go with --snapshot"},
        {"--cell-table out.csv noafr.msl", "the log has no AFR channel; name one with --z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ProcessResult r = RunViewer(dir, c.args);
        EXPECT_EQ(r.status, 2);
        // Searching backwards from position 0 can match only at the start, so the message must
        // come first and the usage text right after it; the rest of the usage is left open.
        EXPECT_EQ(r.err.rfind("velko: " + std::string(c.message) + "\nusage: velko", 0), 0u)
            << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.Path() / "out.csv"));
        EXPECT_FALSE(std::filesystem::exists(dir.Path() / "out.png"));
        EXPECT_FALSE(std::filesystem::exists(dir.Path() / "shot.png"));
    }
    const ProcessResult help = RunViewer(dir, "--help");
    EXPECT_NE(help.out.find("velko --cell-table OUT.csv"), std::string::npos);
    EXPECT_NE(help.out.find("velko --scatter OUT.png"), std::string::npos);
}

TEST(AnalysisMode, LoadFailuresAndUnwritableFilesEndWithStatus1) {
    TempDir dir;
    WriteLinearTable(dir);
    dir.Write("drive.msl", GeneratedDrive(50, 1).Msl());
    // A folder with the output's name, so that the path exists but can't be written as a file.
    std::filesystem::create_directory(dir.Path() / "folder.csv");
    const ProcessResult missing = RunViewer(dir, "--cell-table out.csv gone.msl");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "velko: gone.msl: File not found\n");
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "out.csv"));
    const ProcessResult folder = RunViewer(dir, "--cell-table folder.csv drive.msl");
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.err, "velko: folder.csv is not a regular file\n");
    const ProcessResult nowhere = RunViewer(dir, "--scatter no/such/plot.png drive.msl");
    EXPECT_EQ(nowhere.status, 1);
    // Only the start is compared, as the reason after the path is not fixed here.
    EXPECT_EQ(nowhere.err.rfind("velko: no/such/plot.png: ", 0), 0u) << nowhere.err;
    // A damaged line is passed over with a warning: the table holds every other record.
    WrittenLog cut = GeneratedDrive(20, 1);
    cut.cells[12][1] = "12x";
    dir.Write("cut.msl", cut.Msl());
    const ProcessResult partial = RunViewer(dir, "--cell-table cut.csv --min-hits 0 cut.msl");
    EXPECT_EQ(partial.status, 0);
    EXPECT_EQ(partial.err, "velko: cut.msl line 16: '12x' is not a valid floating point value\n");
    const std::string table = Slurp(dir.Path() / "cut.csv");
    int64_t hits = 0;
    // The hits follow the blank line. Their heading is read and dropped, then the first cell of
    // each row, which is a breakpoint, and the remaining cells are summed.
    std::istringstream lines(table.substr(table.find("\n\n") + 2));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::istringstream cells(line);
        std::string cell;
        std::getline(cells, cell, ',');
        while (std::getline(cells, cell, ',')) hits += std::stoll(cell);
    }
    // The reference gets the same drive without the damaged record, which leaves nineteen, indexes
    // 0 to 18. The axes can stay empty because only the number of counted records is compared, not
    // the cells they fall in.
    WrittenLog kept = cut;
    kept.cells.erase(kept.cells.begin() + 12);
    EXPECT_EQ(hits, int64_t(CountedByReference(
                                kept, {"RPM", "MAP", "AFR", {}, {}, {}, 0, RecordRange{0, 18}})
                                .size()));
}

}  // namespace
}  // namespace velko
