// Reading binary MLVLG logs: the real Speeduino logs against another project's parse of them,
// both header versions built from the layout, damaged files, ranges walked apart, the fuzz
// corpus, and the IAT name that the column logs now share.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/mlg_fuzz_entry.h"
#include "platform/core/conversions.h"
#include "viewer/core/channels.h"
#include "viewer/core/crew.h"
#include "viewer/core/log_loader.h"
#include "viewer/core/mlg_reader.h"
#include "viewer/core/readouts.h"

#include "mlg_builder.h"
#include "same_store.h"
#include "seed_view.h"
#include "viewer_fixture.h"

namespace velko {
namespace {

namespace fs = std::filesystem;
using testing::ExpectSameStore;
using testing::MarkEntries;
using testing::MarkEntry;
using testing::MarkTexts;
using testing::MlgFieldSpec;
using testing::MlgHeaderBytes;
using testing::MlgMarkerBlock;
using testing::MlgRecordBlock;
using testing::SetBigEndian;

// Record r of a log sits in slot kFirst + r of each channel array, so the tests add this to a
// record number before they index.
constexpr int64_t kFirst = kMarginSlots;

#ifdef VELKO_REAL_LOGS
// The folder holds each real log as name.mlg next to name.json, the other project's parse of it.
// The tests pair the two by that common name.
const fs::path kRealMlg = fs::path(VELKO_REAL_LOGS) / "mlg";
#else
// Without the real logs the path is empty, is_directory(kRealMlg) is false, and the tests that
// need them skip instead of failing.
const fs::path kRealMlg;
#endif

// Binary mode keeps the bytes and the size as they are on disk, which matters because the tests
// compute offsets into the result. A file that does not open gives an empty string, with no error
// of its own.
std::string FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Fixed notation by the C library, for values that fall on no decimal half.
std::string Fixed(double value, int digits) {
    // snprintf cuts text longer than 63 characters instead of running past the buffer. The values
    // printed here are times in seconds, far below that.
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

int32_t Rounded(double value) {
    return int32_t(std::nearbyint(value));
}

// How a field's shown value lands in the store, by the field's name; false for a name no
// channel reads.
bool ExpectStored(const LogStore& s, int64_t slot, const std::string& name, double value,
                  int digits) {
    // Gego and EGO cor1 lead to the same array, as one channel takes whichever of them the log
    // has. A log with both must not be checked through this function, since one of the two names
    // would be compared with the other field's value.
    const std::vector<std::pair<const char*, const platform::CheckedArray<int32_t>*>> ints = {
        {"SecL", &s.SecL}, {"MAP", &s.MapKpa},    {"TPS", &s.Tps}, {"CLT", &s.Clt},
        {"Gego", &s.Gego}, {"EGO cor1", &s.Gego}, {"VE1", &s.Ve1}, {"VE2", &s.Ve2}};
    // These channels keep fractions, so they are compared as doubles. IAT and MAT share one array
    // under the same limit as the two Gego names.
    const std::vector<std::pair<const char*, const platform::CheckedArray<double>*>> reals = {
        {"IAT", &s.Mat}, {"MAT", &s.Mat},        {"PW", &s.Pw1},
        {"PW2", &s.Pw2}, {"DutyCycle1", &s.Dc1}, {"DutyCycle2", &s.Dc2}};
    SCOPED_TRACE(name);
    for (const auto& [n, array] : ints) {
        if (name == n) {
            EXPECT_EQ((*array)[slot], Rounded(value));
        }
    }
    for (const auto& [n, array] : reals) {
        if (name == n) {
            EXPECT_DOUBLE_EQ((*array)[slot], value);
        }
    }
    // Four channels are stored in another form than the shown value. The time is kept as text with
    // the field's own number of digits, so a wrong digit count fails here even when the number is
    // right.
    if (name == "Time") {
        EXPECT_EQ(s.TimeText[slot], Fixed(value, digits));
    } else if (name == "RPM") {
        // Engine speed is stored in whole hundreds: 431 becomes 4.31 and is kept as 4, 250 becomes
        // 2.5 and is kept as 2.
        EXPECT_EQ(s.Rpm100[slot], Rounded(value / 100));
    } else if (name == "AFR") {
        // The ratio is stored times ten: raw 108 at scale 0.1 is shown as 10.8 and stored as 108.
        EXPECT_DOUBLE_EQ(s.Afr10[slot], value * 10);
    } else if (name == "Engine") {
        // The engine bits stay the decimal text of the number, such as "9", until DecodeEngineBits
        // splits them into indicators.
        EXPECT_EQ(s.EngineBits[slot], std::to_string(Rounded(value)));
    }
    // The names here have to match the checks above. A name missing from this list would still be
    // checked but return false, and the count of mapped fields in the test of the real logs would
    // come out short.
    for (const char* n :
         {"SecL", "MAP", "TPS", "CLT", "Gego", "EGO cor1", "VE1", "VE2", "IAT", "MAT", "PW", "PW2",
          "DutyCycle1", "DutyCycle2", "Time", "RPM", "AFR", "Engine"})
        if (name == n) return true;
    return false;
}

// The status line up to the memory figure.
std::string StatusStart(const std::string& path, int32_t records, const std::string& notes) {
    // The notes go in directly after "Records", so a note brings its own leading "; " and an empty
    // string means that the loader reported no damage.
    return " Log File: " + path + "; " + std::to_string(records) + " Records" + notes +
           "; A/FR From Log; ";
}

// The store outlives a single load within a test. Cases that load one after another therefore also
// show that a new log replaces the old one, and that a refused file leaves the old one in place.
class MlgReader : public ::testing::Test {
  protected:
    // The counter gives each call a new file name, so a file written earlier in the same test
    // stays as it was.
    std::string Write(const std::string& bytes) {
        return dir_.Write("log" + std::to_string(files_++) + ".mlg", bytes);
    }

    // The defaults are one thread and pieces of 262144 bytes. Tests of the threaded path pass
    // several threads together with a tiny piece size, so that even a short log is split among
    // them.
    LoadResult Load(const std::string& path, unsigned threads = 1, size_t piece_bytes = 1 << 18) {
        return LoadInto(store_, path, threads, piece_bytes);
    }
    // The store is a parameter so that a test can hold two loads side by side and compare them;
    // Load always goes to store_.
    LoadResult LoadInto(LogStore& store, const std::string& path, unsigned threads,
                        size_t piece_bytes) {
        LoadOptions options;
        options.sizes.threads = threads;
        options.sizes.piece_bytes = piece_bytes;
        LoadResult result = LoadLogFile(path, store, table_, "WB", options);
        // The expectations read seed_, so it has to follow store_ after each load, failed ones
        // included. A load into another store leaves seed_ alone, and the caller then runs
        // MaterialiseSeed itself if it needs that view.
        if (&store == &store_) testing::MaterialiseSeed(store_, seed_);
        return result;
    }

    testing::TempDir dir_;
    int files_ = 0;
    LogStore store_;
    // What the chart reads of store_, refreshed after each load.
    LogStore seed_;
    AfrTable table_;
};

// --- The real logs -------------------------------------------------------------------------

struct ParsedLog {
    // One object per field with its name, transform, scale and digits. The blocks hold raw values
    // keyed by the field's name, so both arrays are needed to get a shown value.
    QJsonArray fields;
    QJsonArray records;  // field blocks and marker blocks in file order
};

// A file that does not open is reported as a failure, but the function goes on and returns empty
// arrays: an ASSERT cannot be used in a function that returns a value.
ParsedLog ParsedJson(const std::string& name) {
    QFile file(QString::fromStdString((kRealMlg / (name + ".json")).string()));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    return {root["fields"].toArray(), root["records"].toArray()};
}

// The shown value of field `f` in a field block: (raw + transform) * scale.
double Shown(const QJsonObject& field, const QJsonObject& block) {
    // The transform is added before the scale is applied, so the order matters: raw 100 with
    // transform -40 and scale 0.25 gives 15, not -15. A name that the block lacks counts as raw 0.
    return (block[field["name"].toString()].toDouble() + field["transform"].toDouble()) *
           field["scale"].toDouble();
}

// With the markers left out, element i is record i of the log, which is what lets a mark's
// position index the result directly.
std::vector<QJsonObject> FieldBlocks(const ParsedLog& log) {
    std::vector<QJsonObject> blocks;
    for (const QJsonValue& v : log.records)
        if (v.toObject()["type"].toString() == "field") blocks.push_back(v.toObject());
    return blocks;
}

struct RealCase {
    const char* name;
    int32_t records;
    int32_t marks;
};

// Walks the other parse's blocks in file order and compares each field of each record with the
// stored channel, while it collects where the markers have to be. The markers are checked at the
// end, once the record count is known to agree.
TEST_F(MlgReader, RealSpeeduinoLogsAgreeWithAnotherParseAtEveryRecord) {
    if (!fs::is_directory(kRealMlg)) GTEST_SKIP() << "no real logs here";
    // The logs go into the same store one after another, each with fewer records than the one
    // before, so counts left over from the previous log would show. The last has neither records
    // nor marks and must still load completely.
    for (const RealCase& c : {RealCase{"short", 66, 0}, {"markers", 43, 9}, {"blank", 0, 0}}) {
        SCOPED_TRACE(c.name);
        const std::string path = (kRealMlg / (std::string(c.name) + ".mlg")).string();
        const LoadResult r = Load(path);
        ASSERT_EQ(r.reached, LoadStage::Complete) << r.failure->message;
        EXPECT_EQ(store_.RecordCount, c.records);
        EXPECT_EQ(store_.MarkCount, c.marks);
        EXPECT_TRUE(r.status.starts_with(StatusStart(path, c.records, ""))) << r.status;
        EXPECT_TRUE(r.status.ends_with(" Mem Used ")) << r.status;

        const ParsedLog log = ParsedJson(c.name);
        int32_t record = 0;
        int mapped = 0;
        std::vector<int32_t> positions;
        for (const QJsonValue& v : log.records) {
            const QJsonObject block = v.toObject();
            if (block["type"].toString() == "marker") {
                // A marker belongs to the last record before it, so its position is the number of
                // records seen so far less one, and -1 when it stands before the first record.
                positions.push_back(record - 1);
                continue;
            }
            SCOPED_TRACE(record);
            for (const QJsonValue& f : log.fields) {
                const QJsonObject field = f.toObject();
                // ExpectStored returns whether a channel reads the field, and the sum shows below
                // that the names were really recognised. Without it, a renamed field would skip
                // its check in silence.
                mapped +=
                    ExpectStored(seed_, kFirst + record, field["name"].toString().toStdString(),
                                 Shown(field, block), field["digits"].toInt());
            }
            EXPECT_EQ(seed_.O2[kFirst + record], 0) << "no oxygen reading in these logs";
            ++record;
        }
        EXPECT_EQ(record, c.records);
        // Sixteen of the log's fields feed channels in each record, so the short log has to reach
        // 16 * 66 = 1056. The blank log reaches 0.
        EXPECT_EQ(mapped, 16 * c.records) << "every channel but O2 has its field";
        // The positions are held in two places, the entries of the mark list and the store's own
        // MarkPositions, and both are compared with the positions collected above.
        const std::vector<MarkEntry> entries = MarkEntries(r.marks, store_);
        // The sizes must agree before the loop indexes both lists.
        ASSERT_EQ(entries.size(), positions.size());
        for (size_t i = 0; i < positions.size(); ++i) {
            EXPECT_EQ(entries[i].position, positions[i]);
            EXPECT_EQ(store_.MarkPositions[int64_t(i)], positions[i]);
        }
    }
}

TEST_F(MlgReader, RealMarkersKeepTheirMessagesInTheMarkList) {
    if (!fs::is_directory(kRealMlg)) GTEST_SKIP() << "no real logs here";
    const LoadResult r = Load((kRealMlg / "markers.mlg").string());
    ASSERT_EQ(r.reached, LoadStage::Complete);
    const std::vector<QJsonObject> blocks = FieldBlocks(ParsedJson("markers"));
    const QJsonObject time_field = ParsedJson("markers").fields[0].toObject();
    // The elapsed time below is computed from field 0, so this makes sure that field 0 is the
    // time.
    ASSERT_EQ(time_field["name"].toString(), "Time");
    const std::vector<MarkEntry> entries = MarkEntries(r.marks, store_);
    ASSERT_EQ(entries.size(), 9u);
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        // The nine markers were set within two seconds: numbers 0 to 5 carry second 44 and numbers
        // 6 to 8 carry second 45.
        const std::string text = "MARK 00" + std::to_string(i) +
                                 " - Manual - Mon Dec 28 13:30:" + (i < 6 ? "44" : "45") +
                                 " CET 2020";
        EXPECT_EQ(r.marks.texts[int64_t(i)], text);
        // The position counts records only, and FieldBlocks drops the markers, so the two indexes
        // agree. A marker before the first record would have position -1, for which at() throws;
        // this log has none.
        const QJsonObject& before = blocks.at(size_t(entries[i].position));
        EXPECT_EQ(entries[i].text,
                  text + " at " + Fixed(Shown(time_field, before), 3) + " Seconds Elapsed Time ");
    }
}

// The readouts are what the viewer shows for a channel at a position, with the caption and
// rounding applied, so these cases cover the way from file to screen text.
struct ReadoutCase {
    const char* log;
    int32_t position;
    std::vector<std::pair<Channel, const char*>> readouts;
    const char* engine_bits;
    std::vector<const char*> indicators;  // 128 first
};

TEST_F(MlgReader, RealLogReadoutsAtAFewPositions) {
    if (!fs::is_directory(kRealMlg)) GTEST_SKIP() << "no real logs here";
    // Read off the other parse by hand: short record 30 has RPM 431, AFR 108 x 0.1, IAT 57,
    // CLT 71, PW 1807 x 0.001, DutyCycle1 0.649, Engine 9; markers record 20 RPM 0, AFR 115.
    const ReadoutCase cases[] = {
        {"short",
         30,
         {{Channel::Rpm, "RPM: 400"},
          {Channel::Map, "MAP: 10"},
          {Channel::Tps, "TPS: 0"},
          {Channel::Afr, "AFR: 10.80"},
          {Channel::Mat, "MAT: 57.0"},
          {Channel::Clt, "CLT: 71"},
          {Channel::Pw1, "PW1: 1.8"},
          {Channel::Pw2, "PW2: 1.8"},
          {Channel::Dc1, "DC1: 0.6"},
          {Channel::Dc2, "DC2: 0.6"},
          {Channel::Ve1, "VE1: 70"},
          {Channel::Ve2, "VE2: 0"},
          {Channel::Gego, "GEGO: 100"},
          {Channel::Secl, "SECL: 79"}},
         "9",
         {"EBIT8:N", "EBIT7:N", "DECEL:N", "ACCEL:N", "WRMUP:Y", "AFTRSTRT:N", "CRANK:N", "RUN:Y"}},
        {"markers",
         20,
         {{Channel::Rpm, "RPM: 0"},
          {Channel::Afr, "AFR: 11.50"},
          {Channel::Pw1, "PW1: 0.0"},
          {Channel::Secl, "SECL: 9"},
          {Channel::Mat, "MAT: 52.0"}},
         "0",
         {"EBIT8:N", "EBIT7:N", "DECEL:N", "ACCEL:N", "WRMUP:N", "AFTRSTRT:N", "CRANK:N", "RUN:N"}},
    };
    for (const ReadoutCase& c : cases) {
        SCOPED_TRACE(c.log);
        ASSERT_EQ(Load((kRealMlg / (std::string(c.log) + ".mlg")).string()).reached,
                  LoadStage::Complete);
        const int64_t slot = kFirst + c.position;
        // The texts show the precision that each channel keeps: RPM 431 reads 400 because it is
        // stored in hundreds, a pulse width of 1.807 reads 1.8, and the ratio 10.8 reads 10.80.
        for (const auto& [channel, text] : c.readouts)
            EXPECT_EQ(ReadoutAt(ChannelOf(channel), store_, slot), text);
        EXPECT_EQ(seed_.EngineBits[slot], c.engine_bits);
        // The indicators run from bit 128 down to bit 1. Engine 9 is 8 + 1, so the fifth (WRMUP)
        // and the last (RUN) read Y and the other six read N.
        const auto states = DecodeEngineBits(seed_.EngineBits[slot]);
        for (size_t k = 0; k < states.size(); ++k) EXPECT_EQ(states[k].caption, c.indicators[k]);
    }
}

// --- Logs built from the layout ------------------------------------------------------------

// Every type, scales and transforms, and a field no channel reads.
std::vector<MlgFieldSpec> EveryTypeFields() {
    // A spec lists type, name, scale, transform and digits. IAT with scale 0.25 and transform -40
    // turns raw 100 into (100 - 40) * 0.25 = 15. Extra takes up bytes in the record without
    // feeding a named channel, so ExpectStored returns false for it.
    return {
        {7, "Time", 1, 0, 3},
        {0, "SecL"},
        {2, "RPM"},
        {3, "MAP", 0.5f, 10},
        {1, "TPS"},
        {0, "AFR", 0.1f},
        {5, "IAT", 0.25f, -40},
        {4, "CLT", 0.001f},
        {10, "Engine"},
        {6, "Gego"},
        {11, "VE1"},
        {12, "VE2"},
        {2, "PW", 0.001f},
        {2, "PW2", 0.001f},
        {7, "DutyCycle1", 1, 0, 1},
        {7, "DutyCycle2", 1, 0, 1},
        {2, "Extra", 3, 7},
    };
}

// Raw values per record, in field order: halves for the rounding, signs, the widest values.
const std::vector<std::vector<double>> kEveryTypeRecords = {
    {0, 0, 250, -3, -5, 147, 100, 85250, 193, -2, 65535, 4000000, 1807, 0, 0.5, 12.25, 1},
    {1.0625, 255, 350, 1, 127, 0, -1000, 0, 0, -2147483648.0, 1, 255, 65535, 2000, 99.9, 0, 2},
    {2.5, 7, 65535, -11, -128, 255, 2147483647, 4294967, 255, 0, 0, 0, 0, 1, 0, 0, 3},
};

// The file together with what a load of it has to give. marks and positions run in parallel, one
// entry for each marker in file order.
struct Built {
    std::string bytes;
    std::vector<std::string> marks;
    std::vector<int32_t> positions;
};

// The records above with markers before the first, twice after the second and at the end;
// `skip_field` adds a nameless one-byte field of type 16 after Engine.
Built EveryTypeLog(int version, bool skip_field) {
    std::vector<MlgFieldSpec> fields = EveryTypeFields();
    std::vector<std::vector<double>> records = kEveryTypeRecords;
    if (skip_field) {
        // Engine is at index 8, so index 9 puts the extra field right behind it. The same index is
        // used in each record, or the values would shift against the field list. A reader that did
        // not step over this byte would take Gego and the fields after it from the wrong offsets.
        fields.insert(fields.begin() + 9, MlgFieldSpec{16, "", 1, 0, 0, 1});
        for (std::vector<double>& r : records) r.insert(r.begin() + 9, 0xAB);
    }
    Built log;
    log.bytes = MlgHeaderBytes(version, fields);
    // Adds the block and its expected text and position in one step, so that the expectations stay
    // in step with the bytes.
    const auto mark = [&](const std::string& text, int32_t position) {
        log.bytes += MlgMarkerBlock(text);
        log.marks.push_back(text);
        log.positions.push_back(position);
    };
    mark("MARK 000 - Manual - before any record", -1);
    // Each record gets its own counter and time stamp. The two markers after record 1 share
    // position 1, since no record lies between them.
    for (size_t i = 0; i < records.size(); ++i) {
        log.bytes += MlgRecordBlock(fields, records[i], uint8_t(i), uint16_t(1000 * i));
        if (i == 1) {
            mark("MARK 001 - Manual", 1);
            mark("MARK 002 - Manual", 1);
        }
    }
    mark("\"MARK 003\" - Manual - last", 2);  // quotes stay: a marker is no MARK line
    return log;
}

TEST_F(MlgReader, BothVersionsLoadEveryTypeWithItsScaleAndTransform) {
    struct Case {
        int version;
        bool skip_field;
    };
    // The Time texts written the way the viewer writes numbers: halves away from zero.
    const char* const times[] = {"0.000", "1.063", "2.500"};
    for (const Case c : {Case{1, false}, {2, false}, {1, true}, {2, true}}) {
        SCOPED_TRACE(std::to_string(c.version) + (c.skip_field ? " with a field of type 16" : ""));
        const Built log = EveryTypeLog(c.version, c.skip_field);
        const std::string path = Write(log.bytes);
        const LoadResult r = Load(path);
        ASSERT_EQ(r.reached, LoadStage::Complete) << r.failure->message;
        EXPECT_TRUE(r.status.starts_with(StatusStart(path, 3, ""))) << r.status;
        // The list without the extra field serves all four cases: a log with it must give the same
        // channel values as one without.
        const std::vector<MlgFieldSpec> fields = EveryTypeFields();
        for (size_t i = 0; i < kEveryTypeRecords.size(); ++i) {
            SCOPED_TRACE(i);
            const int64_t slot = kFirst + int64_t(i);
            EXPECT_EQ(seed_.TimeText[slot], times[i]);
            // Starts at 1 because the time was compared with its fixed text above. The second
            // time, 1.0625, is an exact half at three digits, where Fixed may print 1.062 while
            // the viewer writes 1.063.
            for (size_t f = 1; f < fields.size(); ++f) {
                // The types from 10 up hold bits, and their raw value is expected as it is,
                // without transform or scale.
                const bool bits = fields[f].type >= 10;
                const double given = kEveryTypeRecords[i][f];
                // A type 7 field is stored as a 32-bit float, so 99.9 comes back as the nearest
                // float, about 99.9000015. The expected value has to take the same detour, or it
                // would differ from the stored one.
                const double raw = fields[f].type == 7 ? double(float(given)) : given;
                // The scale is a float widened to double, as the file holds it: 0.1f is slightly
                // more than 0.1, and multiplying by the decimal 0.1 would miss the stored value.
                const double value =
                    bits ? raw : (raw + double(fields[f].transform)) * double(fields[f].scale);
                ExpectStored(seed_, slot, fields[f].name, value, fields[f].digits);
            }
        }
        // Halves to even: RPM 250 and 350, MAP (-3 + 10) / 2 and (-11 + 10) / 2.
        EXPECT_EQ(seed_.Rpm100[kFirst], 2);
        // 350 / 100 is 3.5, which goes up to 4, while 2.5 above goes down to 2. Together they tell
        // halves to even from halves upwards and from cutting off.
        EXPECT_EQ(seed_.Rpm100[kFirst + 1], 4);
        EXPECT_EQ(seed_.MapKpa[kFirst], 4);
        // -0.5 goes to the even 0, not to -1.
        EXPECT_EQ(seed_.MapKpa[kFirst + 2], 0);
        EXPECT_EQ(MarkTexts(r.marks), log.marks);
        const std::vector<MarkEntry> entries = MarkEntries(r.marks, store_);
        ASSERT_EQ(entries.size(), log.positions.size());
        for (size_t m = 0; m < entries.size(); ++m) {
            EXPECT_EQ(entries[m].position, log.positions[m]);
            // A marker before the first record has no record to take a time from, so its entry
            // keeps the sentence with an empty time, which leaves two blanks after "at".
            const std::string elapsed = log.positions[m] < 0 ? "" : times[log.positions[m]];
            EXPECT_EQ(entries[m].text, log.marks[m] + " at " + elapsed + " Seconds Elapsed Time ");
        }
    }
}

TEST_F(MlgReader, FieldsMapByNameWithTheColumnLogsPreferences) {
    // The value of each field tells which one was picked. The less preferred name stands first in
    // both pairs, so taking the first match in file order would fail. "rpm" and "Time " differ
    // from the real names by case and by a trailing blank.
    const std::vector<MlgFieldSpec> fields = {{0, "Gego"}, {0, "EGO cor1"}, {0, "IAT"},
                                              {0, "MAT"},  {2, "RPM"},      {2, "RPM"},
                                              {0, "rpm"},  {7, "Time "}};
    ASSERT_EQ(Load(Write(MlgHeaderBytes(1, fields) +
                         MlgRecordBlock(fields, {1, 2, 3, 4, 500, 900, 7, 9})))
                  .reached,
              LoadStage::Complete);
    EXPECT_EQ(seed_.Gego[kFirst], 2) << "EGO cor1 before Gego";
    EXPECT_EQ(seed_.Mat[kFirst], 4) << "MAT before IAT";
    EXPECT_EQ(seed_.Rpm100[kFirst], 5) << "the first of equal names";
    // Names match exactly; a channel without its field reads 0 or empty text.
    EXPECT_EQ(seed_.TimeText[kFirst], "");
    EXPECT_EQ(seed_.EngineBits[kFirst], "");
    EXPECT_EQ(seed_.SecL[kFirst], 0);
    EXPECT_EQ(seed_.Afr10[kFirst], 0);
    EXPECT_EQ(seed_.Pw1[kFirst], 0);
}

struct ValueCase {
    const char* why;
    MlgFieldSpec field;
    double bad;         // the field's raw value in record 2 of 4
    const char* error;  // empty when the log loads
    int32_t clt;        // CLT of record 2 when it loads
    const char* time;   // Time of record 2 when it loads
};

// The third of four records holds an extreme value. A value that its channel cannot hold stops the
// load with the two records before it kept; NaN and the widest value that fits let the load
// finish.
TEST_F(MlgReader, ValuesOutsideTheirChannelEndTheLoadWhereTheyStand) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The limits in numbers: SecL 4294967295 is above 2147483647; RPM 1e12 is still 1e10 after the
    // division by 100; VE1 raw 10 at scale 1e9 gives 1e10, while raw 1 in the other records gives
    // 1e9, which fits.
    const ValueCase cases[] = {
        {"U32 SecL past 32 bits", {4, "SecL"}, 4294967295.0, "Range check error", 0, ""},
        {"S64 RPM past 32 bits in hundreds", {6, "RPM"}, 1e12, "Range check error", 0, ""},
        {"a scale that takes VE1 past 32 bits", {0, "VE1", 1e9f}, 10, "Range check error", 0, ""},
        {"an infinite MAT", {7, "MAT"}, inf, "Range check error", 0, ""},
        {"a NaN CLT reads 0", {7, "CLT"}, nan, "", 0, "0.50"},
        {"a NaN Time leaves no text", {7, "Time", 1, 0, 2}, nan, "", 3, ""},
        {"the widest CLT", {5, "CLT"}, 2147483647, "", 2147483647, "0.50"},
    };
    // In the cases that test CLT or Time, the record holds that name twice. The field under test
    // comes first and the first of equal names wins, so the later, valid field does not hide the
    // result.
    for (const ValueCase& c : cases) {
        for (const unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(std::string(c.why) + ", threads " + std::to_string(threads));
            // SecL before the field under test, then a Time and a CLT after it.
            const std::vector<MlgFieldSpec> fields = {
                {0, "Engine"}, c.field, {7, "Time", 1, 0, 2}, {0, "CLT"}};
            std::string bytes = MlgHeaderBytes(2, fields);
            // Engine is the record number plus one, which makes each slot recognisable. The time
            // runs in quarters, so record 2 reads 0.50.
            for (int r = 0; r < 4; ++r)
                bytes += MlgRecordBlock(fields, {double(r + 1), r == 2 ? c.bad : 1, r * 0.25, 3});
            // Pieces of one byte ask for the finest split, so that on four threads the records
            // after the bad one can be handled apart from it.
            const LoadResult result = Load(Write(bytes), threads, 1);
            // Fields are stored in their order within the record, so Engine of the failing record
            // is already in its slot although RecordCount does not include that record.
            EXPECT_EQ(seed_.EngineBits[kFirst + 2], "3") << "the fields before it stay";
            // A failed load keeps records 0 and 1, which makes the count 2; the bad record itself
            // is not counted.
            EXPECT_EQ(store_.RecordCount, *c.error != 0 ? 2 : 4) << "the records before it";
            if (*c.error != 0) {
                EXPECT_EQ(result.reached, LoadStage::Loading);
                ASSERT_TRUE(result.failure.has_value());
                EXPECT_EQ(result.failure->message, c.error);
                EXPECT_EQ(seed_.EngineBits[kFirst + 1], "2");
                // On several threads record 3 may be stored before the failure in record 2 is
                // known. It has to be empty afterwards all the same, so that the result does not
                // depend on the number of threads.
                EXPECT_EQ(seed_.EngineBits[kFirst + 3], "") << "nothing after it stays";
                EXPECT_EQ(seed_.TimeText[kFirst + 3], "");
                continue;
            }
            ASSERT_EQ(result.reached, LoadStage::Complete) << result.failure->message;
            EXPECT_EQ(seed_.Clt[kFirst + 2], c.clt);
            EXPECT_EQ(seed_.TimeText[kFirst + 2], c.time);
            EXPECT_EQ(seed_.EngineBits[kFirst + 3], "4");
        }
    }
}

// --- Damaged files ---------------------------------------------------------------------------

// short.mlg: data from byte 4019, record blocks of 153 bytes, 66 of them.
size_t ShortBlock(int index) {
    // A block is 4 bytes of type, counter and time stamp, 148 bytes of record and a check byte,
    // 153 in all. Block 65 starts at 13964, and index 66 gives 14117, the size of the file. The
    // numbers hold for short.mlg alone.
    return 4019 + 153 * size_t(index);
}

// records and notes are what the load has to report. skipped lists record numbers of the undamaged
// file, which the check uses to match the stored slots with the original records; records lost by
// a cut at the end need no entry.
struct DamageCase {
    const char* why;
    std::function<void(std::string&)> damage;
    int32_t records;
    std::string notes;
    std::vector<int> skipped;  // the records of the whole file left out
};

// Each kind of damage costs the blocks it touched and nothing else, on one thread and with the
// blocks walked and stored on four.
TEST_F(MlgReader, DamagedBlocksCostOnlyThemselves) {
    if (!fs::is_directory(kRealMlg)) GTEST_SKIP() << "no real logs here";
    const std::string clean = FileBytes(kRealMlg / "short.mlg");
    ASSERT_EQ(Load(Write(clean)).reached, LoadStage::Complete);
    std::vector<std::string> times;
    // The times are copied out because seed_ is filled again by each later load.
    for (int32_t r = 0; r < 66; ++r) times.emplace_back(seed_.TimeText[kFirst + r]);
    // No two records share a time, so the time alone tells which original record landed in a slot.
    // With duplicates, a wrong record could pass the comparison below.
    ASSERT_EQ(std::set<std::string>(times.begin(), times.end()).size(), times.size());

    // XOR with 0xFF changes all eight bits, so the byte is sure to differ from what it was,
    // whatever its value.
    const auto flip = [](size_t at) {
        return [at](std::string& b) { b[at] = char(b[at] ^ 0xFF); };
    };
    const auto set_byte = [](size_t at, uint8_t value) {
        return [at, value](std::string& b) { b[at] = char(value); };
    };
    // Two kinds of loss are told apart. A block with the right type but a wrong check byte counts
    // as a damaged record. Bytes that do not start a block are passed over until whole blocks
    // follow, and count as bytes at a place. Cutting 60 bytes out of block 30 leaves 153 - 60 = 93
    // of them. If nothing whole follows, the walk stops and names the offset where the damage
    // began.
    const DamageCase cases[] = {
        {"cut in the middle of block 10",
         [](std::string& b) { b.resize(ShortBlock(10) + 70); },
         10,
         "; stopped at byte 5549",
         {}},
        {"cut after the type and counter of block 10",
         [](std::string& b) { b.resize(ShortBlock(10) + 2); },
         10,
         "; stopped at byte 5549",
         {}},
        {"cut after whole block 9", [](std::string& b) { b.resize(ShortBlock(10)); }, 10, "", {}},
        {"a flipped check byte in record 5",
         flip(ShortBlock(5) + 152),
         65,
         "; 1 damaged records skipped",
         {5}},
        {"a flipped byte in the record of block 5",
         flip(ShortBlock(5) + 40),
         65,
         "; 1 damaged records skipped",
         {5}},
        {"a value byte of records 7 and 8 changed",
         [](std::string& b) {
             // A single changed bit is enough: the value still looks plausible, and only the check
             // byte at the end of the block gives it away.
             b[ShortBlock(7) + 10] = char(b[ShortBlock(7) + 10] ^ 1);
             b[ShortBlock(8) + 20] = char(b[ShortBlock(8) + 20] ^ 4);
         },
         64,
         "; 2 damaged records skipped",
         {7, 8}},
        {"a flipped type in block 20",
         flip(ShortBlock(20)),
         65,
         "; 153 bytes skipped at 1 places",
         {20}},
        {"block 20 of type 7",
         set_byte(ShortBlock(20), 7),
         65,
         "; 153 bytes skipped at 1 places",
         {20}},
        {"block 20 of a marker's type",
         set_byte(ShortBlock(20), 1),
         65,
         "; 153 bytes skipped at 1 places",
         {20}},
        {"a flipped type in the first block",
         flip(ShortBlock(0)),
         65,
         "; 153 bytes skipped at 1 places",
         {0}},
        {"a flipped type in the last block: nothing whole after it",
         flip(ShortBlock(65)),
         65,
         "; stopped at byte 13964",
         {65}},
        {"a flipped check byte in the last block",
         flip(ShortBlock(65) + 152),
         65,
         "; 1 damaged records skipped",
         {65}},
        {"a flipped type, then a flipped check byte in the block after it",
         [&](std::string& b) {
             // Block 21 cannot confirm where the blocks resume, because its own check byte is
             // wrong. The search runs on to block 22, so both blocks are lost as one place of 2 *
             // 153 = 306 bytes, and no damaged record is counted.
             flip(ShortBlock(20))(b);
             flip(ShortBlock(21) + 152)(b);
         },
         64,
         "; 306 bytes skipped at 1 places",
         {20, 21}},
        {"a flipped counter in block 20", flip(ShortBlock(20) + 1), 66, "", {}},
        {"a flipped time stamp in block 20", flip(ShortBlock(20) + 2), 66, "", {}},
        {"block counters that jump from block 30 on",
         [](std::string& b) {
             // The counter takes one byte, so the addition wraps at 256. Neither a jump nor a wrap
             // in it costs a record.
             for (int i = 30; i < 66; ++i) b[ShortBlock(i) + 1] = char(b[ShortBlock(i) + 1] + 17);
         },
         66,
         "",
         {}},
        {"a block of zeros in place of block 40",
         [](std::string& b) { std::fill_n(b.begin() + ptrdiff_t(ShortBlock(40)), 153, '\0'); },
         65,
         "; 153 bytes skipped at 1 places",
         {40}},
        {"zeros to the end after block 49, as a logger leaves its preallocated space",
         [](std::string& b) {
             // Cuts at the end of block 49, offset 4019 + 153 * 50 = 11669, which is where the
             // walk has to stop once it meets the zeros added next.
             b.resize(ShortBlock(50));
             b.resize(b.size() + 100000, '\0');
         },
         50,
         "; stopped at byte 11669",
         {}},
        {"block 30 cut short, the logger going on with block 31",
         [](std::string& b) { b.erase(ShortBlock(30) + 93, 60); },
         65,
         "; 93 bytes skipped at 1 places",
         {30}},
        {"stray bytes between blocks 10 and 11",
         [](std::string& b) { b.insert(ShortBlock(11), 37, '\xA5'); },
         66,
         "; 37 bytes skipped at 1 places",
         {}},
        {"record 5 damaged, block 12 of type 9, then cut in block 30",
         [&](std::string& b) {
             // Three kinds of damage in one file show that their notes appear together and in a
             // fixed order. Blocks 0 to 29 are whole before the cut at 8609, and without 5 and 12
             // that leaves 28 records.
             flip(ShortBlock(5) + 152)(b);
             set_byte(ShortBlock(12), 9)(b);
             b.resize(ShortBlock(30) + 5);
         },
         28,
         "; 1 damaged records skipped; 153 bytes skipped at 1 places; stopped at byte 8609",
         {5, 12}},
    };
    for (const DamageCase& c : cases) {
        for (const unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(std::string(c.why) + ", threads " + std::to_string(threads));
            std::string bytes = clean;
            c.damage(bytes);
            const std::string path = Write(bytes);
            // The threaded run uses pieces of one byte so that damage also falls on the borders
            // between pieces; the single thread keeps the default size.
            const LoadResult r = Load(path, threads, threads > 1 ? 1 : size_t(1) << 18);
            ASSERT_EQ(r.reached, LoadStage::Complete) << r.failure->message;
            EXPECT_FALSE(r.failure) << "damaged blocks show no box";
            EXPECT_EQ(store_.RecordCount, c.records);
            EXPECT_TRUE(r.status.starts_with(StatusStart(path, c.records, c.notes))) << r.status;
            // slot counts the records kept and record those of the undamaged file. They part at
            // each skipped record: with record 5 left out, slot 5 has to hold the time of record
            // 6. The loop ends with the last kept slot, so records cut off at the end are not
            // looked up.
            int32_t slot = 0;
            for (int32_t record = 0; slot < c.records; ++record) {
                if (std::find(c.skipped.begin(), c.skipped.end(), record) != c.skipped.end())
                    continue;
                EXPECT_EQ(seed_.TimeText[kFirst + slot], times[size_t(record)]) << slot;
                ++slot;
            }
        }
    }
}

// The byte of a block that a flip hits: of a marker, the "record" and "check byte" are bytes of
// its message.
enum class BlockPart { Type, Counter, Stamp, Record, Check };

// A block of the undamaged file. The offset is found by adding up block lengths, since the other
// parse gives the order of the blocks but their places are not taken from it.
struct RealBlock {
    int64_t offset;
    bool marker;
    QJsonObject parsed;  // the other parse's block
};

struct Flip {
    size_t block;
    BlockPart part;
};

// Where a flip of `part` lands in a block of `length` bytes.
int64_t PartOffset(BlockPart part, int64_t length, size_t salt) {
    switch (part) {
        case BlockPart::Type:
            return 0;
        case BlockPart::Counter:
            return 1;
        case BlockPart::Stamp:
            // Alternates between the two bytes of the time stamp: an even salt gives offset 2, an
            // odd one gives 3.
            return 2 + int64_t(salt % 2);
        case BlockPart::Record:
            // Spreads the flips over the record without reaching the check byte. For a block of
            // 153 bytes the remainder runs from 0 to 147, so the offset lies between 4 and 151:
            // salt 3 gives 4 + 111 = 115, and salt 8 gives 4 + 296 % 148 = 4.
            return 4 + int64_t(salt * 37 % size_t(length - 5));
        default:
            return length - 1;
    }
}

// The real logs with one byte flipped (every bit of it) at 20 places, each place alone and all
// at once: every record and marker a flip did not hit stays, with every field's value as the
// other parse reads it, and each marker at the last record kept before it. A flipped counter or
// time stamp costs nothing; a flipped record or check byte costs its record; a flipped type
// costs its block. A log without blocks has its flips in its info text, which nothing reads.
TEST_F(MlgReader, RealLogsWithBytesFlippedAt20PlacesKeepEveryRecordTheFlipsMissed) {
    if (!fs::is_directory(kRealMlg)) GTEST_SKIP() << "no real logs here";
    for (const char* name : {"short", "markers", "blank"}) {
        SCOPED_TRACE(name);
        const std::string clean = FileBytes(kRealMlg / (std::string(name) + ".mlg"));
        // The reader's own header parse supplies the offsets and block lengths that the test
        // builds on. The two assertions after the walk check them against the file size and the
        // other parse.
        const MlgHeader header = ParseMlgHeader(clean, int64_t(clean.size()));
        const ParsedLog log = ParsedJson(name);
        std::vector<RealBlock> blocks;
        int64_t at = header.data_offset;
        for (const QJsonValue& v : log.records) {
            const bool marker = v.toObject()["type"].toString() == "marker";
            blocks.push_back({at, marker, v.toObject()});
            at += marker ? kMlgMarkerBlockBytes : header.RecordBlockBytes();
        }
        // If the lengths did not add up to the file size, the offsets would be wrong and the flips
        // would hit other bytes than intended.
        ASSERT_EQ(at, int64_t(clean.size())) << "the blocks fill the data area";
        ASSERT_EQ(header.fields.size(), size_t(log.fields.size()));

        std::vector<Flip> places;
        std::vector<int64_t> offsets;
        for (size_t k = 0; k < 20; ++k) {
            // Without blocks there is nothing to flip in the data area. places stays empty, which
            // later marks this case as one that loses nothing.
            if (blocks.empty()) {
                offsets.push_back(header.info_offset + int64_t(3 * k));
                continue;
            }
            // Spreads the 20 flips evenly over the blocks and goes through the five parts in turn,
            // four flips each. With 66 blocks the steps are at least 3 and with 52 at least 2, so
            // an untouched block follows each hit one and two losses do not run into one.
            const Flip flip{k * blocks.size() / 20, BlockPart(k % 5)};
            const RealBlock& block = blocks[flip.block];
            places.push_back(flip);
            offsets.push_back(block.offset + PartOffset(flip.part,
                                                        block.marker ? kMlgMarkerBlockBytes
                                                                     : header.RecordBlockBytes(),
                                                        k));
        }
        std::vector<std::vector<size_t>> variants;
        for (size_t k = 0; k < offsets.size(); ++k) variants.push_back({k});
        // The last variant holds all twenty flips at once; the ones before it hold a single flip
        // each.
        variants.emplace_back();
        for (size_t k = 0; k < offsets.size(); ++k) variants.back().push_back(k);

        for (const std::vector<size_t>& variant : variants) {
            for (const unsigned threads : {1u, 4u}) {
                // Variants of one flip run on one thread, and the variant with all of them also on
                // four.
                if (threads > 1 && variant.size() == 1) continue;
                SCOPED_TRACE("flips " + ::testing::PrintToString(variant) + ", threads " +
                             std::to_string(threads));
                std::string bytes = clean;
                std::set<size_t> lost;  // blocks whose record or type a flip hit
                for (const size_t k : variant) {
                    bytes[size_t(offsets[k])] = char(bytes[size_t(offsets[k])] ^ 0xFF);
                    if (places.empty()) continue;
                    const Flip& flip = places[k];
                    // A marker is still kept with a changed message, so a hit there loses nothing.
                    // A record whose values or check byte changed no longer agrees with itself and
                    // is lost.
                    const bool record_hit =
                        flip.part == BlockPart::Record || flip.part == BlockPart::Check;
                    if (flip.part == BlockPart::Type || (record_hit && !blocks[flip.block].marker))
                        lost.insert(flip.block);
                }
                const LoadResult r = Load(Write(bytes), threads, threads > 1 ? 1 : size_t(1) << 18);
                ASSERT_EQ(r.reached, LoadStage::Complete) << r.failure->message;
                std::vector<const RealBlock*> records;
                std::vector<int32_t> positions;
                for (size_t b = 0; b < blocks.size(); ++b) {
                    if (lost.count(b) > 0) continue;
                    if (blocks[b].marker) {
                        // records holds just the survivors so far, so the position refers to the
                        // log as loaded. If one record before the marker was lost, its position is
                        // one lower than in the undamaged log.
                        positions.push_back(int32_t(records.size()) - 1);
                    } else {
                        records.push_back(&blocks[b]);
                    }
                }
                ASSERT_EQ(store_.RecordCount, int32_t(records.size())) << r.status;
                // The store has one channel for each field of the header, also for fields that
                // feed none of the named arrays, so the loop can pair channel f with field f.
                ASSERT_EQ(store_.Channels.size(), header.fields.size());
                for (size_t i = 0; i < records.size(); ++i) {
                    for (size_t f = 0; f < store_.Channels.size(); ++f) {
                        const QJsonObject field = log.fields[qsizetype(f)].toObject();
                        // Compared without tolerance: the channel has to give the same double as
                        // (raw + transform) * scale worked out from the other parse.
                        ASSERT_EQ(ChannelValue(store_, store_.Channels[f], kFirst + int64_t(i)),
                                  Shown(field, records[i]->parsed))
                            << "record " << i << ", " << store_.Channels[f].name;
                    }
                }
                // Both counts are asserted first because the loop indexes the store's positions up
                // to this size.
                ASSERT_EQ(size_t(r.marks.Count()), positions.size());
                ASSERT_EQ(size_t(store_.MarkCount), positions.size());
                for (size_t m = 0; m < positions.size(); ++m)
                    EXPECT_EQ(store_.MarkPositions[int64_t(m)], positions[m]) << m;
            }
        }
    }
}

// Every byte of the data area of the real logs, alone, given all its bits flipped or the value
// of a marker's type: the blocks it is not in stay in the plan, and nothing that is no block of
// the file comes into it.
TEST_F(MlgReader, EveryByteOfARealLogDamagedAloneCostsAtMostItsBlock) {
    if (!fs::is_directory(kRealMlg)) GTEST_SKIP() << "no real logs here";
    for (const char* name : {"short", "markers"}) {
        SCOPED_TRACE(name);
        const std::string clean = FileBytes(kRealMlg / (std::string(name) + ".mlg"));
        const int64_t size = int64_t(clean.size());
        const MlgHeader header = ParseMlgHeader(clean, size);
        const ParsedLog log = ParsedJson(name);
        std::vector<RealBlock> blocks;
        int64_t at = header.data_offset;
        for (const QJsonValue& v : log.records) {
            const bool marker = v.toObject()["type"].toString() == "marker";
            // The parsed object stays empty, as this test compares offsets and kinds of blocks but
            // no values.
            blocks.push_back({at, marker, {}});
            at += marker ? kMlgMarkerBlockBytes : header.RecordBlockBytes();
        }
        const std::string path = Write(clean);
        // Opened for reading and writing because the test patches the one file in place with
        // pwrite, which avoids writing a new file for each of the thousands of damaged bytes.
        const int descriptor = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        // The block that holds the current offset. The offsets only grow, so it moves forward and
        // need not be searched for again.
        size_t block = 0;
        for (int64_t offset = header.data_offset; offset < size; ++offset) {
            while (block + 1 < blocks.size() && blocks[block + 1].offset <= offset) ++block;
            const uint8_t was = uint8_t(clean[size_t(offset)]);
            for (const uint8_t value : {uint8_t(was ^ 0xFF), uint8_t(1)}) {
                // A byte that already has the value would leave the file undamaged and test
                // nothing.
                if (value == was) continue;
                ASSERT_EQ(::pwrite(descriptor, &value, 1, off_t(offset)), 1);
                // Scans in one part and without a crew, so the outcome depends on the bytes alone
                // and not on where ranges meet.
                const MlgBlockPlan plan = ScanMlgBlocks(descriptor, size, header, 1, 1, nullptr);
                // A run stands for record blocks that follow each other without a gap. It is
                // spread out into single offsets here so that each can be compared with a block of
                // the undamaged file.
                std::set<int64_t> records;
                for (const MlgBlockPlan::Run& run : plan.runs)
                    for (int64_t r = 0; r < run.count; ++r)
                        records.insert(run.offset + r * header.RecordBlockBytes());
                std::set<int64_t> markers;
                for (const MlgBlockPlan::Marker& m : plan.markers) markers.insert(m.offset);
                for (size_t b = 0; b < blocks.size(); ++b) {
                    const std::set<int64_t>& kind = blocks[b].marker ? markers : records;
                    // The block that holds the damaged byte may be missing, but any other has to
                    // be in the plan under its own kind: a marker found as a record would count as
                    // lost.
                    if (b != block && kind.count(blocks[b].offset) == 0)
                        ADD_FAILURE() << "byte " << offset << " set to " << int(value)
                                      << " costs block " << b << " besides its own " << block;
                }
                // Accounts for each block once. The comparison on the right is 1 if bytes were
                // skipped or the walk stopped early, else 0. With 66 blocks, a bad check byte
                // gives 65 + 0 + 1 = 66, and a bad type gives 65 = 66 - 1. A larger sum on the
                // left means that something was taken for a block that is none.
                EXPECT_EQ(records.size() + markers.size() + size_t(plan.damaged),
                          blocks.size() - (plan.skipped_places + (plan.stopped_at >= 0) > 0))
                    << "byte " << offset << ": a block that is none of the file's";
            }
            // Puts the original byte back before the next offset, so that the damage does not pile
            // up.
            ASSERT_EQ(::pwrite(descriptor, &was, 1, off_t(offset)), 1);
        }
        ::close(descriptor);
    }
}

// A logger that preallocates its file leaves zeros after the last block: a sparse file of 64 MB
// holds the log's records and no more, on one thread and on four.
TEST_F(MlgReader, PreallocatedZerosAfterTheRecordsAreNoRecords) {
    if (!fs::is_directory(kRealMlg)) GTEST_SKIP() << "no real logs here";
    const std::string path = Write(FileBytes(kRealMlg / "short.mlg"));
    // Growing the file fills the new part with zeros, which take no room on disk where the file
    // system supports sparse files. The last record ends at 4019 + 66 * 153 = 14117, and that is
    // where the walk has to stop.
    fs::resize_file(path, 64 << 20);
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        const LoadResult r = Load(path, threads);
        ASSERT_EQ(r.reached, LoadStage::Complete);
        EXPECT_EQ(store_.RecordCount, 66);
        EXPECT_TRUE(r.status.starts_with(StatusStart(path, 66, "; stopped at byte 14117")))
            << r.status;
    }
}

