// The generator's linear table text, and how the table file is written and copied.
#include <gtest/gtest.h>

#include "error_message.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/conversions.h"
#include "platform/core/file_search.h"
#include "platform/core/run_error.h"
#include "tablegen/linear_table.h"
#include "tablegen/table_file.h"
#include "tablegen_test_util.h"

using tablegen::LinearTableText;
using velkotab_test::GoldenPresetTable;
using velkotab_test::ReadBytes;
using velkotab_test::ScratchDir;
using velkotab_test::WriteBytes;

namespace {

using platform::testing::MessageOf;

// Lines without their CR LF; fails the test when a line ends otherwise.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Text that ends in CR LF brings start up to the size, so no empty last line is added; empty
    // text gives no lines at all.
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "text after the last CR LF: " << text.substr(start);
            // The unfinished tail is dropped, so callers that check the line count see one line
            // fewer as well as this failure.
            break;
        }
        const std::string line = text.substr(start, end - start);
        // The search above stops at the first CR LF pair, so a stray character can only sit inside
        // the line: "a\r\r\n" yields "a\r" and is reported here.
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "bare CR or LF in " << line;
        lines.push_back(line);
        start = end + 2;
    }
    return lines;
}

// Every row must start with its count filled to three characters and count / 51 volts.
void ExpectRowStarts(const std::vector<std::string>& lines, const char* kind = "WB") {
    // There are 256 rows, one for each count from 0 to 255, plus the kind line. A failed ASSERT
    // returns from this helper alone; the calling test carries on, so a caller that indexes lines
    // has to check the size itself.
    ASSERT_EQ(lines.size(), 257u);
    for (int n = 0; n < 256; ++n) {
        std::string index = std::to_string(n);
        index.resize(3, ' ');
        // The divisor 51 maps the top count to 255 / 51 = 5 volts. Count 1 gives 0.0196..., so its
        // row starts "1  ;0.020;".
        const std::string start = index + ";" + platform::FormatFixed(n / 51.0, 3, 7) + ";";
        // Ten characters are three of index, a semicolon, five of volts and a semicolon. The
        // comparison stops before the ratio, which lets the same check serve tables with different
        // ratios.
        EXPECT_EQ(lines[size_t(n)].substr(0, 10), start);
    }
    EXPECT_EQ(lines[256], kind);
}

// The decimal separator is process-wide state that LinearTableText follows both when it reads its
// arguments and when it writes rows. Setting the point before a test and again after it keeps the
// comma test from affecting later ones, even when an assertion ends that test early.
class LinearTable : public ::testing::Test {
  protected:
    void SetUp() override { platform::SetDecimalSeparator('.'); }
    void TearDown() override { platform::SetDecimalSeparator('.'); }
};

// The points 1.0 V and 4.0 V fall on counts 51 and 204, so the ratio climbs (20 - 8) / 153 =
// 0.0784 a count and row 52 reads 8.078. Rows outside the points carry the ratio text as typed,
// "8.0" or "20.0"; rows from 51 to 204 carry computed values with three decimals, which is why row
// 51 reads "8.000".
TEST_F(LinearTable, PresetsGiveTheGoldenFile) {
    const std::string text = LinearTableText("1.0", "8.0", "4.0", "20.0");
    EXPECT_EQ(text, GoldenPresetTable());
    const std::vector<std::string> lines = SplitLines(text);
    ExpectRowStarts(lines);
    // The published sample lines, by line number.
    const std::pair<int, const char*> sample[] = {
        {1, "0  ;0.000;8.0"},      {2, "1  ;0.020;8.0"},
        {51, "50 ;0.980;8.0"},     {52, "51 ;1.000;8.000"},
        {53, "52 ;1.020;8.078"},   {204, "203;3.980;19.922"},
        {205, "204;4.000;20.000"}, {206, "205;4.020;20.0"},
        {256, "255;5.000;20.0"},   {257, "WB"},
        {10, "9  ;0.176;8.0"},     {100, "99 ;1.941;11.765"},
        {101, "100;1.961;11.843"},
    };
    for (auto [number, line] : sample) {
        SCOPED_TRACE(number);
        EXPECT_EQ(lines[size_t(number - 1)], line);
    }
}

