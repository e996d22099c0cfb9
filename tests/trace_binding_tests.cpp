// Trace bindings without a window: the scale table and the nice range, the row of a bound value,
// the numbers of a bound scale, the AFR band's target line, bound readouts, the defaults of each
// log kind, the overview of a bound channel, and the bindings kept per set of column names.
#include <gtest/gtest.h>

#include <QSettings>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "column_log.h"
#include "core_fixture.h"
#include "platform/core/conversions.h"
#include "platform/core/run_error.h"
#include "viewer/core/log_loader.h"
#include "viewer/core/overview.h"
#include "viewer/core/readouts.h"
#include "viewer/core/trace_bindings.h"
#include "viewer/core/trace_settings.h"

namespace velko::testing {
namespace {

// Stands for a missing value. NaN is unequal even to itself, so the tests look for a gap with an
// empty row, a dash or std::isnan, never by comparing with this constant.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Neither infinity fits an int32_t, so BoundY has to limit a value to its band before turning it
// into a row. Infinity then gives 101 and minus infinity 200 in a band whose bottom row is 200.
constexpr double kInf = std::numeric_limits<double>::infinity();

// --- The scale ------------------------------------------------------------------------------

struct NiceCase {
    const char* why;
    // The last member tells whether the span holds a value. With false the 0 and 0 are not one
    // value at 0: the range expected is 0 to 1, where a single value such as 5 gets one either
    // side, 4 to 6.
    ValueSpan span;
    Scale nice;
};

// NiceRange widens both ends outwards to multiples of a step and takes the first step that needs
// no more than four of them. For 12.9 to 17 a step of 1 gives 12 to 17, five steps, so 2 is next:
// 12 to 18, three steps. For 0.31 to 0.47 a step of 0.02 gives nine, and 0.05 gives 0.3 to 0.5,
// just four.
TEST(NiceRange, SmallestStepOfOneTwoOrFiveThatLeavesAtMostFourSteps) {
    const NiceCase cases[] = {
        {"engine speed: 1000 leaves eight steps, 2000 four", {0, 7768, true}, {0, 8000}},
        {"a ratio: step 1 leaves five, step 2 three", {12.9, 17, true}, {12, 18}},
        {"across zero: step 2 leaves five, step 5 two", {-3.2, 4.1, true}, {-5, 5}},
        {"all below zero", {-40, -10, true}, {-40, -10}},
        {"exactly four steps of 2", {0, 8, true}, {0, 8}},
        {"0 to 100: step 20 leaves five, and 25 is no step", {0, 100, true}, {0, 100}},
        {"whole numbers a step apart", {1, 4, true}, {1, 4}},
        {"tenths", {0.3, 0.7, true}, {0.3, 0.7}},
        {"hundredths: 0.07 in hundredths reads just over 7 and still counts as 7",
         {0.03, 0.07, true},
         {0.03, 0.07}},
        {"hundredths in steps of 0.05", {0.31, 0.47, true}, {0.3, 0.5}},
        {"a halfway step across zero", {-0.5, 0.5, true}, {-0.5, 0.5}},
        {"thousandths far from zero", {1000.001, 1000.004, true}, {1000.001, 1000.004}},
        {"one value: one either side of it", {5, 5, true}, {4, 6}},
        {"one value below zero", {-2.5, -2.5, true}, {-3.5, -1.5}},
        {"no value at all", {0, 0, false}, {0, 1}},
    };
    for (const NiceCase& c : cases) {
        SCOPED_TRACE(c.why);
        const Scale nice = NiceRange(c.span);
        // Compared exactly, with no tolerance: the bound has to be the very double that the
        // literal gives. Three times 0.1 is 0.30000000000000004, so a bound made by multiplying a
        // fractional step would fail the row of tenths.
        EXPECT_EQ(nice.lo, c.nice.lo);
        EXPECT_EQ(nice.hi, c.nice.hi);
    }
}

struct TableCase {
    const char* name;
    // Units decide only where one name has several scales: CLT in Fahrenheit gets 0 to 250 and in
    // Celsius -40 to 120. The degree sign may be one Latin-1 byte, two UTF-8 bytes or left out,
    // and K gets the same scale as Celsius.
    const char* units;
    std::optional<Scale> scale;
};

// The name is compared whole and without regard to letter case. "RPMdot" begins with a known name
// and still has no scale, and "Batt V" has one while "Battery V" has none. A name without a scale
// leaves the caller to use NiceRange, as DutyCycle1 does further down.
TEST(TableScale, FirstRowHoldingTheWholeNameInAnyLetterCase) {
    // The degree byte and the letter after it are separate literals because a hex escape takes in
    // every hex digit that follows. Written together, the C or F would become part of the escape.
    const TableCase cases[] = {
        {"RPM", "RPM", Scale{0, 8000}},
        {"rpm", "", Scale{0, 8000}},
        {"MAP", "kPa", Scale{0, 250}},
        {"TPS", "%", Scale{0, 100}},
        {"AFR", "", Scale{10, 20}},
        {"afr2", "", Scale{10, 20}},
        {"Lambda1", "", Scale{0.7, 1.3}},
        {"CLT",
         "\xB0"
         "C",
         Scale{-40, 120}},
        {"CLT",
         "\xB0"
         "F",
         Scale{0, 250}},
        {"MAT",
         "\xC2\xB0"
         "F",
         Scale{0, 250}},
        {"IAT", "F", Scale{0, 250}},
        {"IAT", "K", Scale{-40, 120}},
        {"SparkAdv", "deg", Scale{-10, 50}},
        {"timing", "", Scale{-10, 50}},
        {"PW2", "ms", Scale{0, 25}},
        {"Duty Cycle", "%", Scale{0, 100}},
        {"VE", "", Scale{0, 150}},
        {"EGO cor2", "%", Scale{70, 130}},
        {"gego", "", Scale{70, 130}},
        {"Battery", "V", Scale{8, 16}},
        {"Batt V", "v", Scale{8, 16}},
        // Not whole names of the table:
        {"DutyCycle1", "%", std::nullopt},
        {"Battery V", "v", std::nullopt},
        {"RPMdot", "", std::nullopt},
        {"AFR Target 1", "AFR", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " [" + c.units + "]");
        const std::optional<Scale> scale = TableScale(c.name, c.units);
        // Must stop the case on a mismatch: past this line both optionals hold a scale or neither
        // does, so the one test of scale below covers both dereferences.
        ASSERT_EQ(scale.has_value(), c.scale.has_value());
        if (scale) {
            EXPECT_EQ(*scale, *c.scale);
        }
    }
}

// --- Drawing a bound slot -------------------------------------------------------------------

struct RowCase {
    const char* why;
    double value;
    Scale scale;
    // Bottom row of a band 100 rows high. The band covers bottom - 99 to bottom, so 200 means rows
    // 101 to 200, and row 100 is the heavy line that belongs to the band above.
    int32_t bottom;
    // Empty for a gap, where nothing is drawn. A value off the scale is no gap: it is kept at the
    // nearest edge of the band.
    std::optional<int32_t> y;
};

// The row is bottom minus the value's share of the scale in hundredths, rounded half to even, and
// never above bottom - 99. 14.7 on 10 to 20 is 47 hundredths, so 300 - 47 = 253. The value hi
// would come to bottom - 100, the line above, and is moved down one row.
TEST(BoundY, EveryValueLandsInsideItsBandAndAMissingOneNowhere) {
    // On this scale one unit is one row, so the expected row can be read off the value: 25 gives
    // 200 - 25 = 175, and 1.5 falls exactly between two rows.
    const Scale percent{0, 100};
    const RowCase cases[] = {
        {"lo on the bottom row", 0, percent, 200, 200},
        {"hi on the top row of the band, not on the line above it", 100, percent, 200, 101},
        {"the middle", 50, percent, 200, 150},
        {"a quarter, on the thin line", 25, percent, 200, 175},
        {"half a row rounds to even: 0", 0.5, percent, 200, 200},
        {"one and a half rows round to even: 2", 1.5, percent, 200, 198},
        {"two and a half rows round to even: 2", 2.5, percent, 200, 198},
        {"below lo: the bottom row", -20, percent, 200, 200},
        {"far below lo", -1e300, percent, 200, 200},
        {"above hi: the top row", 150, percent, 200, 101},
        {"far above hi", 1e300, percent, 200, 101},
        {"infinity", kInf, percent, 200, 101},
        {"minus infinity", -kInf, percent, 200, 200},
        {"missing: a gap", kNaN, percent, 200, std::nullopt},
        {"band 1's top row is the chart's top line", 25, {0, 25}, 100, 1},
        {"band 4, a scale across zero", 40, {-40, 120}, 400, 350},
        {"band 3, an air/fuel ratio", 14.7, {10, 20}, 300, 253},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(BoundY(c.value, c.scale, c.bottom), c.y);
    }
}

struct DecimalsCase {
    // Neighbours in this list are what must differ once rounded, so the order matters. The cases
    // list them from the top line down, as they stand beside the band.
    std::vector<double> values;
    int decimals;
};

// The decimals grow from 0 until no two neighbours round to the same number, and stop at 3. 0.75,
// 0.5 and 0.25 collide as whole numbers but read 0.8, 0.5 and 0.3 with one decimal. Equal values
// never come apart and end at 3, while one value or none has no neighbour to collide with and
// needs 0.
TEST(ScaleDecimals, FewestThatTellNeighboursApart) {
    const DecimalsCase cases[] = {
        {{6000, 4000, 2000}, 0},
        {{187.5, 125, 62.5}, 0},  // 188, 125, 63 differ
        {{0.75, 0.5, 0.25}, 1},   // 0.8, 0.5, 0.3
        {{0.2, 0.15, 0.1}, 2},    // 0.2 and 0.2 at one decimal
        {{1.003, 1.002, 1.001}, 3},
        {{1.0003, 1.0002, 1.0001}, 3},  // no more than three, apart or not
        {{1.2, 1.2}, 3},
        {{5}, 0},
        {{}, 0},
    };
    for (const DecimalsCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.values));
        EXPECT_EQ(ScaleDecimals(c.values), c.decimals);
    }
}