// A load reads the file twice: the first pass counts and plans the blocks, the second stores them.
// The hook rewrites the file in between, so the plan no longer fits the bytes, and the load has to
// end as a failure with the records before the change.
TEST_F(MlgReader, FileChangedBetweenThePassesEndsTheLoadAtTheChange) {
    if (!fs::is_directory(kRealMlg)) GTEST_SKIP() << "no real logs here";
    const std::string clean = FileBytes(kRealMlg / "short.mlg");
    struct Case {
        const char* why;
        std::function<void(std::string&)> change;
        int32_t kept;  // records that stay
    };
    const Case cases[] = {
        {"cut inside block 30", [](std::string& b) { b.resize(ShortBlock(30) + 10); }, 30},
        {"record 40 rewritten without its check byte",
         [](std::string& b) { b[ShortBlock(40) + 9] = char(b[ShortBlock(40) + 9] ^ 0x10); }, 40},
    };
    for (const Case& c : cases) {
        for (const unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(std::string(c.why) + ", threads " + std::to_string(threads));
            // Written anew for each run, because the hook leaves the changed bytes in the file.
            const std::string path = Write(clean);
            std::string changed = clean;
            c.change(changed);
            LoadOptions options;
            options.sizes.threads = threads;
            options.sizes.piece_bytes = 1;
            // Runs after the 66 blocks have been counted. It writes under the same name, so the
            // loading pass meets the changed content where the plan expects the old.
            options.between_passes = [&] {
                const auto written = fs::last_write_time(path);
                dir_.Write(fs::path(path).filename(), changed);
                // A rewrite of the same size within the clock's tick would leave the time as it
                // was; a logger's next write comes later.
                fs::last_write_time(path, written + std::chrono::seconds(2));
            };
            const LoadResult r = LoadLogFile(path, store_, table_, "WB", options);
            // LoadLogFile is called directly here for the sake of the hook, so seed_ has to be
            // refreshed by hand.
            testing::MaterialiseSeed(store_, seed_);
            EXPECT_EQ(r.reached, LoadStage::Loading);
            ASSERT_TRUE(r.failure.has_value());
            EXPECT_EQ(r.failure->message, "Range check error");
            EXPECT_EQ(store_.RecordCount, c.kept) << "the records before the change";
            // The status line counts the records loaded, not the 66 counted, and says why.
            const std::string start =
                StatusStart(path, c.kept, "; the file changed while it was read");
            EXPECT_EQ(r.status.substr(0, start.size()), start);
            // The last record before the change is still there, while the slots after it are
            // empty, including those another thread may have filled before the change was noticed.
            EXPECT_FALSE(seed_.TimeText[kFirst + c.kept - 1].empty());
            for (int32_t later = c.kept; later < 66; ++later)
                EXPECT_TRUE(seed_.TimeText[kFirst + later].empty()) << later;
        }
    }
}

