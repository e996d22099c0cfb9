// The channel listing (`velko --columns`) and the CSV export (`velko --export`): the real logs
// against readings of their own (each binary log's .json, the cells of each TunerStudio log, every
// field of the bundled MegaTune log), missing cells, names that must be quoted, marks, logs that
// stop part-way, a German locale and the atomic write.
#include <gtest/gtest.h>

#include <locale.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/conversions.h"
#include "viewer/core/afr_table.h"
#include "viewer/core/channel_statistics.h"
#include "viewer/core/csv_export.h"
#include "viewer/core/export_commands.h"
#include "viewer/core/log_loader.h"

#include "core_fixture.h"
#include "mlg_builder.h"

namespace velko {
namespace {

namespace fs = std::filesystem;
using testing::MlgFieldSpec;
using testing::TempDir;

// The real logs may be absent on a machine, so the tests that read them look for a file first and
// skip or leave it out. The sample log is part of the source tree and is read without such a
// check.
const fs::path kRealLogs = VELKO_REAL_LOGS;
const std::string kSampleLog = std::string(VELKO_SOURCE_DIR) + "/examples/sample.xls";

using Rows = std::vector<std::vector<std::string>>;

// Binary mode keeps CR LF and zero bytes as they are in the file, which the byte-for-byte
// comparisons need. A file that cannot be opened reads as an empty string, so it is the caller's
// own checks that notice it.
std::string FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The reference text of a value: the platform's fixed notation with ".".
std::string Fixed(double value, int digits) {
    // Set on every call, so that the reference text has a point whatever separator was in force
    // before.
    platform::SetDecimalSeparator('.');
    return platform::FormatFixed(value, digits, 17);
}

// Empty pieces are kept and the result has at least one piece: "a\t\tb" split at tabs gives "a",
// "", "b", and an empty text gives one empty string. Callers may therefore look at the first piece
// without a check, and a text that ends in the separator yields an empty last piece.
std::vector<std::string> Split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    for (size_t from = 0;;) {
        const size_t at = text.find(separator, from);
        // When no separator is left, at is npos and the length is far too large; substr cuts it to
        // the end of the text. The start is at most the text's size, because it is one past a
        // separator that was found, so substr does not throw.
        parts.emplace_back(text.substr(from, at - from));
        if (at == std::string_view::npos) return parts;
        from = at + 1;
    }
}

// An RFC 4180 reading of `bytes`: rows ended by CR LF, cells by commas, a quoted cell with its
// quotes doubled. Fails the test on a row without its CR LF or a stray quote.
Rows ReadCsv(const std::string& bytes) {
    Rows rows;
    std::vector<std::string> row;
    std::string cell;
    size_t i = 0;
    // Each pass reads one cell, quoted or plain, and then what follows it: a comma goes on with
    // the same row, CR LF finishes the row.
    while (i < bytes.size()) {
        if (bytes[i] == '"') {
            // Inside quotes, commas and line breaks are ordinary text. Two quotes in a row stand
            // for one and a single quote ends the cell, so the bytes "a""b" read as a"b. Whatever
            // follows the closing quote must then be a comma or CR LF, or the check below reports
            // it.
            for (++i;; ++i) {
                if (i >= bytes.size()) {
                    ADD_FAILURE() << "a quoted cell runs to the end";
                    return rows;
                }
                if (bytes[i] == '"') {
                    if (i + 1 < bytes.size() && bytes[i + 1] == '"') {
                        cell += '"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                cell += bytes[i];
            }
        } else {
            // A plain cell may be empty, as the middle one of a,,b is. It stops at a lone CR or LF
            // too, so that the check for CR LF fails on it instead of the character being taken
            // into the cell.
            while (i < bytes.size() && bytes[i] != ',' && bytes[i] != '\r' && bytes[i] != '\n') {
                if (bytes[i] == '"') ADD_FAILURE() << "a quote inside an unquoted cell";
                cell += bytes[i++];
            }
        }
        row.push_back(std::move(cell));
        // A string that was moved from holds an unspecified value, so it is cleared before the
        // next cell is gathered in it. The same goes for the row further down.
        cell.clear();
        if (i < bytes.size() && bytes[i] == ',') {
            ++i;
            if (i == bytes.size()) row.emplace_back();
            continue;
        }
        // At the end of the bytes the compared piece is empty and so unequal to CR LF, which
        // reports a last row that was not ended.
        if (bytes.compare(i, 2, "\r\n") != 0) {
            ADD_FAILURE() << "a row that does not end in CR LF at byte " << i;
            return rows;
        }
        i += 2;
        rows.push_back(std::move(row));
        row.clear();
    }
    return rows;
}

// The listing's lines, each split at its tabs; the header line checked and left out.
Rows ReadListing(const std::string& text) {
    Rows rows;
    // A listing that ends in a line feed splits into its lines and one empty piece, which is
    // dropped below. The checks here are EXPECT with plain returns, since the ASSERT macros can
    // only be used in functions that return void.
    std::vector<std::string> lines = Split(text, '\n');
    EXPECT_TRUE(!lines.empty() && lines.back().empty()) << "the listing ends in a line feed";
    if (!lines.empty()) lines.pop_back();
    EXPECT_FALSE(lines.empty());
    if (lines.empty()) return rows;
    EXPECT_EQ(lines[0], "index\tname\tunits\tdigits\tvalues\tmissing\tmin\tmax");
    // With the header line left out, row 0 is the channel listed with index 0.
    for (size_t k = 1; k < lines.size(); ++k) rows.push_back(Split(lines[k], '\t'));
    return rows;
}

// What one export left behind. The rows and bytes stay empty when no regular file is at the target
// path, so tests look at the status or at written before they index the rows.
struct Exported {
    int status = -1;
    std::string err;
    bool written = false;
    Rows rows;
    std::string bytes;
};

// Runs the export command inside the test process, with its messages caught in a string, then
// reads the file back both as raw bytes and as parsed rows. The file is read whatever the status
// was, because a load that stops part-way fails and still writes the records it kept.
Exported Export(const std::string& log, const TempDir& dir, const std::string& name = "out.csv") {
    Exported e;
    const fs::path csv = dir.Path() / name;
    std::ostringstream err;
    e.status = RunExportCommand(csv.string(), log, err);
    e.err = err.str();
    // A folder at the target path is no regular file, so it counts as not written and is not read.
    e.written = fs::is_regular_file(csv);
    if (e.written) {
        e.bytes = FileBytes(csv);
        e.rows = ReadCsv(e.bytes);
    }
    return e;
}

struct Listed {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the listing command inside the test process. The listing and the messages go to separate
// streams, so a test can check that a failure leaves the listing empty, or that a partial listing
// comes with its message.
Listed Columns(const std::string& log) {
    std::ostringstream out, err;
    Listed l;
    l.status = RunColumnsCommand(log, out, err);
    l.out = out.str();
    l.err = err.str();
    return l;
}

// A number cell as a plain reading takes it: an optional sign, digits with an optional point and
// fraction, an optional exponent; nothing else.
std::optional<double> SimpleNumber(const std::string& cell) {
    // The grammar is checked by hand because std::stod alone takes more than a log cell should
    // hold: leading spaces, "nan", "inf", hexadecimal, and a number followed by other text. The
    // casts to uint8_t are needed because isdigit is undefined for negative char values, which
    // bytes above 127 can be.
    size_t i = 0;
    if (i < cell.size() && (cell[i] == '-' || cell[i] == '+')) ++i;
    size_t digits = 0;
    for (; i < cell.size() && std::isdigit(uint8_t(cell[i])); ++i) ++digits;
    if (i < cell.size() && cell[i] == '.')
        for (++i; i < cell.size() && std::isdigit(uint8_t(cell[i])); ++i) ++digits;
    // Digits are counted on both sides of the point together, so "5." and ".5" are numbers while
    // ".", "-" and an empty cell are not.
    if (digits == 0) return std::nullopt;
    if (i < cell.size() && (cell[i] == 'e' || cell[i] == 'E')) {
        ++i;
        if (i < cell.size() && (cell[i] == '-' || cell[i] == '+')) ++i;
        size_t exponent = 0;
        for (; i < cell.size() && std::isdigit(uint8_t(cell[i])); ++i) ++exponent;
        if (exponent == 0) return std::nullopt;
    }
    // Anything left over makes the whole cell no number: "12abc" is missing, not 12.
    if (i != cell.size()) return std::nullopt;
    return std::stod(cell);
}

// The decimals a number cell shows: the digits after its point.
int ShownDecimals(const std::string& cell) {
    // "14.70" has its point at 2 and its digits end at 5, which gives 5 - 2 - 1 = 2. Trailing
    // zeros count, an exponent does not ("1.5e3" shows 1), and text without a point shows 0.
    const size_t point = cell.find('.');
    if (point == std::string::npos) return 0;
    size_t end = point + 1;
    while (end < cell.size() && std::isdigit(uint8_t(cell[end]))) ++end;
    return int(end - point - 1);
}

// Bytes as UTF-8: kept when they are UTF-8 already, else each byte one Latin-1 character.
std::string AsUtf8(const std::string& bytes) {
    // Qt decodes bytes that are not UTF-8 to replacement characters, so only true UTF-8 survives
    // the round trip unchanged. The Latin-1 degree sign B0 does not, and becomes C2 B0; plain
    // ASCII is the same either way.
    const QByteArray raw = QByteArray::fromStdString(bytes);
    if (QString::fromUtf8(raw).toUtf8() == raw) return bytes;
    return QString::fromLatin1(raw).toUtf8().toStdString();
}

// What a column's cells add up to, as --columns must list them.
struct ColumnTally {
    int64_t values = 0;
    int64_t missing = 0;
    // Empty until the first value, so that a column without values is told apart from one whose
    // values are 0 and is listed with empty min and max.
    std::optional<double> min, max;
    // Called once for each record of a column, so values and missing add up to the number of
    // records.
    void Note(std::optional<double> value) {
        if (!value) {
            ++missing;
            return;
        }
        ++values;
        min = min ? std::min(*min, *value) : *value;
        max = max ? std::max(*max, *value) : *value;
    }
};

// Compares one line of the listing with a tally made from the source cells. The smallest and
// largest value are compared as text in the column's own number of decimals, so a wrong count of
// digits fails as well as a wrong number.
void ExpectListed(const std::vector<std::string>& line, size_t index, const std::string& name,
                  const std::string& units, int digits, const ColumnTally& tally) {
    SCOPED_TRACE("column " + std::to_string(index) + " " + name);
    // The cells below are indexed directly, so a line of another length must end the check here.
    // Only this helper returns; the caller goes on to its next column.
    ASSERT_EQ(line.size(), 8u);
    EXPECT_EQ(line[0], std::to_string(index));
    EXPECT_EQ(line[1], name);
    EXPECT_EQ(line[2], units);
    EXPECT_EQ(line[3], std::to_string(digits));
    EXPECT_EQ(line[4], std::to_string(tally.values));
    EXPECT_EQ(line[5], std::to_string(tally.missing));
    EXPECT_EQ(line[6], tally.min ? Fixed(*tally.min, digits) : "");
    EXPECT_EQ(line[7], tally.max ? Fixed(*tally.max, digits) : "");
}

// --- The real binary logs against their .json -------------------------------------------------

QJsonObject ReadJson(const fs::path& path) {
    QFile file(QString::fromStdString(path.string()));
    // A file that cannot be opened fails the test, but the function still returns, with an empty
    // object whose fields and records read as empty arrays.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return QJsonDocument::fromJson(file.readAll()).object();
}

uint64_t BigEndian(const std::string& bytes, size_t at, int count) {
    uint64_t value = 0;
    // The first byte is the most significant: 01 02 gives 1 * 256 + 2 = 258. Without the cast a
    // byte such as FF could be a negative char and set all the higher bits of the result. The at()
    // call throws when the file is too short.
    for (int k = 0; k < count; ++k) value = value << 8 | uint8_t(bytes.at(at + size_t(k)));
    return value;
}

// The blocks of a version-1 or 2 MLVLG file in order: "" for a record, a marker's message.
std::vector<std::optional<std::string>> MlgBlocks(const std::string& bytes) {
    const int version = int(BigEndian(bytes, 6, 2));
    // The two header layouts differ by two bytes in where these fields stand: four bytes for the
    // position of the first block, then two for the length of a record's data.
    const size_t at = version == 1 ? 14 : 16;
    size_t p = size_t(BigEndian(bytes, at, 4));
    const size_t record_bytes = size_t(BigEndian(bytes, at + 4, 2));
    std::vector<std::optional<std::string>> blocks;
    while (p < bytes.size()) {
        if (bytes[p] == 0) {
            // A record is an empty optional and a marker a string, so a marker whose message is
            // empty still counts as a marker.
            blocks.emplace_back(std::nullopt);
            // A record block has four bytes before its data and one after: with 10 bytes of data
            // the next block starts 15 further on.
            p += 4 + record_bytes + 1;
        } else {
            std::string message = bytes.substr(p + 4, 50);
            // The message field is 50 bytes long and its text ends at the first zero byte, if
            // there is one. With the four bytes before it, that makes the step of 54 below.
            message.resize(std::strlen(message.c_str()));
            blocks.emplace_back(message);
            p += 54;
        }
    }
    return blocks;
}

TEST(ExportRealLogs, BinaryLogsAgreeWithTheirJsonAtEveryRecordAndField) {
    if (!fs::exists(kRealLogs / "mlg")) GTEST_SKIP() << "no real logs at " << kRealLogs;
    for (const char* name : {"short", "markers", "blank"}) {
        SCOPED_TRACE(name);
        const fs::path mlg = kRealLogs / "mlg" / (std::string(name) + ".mlg");
        const QJsonObject json = ReadJson(kRealLogs / "mlg" / (std::string(name) + ".json"));
        const QJsonArray fields = json["fields"].toArray();
        const QJsonArray blocks_of_json = json["records"].toArray();
        std::vector<QJsonObject> records;
        std::vector<int> marks_after;  // markers after each record; those before the first on 0
        int marks_before_first = 0;
        int marks = 0;
        for (const QJsonValue block : blocks_of_json) {
            const QJsonObject b = block.toObject();
            if (b["type"].toString() == "field") {
                records.push_back(b);
                marks_after.push_back(0);
                continue;
            }
            ++marks;
            // The conditional picks the counter itself, and the increment applies to it. Blocks in
            // the order marker, record, marker, marker, record give marks_before_first 1 and
            // marks_after {2, 0}; the line after the loop makes that {3, 0}.
            ++(records.empty() ? marks_before_first : marks_after.back());
        }
        if (!records.empty()) marks_after[0] += marks_before_first;
        // The marker texts, from the file's own blocks, which the .json leaves out.
        std::vector<std::string> texts;
        const std::vector<std::optional<std::string>> blocks = MlgBlocks(FileBytes(mlg));
        for (const auto& block : blocks)
            if (block) texts.push_back(*block);
        // The two readings of the log must agree on the number of markers and of blocks before the
        // texts can be dealt out to the records by count.
        ASSERT_EQ(int(texts.size()), marks);
        ASSERT_EQ(blocks.size(), size_t(blocks_of_json.size()));

        TempDir dir;
        const Exported e = Export(mlg.string(), dir);
        ASSERT_EQ(e.status, 0) << e.err;
        EXPECT_EQ(e.err, "");
        // Two rows, the names and the units, come before the records, which is why record r is at
        // row 2 + r throughout.
        ASSERT_EQ(e.rows.size(), 2 + records.size());
        // The Mark column is there only when the log has a marker. The listing has no line for it,
        // so its length is the number of fields either way.
        const size_t columns = size_t(fields.size()) + (marks > 0 ? 1 : 0);
        for (const auto& row : e.rows) ASSERT_EQ(row.size(), columns);
        const Listed listed = Columns(mlg.string());
        ASSERT_EQ(listed.status, 0) << listed.err;
        const Rows listing = ReadListing(listed.out);
        ASSERT_EQ(listing.size(), size_t(fields.size()));

        for (qsizetype f = 0; f < fields.size(); ++f) {
            const QJsonObject field = fields[f].toObject();
            const std::string field_name = field["name"].toString().toStdString();
            SCOPED_TRACE(field_name);
            const double scale = field["scale"].toDouble();
            const double transform = field["transform"].toDouble();
            const int digits = field["digits"].toInt();
            EXPECT_EQ(e.rows[0][size_t(f)], field_name);
            EXPECT_EQ(e.rows[1][size_t(f)], field["units"].toString().toStdString());
            ColumnTally tally;
            for (size_t r = 0; r < records.size(); ++r) {
                const double raw = records[r][field["name"].toString()].toDouble();
                // The transform is added before the scaling: a raw 100 with transform -40 and
                // scale 0.5 is 30, not 10.
                const double value = (raw + transform) * scale;
                tally.Note(value);
                // ASSERT stops at the first wrong cell, so one wrong scale does not print a
                // failure for every record.
                ASSERT_EQ(e.rows[2 + r][size_t(f)], Fixed(value, digits)) << "record " << r;
            }
            ExpectListed(listing[size_t(f)], size_t(f), field_name,
                         field["units"].toString().toStdString(), digits, tally);
        }
        // Without marks the last column is an ordinary field, and the checks of back() below would
        // read that instead.
        if (marks == 0) continue;
        EXPECT_EQ(e.rows[0].back(), "Mark");
        EXPECT_EQ(e.rows[1].back(), "");
        size_t next_text = 0;
        for (size_t r = 0; r < records.size(); ++r) {
            // Takes the next marks_after[r] texts in file order. With {3, 0} the first record's
            // cell is the three texts joined by " | " and the second's is empty.
            std::vector<std::string> expected(texts.begin() + long(next_text),
                                              texts.begin() + long(next_text) + marks_after[r]);
            next_text += size_t(marks_after[r]);
            std::string joined;
            for (const std::string& t : expected) joined += (joined.empty() ? "" : " | ") + t;
            EXPECT_EQ(e.rows[2 + r].back(), joined) << "record " << r;
        }
        EXPECT_EQ(next_text, texts.size());
    }
}

// --- The real TunerStudio logs against their cells ----------------------------------------------

struct TextLog {
    // The units are brought to the length of the names, but a record keeps just the cells its line
    // had, so it can be shorter than the header.
    std::vector<std::string> names, units;
    Rows records;
};

// The header (the first line that is not quoted), the units line after it, then every line
// that is not empty, quoted or a mark; cells split at tabs, a CR at a line's end left out.
TextLog ReadTextLog(const std::string& bytes, bool units_line) {
    TextLog log;
    // Without a units line the flag starts out true, so the line after the header is already the
    // first record.
    bool header = false, units = !units_line;
    for (std::string line : Split(bytes, '\n')) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // TunerStudio marks begin with MARK itself and MegaTune marks with a quote before it, so
        // the two conditions together leave out the marks of both kinds of log.
        if (line.empty() || line[0] == '"' || line.starts_with("MARK")) continue;
        if (!header) {
            log.names = Split(line, '\t');
            if (log.names[0].empty()) log.names[0] = "Time";
            header = true;
        } else if (!units) {
            log.units = Split(line, '\t');
            units = true;
        } else {
            log.records.push_back(Split(line, '\t'));
        }
    }
    // A units line that is short, or absent, leaves the rest of the units empty, which is how the
    // export writes them.
    log.units.resize(log.names.size());
    for (std::string& u : log.units) u = AsUtf8(u);
    return log;
}

TEST(ExportRealLogs, TunerStudioLogsAgreeWithTheirCellsReadAsNumbers) {
    const char* const logs[] = {"ts_ms2extra333_2016-01-18_drive.msl",
                                "ts_ms2extra333_2015-03-19_dyno-run.msl",
                                "ts_ms2extra332_2014-11-23_excerpt_edited.msl",
                                "ts_ms2extra332_2014-11-23_header-only_edited.msl"};
    if (!fs::exists(kRealLogs / logs[0])) GTEST_SKIP() << "no real logs at " << kRealLogs;
    for (const char* name : logs) {
        SCOPED_TRACE(name);
        const fs::path path = kRealLogs / name;
        const TextLog log = ReadTextLog(FileBytes(path), true);
        const size_t columns = log.names.size();
        // The time column is text as logged; every other column a number or missing, shown with
        // the most decimals its cells show, at most 6.
        std::vector<int> digits(columns, 0);
        // This needs a pass over the whole log before any cell is compared, because one cell sets
        // the decimals of its entire column: "1.5" is expected as 1.50 when another cell shows
        // 2.25. Text cells do not count, except in the time column, which is written as it was
        // logged.
        for (const auto& record : log.records)
            for (size_t c = 0; c < columns && c < record.size(); ++c)
                if (c == 0 || SimpleNumber(record[c]))
                    digits[c] = std::max(digits[c], std::min(ShownDecimals(record[c]), 6));

        TempDir dir;
        const Exported e = Export(path.string(), dir);
        ASSERT_EQ(e.status, 0) << e.err;
        ASSERT_EQ(e.rows.size(), 2 + log.records.size());
        EXPECT_EQ(e.rows[0], log.names);
        EXPECT_EQ(e.rows[1], log.units);
        std::vector<ColumnTally> tallies(columns);
        for (size_t r = 0; r < log.records.size(); ++r) {
            ASSERT_EQ(e.rows[2 + r].size(), columns) << "record " << r;
            for (size_t c = 0; c < columns; ++c) {
                // A line that ends early has no cells for the last columns; they count as missing
                // and are expected to be empty.
                const std::string cell = c < log.records[r].size() ? log.records[r][c] : "";
                const std::optional<double> value = SimpleNumber(cell);
                tallies[c].Note(value);
                // Time keeps its logged text, apart from NaN, which becomes empty like other
                // missing values. Any other number is written again with its column's decimals, so
                // "0.5" in a column of three decimals is expected as 0.500.
                const std::string expected = c == 0  ? (cell == "NaN" ? "" : cell)
                                             : value ? Fixed(*value, digits[c])
                                                     : "";
                ASSERT_EQ(e.rows[2 + r][c], expected) << "record " << r << " " << log.names[c];
            }
        }
        const Listed listed = Columns(path.string());
        ASSERT_EQ(listed.status, 0) << listed.err;
        const Rows listing = ReadListing(listed.out);
        ASSERT_EQ(listing.size(), columns);
        for (size_t c = 0; c < columns; ++c)
            ExpectListed(listing[c], c, log.names[c], log.units[c], digits[c], tallies[c]);
    }
}

// --- The bundled MegaTune log, every field of every record --------------------------------------

TEST(ExportMegaTuneLog, EveryFieldOfEveryRecordAndTheMarks) {
    const std::string bytes = FileBytes(kSampleLog);
    const TextLog log = ReadTextLog(bytes, false);
    ASSERT_EQ(log.names.size(), 24u);
    ASSERT_GT(log.records.size(), 1000u);
    // Positions of the columns that get special treatment. They hold because the log is first
    // checked to have 24 names, and each record 24 cells.
    constexpr size_t kTime = 0, kClt = 7, kEngine = 8;
    std::vector<int> digits(24, 0);
    for (const auto& record : log.records) {
        ASSERT_EQ(record.size(), 24u);
        for (size_t f = 0; f < 24; ++f)
            digits[f] = std::max(digits[f], std::min(ShownDecimals(record[f]), 6));
    }
    // CLT is held in the seed's whole-number array, rounded half to even as it is logged in.
    digits[kClt] = 0;
    // Engine cells are compared as logged, so this 0 matters for the listing alone, where the
    // column's min and max are shown without decimals.
    digits[kEngine] = 0;

    TempDir dir;
    const Exported e = Export(kSampleLog, dir);
    ASSERT_EQ(e.status, 0) << e.err;
    ASSERT_EQ(e.rows.size(), 2 + log.records.size());
    std::vector<std::string> header = log.names;
    header.push_back("Mark");
    EXPECT_EQ(e.rows[0], header);
    // This log has no units line, so the units row is 24 empty cells and one more for Mark.
    EXPECT_EQ(e.rows[1], std::vector<std::string>(25));
    std::vector<ColumnTally> tallies(24);
    for (size_t r = 0; r < log.records.size(); ++r) {
        for (size_t f = 0; f < 24; ++f) {
            const std::string& cell = log.records[r][f];
            std::optional<double> value = SimpleNumber(cell);
            ASSERT_TRUE(value) << cell;
            // With the default rounding mode nearbyint takes halves to the even neighbour, 48.5 to
            // 48 and 49.5 to 50, where std::round would give 49 for the first. The tally gets the
            // rounded value, so the listing is checked by the same rule.
            if (f == kClt) value = std::nearbyint(*value);
            tallies[f].Note(value);
            const std::string expected =
                f == kTime || f == kEngine ? cell : Fixed(*value, digits[f]);
            ASSERT_EQ(e.rows[2 + r][f], expected) << "record " << r << " " << log.names[f];
        }
    }
    // Each MARK line's text without its quotes, on the row of the record before it.
    std::map<size_t, std::string> marks;
    size_t records_before = 0;
    for (std::string line : Split(bytes, '\n')) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with("\"MARK")) {
            // After n records a mark belongs to record n - 1; before the first record it goes to
            // record 0. More marks for the same record are joined in the order of the file.
            std::string& cell = marks[records_before == 0 ? 0 : records_before - 1];
            cell += (cell.empty() ? "" : " | ") + line.substr(1, line.size() - 2);
        } else if (!line.empty() && line[0] != '"' && !line.starts_with("Time")) {
            // Must count the same lines that ReadTextLog took as records, or every later mark
            // would be expected on the wrong row.
            ++records_before;
        }
    }
    // Counts the rows that carry marks, not the MARK lines: two marks on one record share an
    // entry.
    ASSERT_EQ(marks.size(), 4u);
    for (size_t r = 0; r < log.records.size(); ++r)
        EXPECT_EQ(e.rows[2 + r][24], marks.count(r) ? marks[r] : "") << "record " << r;

    const Listed listed = Columns(kSampleLog);
    ASSERT_EQ(listed.status, 0) << listed.err;
    const Rows listing = ReadListing(listed.out);
    ASSERT_EQ(listing.size(), 24u);
    for (size_t f = 0; f < 24; ++f)
        ExpectListed(listing[f], f, log.names[f], "", digits[f], tallies[f]);
}

// --- Small logs: missing cells, quoted names, marks, kinds of value -----------------------------

std::string BinaryLog(const std::vector<MlgFieldSpec>& fields,
                      const std::vector<std::vector<double>>& records) {
    // Each record lists one raw number per field, in the order of the fields and before transform
    // and scale. With no records the result is a header alone, which is a log that can still be
    // listed.
    std::string bytes = testing::MlgHeaderBytes(2, fields);
    for (const auto& raw : records) bytes += testing::MlgRecordBlock(fields, raw);
    return bytes;
}

// Whole files are compared byte for byte, so the order of rows, the quoting, the decimals and the
// CR LF at each end are all checked at once.
TEST(ExportCsv, SmallLogsWriteTheirCellsAsTheyShouldRead) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The nearest float to 1e20 is 100000002004087734272, so the expected text is made from the
    // float and not from 1e20 itself.
    const std::string huge = Fixed(double(float(1e20)), 2);
    struct Case {
        const char* what;
        const char* file;
        std::string bytes;
        std::vector<std::string> csv;  // the rows without their CR LF
    };
    // Strings such as "\xB0" "C" are in two pieces because the C would otherwise be read as a
    // further hexadecimal digit of the escape. In the binary log Temp has scale 0.5 and transform
    // -40: raw 100, 0 and 81 become (100 - 40) * 0.5 = 30.0, -20.0 and 20.5.
    const Case cases[] = {
        {"empty, NaN and text cells, and cells past a short line's end are empty",
         "missing.msl",
         "\"sig\"\nTime\tRPM\tBoost\tNote\ns\trpm\tpsi\t\n0.10\t1000\t1.5\tabc\n0.20\t\tNaN\n"
         "NaN\t1100\t\t7\n",
         {"Time,RPM,Boost,Note", "s,rpm,psi,", "0.10,1000,1.5,", "0.20,,,", ",1100,,7"}},
        {"names and units with commas, quotes and Latin-1 bytes are quoted and UTF-8",
         "quoted.msl",
         "Time\tAFR, bank 1\tsay \"hi\"\t\xC2\xB0"
         "C\ns\t\"ratio\"\t,\t\xB0"
         "C\n1.5\t14.7\t1\t2\n",
         {"Time,\"AFR, bank 1\",\"say \"\"hi\"\"\",\xC2\xB0"
          "C",
          "s,\"\"\"ratio\"\"\",\",\",\xC2\xB0"
          "C",
          "1.5,14.7,1,2"}},
        {"marks before the first record go on its row; several on one record are joined",
         "marks.msl",
         "Time\tRPM\ns\trpm\nMARK 000 - before\n0.1\t1000\nMARK 001 - one, two\n"
         "MARK 002 - \"quoted\"\n0.2\t1100\n0.3\t1200\nMARK 003 - last\n",
         {"Time,RPM,Mark", "s,rpm,",
          "0.1,1000,\"MARK 000 - before | MARK 001 - one, two | MARK 002 - \"\"quoted\"\"\"",
          "0.2,1100,", "0.3,1200,MARK 003 - last"}},
        {"marks of a log without records have no row",
         "nomarks.msl",
         "Time\tRPM\ns\trpm\nMARK 000 - alone\n",
         {"Time,RPM,Mark", "s,rpm,"}},
        {"a binary value is (raw + transform) x scale; whole numbers of every width; a name "
         "with a line break; NaN is missing; infinity and huge values as FormatFixed writes them",
         "kinds.mlg",
         BinaryLog({{2, "Temp", 0.5f, -40, 1},
                    {0, "Byte"},
                    {1, "Signed"},
                    {3, "Short", 1, 0, 2},
                    {4, "Big", 1, 0, 3},
                    {5, "Long"},
                    {6, "Wide"},
                    {7, "Real", 1, 0, 2},
                    {11, "Bits"},
                    {0, "Line\nbreak"}},
                   {{100, 255, -128, -32768, 4294967295.0, -2147483648.0, 1e15, 1e20, 65535, 1},
                    {0, 0, 127, 32767, 0, 2147483647, -7, nan, 0, 0},
                    {81, 7, -1, -1, 1, -1, 0, inf, 1, 2}}),
         {"Temp,Byte,Signed,Short,Big,Long,Wide,Real,Bits,\"Line\nbreak\"",
          "unit,unit,unit,unit,unit,unit,unit,unit,unit,unit",
          "30.0,255,-128,-32768.00,4294967295.000,-2147483648,1000000000000000," + huge +
              ",65535,1",
          "-20.0,0,127,32767.00,0.000,2147483647,-7,,0,0", "20.5,7,-1,-1.00,1.000,-1,0,INF,1,2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so an out.csv left by an earlier one cannot be taken for
        // this case's result.
        TempDir dir;
        const std::string log = dir.Write(c.file, c.bytes);
        const Exported e = Export(log, dir);
        ASSERT_EQ(e.status, 0) << e.err;
        std::string expected;
        for (const std::string& row : c.csv) expected += row + "\r\n";
        EXPECT_EQ(e.bytes, expected);
    }
}

// Rows formatted in many tasks and batches on several threads, and written while the next batch
// is formatted, come in file order with every mark on its row.
TEST(ExportCsv, ManyRecordsOnSeveralThreadsComeInFileOrder) {
    constexpr int kRecords = 60000;
    // Marks fall on records 0, 7001, 14002 and so on up to 56008, nine in all, spread over the
    // file at uneven places.
    constexpr int kMarkEvery = 7001;
    const std::vector<MlgFieldSpec> fields = {{2, "Count"}, {7, "Time", 1, 0, 2}};
    std::string bytes = testing::MlgHeaderBytes(2, fields);
    for (int r = 0; r < kRecords; ++r) {
        // Time stamps from 1: a block of zeros only would be no record.
        bytes += testing::MlgRecordBlock(fields, {double(r % 65536), r * 0.25}, uint8_t(r),
                                         uint16_t(r + 1));
        // The marker block comes after its record's block, so it belongs to row r. The time stamps
        // run up to 60000, which fits 16 bits without coming round to 0.
        if (r % kMarkEvery == 0) bytes += testing::MlgMarkerBlock("MARK " + std::to_string(r));
    }
    TempDir dir;
    const std::string log = dir.Write("many.mlg", bytes);
    LogStore store;
    const AfrTable table;
    // The log is loaded once and every export below reads the same store, so a difference between
    // the files can only come from the number of threads.
    const LoadResult result = LoadLogFile(log, store, table, "");
    ASSERT_EQ(store.RecordCount, kRecords);
    std::string one_thread;
    // One thread must come first: its file is the reference the others are compared with. As they
    // have to be identical to it, the detailed check of rows below needs to read just that one.
    for (const unsigned threads : {1u, 3u, 8u}) {
        SCOPED_TRACE(threads);
        const fs::path csv = dir.Path() / ("many" + std::to_string(threads) + ".csv");
        ExportCsv(store, result.marks, csv.string(), threads);
        const std::string written = FileBytes(csv);
        if (threads == 1) one_thread = written;
        EXPECT_EQ(written, one_thread);
    }
    const Rows rows = ReadCsv(one_thread);
    ASSERT_EQ(rows.size(), size_t(2 + kRecords));
    for (int r = 0; r < kRecords; ++r) {
        const std::vector<std::string>& row = rows[size_t(2 + r)];
        ASSERT_EQ(row.size(), 3u);
        ASSERT_EQ(row[0], std::to_string(r % 65536)) << r;
        // Quarters are exact in binary floating point and need two decimals at most, so no
        // rounding can blur which record a row came from.
        ASSERT_EQ(row[1], Fixed(r * 0.25, 2)) << r;
        ASSERT_EQ(row[2], r % kMarkEvery == 0 ? "MARK " + std::to_string(r) : "") << r;
    }
}

TEST(ExportCsv, ChannelStatisticsCountValuesAndMissingCells) {
    TempDir dir;
    const std::string log =
        dir.Write("missing.msl",
                  "Time\tRPM\tBoost\tNote\ns\trpm\tpsi\t\n0.10\t1000\t-1.5\tabc\n0.20\t\tNaN\n"
                  "NaN\t1100\t2.25\t7\n");
    LogStore store;
    const AfrTable table;
    // Cells such as "abc" and NaN are missing values and not errors, so the load must report no
    // failure.
    ASSERT_FALSE(LoadLogFile(log, store, table, "").failure);
    struct Expected {
        int64_t values, missing;
        double min, max;
    };
    // In the order of the columns. Note has the cells "abc", none and 7, hence one value, two
    // missing, and 7 as both min and max. Each pair of counts adds up to the three records.
    const Expected expected[] = {
        {2, 1, 0.1, 0.2}, {2, 1, 1000, 1100}, {2, 1, -1.5, 2.25}, {1, 2, 7, 7}};
    ASSERT_EQ(store.Channels.size(), 4u);
    for (size_t c = 0; c < 4; ++c) {
        SCOPED_TRACE(store.Channels[c].name);
        const ChannelStatistics s = ComputeChannelStatistics(store, store.Channels[c]);
        EXPECT_EQ(s.values, expected[c].values);
        EXPECT_EQ(s.missing, expected[c].missing);
        EXPECT_DOUBLE_EQ(s.min, expected[c].min);
        EXPECT_DOUBLE_EQ(s.max, expected[c].max);
    }
    // The listing shows min and max with the column's decimals: Boost has 2.25, so its -1.5 is
    // listed as -1.50.
    EXPECT_EQ(ColumnsListing(store),
              "index\tname\tunits\tdigits\tvalues\tmissing\tmin\tmax\n"
              "0\tTime\ts\t2\t2\t1\t0.10\t0.20\n"
              "1\tRPM\trpm\t0\t2\t1\t1000\t1100\n"
              "2\tBoost\tpsi\t2\t2\t1\t-1.50\t2.25\n"
              "3\tNote\t\t0\t1\t2\t7\t7\n");
}

TEST(ExportCsv, ListingWritesControlBytesOfNamesEscaped) {
    TempDir dir;
    // A raw tab or line feed in a name would add a cell or a line to the listing, so they are
    // written as \x09 and \x0A; the CSV keeps a line break and quotes the cell instead. The log
    // has no records, so the counts are 0 and min and max are empty.
    const std::string log = dir.Write("names.mlg", BinaryLog({{0, "Line\nbreak"},
                                                              {0, "Tab\there"},
                                                              {0,
                                                               "\xB0"
                                                               "C"}},
                                                             {}));
    const Listed listed = Columns(log);
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out,
              "index\tname\tunits\tdigits\tvalues\tmissing\tmin\tmax\n"
              "0\tLine\\x0Abreak\tunit\t0\t0\t0\t\t\n"
              "1\tTab\\x09here\tunit\t0\t0\t0\t\t\n"
              "2\t\xC2\xB0"
              "C\tunit\t0\t0\t0\t\t\n");
}

TEST(ExportCsv, CellsAreQuotedWhereTheyHoldACommaAQuoteOrALineBreak) {
    // A single quote becomes four: it is doubled, and the cell gets one at each end. Spaces at the
    // ends, semicolons and tabs are no reason to quote, because the separator is a comma.
    const std::pair<std::string, std::string> cases[] = {{"", ""},
                                                         {"plain", "plain"},
                                                         {"a,b", "\"a,b\""},
                                                         {"a\"b", "\"a\"\"b\""},
                                                         {"a\nb", "\"a\nb\""},
                                                         {"a\rb", "\"a\rb\""},
                                                         {"\"", "\"\"\"\""},
                                                         {" spaced ", " spaced "},
                                                         {"a;b\tc", "a;b\tc"}};
    for (const auto& [text, cell] : cases) {
        std::string out;
        AppendCsvCell(out, text);
        EXPECT_EQ(out, cell) << text;
    }
}

// The fast formatting of a value gives FormatFixed's text: halves either side of the nearest
// double, large and tiny values, negative zero, every count of digits.
TEST(ExportCsv, ValuesAreWrittenAsFormatFixedWritesThem) {
    // 0.5, 1.5 and 2.5 are exact halves when no decimals are asked for, while 0.0005 and 0.0015
    // have no exact double and lie a little to one side of the half. From 2^52 on, as with
    // 4503599627370497, a double has no fraction left.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.5,
                                  -0.5,
                                  1.5,
                                  2.5,
                                  0.0005,
                                  0.0015,
                                  1e-7,
                                  123.456,
                                  -987.6545,
                                  2251799813685248.0,
                                  4503599627370497.0,
                                  1e17,
                                  1e21,
                                  -1e21,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity()};
    // Four series: thousandths with a half behind them, floats widened to double, doubles a few
    // thousand steps apart just above 1, and negative floats whose bit patterns run from -1 to
    // beyond -2^62. None of the bit patterns reaches infinity or NaN.
    for (int i = 0; i < 5000; ++i) {
        values.push_back(i * 0.001 + 0.0005);
        values.push_back(double(float(i * 0.01f)));
        values.push_back(std::bit_cast<double>(0x3FF0000000000000ull + uint64_t(i) * 7919));
        values.push_back(-double(std::bit_cast<float>(0x3F800000u + uint32_t(i) * 104729)));
    }
    platform::SetDecimalSeparator('.');
    for (const double v : values) {
        for (int digits = 0; digits <= 12; ++digits) {
            // The text begins with x to show that the value is added to what the string already
            // holds and does not replace it.
            std::string out = "x";
            AppendValueText(out, v, digits);
            ASSERT_EQ(out, "x" + platform::FormatFixed(v, digits, 17)) << v << " " << digits;
        }
    }
    std::string out;
    AppendValueText(out, std::numeric_limits<double>::quiet_NaN(), 3);
    EXPECT_EQ(out, "") << "a missing value is an empty cell";
}