struct NumbersCase {
    Channel slot;
    Scale scale;
    // From the top line down. Empty for a slot that has no numbers beside its band, whatever its
    // scale is.
    std::vector<std::string> texts;
};

// Each text is the scale's value at a line, written with the decimals ScaleDecimals finds. Most
// bands have lines at 75, 50 and 25 hundredths, so 0 to 8000 gives 6000, 4000 and 2000. The AFR
// band has them at 80, 60, 40 and 20: 0.7 to 1.3 gives 1.18, 1.06, 0.94 and 0.82, written as 1.2,
// 1.1, 0.9 and 0.8. Halves round away from zero here, 62.5 to 63, unlike the rows of BoundY.
TEST(ScaleNumberTexts, NameTheLinesBesideThemOnTheSlotsScale) {
    // The texts below are spelled with a point, so the separator is set here and not left to the
    // locale or to an earlier test.
    platform::SetDecimalSeparator('.');
    const NumbersCase cases[] = {
        {Channel::Rpm, {0, 8000}, {"6000", "4000", "2000"}},
        {Channel::Map, {0, 250}, {"188", "125", "63"}},
        {Channel::Tps, {0, 1}, {"0.8", "0.5", "0.3"}},
        {Channel::Pw1, {0, 25}, {"19", "13", "6"}},
        {Channel::Clt, {-40, 120}, {"80", "40", "0"}},
        {Channel::Gego, {100, 100.004}, {"100.003", "100.002", "100.001"}},
        // The AFR band's numbers sit at its lines 220, 240, 260 and 280.
        {Channel::Afr, {10, 20}, {"18", "16", "14", "12"}},
        {Channel::Afr, {0.7, 1.3}, {"1.2", "1.1", "0.9", "0.8"}},
        // The second of a pair has no numbers.
        {Channel::Pw2, {0, 25}, {}},
        {Channel::Secl, {0, 255}, {}},
    };
    for (const NumbersCase& c : cases) {
        SCOPED_TRACE(ChannelOf(c.slot).name);
        EXPECT_EQ(ScaleNumberTexts(c.slot, c.scale), c.texts);
    }
    // LineValue runs the way of BoundY backwards: row 125 is 75 rows above 200, and 75 hundredths
    // of 8000 is 6000. It does not limit the row to the band, so row 100, the heavy line on which
    // BoundY puts nothing, still reads as hi.
    EXPECT_EQ(LineValue(125, {0, 8000}, 200), 6000);
    EXPECT_EQ(LineValue(200, {-40, 120}, 200), -40);
    EXPECT_EQ(LineValue(100, {-40, 120}, 200), 120);
}