struct HeaderCase {
    const char* why;
    std::function<void(std::string&)> damage;
    std::string message;
};

// Field `n` (from 1) of short.mlg: its type byte and its name.
void SetFieldType(std::string& b, int n, uint8_t type) {
    // The descriptors start at byte 22 and take 55 bytes each, beginning with the type: field 3
    // has its type at 22 + 110 = 132.
    b[22 + 55 * size_t(n - 1)] = char(type);
}
void SetFieldName(std::string& b, int n, const std::string& name) {
    // The name takes the 34 bytes after the type. Padding it with NUL to that length keeps the
    // file size and the later offsets unchanged; a longer name would be cut.
    std::string padded = name;
    padded.resize(34, '\0');
    b.replace(22 + 55 * size_t(n - 1) + 1, 34, padded);
}

// A refused header has to fail in the counting stage, before the store is touched. The log loaded
// beforehand is therefore still complete after each case.
TEST_F(MlgReader, HeaderThatCannotBeRightIsRefusedAndKeepsThePreviousLog) {
    if (!fs::is_directory(kRealMlg)) GTEST_SKIP() << "no real logs here";
    const std::string clean = FileBytes(kRealMlg / "short.mlg");
    // Numbers in the file are big-endian. The cases address the version at byte 6, the info offset
    // at 12, the data offset at 14, the record length at 18 and the field count at 20.
    const auto set = [](size_t at, uint64_t value, int bytes) {
        return [=](std::string& b) { SetBigEndian(b, at, value, bytes); };
    };
    // With a single unknown type, the record length still tells how wide the field is. With two,
    // only the sum of their widths would be known, so the header is refused and the first of them
    // is named.
    const auto unknown_rpm_and_map = [](std::string& b) {
        SetFieldType(b, 3, 9);
        SetFieldType(b, 4, 9);
    };
    const HeaderCase cases[] = {
        {"format version 3", set(6, 3, 2), "Binary log: unknown format version 3."},
        {"format version 0", set(6, 0, 2), "Binary log: unknown format version 0."},
        {"format version 65535", set(6, 0xFFFF, 2), "Binary log: unknown format version 65535."},
        {"no fields", set(20, 0, 2), "Binary log: the header lists no fields."},
        {"65535 fields, more than the file holds", set(20, 0xFFFF, 2),
         "Binary log: the file ends inside its header."},
        {"two fields of unknown type", unknown_rpm_and_map,
         "Binary log: field 3 (RPM) has unknown type 9."},
        {"one of unknown type that would take 3 bytes",
         [&](std::string& b) {
             // The other fields take 148 - 2 = 146 bytes, so a record length of 149 leaves 3 for
             // the unknown one, a width that is refused although just one field is unknown.
             SetFieldType(b, 3, 9);
             set(18, 149, 2)(b);
         },
         "Binary log: field 3 (RPM) has unknown type 9."},
        {"a name with a NUL and a line feed",
         [&](std::string& b) {
             unknown_rpm_and_map(b);
             // The length is passed explicitly because the text contains a NUL, at which the
             // string would otherwise end.
             SetFieldName(b, 3, std::string("R\0P\nM", 5));
         },
         "Binary log: field 3 (R\\x00P\\x0AM) has unknown type 9."},
        {"a name of control bytes quoted up to 100 characters",
         [&](std::string& b) {
             unknown_rpm_and_map(b);
             // Each control byte is quoted with four characters, so 34 of them would take 136. The
             // message stops after 25, which make exactly 100, and goes on with "...".
             SetFieldName(b, 3, std::string(34, '\x01'));
         },
         "Binary log: field 3 (" +
             [] {
                 std::string s;
                 for (int k = 0; k < 25; ++k) s += "\\x01";
                 return s;
             }() +
             "...) has unknown type 9."},
        {"a record length one short", set(18, 147, 2),
         "Binary log: the record length is 147 bytes, but the fields take 148."},
        {"the info text beyond the end", set(12, 20000, 2),
         "Binary log: the info text offset 20000 lies beyond the end of the file (14117 bytes)."},
        {"the info text at 65535, beyond the end", set(12, 0xFFFF, 2),
         "Binary log: the info text offset 65535 lies beyond the end of the file (14117 bytes)."},
        {"the data at 2^32 - 1, beyond the end", set(14, 0xFFFFFFFF, 4),
         "Binary log: the data offset 4294967295 lies beyond the end of the file (14117 "
         "bytes)."},
        {"the data beyond the end", set(14, 14118, 4),
         "Binary log: the data offset 14118 lies beyond the end of the file (14117 bytes)."},
        {"the file ends inside the descriptors", [](std::string& b) { b.resize(1000); },
         "Binary log: the file ends inside its header."},
        {"only the signature", [](std::string& b) { b.resize(6); },
         "Binary log: the file ends inside its header."},
    };
    ASSERT_EQ(Load((kRealMlg / "markers.mlg").string()).reached, LoadStage::Complete);
    // Copied into a string of its own, since seed_ is filled again after each refused load. Record
    // 42 is the last of the 43 in this log.
    const std::string last_time(seed_.TimeText[kFirst + 42]);
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.why);
        std::string bytes = clean;
        c.damage(bytes);
        const LoadResult r = Load(Write(bytes));
        EXPECT_EQ(r.reached, LoadStage::Counting);
        ASSERT_TRUE(r.failure.has_value());
        EXPECT_EQ(r.failure->message, c.message);
        // The store still has the count and the last time of the markers log and not those of the
        // refused file.
        EXPECT_EQ(store_.RecordCount, 43);
        EXPECT_EQ(seed_.TimeText[kFirst + 42], last_time);
    }
}