// --- Loads that stop, logs that cannot be read, files that cannot be written -------------------

std::string MegaTuneLine(const std::string& secl) {
    // One record line of the MegaTune layout with its 24 fields, the second of them given by the
    // caller so that a test can damage it.
    return "0.000\t" + secl +
           "\t10\t99\t2\t2.765\t51.8\t48.0\t2\t100\t100\t100\t100\t100\t0\t84\t"
           "12.0\t84\t12.0\t0.4\t0.4\t0\t0\t0\r\n";
}

// A damaged line costs only itself: the records stored are written, the first failure goes to
// standard error and the command succeeds. A load that stops writes what it kept and fails.
TEST(ExportCsv, DamagedLinesAndLoadsThatStopWriteTheRecordsKept) {
    const std::vector<MlgFieldSpec> fields = {{7, "Time", 1, 0, 1}, {7, "RPM"}};
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        const char* file;
        std::string bytes;
        std::string err;  // after "velko: " and the path
        int status;
        std::vector<std::string> rows;
        const char* records;  // as the listing counts them
    };
    const Case cases[] = {
        {"a TunerStudio log whose RPM is no number at line 6",
         "skip.msl",
         "Time\tRPM\ns\trpm\n0.1\t1000\nMARK 000 - kept\n0.2\t1100\nx\tnope\n0.4\t1300\n"
         "MARK 001 - kept too\n",
         " line 6: 'nope' is not a valid floating point value\n",
         0,
         {"Time,RPM,Mark", "s,rpm,", "0.1,1000,MARK 000 - kept", "0.2,1100,",
          "0.4,1300,MARK 001 - kept too"},
         "3"},
        {"a MegaTune log whose seconds are no integer at line 3",
         "skip.xls",
         MegaTuneLine("1") + MegaTuneLine("2") + MegaTuneLine("x") + MegaTuneLine("4"),
         " line 3: 'x' is not a valid integer value\n",
         0,
         {},
         "3"},
        {"a binary log whose RPM is infinite in its third record: the load stops",
         "stop.mlg",
         BinaryLog(fields, {{0.1, 1000}, {0.2, 1100}, {0.3, inf}, {0.4, 1300}}),
         ": Range check error\n",
         1,
         {"Time,RPM", "unit,unit", "0.1,1000", "0.2,1100"},
         "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string log = dir.Write(c.file, c.bytes);
        const Exported e = Export(log, dir);
        EXPECT_EQ(e.status, c.status);
        EXPECT_EQ(e.err, "velko: " + log + c.err);
        ASSERT_TRUE(e.written);
        // No expected rows are given for the MegaTune log, so the second column is checked
        // instead: 1, 2 and 4, with the damaged third line left out.
        if (c.rows.empty()) {
            // The MegaTune layout names its fields itself; the records of lines 1, 2 and 4.
            ASSERT_EQ(e.rows.size(), 5u);
            EXPECT_EQ(e.rows[2][1], "1");
            EXPECT_EQ(e.rows[3][1], "2");
            EXPECT_EQ(e.rows[4][1], "4");
        } else {
            std::string expected;
            for (const std::string& row : c.rows) expected += row + "\r\n";
            EXPECT_EQ(e.bytes, expected);
        }
        // The listing must treat the same log as the export does: same status, same message, and
        // the same records counted.
        const Listed listed = Columns(log);
        EXPECT_EQ(listed.status, c.status);
        EXPECT_EQ(listed.err, "velko: " + log + c.err);
        const Rows listing = ReadListing(listed.out);
        ASSERT_FALSE(listing.empty());
        EXPECT_EQ(listing[0][4], c.records) << "the listing counts the records kept";
    }
}