// Builds a binding by hand, for functions that look only at the binding and need no log. Channel 0
// just means that there is a channel, and -1 that there is none.
TraceBinding Bound(const char* name, Scale scale, int32_t channel = 0) {
    TraceBinding binding;
    // A fresh TraceBinding is a seed, as the first case of the next test relies on, so a bound one
    // has to clear the flag.
    binding.seed = false;
    binding.channel = channel;
    binding.name = name;
    binding.scale = scale;
    return binding;
}

// The name picks the target, 14.7 for a name of the AFR row and 1.0 for a lambda, and the scale
// gives its row in band 3: 1.0 is halfway from 0.7 to 1.3, so 300 - 50 = 250. A target off the
// scale has no row at all, where BoundY would keep it at the edge of the band. The seed's row 233
// is fixed and depends on no scale.
TEST(AfrTargetRow, FollowsAnAirFuelRatioOrALambdaAndNothingElse) {
    struct Case {
        const char* why;
        TraceBinding binding;
        std::optional<int32_t> row;
    };
    // Its name and scale would give row 253. Only the channel of -1 takes the line away, which
    // shows that the name alone is not enough.
    TraceBinding none = Bound("AFR", {10, 20}, -1);
    const Case cases[] = {
        {"the seed's line", TraceBinding{}, 233},
        {"14.7 on 10 to 20", Bound("AFR", {10, 20}), 253},
        {"any letter case of the AFR row", Bound("afr2", {10, 20}), 253},
        {"a lambda of 1.0 on 0.7 to 1.3", Bound("Lambda", {0.7, 1.3}), 250},
        {"a lambda on a scale asked for", Bound("LAMBDA2", {0.5, 1.5}), 250},
        {"14.7 off the scale", Bound("AFR", {15, 20}), std::nullopt},
        {"a ratio's target is no ratio", Bound("AFR Target 1", {10, 20}), std::nullopt},
        {"another channel", Bound("EGO cor1", {70, 130}), std::nullopt},
        {"no channel", none, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(AfrTargetRow(c.binding), c.row);
    }
}

TEST(BoundValueText, ChannelsDigitsAndEveryIntegerDigit) {
    platform::SetDecimalSeparator('.');
    struct Case {
        double value;
        int32_t digits;
        const char* text;
    };
    const Case cases[] = {
        {548.32, 2, "548.32"},  // not four significant digits
        {431, 0, "431"},          {19.3, 1, "19.3"},         {12345.678, 3, "12345.678"},
        {7768, 0, "7768"},        {-5.25, 1, "-5.3"},        {-0.04, 1, "0.0"},
        {1.5, 12, "1.500000000"},  // at most nine decimals
        {2.5, -1, "3"},           {kNaN, 2, "\xE2\x80\x93"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(BoundValueText(c.value, c.digits), c.text);
    }
}

// --- Bindings on loaded logs ----------------------------------------------------------------

class LoadedLog : public ::testing::Test {
  protected:
    void Load(LogStore& store, const std::string& name, const std::string& bytes) {
        const LoadResult result = LoadLogFile(dir_.Write(name, bytes), store, table_, "WB");
        // An ASSERT in a helper leaves only the helper. After a failed load the test itself runs
        // on with whatever the store holds, so the message here is the first failure to look at.
        ASSERT_FALSE(result.failure) << result.failure->message;
    }
    // The default columns and "Probe" (0, 100, missing, 50, 25 over five records), "Lambda".
    void LoadProbeLog(LogStore& store, const std::string& name = "probe.msl") {
        ColumnLog log = DefaultColumns({"Probe", "Lambda"});
        // The empty cell is the missing value. 100.25 lies just past a round number, which pushes
        // the nice range from 0 to 100 up to 0 to 150, and it sets the column's two decimals.
        const char* probe[] = {"0", "100.25", "", "50.5", "25"};
        for (int r = 0; r < 5; ++r) log.rows.push_back(DefaultRow(r, {probe[r], "1.000"}));
        Load(store, name, MslText(log));
    }
    // Gives -1 for a name the log lacks, which BoundTo takes as a binding with no channel.
    int32_t Index(const LogStore& store, const char* name) { return FindChannel(store, name); }

    TempDir dir_;
    AfrTable table_ = SampleTable();
};

// This log is bare records with no line of column names. Its slots keep the seed's own drawing, so
// the report line shows dashes where a bound slot has its low and high value.
TEST_F(LoadedLog, AMegaTuneLogOpensWithEverySlotItsSeed) {
    LogStore store;
    Load(store, "full.xls", RecordLine() + "\r\n" + RecordLine() + "\r\n");
    const TraceBindings bindings = DefaultTraceBindings(store);
    EXPECT_TRUE(AllSeed(bindings));
    EXPECT_EQ(bindings, kSeedBindings);
    for (const ChannelSpec& spec : kChannels)
        EXPECT_TRUE(IsDefault(store, spec.id, bindings[size_t(spec.id)]));
    EXPECT_EQ(BindingReportLine(Channel::Rpm, bindings[size_t(Channel::Rpm)]),
              "binding: rpmcb\tseed\t-\t-");
    // Its A/F ratio is derived from the oxygen reading: no channel to put on a scale.
    EXPECT_EQ(DefaultChannel(store, Channel::Afr), -1);
    // The slot is a seed and still has a channel behind it, which is what lets a scale be put on
    // it later. The AFR slot above has none.
    EXPECT_EQ(store.Channels[size_t(DefaultChannel(store, Channel::Rpm))].name, "RPM");
}

TEST_F(LoadedLog, AColumnLogOpensWithEachSlotOnItsChannelAndItsScale) {
    LogStore store;
    ColumnLog log = DefaultColumns({"Probe"});
    // No VE2 in this log.
    log.names[13] = "VE Trim";
    // Three records are enough to tell the scales apart: SecL runs 0, 1, 2 and gets a nice range
    // of 0 to 2, while Probe holds 7 in all of them and gets 6 to 8.
    for (int r = 0; r < 3; ++r) log.rows.push_back(DefaultRow(r, {"7"}));
    Load(store, "columns.msl", MslText(log));
    const TraceBindings bindings = DefaultTraceBindings(store);
    struct Case {
        Channel slot;
        const char* line;
    };
    const Case cases[] = {
        {Channel::Rpm, "binding: rpmcb\tRPM\t0\t8000"},
        {Channel::Map, "binding: mapcb\tMAP\t0\t250"},
        {Channel::Afr, "binding: o2cb\tAFR\t10\t20"},
        {Channel::Clt, "binding: cltcb\tCLT\t-40\t120"},
        {Channel::Gego, "binding: egocor\tEGO cor1\t70\t130"},
        {Channel::Pw1, "binding: pw1cb\tPW\t0\t25"},
        // Not in the table: the nice range of the values, 30 alone.
        {Channel::Dc1, "binding: dc1cb\tDutyCycle1\t29\t31"},
        // SecL 0, 1, 2: steps of 1.
        {Channel::Secl, "binding: seclcb\tSecL\t0\t2"},
        {Channel::Ve2, "binding: ve2cb\t-\t-\t-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ChannelOf(c.slot).box);
        EXPECT_EQ(BindingReportLine(c.slot, bindings[size_t(c.slot)]), c.line);
        EXPECT_TRUE(IsDefault(store, c.slot, bindings[size_t(c.slot)]));
    }
    TraceBinding probe = BoundTo(store, Index(store, "Probe"));
    // A slot is on its default only with its own channel, so Probe on the RPM slot is not,
    // although BoundTo gave it the scale Probe gets by itself.
    EXPECT_FALSE(IsDefault(store, Channel::Rpm, probe));
    EXPECT_EQ(probe.scale, (Scale{6, 8}));
    TraceBinding rpm_on_a_scale = bindings[size_t(Channel::Rpm)];
    // Channel and scale stay those of the default. The flag alone makes the slot a chosen one, so
    // a scale asked for counts as a choice even when it equals the default, 0 to 8000.
    rpm_on_a_scale.explicit_scale = true;
    EXPECT_FALSE(IsDefault(store, Channel::Rpm, rpm_on_a_scale));
}

TEST_F(LoadedLog, BoundValuesAreMissingOutsideTheRecordsAndWhereACellIsEmpty) {
    LogStore store;
    LoadProbeLog(store);
    const TraceBinding probe = BoundTo(store, Index(store, "Probe"));
    // Probe is not in the scale table, so BoundTo falls back to the nice range of its values. A
    // step of 20 would need six steps to pass 100.25, and 50 needs three.
    EXPECT_EQ(probe.scale, (Scale{0, 150})) << "0 to 100.25 in steps of 50";
    // Slots count from the left margin, so record r is at slot kMarginSlots + r. With five
    // records, first + 4 is the last one and first + 5 is already the margin after them.
    const int64_t first = kMarginSlots;
    EXPECT_EQ(BoundValue(store, probe, first), 0);
    EXPECT_EQ(BoundValue(store, probe, first + 1), 100.25);
    EXPECT_TRUE(std::isnan(BoundValue(store, probe, first + 2))) << "an empty cell";
    EXPECT_TRUE(std::isnan(BoundValue(store, probe, first - 1))) << "the margin before";
    EXPECT_TRUE(std::isnan(BoundValue(store, probe, first + 5))) << "the margin after";
    EXPECT_TRUE(std::isnan(BoundValue(store, BoundTo(store, -1), first))) << "no channel";
    // The margins belong to the slots and give NaN. A slot before 0 or from SlotCount on does not
    // exist, and asking for it throws.
    EXPECT_THROW(BoundValue(store, probe, store.SlotCount()), platform::RunError);
    EXPECT_THROW(BoundValue(store, probe, -1), platform::RunError);

    platform::SetDecimalSeparator('.');
    const BoundReadout at_one = BoundReadoutAt(store, probe, Channel::Rpm, first + 1);
    EXPECT_EQ(BoundCaption(at_one), "Probe: 100.25");
    const BoundReadout missing = BoundReadoutAt(store, probe, Channel::Rpm, first + 2);
    EXPECT_EQ(BoundCaption(missing), "Probe: \xE2\x80\x93");
    // The slot lends its own name only where there is no channel to name, so this reads VE2 while
    // the two above read Probe on the RPM slot.
    const BoundReadout none = BoundReadoutAt(store, BoundTo(store, -1), Channel::Ve2, first);
    EXPECT_EQ(BoundCaption(none), "VE2: \xE2\x80\x93");
}

TEST_F(LoadedLog, ChannelsAreFoundByNameAndSuggestedByPart) {
    LogStore store;
    LoadProbeLog(store);
    EXPECT_EQ(store.Channels[size_t(FindChannel(store, "Probe"))].name, "Probe");
    EXPECT_EQ(FindChannel(store, "probe"), FindChannel(store, "Probe")) << "letter case aside";
    EXPECT_EQ(FindChannel(store, "Prob"), -1) << "whole names only";
    // The part is looked for in any letter case, and the names come in the log's order with the
    // log's spelling. The last argument is a limit: only two names hold "pw", and "E" is cut after
    // five.
    EXPECT_EQ(ChannelsHolding(store, "pw", 5), (std::vector<std::string>{"PW", "PW2"}));
    EXPECT_EQ(ChannelsHolding(store, "E", 5),
              (std::vector<std::string>{"Time", "SecL", "Engine", "EGO cor1", "VE1"}))
        << "the first five";
    EXPECT_TRUE(ChannelsHolding(store, "nothing like it", 5).empty());
}

TEST_F(LoadedLog, TheOverviewOfABoundSlotSpansItsChannelAndSkipsMissingValues) {
    LogStore store;
    LoadProbeLog(store);
    // Five columns for five records put one record in each column, so rpm[r] can be checked
    // against the cell of record r.
    const OverviewSpans spans = BuildOverview(store, 5, BoundTo(store, Index(store, "Probe")));
    ASSERT_EQ(spans.rpm.size(), 5u);
    EXPECT_EQ(spans.scale_low, 0);
    EXPECT_EQ(spans.scale_high, kOverviewUnits);
    EXPECT_EQ(spans.rpm[0].low, 0);
    // The strip is scaled to the channel's own lowest and highest value, 0 and 100.25, and not to
    // the binding's scale of 0 to 150, on which this value would stay below the top.
    EXPECT_EQ(spans.rpm[1].high, kOverviewUnits) << "the highest value at the top";
    // A low above its high marks a column with nothing to draw. A column holding the single value
    // 0 has both at 0 and is not the same thing.
    EXPECT_GT(spans.rpm[2].low, spans.rpm[2].high) << "a column of missing values";
    EXPECT_EQ(spans.rpm[3].low, int32_t(std::nearbyint(50.5 / 100.25 * kOverviewUnits)));
    // Without a binding the overview is the seed's, in hundreds of RPM: the first record's 2500
    // comes out as 25.
    const OverviewSpans seed = BuildOverview(store, 5);
    EXPECT_EQ(seed.rpm[0].low, 25) << "the seed spans hundreds of RPM";
}

TEST_F(LoadedLog, KeptBindingsComeBackForTheSameColumnsInAnyOrderOnly) {
    LogStore first;
    LoadProbeLog(first);
    TraceBindings chosen = DefaultTraceBindings(first);
    chosen[size_t(Channel::Rpm)] = BoundTo(first, Index(first, "Probe"));
    // Scale and flag go together: the flag is what makes KeptOf store the scale. The RPM slot
    // above has only another channel, so its scale is kept as empty and worked out afresh for the
    // next log.
    chosen[size_t(Channel::Map)].scale = {0, 400};
    chosen[size_t(Channel::Map)].explicit_scale = true;
    const KeptBindings kept = KeptOf(first, chosen);
    // Kept by name and not by index, because the same columns in another order give the channel
    // another index.
    EXPECT_EQ(kept[size_t(Channel::Rpm)], (KeptSlot{"Probe", std::nullopt}));
    EXPECT_EQ(kept[size_t(Channel::Map)], (KeptSlot{"MAP", Scale{0, 400}}));
    EXPECT_FALSE(kept[size_t(Channel::Tps)]) << "a default slot keeps nothing";

    // The same columns in another order, other values.
    LogStore same;
    ColumnLog reordered = DefaultColumns({"Lambda", "Probe"});
    // Names and cells have to move together here and two lines down, or the values would stand
    // under the wrong columns. The probes change places too, through the order of the two lists.
    std::swap(reordered.names[2], reordered.names[3]);
    std::vector<std::string> row = DefaultRow(0, {"0.9", "3"});
    std::swap(row[2], row[3]);
    reordered.rows = {row};
    Load(same, "same.msl", MslText(reordered));
    EXPECT_EQ(ColumnSet(same), ColumnSet(first));
    const TraceBindings restored = RestoredBindings(same, kept);
    EXPECT_EQ(restored[size_t(Channel::Rpm)].name, "Probe");
    // The index is looked up in the new log, where Probe comes after Lambda and no longer before
    // it.
    EXPECT_EQ(restored[size_t(Channel::Rpm)].channel, Index(same, "Probe"));
    EXPECT_EQ(restored[size_t(Channel::Map)].scale, (Scale{0, 400}));
    EXPECT_TRUE(restored[size_t(Channel::Map)].explicit_scale);
    EXPECT_TRUE(IsDefault(same, Channel::Tps, restored[size_t(Channel::Tps)]));

    // Through the user's settings: found for the same set, not for another.
    QSettings("velko", "velko").clear();
    WriteKeptBindings(first, kept);
    // Written for one log and read for the other: the settings are found by the set of column
    // names, which both share. One more column, Boost below, makes another set.
    EXPECT_EQ(ReadKeptBindings(same), kept);
    LogStore other;
    ColumnLog more = DefaultColumns({"Probe", "Lambda", "Boost"});
    more.rows = {DefaultRow(0, {"1", "1", "1"})};
    Load(other, "other.msl", MslText(more));
    EXPECT_NE(ColumnSet(other), ColumnSet(first));
    EXPECT_EQ(ReadKeptBindings(other), KeptBindings{});
    // A kept channel the log lacks, and a kept scale that is none, give way to the defaults.
    KeptBindings odd;
    // Two ways for a kept slot to be of no use: a channel this log has not got, and a scale whose
    // low and high are equal and so has no height. Each falls back to the slot's default, and
    // neither throws.
    odd[size_t(Channel::Rpm)] = KeptSlot{"Nowhere", std::nullopt};
    odd[size_t(Channel::Map)] = KeptSlot{"MAP", Scale{5, 5}};
    EXPECT_EQ(RestoredBindings(other, odd), DefaultTraceBindings(other));

    // With every slot on its default there is nothing to keep, so writing removes the entry of
    // this set of columns instead of storing an empty one.
    WriteKeptBindings(first, KeptOf(first, DefaultTraceBindings(first)));
    EXPECT_EQ(ReadKeptBindings(same), KeptBindings{});
    EXPECT_TRUE(QSettings("velko", "velko").allKeys().isEmpty()) << "nothing kept any more";
}

}  // namespace
}  // namespace velko::testing