// The header's numbers are unsigned: a field count and a record length of 32768 or more, and
// a version-1 info offset past 32767, are what they say, up to 65535.
TEST_F(MlgReader, HeaderNumbersAreUnsignedUpTo65535) {
    struct Case {
        int version;
        size_t fields;         // one byte each, so the record length too
        // Cases that set it are of version 1, where the info offset is a number of two bytes at
        // byte 12.
        uint64_t info_offset;  // set into the header; 0 keeps the builder's
    };
    const Case cases[] = {
        {1, 700, 32767}, {1, 700, 32768}, {1, 700, 65535}, {1, 700, 0},
        {2, 32767, 0},   {2, 32768, 0},   {2, 65535, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version) + ", " + std::to_string(c.fields) +
                     " fields, info offset " + std::to_string(c.info_offset));
        // TPS first and MAP last, so that the last field's offset is read too.
        std::vector<MlgFieldSpec> fields(c.fields, MlgFieldSpec{0, ""});
        // The other fields get names that no channel reads, so TPS and MAP are the only ones to
        // match.
        for (size_t i = 0; i < fields.size(); ++i) fields[i].name = "f" + std::to_string(i);
        fields.front().name = "TPS";
        fields.back().name = "MAP";
        const std::string info = "\"edges\"\n";
        std::string bytes = MlgHeaderBytes(c.version, fields, info);
        // The header ends where the records begin, so its size is the data offset expected below.
        const size_t data_offset = bytes.size();
        std::vector<double> raw(c.fields, 5);
        for (int r = 0; r < 3; ++r) {
            // Different values in each record, all within one byte, show that both ends of the
            // record were read and that the reader moves on by the full record length.
            raw.front() = 10 + r;
            raw.back() = 200 + r;
            bytes += MlgRecordBlock(fields, raw, uint8_t(r));
        }
        // Room for every info offset of the table.
        if (bytes.size() <= 65535) bytes += MlgMarkerBlock("padding") + std::string(70000, '\xFF');
        if (c.info_offset > 0) SetBigEndian(bytes, 12, c.info_offset, 2);
        const MlgHeader header = ParseMlgHeader(bytes, int64_t(bytes.size()));
        EXPECT_EQ(header.version, c.version);
        EXPECT_EQ(header.fields.size(), c.fields);
        EXPECT_EQ(header.record_bytes, int32_t(c.fields));
        // Unless the case sets it, the info text lies directly before the data with one more byte
        // after it, hence the size of the text plus one.
        EXPECT_EQ(header.info_offset, c.info_offset > 0 ? int64_t(c.info_offset)
                                                        : int64_t(data_offset - info.size() - 1));
        EXPECT_EQ(header.data_offset, int64_t(data_offset));
        // With fields of one byte, the last field's offset is the count less one, up to 65534,
        // which a signed 16-bit number could not hold.
        EXPECT_EQ(header.fields.back().offset, int32_t(c.fields) - 1);

        const std::string path = Write(bytes);
        const LoadResult r = Load(path);
        // Checks for a failure and not the status text, because in the padded cases the trailing
        // bytes are no blocks and may be noted there.
        ASSERT_FALSE(r.failure) << r.failure->message;
        EXPECT_EQ(store_.RecordCount, 3);
        for (int rec = 0; rec < 3; ++rec) {
            EXPECT_EQ(seed_.Tps[kFirst + rec], 10 + rec);
            EXPECT_EQ(seed_.MapKpa[kFirst + rec], 200 + rec);
        }
    }
}