TEST(ExportCsv, ALogThatCannotBeReadWritesNothing) {
    TempDir dir;
    const std::string missing = (dir.Path() / "missing.mlg").string();
    const Exported e = Export(missing, dir);
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.err, "velko: " + missing + ": File not found\n");
    EXPECT_FALSE(e.written);
    // The log was never created, so the folder must be completely empty; any entry would be
    // something the export left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), {}), 0) << "no temporary file";
    const Listed listed = Columns(missing);
    EXPECT_EQ(listed.status, 1);
    EXPECT_EQ(listed.out, "");
    EXPECT_EQ(listed.err, "velko: " + missing + ": File not found\n");
}

TEST(ExportCsv, TheFileIsReplacedAtomicallyNeverThroughALink) {
    TempDir dir;
    const std::string log = dir.Write("a.msl", "Time\tRPM\ns\trpm\n0.1\t1000\n");
    const std::string kept = dir.Write("kept.txt", "old contents");
    fs::create_symlink(kept, dir.Path() / "link.csv");
    // The export must replace the link itself with a new file. Writing through it would change
    // kept.txt, whose old contents are checked below.
    const Exported through_link = Export(log, dir, "link.csv");
    EXPECT_EQ(through_link.status, 0) << through_link.err;
    EXPECT_FALSE(fs::is_symlink(dir.Path() / "link.csv"));
    EXPECT_EQ(through_link.bytes, "Time,RPM\r\ns,rpm\r\n0.1,1000\r\n");
    EXPECT_EQ(FileBytes(kept), "old contents");

    fs::create_directory(dir.Path() / "folder.csv");
    const Exported folder = Export(log, dir, "folder.csv");
    EXPECT_EQ(folder.status, 1);
    // The message names the target path and not the log. Only its beginning is compared, since the
    // reason after it is left open; rfind from position 0 tests for that prefix.
    EXPECT_EQ(folder.err.rfind("velko: " + (dir.Path() / "folder.csv").string() + ": ", 0), 0u)
        << folder.err;
    EXPECT_TRUE(fs::is_directory(dir.Path() / "folder.csv"));
    // A failed export must also remove its temporary file; the folder still holds those of both
    // exports if either forgot.
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        EXPECT_FALSE(entry.path().extension() == ".tmp") << entry.path();
}