// One set of four entries in the argument order of LinearTableText, with the rows picked out for
// checking. The ratios stay text because their exact spelling reaches the output.
struct RowCase {
    const char* what;
    const char* lowvolt;
    const char* lowafr;
    const char* highvolt;
    const char* highafr;
    std::vector<std::pair<int, const char*>> rows;  // count, whole line
};

// These cases separate two decisions: where the slope is anchored, which uses the point's voltage
// rounded to a whole count, and whether a row gets typed or computed text, which depends on the
// unrounded voltage.
TEST_F(LinearTable, RowsAroundThePoints) {
    // In the first case 1.5 V is count 76.5 and 3.5 V is 178.5, which round to 76 and 178, a slope
    // of 10 / 102 = 0.098. Row 76, at 1.490 V, is still below 1.5 V and keeps the typed "10"; row
    // 77 is computed as 10 + 0.098. In the second, 25.5 rounds up to 26, so row 26 is the first
    // computed one and gives exactly 10.000. With points at -1 and 6 V the anchors are counts -51
    // and 306, so row 0 is 8 + 51 * 12 / 357 = 9.714.
    const RowCase cases[] = {
        {"low count 76.5 rounds to even 76; ratios anchored there",
         "1.5",
         "10",
         "3.5",
         "20",
         {{0, "0  ;0.000;10"},
          {76, "76 ;1.490;10"},
          {77, "77 ;1.510;10.098"},
          {178, "178;3.490;20.000"},
          {179, "179;3.510;20"},
          {255, "255;5.000;20"}}},
        {"low count 25.5 rounds to even 26",
         "0.5",
         "10",
         "2.5",
         "20",
         {{25, "25 ;0.490;10"}, {26, "26 ;0.510;10.000"}, {27, "27 ;0.529;10.098"}}},
        {"ratio typed as 8 is written as typed",
         "1.0",
         "8",
         "4.0",
         "20.0",
         {{0, "0  ;0.000;8"}, {50, "50 ;0.980;8"}, {51, "51 ;1.000;8.000"}}},
        {"a leading blank is kept",
         "1.0",
         " 8",
         "4.0",
         "20.0",
         {{0, "0  ;0.000; 8"}, {50, "50 ;0.980; 8"}, {51, "51 ;1.000;8.000"}}},
        {"lower 0 and higher 5: every row computed",
         "0",
         "8.0",
         "5",
         "20.0",
         {{0, "0  ;0.000;8.000"}, {128, "128;2.510;14.024"}, {255, "255;5.000;20.000"}}},
        {"points beyond the range: every row computed",
         "-1",
         "8.0",
         "6",
         "20.0",
         {{0, "0  ;0.000;9.714"}, {255, "255;5.000;18.286"}}},
        {"reversed points: the smaller voltage is the lower point",
         "3.5",
         "20",
         "1.5",
         "10",
         {{76, "76 ;1.490;10"},
          {77, "77 ;1.510;10.098"},
          {178, "178;3.490;20.000"},
          {179, "179;3.510;20"}}},
        {"falling ratio",
         "1.0",
         "20",
         "4.0",
         "8",
         {{50, "50 ;0.980;20"}, {52, "52 ;1.020;19.922"}, {205, "205;4.020;8"}}},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> lines =
            SplitLines(LinearTableText(c.lowvolt, c.lowafr, c.highvolt, c.highafr));
        ExpectRowStarts(lines);
        // The size assertion in ExpectRowStarts does not end this test, so a table of the wrong
        // length is skipped here before its lines are indexed.
        if (lines.size() != 257) continue;
        for (auto [count, line] : c.rows) EXPECT_EQ(lines[size_t(count)], line);
    }
}

// Each voltage changes places together with its ratio, so the two calls describe the same line.
// The match is byte for byte, which includes the typed ratios outside the points.
TEST_F(LinearTable, ReversedPresetsGiveThePresetTable) {
    EXPECT_EQ(LinearTableText("4.0", "20.0", "1.0", "8.0"), GoldenPresetTable());
}

// The four entries in the argument order of LinearTableText and the exact message expected; also
// used for the failures of the file writer below.
struct ErrorCase {
    const char* lowvolt;
    const char* lowafr;
    const char* highvolt;
    const char* highafr;
    const char* message;
};