TEST_F(MlgReader, OneFieldOfUnknownTypeIsSkippedByTheRecordLength) {
    if (!fs::is_directory(kRealMlg)) GTEST_SKIP() << "no real logs here";
    std::string bytes = FileBytes(kRealMlg / "short.mlg");
    // The undamaged log goes into stores of its own, because store_ and seed_ take the changed
    // file next and both are needed for the comparison.
    LogStore loaded;
    ASSERT_EQ(LoadInto(loaded, Write(bytes), 1, 1 << 18).reached, LoadStage::Complete);
    LogStore clean;
    testing::MaterialiseSeed(loaded, clean);
    // Type 20 is unknown, but the record length of 148 less the 146 bytes of the other fields
    // gives its width, 2, so the fields after it keep their offsets.
    SetFieldType(bytes, 3, 20);  // RPM, two bytes
    ASSERT_EQ(Load(Write(bytes)).reached, LoadStage::Complete);
    EXPECT_EQ(store_.RecordCount, 66);
    int32_t rpm = 0;
    for (int32_t r = 0; r < 66; ++r) {
        EXPECT_EQ(seed_.Rpm100[kFirst + r], 0);
        EXPECT_EQ(seed_.MapKpa[kFirst + r], clean.MapKpa[kFirst + r]) << "the field after it";
        EXPECT_EQ(seed_.Afr10[kFirst + r], clean.Afr10[kFirst + r]);
        // Sums the engine speed of the undamaged log. If it were zero throughout, the expectation
        // of zeros above would hold even if the changed field were still read, so the sum has to
        // be positive.
        rpm += clean.Rpm100[kFirst + r];
    }
    EXPECT_GT(rpm, 0);
}