// --- The program itself: its options, and a German locale --------------------------------------

bool LocaleInstalled(const char* name) {
    // Asks for the locale as an object of its own, which, unlike setlocale, leaves the locale of
    // the test process alone. A null result means the machine does not have it; any other must be
    // freed.
    const locale_t locale = newlocale(LC_ALL_MASK, name, locale_t(0));
    if (locale == locale_t(0)) return false;
    freelocale(locale);
    return true;
}

TEST(ExportProgram, AGermanLocaleWritesTheSameBytesWithPoints) {
    if (!LocaleInstalled("de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 missing: scripts/install-deps";
    TempDir dir;
    // The bundled log is always compared; the real ones join it when they are there, so the test
    // does not depend on them.
    std::vector<std::string> logs = {kSampleLog};
    if (fs::exists(kRealLogs / "mlg" / "short.mlg"))
        logs.push_back((kRealLogs / "mlg" / "short.mlg").string());
    const fs::path drive = kRealLogs / "ts_ms2extra333_2016-01-18_drive.msl";
    if (fs::exists(drive)) logs.push_back(drive.string());
    for (const std::string& log : logs) {
        SCOPED_TRACE(log);
        // The export made inside the test process is the reference for the one the child process
        // makes under the German locale. The two have different names because they share a folder.
        const Exported here = Export(log, dir, "here.csv");
        ASSERT_EQ(here.status, 0);
        // RunViewer changes into the test's folder first, so german.csv is created there, while
        // the log is given by its full path.
        const testing::ProcessResult exported =
            testing::RunViewer(dir, "--export german.csv '" + log + "'", "LC_ALL=de_DE.UTF-8");
        EXPECT_EQ(exported.status, 0);
        EXPECT_EQ(exported.err, "") << "nothing on standard error, no warning of Qt's";
        EXPECT_EQ(FileBytes(dir.Path() / "german.csv"), here.bytes);
        const testing::ProcessResult listed =
            testing::RunViewer(dir, "--columns '" + log + "'", "LC_ALL=de_DE.UTF-8");
        EXPECT_EQ(listed.status, 0);
        EXPECT_EQ(listed.err, "");
        EXPECT_EQ(listed.out, Columns(log).out);
        // Makes sure that the listing has decimals at all; without a point in it, the comparison
        // above would show nothing about the separator.
        EXPECT_NE(listed.out.find('.'), std::string::npos);
    }
}

TEST(ExportProgram, OptionsThatDoNotGoTogetherAreRefused) {
    TempDir dir;
    const std::string log = dir.Write("a.msl", "Time\tRPM\ns\trpm\n0.1\t1000\n");
    // Status 2 stands for arguments that are refused with the usage text: no log or more than one,
    // no file name for the export, an option given twice, or two modes at once. The last two cases
    // show that each option alone is accepted.
    const struct {
        std::string args;
        int status;
    } cases[] = {
        {"--export", 2},
        {"--export out.csv", 2},
        {"--columns", 2},
        {"--columns --export out.csv a.msl", 2},
        {"--export out.csv --snapshot x.png a.msl", 2},
        {"--export a.csv --export b.csv a.msl", 2},
        {"--columns a.msl b.msl", 2},
        {"--columns a.msl", 0},
        {"--export out.csv a.msl", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const testing::ProcessResult r = testing::RunViewer(dir, c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 2) {
            EXPECT_NE(r.err.find("usage: velko"), std::string::npos);
        }
    }
    // The last case wrote this file, so the program and the command called directly give the same
    // bytes. No a.csv may exist, as the doubled --export has to be refused before anything is
    // written.
    EXPECT_EQ(FileBytes(dir.Path() / "out.csv"), "Time,RPM\r\ns,rpm\r\n0.1,1000\r\n");
    EXPECT_FALSE(fs::exists(dir.Path() / "a.csv"));
}

}  // namespace
}  // namespace velko