// In the first four rows each case mends the entry reported before it, so the next one in
// conversion order comes to light. All four conversions come before the division.
TEST_F(LinearTable, FirstFailingEntryOrDivisionIsReported) {
    // Equal voltages make the count difference zero. Ratios 8 and 20 then give 12 / 0, a division
    // by zero, while 8 and 8.0 are equal as numbers and give 0 / 0, which has its own message.
    const ErrorCase cases[] = {
        // Conversion order: higher volts, lower volts, higher ratio, lower ratio.
        {"lv?", "la?", "hv?", "ha?", "'hv?' is not a valid floating point value"},
        {"lv?", "la?", "4.0", "ha?", "'lv?' is not a valid floating point value"},
        {"1.0", "la?", "4.0", "ha?", "'ha?' is not a valid floating point value"},
        {"1.0", "la?", "4.0", "20.0", "'la?' is not a valid floating point value"},
        {"1.0", "8.0", "", "20.0", "'' is not a valid floating point value"},
        {"1.0", "8.0", "4.0 V", "20.0", "'4.0 V' is not a valid floating point value"},
        {"1.0", "8,0", "4.0", "20.0", "'8,0' is not a valid floating point value"},
        {"2.0", "8.0", "2.0", "20.0", "Floating point division by zero"},
        {"2.0", "8", "2", "8.0", "Invalid floating point operation"},
        {"0", "-3", "0", "3", "Floating point division by zero"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(MessageOf([&] { LinearTableText(c.lowvolt, c.lowafr, c.highvolt, c.highafr); }),
                  c.message);
    }
}

// With a comma set, text with a point is refused rather than read either way. The message names
// '4.0' because the higher voltage is converted first.
TEST_F(LinearTable, CommaSeparatorReadsAndWritesCommas) {
    platform::SetDecimalSeparator(',');
    EXPECT_EQ(MessageOf([] { LinearTableText("1.0", "8.0", "4.0", "20.0"); }),
              "'4.0' is not a valid floating point value");
    const std::vector<std::string> lines = SplitLines(LinearTableText("1,0", "8,0", "4,0", "20,0"));
    // Stops the test before the fixed indexes below could run past a short table.
    ASSERT_EQ(lines.size(), 257u);
    EXPECT_EQ(lines[1], "1  ;0,020;8,0");
    EXPECT_EQ(lines[52], "52 ;1,020;8,078");
    EXPECT_EQ(lines[204], "204;4,000;20,000");
    EXPECT_EQ(lines[205], "205;4,020;20,0");
}

// GoogleTest builds a new fixture object for each test, so each starts with its own scratch
// folder. The tests write bare file names and find them again through dir_.Names(), so they depend
// on that folder being the working folder.
class TableFile : public LinearTable {
  protected:
    ScratchDir dir_;
};

TEST_F(TableFile, LinearTableReplacesTheWholeFileKeepingItsMode) {
    // A preset row takes at most 18 bytes, ten for the start, six for the ratio and two for CR LF,
    // so the new table stays under 5000 bytes. The 10000 old bytes are longer, and any tail left
    // behind would show in the comparison.
    WriteBytes(tablegen::kTableFileName, std::string(10000, 'x'));
    // chmod sets the mode exactly, without the umask, so 0640 can be told from the 0644 that a new
    // file gets under the common umask 022.
    ASSERT_EQ(chmod(tablegen::kTableFileName, 0640), 0);
    tablegen::WriteLinearTable("1.0", "8.0", "4.0", "20.0");
    EXPECT_EQ(ReadBytes(tablegen::kTableFileName), GoldenPresetTable());
    struct stat info {};
    ASSERT_EQ(stat(tablegen::kTableFileName, &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // The table must be the only name left, so a temporary or backup file beside it would fail
    // here.
    EXPECT_EQ(dir_.Names(), std::set<std::string>{tablegen::kTableFileName});
}

// A new file asks for 0666 and the umask takes bits away: 0666 with 027 removed is 0640. The fifth
// argument names the output file in place of the default.
TEST_F(TableFile, NewFileGetsUmaskMode) {
    const mode_t old_mask = umask(027);
    tablegen::WriteLinearTable("1.0", "8.0", "4.0", "20.0", "real.txt");
    // Restored before the assertions, because the umask belongs to the whole process and a fatal
    // assertion would return without putting it back.
    umask(old_mask);
    struct stat info {};
    ASSERT_EQ(stat("real.txt", &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// What the link's target is before the write; it selects both the setup and the check made
// afterwards.
enum class Named { kFile, kNothing, kFolder };

struct LinkCase {
    const char* what;
    const char* link_to;
    Named named;
    mode_t file_mode;  // of the file it names
};

// The table's own path is replaced: a link there becomes the new regular file, with the mode
// of a new file, and what it named is never written.
TEST_F(TableFile, ALinkIsReplacedAndWhatItNamedIsLeftAlone) {
    const std::string elsewhere = "elsewhere\r\n";
    const std::string ready = "0  ;0.000;9.9\r\nready-made\r\n";
    const LinkCase cases[] = {
        {"link to a file in another folder", "other/real.txt", Named::kFile, 0640},
        {"link to a read-only file", "other/locked.txt", Named::kFile, 0444},
        {"dangling link", "other/missing.txt", Named::kNothing, 0},
        {"link to a folder", "other/folder", Named::kFolder, 0},
    };
    // Each writer produces the table in its own way and returns the bytes it should hold, so one
    // loop can check both. The copy first creates its source, since the folder is emptied before
    // each run.
    const std::function<std::string()> writes[] = {
        [] {
            tablegen::WriteLinearTable("1.0", "8.0", "4.0", "20.0");
            return GoldenPresetTable();
        },
        [&] {
            WriteBytes(tablegen::kWidebandTable, ready);
            tablegen::CopyReadyMadeTable(tablegen::kWidebandTable);
            return ready;
        },
    };
    for (const LinkCase& c : cases) {
        for (size_t w = 0; w < std::size(writes); ++w) {
            SCOPED_TRACE(std::string(c.what) + (w == 0 ? ", linear" : ", copy"));
            // remove_all is needed because "other" is a folder with contents. It removes a
            // symbolic link itself and does not follow it.
            for (const std::string& name : dir_.Names()) std::filesystem::remove_all(name);
            std::filesystem::create_directory("other");
            if (c.named == Named::kFile) {
                WriteBytes(c.link_to, elsewhere);
                // Neither 0640 nor 0444 equals the 0644 expected of the new table, so a mode taken
                // over from the link's target would be noticed.
                ASSERT_EQ(chmod(c.link_to, c.file_mode), 0);
            }
            if (c.named == Named::kFolder) std::filesystem::create_directory(c.link_to);
            std::filesystem::create_symlink(c.link_to, tablegen::kTableFileName);
            // Fixes the mode of a new file at 0666 less 022, which is 0644, whatever umask the
            // test run was started with.
            const mode_t old_mask = umask(022);

            const std::string expected = writes[w]();
            umask(old_mask);

            struct stat info {};
            // lstat describes the name itself. stat would follow a link that was still there and
            // could report a regular file when nothing had been replaced.
            ASSERT_EQ(lstat(tablegen::kTableFileName, &info), 0);
            EXPECT_TRUE(S_ISREG(info.st_mode));
            EXPECT_EQ(info.st_mode & 0777, 0644u);
            EXPECT_EQ(ReadBytes(tablegen::kTableFileName), expected);
            switch (c.named) {
                case Named::kFile:
                    EXPECT_EQ(ReadBytes(c.link_to), elsewhere);
                    break;
                case Named::kFolder:
                    EXPECT_TRUE(std::filesystem::is_empty(c.link_to));
                    break;
                case Named::kNothing:
                    EXPECT_FALSE(std::filesystem::exists(c.link_to));
                    break;
            }
            // Counts what is left in the target's folder: the one file or folder made above, or
            // nothing for the dangling link. A writer that followed the link could leave its
            // output or a temporary file there.
            const auto others = std::distance(std::filesystem::directory_iterator("other"),
                                              std::filesystem::directory_iterator());
            EXPECT_EQ(others, c.named == Named::kNothing ? 0 : 1);
        }
    }
}

// One case fails while reading an entry, as "20.O" ends in a letter, and the other in the
// division. Neither stage may have touched the disk by then.
TEST_F(TableFile, FailuresLeaveTheOldTable) {
    const std::string old_table = "old table\r\n";
    const ErrorCase cases[] = {
        {"1.0", "8.0", "4.0", "20.O", "'20.O' is not a valid floating point value"},
        {"4.0", "8.0", "4.0", "20.0", "Floating point division by zero"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.message);
        // Without an old table the failure must not create one; with one, its bytes must survive.
        for (bool table_exists : {true, false}) {
            // Removing a name that does not exist is no error, so the first pass needs no special
            // case.
            std::filesystem::remove(tablegen::kTableFileName);
            if (table_exists) WriteBytes(tablegen::kTableFileName, old_table);
            EXPECT_EQ(MessageOf([&] {
                          tablegen::WriteLinearTable(c.lowvolt, c.lowafr, c.highvolt, c.highafr);
                      }),
                      c.message);
            if (table_exists) {
                EXPECT_EQ(ReadBytes(tablegen::kTableFileName), old_table);
            } else {
                EXPECT_FALSE(std::filesystem::exists(tablegen::kTableFileName));
            }
            EXPECT_EQ(dir_.Names().size(), table_exists ? 1u : 0u);
        }
    }
}

TEST_F(TableFile, TableThatIsAFolderIsAccessDenied) {
    std::filesystem::create_directory(tablegen::kTableFileName);
    // The copy needs a source that exists, otherwise it would fail with "File not found" before
    // the folder in the table's place mattered.
    WriteBytes(tablegen::kWidebandTable, "0  ;0.000;9.0\r\n");
    const std::function<void()> writes[] = {
        [] { tablegen::WriteLinearTable("1.0", "8.0", "4.0", "20.0"); },
        [] { tablegen::CopyReadyMadeTable(tablegen::kWidebandTable); },
    };
    // Nothing is reset between the two writers: the first must leave the folder as it was for the
    // second to meet the same state.
    for (const auto& write : writes) {
        EXPECT_EQ(MessageOf(write), "File access denied");
        EXPECT_TRUE(std::filesystem::is_directory(tablegen::kTableFileName));
        EXPECT_EQ(dir_.Names(),
                  (std::set<std::string>{tablegen::kTableFileName, tablegen::kWidebandTable}));
    }
}

// A FIFO in the table's place is no file to replace; nothing waits for a reader of it.
TEST_F(TableFile, TableThatIsAFifoIsAccessDenied) {
    // Opening a FIFO for writing normally blocks until something opens it for reading, so a writer
    // that simply opened the table would hang this test instead of failing a check.
    ASSERT_EQ(mkfifo(tablegen::kTableFileName, 0644), 0);
    WriteBytes(tablegen::kWidebandTable, "0  ;0.000;9.0\r\n");
    const std::function<void()> writes[] = {
        [] { tablegen::WriteLinearTable("1.0", "8.0", "4.0", "20.0"); },
        [] { tablegen::CopyReadyMadeTable(tablegen::kWidebandTable); },
    };
    for (const auto& write : writes) {
        EXPECT_EQ(MessageOf(write), "File access denied");
        struct stat info {};
        ASSERT_EQ(lstat(tablegen::kTableFileName, &info), 0);
        // The pipe must still be there as a pipe, and the names below show that no temporary file
        // was left beside it.
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
        EXPECT_EQ(dir_.Names(),
                  (std::set<std::string>{tablegen::kTableFileName, tablegen::kWidebandTable}));
    }
}

// One copy attempt: which files exist beforehand and the message it should give, where an empty
// message means success.
struct CopyCase {
    const char* source;
    const char* other;  // the other ready-made table, present to catch a swapped name
    bool source_present;
    bool table_present;
    const char* message;
};

// The NUL is appended as a char because a std::string made from a literal stops at the first NUL.
// The Ctrl-Z has a literal of its own because a hex escape would otherwise take in the digits 255
// that follow it.
TEST_F(TableFile, ReadyMadeTablesAreCopiedByteForByte) {
    // Bytes a text-mode copy would damage: NUL, Ctrl-Z, bare CR, LF without CR, no final newline.
    const std::string ready =
        std::string("0  ;0.000;9.1\r\n1  ;0.020;9.2\n\r") + '\0' + "\x1a" + "255;5.000;19.9\r\nNB";
    const std::string old_table = "old table\r\n";
    const CopyCase cases[] = {
        {tablegen::kWidebandTable, tablegen::kNarrowbandTable, true, true, ""},
        {tablegen::kNarrowbandTable, tablegen::kWidebandTable, true, true, ""},
        {tablegen::kWidebandTable, tablegen::kNarrowbandTable, true, false, ""},
        {tablegen::kWidebandTable, tablegen::kNarrowbandTable, false, true, "File not found"},
        {tablegen::kNarrowbandTable, tablegen::kWidebandTable, false, true, "File not found"},
        {tablegen::kNarrowbandTable, tablegen::kWidebandTable, false, false, "File not found"},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(std::string(c.source) + (c.source_present ? " present" : " missing") +
                     (c.table_present ? ", table present" : ", no table"));
        for (const std::string& name : dir_.Names()) std::filesystem::remove(name);
        // Present in all the cases, so a copy that mixed up the two names would succeed with the
        // wrong bytes instead of failing unnoticed.
        WriteBytes(c.other, "the other table\r\n");
        if (c.source_present) WriteBytes(c.source, ready);
        if (c.table_present) WriteBytes(tablegen::kTableFileName, old_table);

        EXPECT_EQ(MessageOf([&] { tablegen::CopyReadyMadeTable(c.source); }), c.message);
        if (c.source_present) {
            EXPECT_EQ(ReadBytes(tablegen::kTableFileName), ready);
            // The source keeps its bytes, so the table is a copy and not the source renamed.
            EXPECT_EQ(ReadBytes(c.source), ready);
        } else if (c.table_present) {
            EXPECT_EQ(ReadBytes(tablegen::kTableFileName), old_table);
        } else {
            EXPECT_FALSE(std::filesystem::exists(tablegen::kTableFileName));
        }
        // The other table counts one, the source one if present, and the result one if it was
        // copied or was there before. A successful copy leaves three names, a missing source with
        // an old table two, and neither of them one.
        EXPECT_EQ(dir_.Names().size(),
                  1u + (c.source_present ? 1 : 0) + (c.source_present || c.table_present ? 1 : 0));
    }
}

// A folder under the source's name gives a different message from a missing source, and the old
// table keeps its bytes.
TEST_F(TableFile, SourceThatIsAFolderIsAccessDenied) {
    std::filesystem::create_directory(tablegen::kNarrowbandTable);
    WriteBytes(tablegen::kTableFileName, "old\r\n");
    EXPECT_EQ(MessageOf([] { tablegen::CopyReadyMadeTable(tablegen::kNarrowbandTable); }),
              "File access denied");
    EXPECT_EQ(ReadBytes(tablegen::kTableFileName), "old\r\n");
}

// A device is no ready-made table: the copy is refused before the old table is touched.
TEST_F(TableFile, SourceThatIsADeviceIsAccessDenied) {
    WriteBytes(tablegen::kTableFileName, "old\r\n");
    // The link is judged by what it names. Reading /dev/null yields no bytes, so accepting it
    // would put an empty table in place of the old one.
    std::filesystem::create_symlink("/dev/null", tablegen::kNarrowbandTable);
    EXPECT_EQ(MessageOf([] { tablegen::CopyReadyMadeTable(tablegen::kNarrowbandTable); }),
              "File access denied");
    EXPECT_EQ(ReadBytes(tablegen::kTableFileName), "old\r\n");
    EXPECT_EQ(dir_.Names(),
              (std::set<std::string>{tablegen::kTableFileName, tablegen::kNarrowbandTable}));
}

// The shipped tables are laid out as the generator lays out its own: CR LF lines, every row's
// index and volts as the linear table has them, the kind line last.
TEST(ShippedTables, RowsStartAsTheGeneratorWritesThem) {
    // The kind is the last line of each table and the one part in which the expected layouts
    // differ.
    const std::pair<const char*, const char*> tables[] = {{"wbo2.tbl", "WB"}, {"nbo2.tbl", "NB"}};
    for (const auto& [name, kind] : tables) {
        SCOPED_TRACE(name);
        const std::string text =
            ReadBytes(std::filesystem::path(VELKO_SOURCE_DIR) / "packaging" / name);
        // Only the line endings, row starts and kind line are compared; the ratios of the shipped
        // tables are not checked here.
        ExpectRowStarts(SplitLines(text), kind);
        // The build tree keeps the same bytes where velkotab looks beside itself.
        EXPECT_EQ(ReadBytes(std::filesystem::path(VELKO_BINARY_DIR) / "share" / "velko" / name),
                  text);
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(VELKO_BINARY_DIR) / "share" /
                                         "velko" / tablegen::kTableFileName))
        << "a default table in the build tree would hide a missing one";
}

// Which of the two folders holds the table and which copy should be found. The test reads only the
// first letter of found, so the values must differ there.
struct FindCase {
    const char* what;
    bool in_first;
    bool in_second;
    const char* found;  // "first", "second", or "" for the message
};

// The working folder first, then the installed tables; a folder or a dangling link of the name
// is found (and refused by the copy), not passed over.
TEST_F(TableFile, ReadyMadeTableIsFoundInTheFirstFolderThatHasIt) {
    const std::filesystem::path first = dir_.Path() / "work";
    const std::filesystem::path second = dir_.Path() / "share" / "velko";
    const FindCase cases[] = {
        {"both", true, true, "first"},
        {"working folder only", true, false, "first"},
        {"installed only", false, true, "second"},
        {"neither", false, false, ""},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from two empty folders that both exist, so only the files written below
        // decide the result.
        std::filesystem::remove_all(dir_.Path() / "work");
        std::filesystem::remove_all(dir_.Path() / "share");
        std::filesystem::create_directories(first);
        std::filesystem::create_directories(second);
        if (c.in_first) WriteBytes(first / "wbo2.tbl", "first\r\n");
        if (c.in_second) WriteBytes(second / "wbo2.tbl", "second\r\n");
        const std::vector<std::string> folders{first.string(), second.string()};
        const std::string expected = *c.found == '\0'  ? ""
                                     : *c.found == 'f' ? (first / "wbo2.tbl").string()
                                                       : (second / "wbo2.tbl").string();
        // Stays empty when the lookup throws, which is what expected holds for the case with no
        // table.
        std::string found;
        const std::string message =
            MessageOf([&] { found = tablegen::FindReadyMadeTable("wbo2.tbl", folders); });
        EXPECT_EQ(found, expected);
        // A failed lookup names the table and lists both folders in search order, joined by "or".
        EXPECT_EQ(message, expected.empty() ? "wbo2.tbl: File not found in " + first.string() +
                                                  " or " + second.string()
                                            : "");
    }
    // Both folders are still there from the last case, without any table. The link leads nowhere,
    // and a test that followed it would call the file missing and go on to the second folder.
    std::filesystem::create_symlink(dir_.Path() / "nowhere", first / "nbo2.tbl");
    WriteBytes(second / "nbo2.tbl", "second\r\n");
    EXPECT_EQ(tablegen::FindReadyMadeTable("nbo2.tbl", {first.string(), second.string()}),
              (first / "nbo2.tbl").string());
}

// The working folder as the messages name it, then ../share/velko from the program's folder:
// the build tree's share/velko for a program in a folder of the build tree.
TEST(ReadyMadeTableFolders, WorkingFolderThenTheDataBesideTheProgram) {
    const std::vector<std::string> folders = tablegen::ReadyMadeTableFolders();
    // The order matters as well as the count, because the lookup takes the first folder that has
    // the name.
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0], ".");
    EXPECT_EQ(folders[1], platform::PackageDataFolder());
    // Both canonical calls resolve links and dots, so the comparison does not depend on how the
    // build path was spelled. weakly_canonical also accepts a path whose last parts do not exist,
    // while canonical below throws for one.
    EXPECT_EQ(std::filesystem::path(folders[1]),
              std::filesystem::weakly_canonical(std::filesystem::path(VELKO_BINARY_DIR) / "share" /
                                                "velko"));
    // Holds only when the test program runs from the "tests" folder of the build tree; the data
    // folder checked above is derived from that place.
    EXPECT_EQ(std::filesystem::path(platform::ProgramFolder()),
              std::filesystem::canonical(std::filesystem::path(VELKO_BINARY_DIR) / "tests"));
}

}  // namespace