// --- Ranges walked apart ---------------------------------------------------------------------

// A log that is hard to pick up in the middle: stretches of blocks of zeros only (damage, passed
// over, in which every offset looks like the start of such a block), markers, damaged records
// and a cut last block.
struct TrickyLog {
    std::string bytes;
    int64_t records = 0;
    int64_t damaged = 0;
    int64_t markers = 0;
    int64_t skipped_bytes = 0;
    int64_t skipped_places = 0;
    // Offset of the cut last block, where a walk has to stop. The members above it count what a
    // single walk over the bytes should find.
    int64_t stopped_at = 0;
};

TrickyLog MakeTrickyLog() {
    const std::vector<MlgFieldSpec> fields = {
        {0, "SecL"}, {2, "RPM"}, {7, "Time", 1, 0, 3}, {0, "Engine"}, {3, "MAP"}};
    TrickyLog log;
    log.bytes = MlgHeaderBytes(1, fields);
    // A record here takes 1 + 2 + 4 + 1 + 2 = 10 bytes and a block 15. The zeros cover the first
    // 150 of each 700 blocks, which makes nine stretches of 2250 bytes each within the 6000
    // blocks.
    for (int i = 0; i < 6000; ++i) {
        const bool zeros = i % 700 < 150;
        // Markers and damaged records next to whole records only, so that each counts as such.
        if (i % 97 == 0 && !zeros) {
            log.bytes += MlgMarkerBlock("MARK " + std::to_string(i));
            ++log.markers;
        }
        std::string block = zeros ? MlgRecordBlock(fields, {0, 0, 0, 0, 0})
                                  : MlgRecordBlock(fields,
                                                   {double(i % 256), double(i), i * 0.1,
                                                    double(i % 8), double(i % 300 - 150)},
                                                   uint8_t(i), uint16_t(i * 7));
        if (zeros) {
            log.skipped_bytes += int64_t(block.size());
            // Counted at the first block of a stretch, since the whole stretch is one place
            // however many blocks it covers.
            log.skipped_places += i % 700 == 0;
        } else if (i % 211 == 5 && i % 700 < 699) {
            // Changes the check byte and leaves the values alone. The condition above leaves out
            // the block right before a stretch of zeros, because a damaged record with no whole
            // block behind it would be passed over with the zeros and not count as a damaged
            // record.
            block.back() = char(block.back() ^ 0x5A);
            ++log.damaged;
        } else {
            ++log.records;
        }
        log.bytes += block;
    }
    // Taken before the cut block is added, so it is the offset at which that block begins.
    log.stopped_at = int64_t(log.bytes.size());
    // Nine of the fifteen bytes: the type is there, but the record and its check byte are not
    // complete.
    log.bytes += MlgRecordBlock(fields, {1, 2, 3, 4, 5}).substr(0, 9);
    return log;
}

TEST_F(MlgReader, RangesWalkedApartGiveThePlanOfOneWalk) {
    const TrickyLog log = MakeTrickyLog();
    const std::string path = Write(log.bytes);
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    const int64_t size = int64_t(log.bytes.size());
    const MlgHeader header = ParseMlgHeader(log.bytes, size);
    // A single part without a crew gives the plan that all the divided scans have to equal. It is
    // first compared with the counts kept while the log was built, so that the scans cannot agree
    // on a wrong plan.
    const MlgBlockPlan whole = ScanMlgBlocks(descriptor, size, header, 1, 1, nullptr);
    EXPECT_EQ(whole.records, log.records);
    EXPECT_EQ(whole.damaged, log.damaged);
    EXPECT_EQ(whole.skipped_bytes, log.skipped_bytes);
    EXPECT_EQ(whole.skipped_places, log.skipped_places);
    EXPECT_EQ(int64_t(whole.markers.size()), log.markers);
    EXPECT_EQ(whole.stopped_at, log.stopped_at);
    Crew crew(3);
    // A part may begin inside a marker, a record or a stretch of zeros, and the scan still has to
    // find the real borders between blocks. At 1000 parts each covers just a few blocks, and many
    // begin within zeros.
    for (const size_t parts : {2, 3, 5, 8, 16, 64, 1000}) {
        SCOPED_TRACE(parts);
        EXPECT_TRUE(ScanMlgBlocks(descriptor, size, header, parts, 1, nullptr) == whole);
        // The same division again with three helper threads: the plan may depend neither on the
        // number of parts nor on which thread finishes first.
        EXPECT_TRUE(ScanMlgBlocks(descriptor, size, header, parts, 1, &crew) == whole);
    }
    ::close(descriptor);

    // The loading pass over threads stores what one thread stores.
    LogStore alone;
    const LoadResult one = LoadInto(alone, path, 1, 1 << 18);
    ASSERT_EQ(one.reached, LoadStage::Complete);
    // Eight threads with pieces of 64 bytes, about four blocks each, against one thread with large
    // pieces. Records, marks and their texts have to come out the same.
    const LoadResult many = Load(path, 8, 64);
    ASSERT_EQ(many.reached, LoadStage::Complete);
    ExpectSameStore(alone, store_);
    EXPECT_EQ(MarkTexts(many.marks), MarkTexts(one.marks));
}

// --- The column logs' IAT, the fuzz corpus ---------------------------------------------------

TEST_F(MlgReader, ColumnLogsReadIatAsMatWhenTheyHaveNoMat) {
    const std::string title = "\"speeduino 202009\"\n\"Capture Date: Mon Dec 28 2020\"\n";
    struct Case {
        const char* why;
        std::string text;
        double mat;
    };
    // The second case puts IAT before MAT in the file, so choosing by column order would give 25.5
    // instead of 31.5.
    const Case cases[] = {
        {"IAT alone", title + "Time\tRPM\tIAT\ns\trpm\tC\n0.1\t900\t25.5\n", 25.5},
        {"MAT before IAT", title + "Time\tIAT\tMAT\ns\tC\tC\n0.1\t25.5\t31.5\n", 31.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_EQ(LoadLogFile(dir_.Write("log.msl", c.text), store_, table_, "WB").reached,
                  LoadStage::Complete);
        // The loader is called directly, so the view that the expectation reads has to be
        // refreshed here.
        testing::MaterialiseSeed(store_, seed_);
        EXPECT_EQ(seed_.Mat[kFirst], c.mat);
    }
}

// FastFixedText may decline a value by returning 0, which leaves it to FormatFixed. If it does
// write a text, that text has to equal the one from FormatFixed, character for character.
TEST(MlgFixedText, WritesWhatFormatFixedWritesOrLeavesItToIt) {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> values = {0,
                                  -0.0,
                                  0.5,
                                  1.0625,
                                  2.5,
                                  -2.5,
                                  0.0125,
                                  0.1379999965429306,
                                  1e-7,
                                  -0.0004,
                                  -0.0006,
                                  9.9995,
                                  999.9995,
                                  123456.789,
                                  2251799813685247.0,
                                  1e15,
                                  1e17,
                                  1e300,
                                  inf,
                                  -inf,
                                  std::numeric_limits<double>::quiet_NaN()};
    // The fixed seed gives the same values in each run, so a failure can be repeated.
    std::mt19937_64 random(7);
    // Decimal halves, which the nearest double may miss on either side.
    for (int i = 0; i < 20000; ++i) {
        char text[32];
        // Puts a 5 behind three decimals: i = 1234 gives 176.2345, a half when written with three
        // digits. The negative value times 100, -17623.45, is a half at one digit.
        std::snprintf(text, sizeof text, "%d.%03d5", i / 7, i % 1000);
        values.push_back(std::strtod(text, nullptr));
        values.push_back(-std::strtod(text, nullptr) * 100);
    }
    for (int i = 0; i < 20000; ++i) {
        values.push_back(double(float(i) * 0.01f));  // a logger's time
        // Random bit patterns reach what ordinary numbers do not: NaN, infinities, denormals and
        // extreme exponents, first as floats and then as doubles.
        values.push_back(double(std::bit_cast<float>(uint32_t(random()))));
        values.push_back(std::bit_cast<double>(random()));
    }
    // The decimal separator is a setting outside both functions, so the two have to agree for the
    // comma as well as for the point.
    for (const char separator : {'.', ','}) {
        platform::SetDecimalSeparator(separator);
        size_t fast = 0, total = 0;
        for (const double v : values) {
            // The range goes past ordinary use at both ends, from -1 up to 10 decimals, where the
            // fast way has to agree or decline too.
            for (int32_t decimals = -1; decimals <= 10; ++decimals) {
                char text[kFastFixedBytes];
                const size_t length = FastFixedText(v, decimals, text);
                ++total;
                // Declined values are counted in total but not compared, since no text was written
                // for them.
                if (length == 0) continue;
                ++fast;
                ASSERT_EQ(std::string(text, length), platform::FormatFixed(v, decimals, 17))
                    << v << " with " << decimals;
            }
        }
        // A function that always declined would pass each comparison, so at least a third of the
        // calls has to be answered by the fast way.
        EXPECT_GT(fast, total / 3) << "the usual values take the fast way";
    }
    // The loop ends with the comma set. The check below expects a point, and so may tests that run
    // later in the same process.
    platform::SetDecimalSeparator('.');
    char text[kFastFixedBytes];
    // A logger's 0.138 stored as a float and widened again is slightly too small. Cutting off
    // would give 0.137, while rounding gives back 0.138 in five characters.
    EXPECT_EQ(FastFixedText(0.1379999965429306, 3, text), 5u);
    EXPECT_EQ(std::string(text, 5), "0.138");
}

TEST(MlgCrew, HelpersThatStartLateStillTakeTheFirstJob) {
    // Three helpers and the calling thread make four, one for each of the tasks run below.
    Crew crew(3);
    std::atomic<int> arrived{0};
    std::atomic<int> met{0};  // tasks that saw all four under way
    crew.Run(4, [&](size_t) {
        ++arrived;
        // The deadline keeps the test from hanging if the helpers do not come: after a second a
        // task gives up waiting and is not counted.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (arrived.load() < 4 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        // If the caller ran the four tasks one after another, the first three would time out and
        // only the last would see four arrivals, giving 1 instead of 4.
        if (arrived.load() == 4) ++met;
    });
    EXPECT_EQ(met.load(), 4) << "the helpers left the first job to the caller";
}

TEST(MlgFuzzCorpus, SeedsAndFoundInputsKeepEveryInvariant) {
    size_t seeds = 0;
    for (const char* folder : {"corpus", "regressions"}) {
        const fs::path dir = fs::path(VELKO_FUZZ_DIR) / folder / "mlg_reader";
        // A folder that does not exist is passed over, so the regressions may be absent.
        if (!fs::is_directory(dir)) continue;
        for (const auto& entry : fs::directory_iterator(dir)) {
            SCOPED_TRACE(entry.path().filename().string());
            // RunMlgInput returns an empty text when its checks hold, so on a failure the
            // comparison prints the returned text, with the file name from the trace.
            EXPECT_EQ(velko_fuzz::RunMlgInput(FileBytes(entry.path())), "");
            // The comparison adds 1 for a file from the corpus and 0 for one from the regressions.
            seeds += std::string(folder) == "corpus";
        }
    }
    // Without seeds the loop would run over nothing and pass. Counting the corpus alone keeps the
    // regressions from hiding that it is absent.
    EXPECT_GT(seeds, 0u) << "no seed corpus";
}

}  // namespace
}  // namespace velko
