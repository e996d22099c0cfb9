// The cell table's computation and its parts: the default scale of a channel, the numbered
// ticks, filters and their rounding, axes and their cells, and the table itself checked against
// an independent reading of generated logs, the bundled MegaTune log and the real logs.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis_reference.h"
#include "core_fixture.h"
#include "platform/core/conversions.h"
#include "viewer/core/analysis_channels.h"
#include "viewer/core/cell_table.h"
#include "viewer/core/channel_scale.h"
#include "viewer/core/crew.h"
#include "viewer/core/log_loader.h"
#include "viewer/core/record_filter.h"
#include "viewer/core/value_ramp.h"

namespace velko {
namespace {

using namespace testing;

// --- The default scale and the ticks ----------------------------------------------------------

// Units of the temperatures as logs write them.
constexpr const char* kLatin1Celsius = "\260C";
// The octal escape ends after three digits, so the F stays a letter of its own. Written in hex,
// the escape would also take the F as a digit, F being a hex digit.
constexpr const char* kLatin1Fahrenheit = "\260F";
// In UTF-8 the degree sign is two bytes, the second of them the very byte that is the whole sign
// in Latin-1. Both forms have to be known as Fahrenheit and give the wider scale.
constexpr const char* kUtf8Fahrenheit = "\302\260F";

// A table of rows run through TableScale. The rows that expect nullopt matter as much as the
// others: a name that is merely close must fall through to the range of the values, not borrow
// another channel's scale.
TEST(ChannelScaleRule, NamedChannelsTakeTheirRowWhateverTheLetterCase) {
    struct Case {
        const char* name;
        const char* units;
        std::optional<Scale> scale;
    };
    const Case cases[] = {
        {"RPM", "RPM", Scale{0, 8000}},
        {"rpm", "", Scale{0, 8000}},
        {"MAP", "kPa", Scale{0, 250}},
        {"tps", "%", Scale{0, 100}},
        {"AFR2", "AFR", Scale{10, 20}},
        {"LAMBDA1", "", Scale{0.7, 1.3}},
        {"CLT", kLatin1Celsius, Scale{-40, 120}},
        {"CLT", kLatin1Fahrenheit, Scale{0, 250}},
        {"IAT", kUtf8Fahrenheit, Scale{0, 250}},
        {"MAT", "F", Scale{0, 250}},
        {"MAT", "K", Scale{-40, 120}},
        // units of Fahrenheit widen only the temperatures
        {"RPM", "F", Scale{0, 8000}},
        {"SparkAdv", "deg", Scale{-10, 50}},
        {"pw2", "ms", Scale{0, 25}},
        {"Duty Cycle", "%", Scale{0, 100}},
        {"VE", "%", Scale{0, 150}},
        {"ego COR2", "%", Scale{70, 130}},
        {"Batt V", "v", Scale{8, 16}},
        {"Volts", "", Scale{8, 16}},
        // the whole name only
        {"RPM2", "", std::nullopt},
        {"Batt", "", std::nullopt},
        {" MAP", "", std::nullopt},
        {"EGO cor1 ", "", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const Case& c : cases) {
        // Several names come up more than once with other units, CLT and MAT among them, so the
        // trace needs both parts to tell which row failed.
        SCOPED_TRACE(std::string(c.name) + " [" + c.units + "]");
        EXPECT_EQ(TableScale(c.name, c.units), c.scale);
    }
}

// The steps are 1, 2 or 5 times a power of ten, and both ends are moved outwards to multiples of
// the step. The smallest step that leaves no more than four intervals wins.
TEST(ChannelScaleRule, NiceRangeTakesTheSmallestStepOfAtMostFourIntervals) {
    struct Case {
        double min;
        double max;
        Scale range;
    };
    // Worked for -13.2 to 42.7: step 10 runs from -20 to 50, seven intervals, too many; step 20
    // runs from -20 to 60, exactly four. For 97 to 103, step 1 takes six and step 2 gives 96 to
    // 104. Equal values have no width to divide, so one is added on either side.
    const Case cases[] = {
        {0, 4, {0, 4}},          // step 1
        {0, 4.5, {0, 6}},        // 1 takes five intervals, 2 takes three
        {0.3, 0.7, {0.3, 0.7}},  // step 0.1, the decimals landing on their own steps
        {-13.2, 42.7, {-20, 60}},
        {1101, 7768, {0, 8000}},
        {0.01, 0.02, {0.01, 0.02}},
        {97, 103, {96, 104}},
        {-5, -1, {-5, -1}},
        {5, 5, {4, 6}},  // equal values
        {0, 1e6, {0, 1e6}},
        {123456, 123457, {123456, 123457}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.min) + " .. " + std::to_string(c.max));
        const Scale r = NiceRange(ValueSpan{c.min, c.max, true});
        // DOUBLE_EQ allows a few units in the last place, since an end such as 0.3 may come out of
        // a multiplication of step and count that is not exactly the literal.
        EXPECT_DOUBLE_EQ(r.lo, c.range.lo);
        EXPECT_DOUBLE_EQ(r.hi, c.range.hi);
    }
}

// A property check beside the fixed rows above: the step is searched for here by brute force, and
// the range from NiceRange has to fit it.
TEST(ChannelScaleRule, NiceRangeStepIsTheSmallestThatFits) {
    // Checked against the rule itself over many spans: the range's step fits, the next smaller
    // one does not.
    std::mt19937 rnd(3);
    std::uniform_real_distribution<double> value(-1000, 1000);
    std::uniform_int_distribution<int> exponent(-3, 3);
    for (int i = 0; i < 2000; ++i) {
        // The power of ten spreads the spans from thousandths up to a million in size, so that
        // steps of many magnitudes are chosen, not just those near 100.
        const double scale = std::pow(10.0, exponent(rnd));
        double a = value(rnd) * scale;
        double b = value(rnd) * scale;
        if (a > b) std::swap(a, b);
        // Equal ends are widened by a rule of their own, checked in the table of cases above, and
        // the search below does not describe it.
        if (a == b) continue;
        SCOPED_TRACE(std::to_string(a) + " .. " + std::to_string(b));
        const Scale r = NiceRange(ValueSpan{a, b, true});
        EXPECT_LE(r.lo, a);
        EXPECT_GE(r.hi, b);
        // Every candidate step below the chosen one takes more than four intervals.
        std::vector<double> steps;
        // The list is built in rising order, and the search depends on that: the first step that
        // fits is then the smallest. It reaches 5e8, well past what a span of at most two million
        // needs.
        for (int e = -8; e <= 8; ++e)
            for (const double m : {1.0, 2.0, 5.0}) steps.push_back(m * std::pow(10.0, e));
        double chosen = 0;
        for (const double s : steps) {
            // The small slack catches an end that is a multiple of the step but divides to just
            // under it. The doubles 0.3 / 0.1 give slightly less than 3 in long double, and a bare
            // floor would answer 2 and count an interval too many.
            const long double low = std::floor((long double)a / s + 1e-12L);
            const long double high = std::ceil((long double)b / s - 1e-12L);
            if (high - low <= 4) {
                chosen = s;
                break;
            }
        }
        // Zero would mean that no step in the list fits, and the divisions below would have
        // nothing to say.
        ASSERT_GT(chosen, 0);
        // Together the three checks pin the range: its width is a whole number of chosen steps, at
        // most four, and its lower end is a multiple of the step, so the upper end is one too. A
        // larger step than needed would mostly still cover the span, which is why covering alone
        // is not enough.
        EXPECT_NEAR((r.hi - r.lo) / chosen, std::nearbyint((r.hi - r.lo) / chosen), 1e-6);
        EXPECT_LE(std::nearbyint((r.hi - r.lo) / chosen), 4);
        EXPECT_NEAR(r.lo / chosen, std::nearbyint(r.lo / chosen), 1e-6);
    }
}

// The three sources of a default scale in their order of preference: a named row, else the range
// of the channel's values, else 0 to 1 when there are no values.
TEST(ChannelScaleRule, DefaultScaleNamedElseNiceElseUnit) {
    EXPECT_EQ(TableScale("RPM", ""), (Scale{0, 8000}));
    EXPECT_EQ(TableScale("Knock In", ""), std::nullopt);
    // Step 2 would take eight intervals, from 2 to 18; step 5 takes four, from 0 to 20.
    EXPECT_EQ(NiceRange(ValueSpan{3, 17, true}), (Scale{0, 20}));
    EXPECT_EQ(NiceRange(ValueSpan{}), (Scale{0, 1}));
}

TEST(ChannelScaleRule, TicksAreMultiplesOfANiceStepInsideTheRange) {
    struct Case {
        Scale scale;
        // This limits the intervals, not the ticks: -40 to 120 with a limit of 8 gets nine ticks,
        // 20 apart.
        int most;
        std::vector<double> ticks;
        // The decimals that the step needs, shared by the whole axis: a step of 0.005 needs three,
        // so 0.01 on that axis is labelled with three as well.
        int decimals;
    };
    // The row from 533.5 to 1066.5 has ends that are no multiples of the step. Step 50 would cut
    // its width of 533 into more than ten parts, so the step is 100 and the ticks start at 600 and
    // stop at 1000, inside the range.
    const Case cases[] = {
        {{0, 8000}, 10, {0, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000}, 0},
        {{0, 250}, 8, {0, 50, 100, 150, 200, 250}, 0},
        {{10, 20}, 8, {10, 12, 14, 16, 18, 20}, 0},
        {{0.7, 1.3}, 8, {0.7, 0.8, 0.9, 1.0, 1.1, 1.2, 1.3}, 1},
        {{-40, 120}, 8, {-40, -20, 0, 20, 40, 60, 80, 100, 120}, 0},
        {{533.5, 1066.5}, 10, {600, 700, 800, 900, 1000}, 0},
        {{0, 0.05}, 10, {0, 0.005, 0.01, 0.015, 0.02, 0.025, 0.03, 0.035, 0.04, 0.045, 0.05}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.scale.lo) + " .. " + std::to_string(c.scale.hi));
        const AxisTicks ticks = NiceTicks(c.scale, c.most);
        // The sizes must agree before the loop indexes both lists; ASSERT ends the test here
        // instead of reading past the shorter one.
        ASSERT_EQ(ticks.values.size(), c.ticks.size());
        for (size_t i = 0; i < c.ticks.size(); ++i) EXPECT_DOUBLE_EQ(ticks.values[i], c.ticks[i]);
        EXPECT_EQ(ticks.decimals, c.decimals);
    }
}

TEST(ValueRamp, BlueGreenRedFromLowestToHighest) {
    EXPECT_EQ(RampColor(10, 10, 20), platform::Rgb(0, 0, 255));
    EXPECT_EQ(RampColor(15, 10, 20), platform::Rgb(0, 255, 0));
    EXPECT_EQ(RampColor(20, 10, 20), platform::Rgb(255, 0, 0));
    // A quarter of the way up is halfway between blue and green: each gets 127.5, which rounds up
    // to 128.
    EXPECT_EQ(RampColor(12.5, 10, 20), platform::Rgb(0, 128, 128));
    EXPECT_EQ(RampColor(17.5, 10, 20), platform::Rgb(128, 128, 0));
    // Values outside the range take the colour of the nearer end.
    EXPECT_EQ(RampColor(5, 10, 20), platform::Rgb(0, 0, 255));
    EXPECT_EQ(RampColor(25, 10, 20), platform::Rgb(255, 0, 0));
    // With lowest equal to highest a plain fraction would be 0 / 0; the middle colour is given
    // instead.
    EXPECT_EQ(RampColor(3, 3, 3), platform::Rgb(0, 255, 0));
}

// --- Filters ------------------------------------------------------------------------------

TEST(RecordFilterText, TheLastOperatorSplitsNameAndNumber) {
    struct Case {
        const char* text;
        // When this is false the name, operator and number of the row are mere fillers and are not
        // compared.
        bool valid;
        const char* name;
        FilterOp op;
        double number;
    };
    // An operator of two characters is read whole, so "A >= 3" is the name A and not "A >" with an
    // equals sign. The last operator is final: "CLT > 3 > " is refused because nothing follows it,
    // without falling back to the earlier one. The number must fill the rest of the text, hence no
    // units and no decimal comma.
    const Case cases[] = {
        {"CLT > 70", true, "CLT", FilterOp::Greater, 70},
        {"CLT>70", true, "CLT", FilterOp::Greater, 70},
        {"RPM >= 1500.5", true, "RPM", FilterOp::GreaterOrEqual, 1500.5},
        {"TPS < 5", true, "TPS", FilterOp::Less, 5},
        {"TPS <= -0.5", true, "TPS", FilterOp::LessOrEqual, -0.5},
        {"Fuel: Accel enrich = 100", true, "Fuel: Accel enrich", FilterOp::Equal, 100},
        {"EGO cor1 != 100", true, "EGO cor1", FilterOp::NotEqual, 100},
        {"  Batt V\t>  12  ", true, "Batt V", FilterOp::Greater, 12},
        {"CLT > -10", true, "CLT", FilterOp::Greater, -10},
        // operator characters in the name: the last operator counts
        {"A<B > 3", true, "A<B", FilterOp::Greater, 3},
        {"x=y = 1e2", true, "x=y", FilterOp::Equal, 100},
        {"A >= 3", true, "A", FilterOp::GreaterOrEqual, 3},
        // malformed
        {"CLT 70", false, "", FilterOp::Equal, 0},
        {"> 70", false, "", FilterOp::Equal, 0},
        {"   >= 70", false, "", FilterOp::Equal, 0},
        {"CLT >", false, "", FilterOp::Equal, 0},
        {"CLT > 70 kPa", false, "", FilterOp::Equal, 0},
        {"CLT > 7,5", false, "", FilterOp::Equal, 0},
        {"CLT > 3 > ", false, "", FilterOp::Equal, 0},
        {"CLT ! 3", false, "", FilterOp::Equal, 0},
        {"", false, "", FilterOp::Equal, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<FilterText> f = ParseFilter(c.text);
        // This has to be an ASSERT: the lines below look into the optional, which holds nothing if
        // a text that should parse did not.
        ASSERT_EQ(f.has_value(), c.valid);
        if (!c.valid) continue;
        EXPECT_EQ(f->name, c.name);
        EXPECT_EQ(f->op, c.op);
        EXPECT_EQ(f->number, c.number);
    }
}

TEST(RecordFilterText, ValuesRoundAsTheyAreShown) {
    struct Case {
        double value;
        int digits;
        double shown;
    };
    // Rounding goes by the shortest decimal text of the value, not its binary content. The double
    // written 1.005 lies a little under it, and multiplying by 100 gives 100.49999999999999, which
    // would round to 1.00; its text is a half, so 1.01 is expected. 1e300 checks that a value too
    // large for any integer type comes back as it is.
    const Case cases[] = {
        {14.7, 1, 14.7},
        {14.700000000000001, 1, 14.7},  // 147 * 0.1 of a binary log
        {14.699999809265137, 1, 14.7},  // float(14.7)
        {0.145, 2, 0.15},               // the shortest text is a half: away from zero
        {1.005, 2, 1.01},
        {-1.005, 2, -1.01},
        {2.5, 0, 3},
        {-2.5, 0, -3},
        {9.95, 1, 10},
        {99.96, 1, 100},
        {1.04, 1, 1},
        {123456.789, 0, 123457},
        {1e300, 2, 1e300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " at " + std::to_string(c.digits));
        // The comparison is exact on purpose: an Equal filter compares the rounded value with the
        // number typed, so the result must be the very double that the literal gives, not one
        // beside it.
        EXPECT_EQ(RoundedToDigits(c.value, c.digits), c.shown);
    }
    EXPECT_TRUE(std::isnan(RoundedToDigits(kNaN, 2)));
}

TEST(RecordFilterText, AMissingValueMeetsNoFilter) {
    // NotEqual is the operator to watch: in floating point NaN != 1 is true, so a bare comparison
    // would let a record without the value through.
    for (const FilterOp op : {FilterOp::Less, FilterOp::LessOrEqual, FilterOp::Greater,
                              FilterOp::GreaterOrEqual, FilterOp::Equal, FilterOp::NotEqual})
        EXPECT_FALSE(FilterHolds(op, kNaN, 1));
    // Values that are there compare in the ordinary way; equal ones separate LessOrEqual from
    // Less.
    EXPECT_TRUE(FilterHolds(FilterOp::NotEqual, 2, 1));
    EXPECT_FALSE(FilterHolds(FilterOp::NotEqual, 1, 1));
    EXPECT_TRUE(FilterHolds(FilterOp::LessOrEqual, 1, 1));
    EXPECT_FALSE(FilterHolds(FilterOp::Less, 1, 1));
}

// --- Axes -----------------------------------------------------------------------------------

TEST(CellAxis, ListsOfIncreasingNumbers) {
    struct Case {
        const char* text;
        std::optional<std::vector<double>> axis;
    };
    // The numbers must rise strictly, so a repeated breakpoint is refused like a falling one. An
    // empty item is refused wherever it stands, after the last comma too. A single number is a
    // valid axis of one cell.
    const Case cases[] = {
        {"500,1000,1500", std::vector<double>{500, 1000, 1500}},
        {" 20 , 40.5,60 ", std::vector<double>{20, 40.5, 60}},
        {"-10,0,1e1", std::vector<double>{-10, 0, 10}},
        {"7", std::vector<double>{7}},
        {"1000,900", std::nullopt},
        {"1,2,2", std::nullopt},
        {"1,,2", std::nullopt},
        {"1,2,", std::nullopt},
        {"", std::nullopt},
        {"1;2", std::nullopt},
        {"1,2,x", std::nullopt},
        {"1,2.5.1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseAxis(c.text), c.axis);
    }
}

TEST(CellAxis, DefaultAxisIsSixteenBreakpointsInDouble) {
    const std::vector<double> axis = DefaultAxis({0, 8000});
    ASSERT_EQ(axis.size(), 16u);
    // The product is formed before the division, and the comparison is exact. Dividing first and
    // multiplying the step by i can differ in the last bit, which would move breakpoints and with
    // them the halfways between cells.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(axis[size_t(i)], 0 + i * (8000.0 - 0) / 15);
    EXPECT_EQ(axis[1], 533.3333333333334);
    EXPECT_EQ(axis[15], 8000);
    const std::vector<double> lambda = DefaultAxis({0.7, 1.3});
    EXPECT_EQ(lambda[0], 0.7);
    // The last breakpoint is expected as the formula gives it, whatever its last bit, not as the
    // literal 1.3.
    EXPECT_EQ(lambda[15], 0.7 + 15 * (1.3 - 0.7) / 15);
}

TEST(CellAxis, NearestBreakpointHalfwayToTheLowerEndsToTheEndCells) {
    // The uneven gap at the end matters: the borders are the halfways 1500, 2500 and 4000, so
    // dividing by a fixed width could not give these cells.
    const std::vector<double> axis = {1000, 2000, 3000, 5000};
    const AxisCells cells(axis);
    EXPECT_EQ(cells.Cells(), 4u);
    struct Case {
        double value;
        size_t cell;
    };
    // Each halfway appears with a value on it and one just above it: 1500 stays in cell 0,
    // 1500.001 goes to cell 1. Values far outside go to the first or last cell and are not
    // dropped.
    const Case cases[] = {
        {1000, 0}, {1499.999, 0}, {1500, 0}, {1500.001, 1}, {2000, 1}, {2500, 1}, {2500.5, 2},
        {4000, 2}, {4000.01, 3},  {5000, 3}, {-1e9, 0},     {999, 0},  {5001, 3}, {1e300, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(cells.CellOf(c.value), c.cell);
    }
    // One breakpoint has no halfway, so whatever the value, it belongs to cell 0.
    EXPECT_EQ(AxisCells({42}).CellOf(-5), 0u);
    EXPECT_EQ(AxisCells({42}).CellOf(500), 0u);
}

TEST(CellAxis, NearnessIsExactWhereTheHalfwayIsNoDouble) {
    // 0.1 + 0.2 rounds up: the double next above 0.15 is the rounded halfway, yet truly nearer
    // 0.2; 0.15 itself is nearer 0.1.
    const std::vector<double> axis = {0.1, 0.2};
    const AxisCells cells(axis);
    EXPECT_EQ(cells.CellOf(0.15), 0u);
    EXPECT_EQ(cells.CellOf(std::nextafter(0.15, 1.0)), 1u);
    // Every value near every halfway of the default axes against the long double reading.
    for (const Scale scale :
         {Scale{0, 8000}, Scale{0.7, 1.3}, Scale{-40, 120}, Scale{10, 20}, Scale{0.01, 0.07}}) {
        const std::vector<double> a = DefaultAxis(scale);
        const AxisCells c(a);
        for (size_t i = 0; i + 1 < a.size(); ++i) {
            // The rounded halfway is only where the walk begins. Going three doubles down and then
            // reading seven in turn covers the three below it, itself and the three above, where a
            // comparison with a rounded border goes wrong first.
            double v = (a[i] + a[i + 1]) / 2;
            for (int k = 0; k < 3; ++k) v = std::nextafter(v, -1e300);
            for (int k = 0; k < 7; ++k, v = std::nextafter(v, 1e300)) {
                SCOPED_TRACE(v);
                // NearestBreakpoint keeps the first of two equal distances, which is the lower
                // cell, so an exact tie is held to the same rule as CellOf.
                EXPECT_EQ(c.CellOf(v), NearestBreakpoint(a, v));
            }
        }
    }
}

TEST(CellAxis, StatisticsNamesAndCellValues) {
    EXPECT_EQ(ParseCellStat("mean"), CellStat::Mean);
    EXPECT_EQ(ParseCellStat("min"), CellStat::Min);
    EXPECT_EQ(ParseCellStat("max"), CellStat::Max);
    EXPECT_EQ(ParseCellStat("count"), CellStat::Count);
    EXPECT_EQ(ParseCellStat("sd"), CellStat::Sd);
    // Names of statistics are matched by exact case, unlike the channel names in TableScale.
    EXPECT_EQ(ParseCellStat("Mean"), std::nullopt);
    EXPECT_EQ(ParseCellStat("average"), std::nullopt);

    CellHits one;
    one.Add(14.5);
    EXPECT_EQ(CellValue(one, CellStat::Mean, 1), 14.5);
    EXPECT_EQ(CellValue(one, CellStat::Sd, 1), std::nullopt);  // n - 1 needs two
    EXPECT_EQ(CellValue(one, CellStat::Mean, 2), std::nullopt);
    // An empty cell has no value even for the count with a minimum of 0, so it is left blank
    // instead of showing a zero.
    EXPECT_EQ(CellValue(CellHits{}, CellStat::Count, 0), std::nullopt);
    CellHits two = one;
    two.Add(15.5);
    EXPECT_EQ(CellValue(two, CellStat::Count, 2), 2);
    // The mean is 15 and the squares add up to 0.25 + 0.25 = 0.5; divided by n - 1 = 1 that leaves
    // the root of 0.5. Dividing by n would give 0.5.
    EXPECT_DOUBLE_EQ(*CellValue(two, CellStat::Sd, 2), std::sqrt(0.5));
    EXPECT_EQ(CellValue(two, CellStat::Min, 2), 14.5);
    EXPECT_EQ(CellValue(two, CellStat::Max, 2), 15.5);
}

// --- The table against an independent reading ----------------------------------------------

struct ReferenceCell {
    // The Z values are kept one by one, so that the statistics can be worked out afterwards in
    // separate passes and do not depend on any running sums.
    std::vector<double> zs;
};

// The table worked out record by record from the written cells.
std::vector<ReferenceCell> ReferenceTable(const WrittenLog& log, const ReferenceQuery& q) {
    // Cells lie row by row, X running fastest, and the index is y * (number of X breakpoints) + x.
    // On the default axes for RPM and MAP, 3000 at 100 is x 6 and y 6, so cell 6 * 16 + 6 = 102.
    // CellTable must use the same layout, as the two are compared by index.
    std::vector<ReferenceCell> cells(q.x_axis.size() * q.y_axis.size());
    for (const CountedRecord& r : CountedByReference(log, q))
        cells[NearestBreakpoint(q.y_axis, r.y) * q.x_axis.size() + NearestBreakpoint(q.x_axis, r.x)]
            .zs.push_back(r.z);
    return cells;
}

// Every cell's hits and statistics against the reference's.
void ExpectSameTable(const CellTable& table, const std::vector<ReferenceCell>& reference) {
    // An ASSERT in a helper leaves only the helper, so the calling test goes on with its next case
    // after a failure here.
    ASSERT_EQ(table.cells.size(), reference.size());
    int64_t counted = 0;
    for (size_t c = 0; c < reference.size(); ++c) {
        SCOPED_TRACE("cell " + std::to_string(c));
        const std::vector<double>& zs = reference[c].zs;
        const CellHits& cell = table.cells[c];
        // The hits must agree exactly before the statistics are looked at: with another set of
        // records their differences would say nothing.
        ASSERT_EQ(cell.hits, int64_t(zs.size()));
        counted += cell.hits;
        // CellValue gives nothing for an empty cell, so the dereferences below need at least one
        // hit.
        if (zs.empty()) continue;
        long double sum = 0;
        for (const double z : zs) sum += z;
        const long double mean = sum / zs.size();
        // The mean is finished before the squares are summed, the direct two-pass way, with long
        // double to keep the reference's own rounding well under the 1e-9 allowed.
        long double squares = 0;
        for (const double z : zs) squares += (z - mean) * (z - mean);
        EXPECT_NEAR(*CellValue(cell, CellStat::Mean, 0), double(mean), 1e-9);
        // Minimum and maximum are picked from the values without arithmetic, so unlike the mean
        // they are compared exactly.
        EXPECT_EQ(*CellValue(cell, CellStat::Min, 0), *std::min_element(zs.begin(), zs.end()));
        EXPECT_EQ(*CellValue(cell, CellStat::Max, 0), *std::max_element(zs.begin(), zs.end()));
        EXPECT_EQ(*CellValue(cell, CellStat::Count, 0), double(zs.size()));
        // The deviation divides by n - 1, so one hit gives no value to compare.
        if (zs.size() >= 2) {
            EXPECT_NEAR(*CellValue(cell, CellStat::Sd, 0),
                        double(std::sqrt(squares / (zs.size() - 1))), 1e-9);
        }
    }
    // Values past the axes fall into the end cells, so the records counted must equal the hits of
    // the cells added up.
    EXPECT_EQ(table.counted, counted);
}

// One generated log serves the whole suite, written and loaded once because it is large. The tests
// share it and must only read it; a change made in one would reach those that run after it.
class CellTableOfLog : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Size and seed are fixed, and figures in the tests lean on them: the record count, the
        // range up to 41234, and the extremes of the enrichment.
        written_ = new WrittenLog(GeneratedDrive(60000, 11));
        // release() hands the loaded log over to the static pointer, so TearDownTestSuite has to
        // delete it. That also ends the TempDir that the log was written into.
        loaded_ = LoadText("drive.msl", written_->Msl()).release();
    }
    static void TearDownTestSuite() {
        delete loaded_;
        delete written_;
    }
    static WrittenLog* written_;
    static LoadedLog* loaded_;
};
WrittenLog* CellTableOfLog::written_ = nullptr;
LoadedLog* CellTableOfLog::loaded_ = nullptr;

TEST_F(CellTableOfLog, EveryCellAgreesWithTheRecordByRecordReading) {
    const LogStore& store = loaded_->store;
    // The ranges and the reference count records from 0, so a record lost or added in loading
    // would shift them all; the test stops here in that case.
    ASSERT_EQ(store.RecordCount, 60000);
    const std::vector<double> rpm16 = DefaultAxis({0, 8000});
    const std::vector<double> map16 = DefaultAxis({0, 250});
    struct Case {
        const char* what;
        ReferenceQuery query;
    };
    // In the range case a failing record just before the range still skips into it: if record
    // 20000 fails, 20001 to 20003 do not count, although 20000 itself is outside. RPM is generated
    // up to 8299, so even the default axis gets values past its end. Every record with r % 89 == 3
    // has no EGO cor1, and it fails the filter and takes the next two with it.
    const Case cases[] = {
        {"no filters", {"RPM", "MAP", "AFR", rpm16, map16, {}, 0, {}}},
        {"two filters, one named with spaces",
         {"RPM",
          "MAP",
          "AFR",
          rpm16,
          map16,
          {{"CLT", FilterOp::Greater, 70}, {"Fuel: Accel enrich", FilterOp::Equal, 100}},
          0,
          {}}},
        {"skip after a tip-in, across the parts of the threads",
         {"RPM",
          "MAP",
          "AFR",
          rpm16,
          map16,
          {{"Fuel: Accel enrich", FilterOp::LessOrEqual, 100}},
          5,
          {}}},
        {"a missing filter channel fails and skips",
         {"RPM", "MAP", "AFR", rpm16, map16, {{"EGO cor1", FilterOp::NotEqual, 100}}, 2, {}}},
        {"filters on a real and a whole number",
         {"RPM",
          "MAP",
          "AFR",
          rpm16,
          map16,
          {{"CLT", FilterOp::Less, 60.5}, {"TPS", FilterOp::GreaterOrEqual, 20}},
          1,
          {}}},
        {"the range between the cursors, skipping into it from before",
         {"RPM",
          "MAP",
          "AFR",
          rpm16,
          map16,
          {{"Fuel: Accel enrich", FilterOp::Equal, 100}},
          3,
          RecordRange{20001, 41234}}},
        {"own axes: breakpoints at the log's values, values past both ends",
         {"RPM", "MAP", "AFR", {1000, 1500, 2000, 3000, 4500, 6000}, {30, 60, 90, 150}, {}, 0, {}}},
        {"other channels",
         {"TPS", "CLT", "EGO cor1", {0, 25, 50, 75, 100}, {20, 60, 100}, {}, 0, {}}},
        {"one cell", {"RPM", "MAP", "AFR", {3000}, {100}, {}, 0, {}}},
    };
    // Both crews are kept for the whole loop, so each also has to come through being used again
    // with another selection.
    Crew crew(7);
    Crew alone(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One query feeds both sides: SelectionOf looks its names up in the loaded store, while
        // ReferenceTable reads the written text directly. The two meet only in the comparison.
        const RecordSelection selection = SelectionOf(store, c.query);
        const std::vector<ReferenceCell> reference = ReferenceTable(*written_, c.query);
        const CellTable table =
            ComputeCellTable(store, selection, c.query.x_axis, c.query.y_axis, crew);
        ExpectSameTable(table, reference);
        // One thread gives the same counts.
        const CellTable one =
            ComputeCellTable(store, selection, c.query.x_axis, c.query.y_axis, alone);
        // Only the hits are compared here. A sum of floating-point numbers can depend on the order
        // of adding, and so on how the records are divided, while a count cannot.
        for (size_t i = 0; i < one.cells.size(); ++i)
            EXPECT_EQ(one.cells[i].hits, table.cells[i].hits);
    }
}

TEST_F(CellTableOfLog, MinimumHitsLeaveCellsEmptyButKeepTheirHits) {
    const LogStore& store = loaded_->store;
    // The coolant runs from 20.0 to 99.9, so about 6 in 100 records pass the filter. Some sixty
    // records out of the range's thousand are spread over 256 cells, which leaves many cells with
    // just a few hits.
    ReferenceQuery q{"RPM",
                     "MAP",
                     "AFR",
                     DefaultAxis({0, 8000}),
                     DefaultAxis({0, 250}),
                     {{"CLT", FilterOp::Greater, 95}},
                     0,
                     RecordRange{0, 999}};
    Crew crew(3);
    const CellTable table =
        ComputeCellTable(store, SelectionOf(store, q), q.x_axis, q.y_axis, crew);
    const std::vector<ReferenceCell> reference = ReferenceTable(*written_, q);
    bool few = false;
    for (size_t c = 0; c < table.cells.size(); ++c) {
        const size_t hits = reference[c].zs.size();
        EXPECT_EQ(table.cells[c].hits, int64_t(hits));
        // The minimum 0 checks that an empty cell stays without a value even when nothing is
        // demanded of it.
        for (const int64_t min_hits : {0, 1, 2, 5}) {
            SCOPED_TRACE(min_hits);
            EXPECT_EQ(CellValue(table.cells[c], CellStat::Mean, min_hits).has_value(),
                      hits > 0 && int64_t(hits) >= min_hits);
        }
        // Notes whether any cell falls between one and four hits. Without such a cell the loop
        // would agree without having tried the minimum of 5.
        few = few || (hits > 0 && hits < 5);
    }
    EXPECT_TRUE(few) << "the case has cells under the minimum";
}

TEST_F(CellTableOfLog, ValuesAtBreakpointsAndHalfwaysOfASmallLog) {
    // RPM exactly at breakpoints, halfway between two, and past both ends.
    WrittenLog log;
    log.names = {"Time", "RPM", "MAP", "AFR"};
    // Each row is RPM, MAP, AFR. The last three rows each lack one of them and must not count,
    // which leaves six of the nine.
    const char* rows[][3] = {
        {"1000", "50", "12.00"}, {"1500", "50", "13.00"},  {"1500.01", "50", "14.00"},
        {"2000", "75", "15.00"}, {"500", "62.5", "16.00"}, {"9000", "62.51", "17.00"},
        {"", "50", "18.00"},     {"1000", "", "19.00"},    {"1000", "50", ""},
    };
    for (size_t r = 0; r < std::size(rows); ++r)
        log.cells.push_back({Fixed(r * 0.1, 1), rows[r][0], rows[r][1], rows[r][2]});
    const auto loaded = LoadText("small.msl", log.Msl());
    // The borders are 1500 for RPM and 62.5 for MAP. The rows lie on them and 0.01 above them, so
    // a wrong rule for ties changes the hits.
    ReferenceQuery q{"RPM", "MAP", "AFR", {1000, 2000}, {50, 75}, {}, 0, {}};
    Crew crew(2);
    const CellTable table =
        ComputeCellTable(loaded->store, SelectionOf(loaded->store, q), q.x_axis, q.y_axis, crew);
    ExpectSameTable(table, ReferenceTable(log, q));
    // 1000, 1500 and 500 at MAP 50 and 62.5: the lower cells.
    EXPECT_EQ(table.At(0, 0).hits, 3);
    EXPECT_EQ(table.At(1, 0).hits, 1);  // 1500.01
    EXPECT_EQ(table.At(1, 1).hits, 2);  // 2000 at 75, 9000 at 62.51
    EXPECT_EQ(table.At(0, 1).hits, 0);
    EXPECT_EQ(table.counted, 6);
}

TEST_F(CellTableOfLog, TheDefaultChannelsAndScalesOfAColumnLog) {
    const LogStore& store = loaded_->store;
    EXPECT_EQ(DefaultAnalysisChannel(store, ColumnChannel::Rpm)->name, "RPM");
    EXPECT_EQ(DefaultAnalysisChannel(store, ColumnChannel::Map)->name, "MAP");
    EXPECT_EQ(DefaultAnalysisChannel(store, ColumnChannel::Afr)->name, "AFR");
    // The digits match the two decimals with which GeneratedDrive writes the ratio.
    EXPECT_EQ(DefaultAnalysisChannel(store, ColumnChannel::Afr)->digits, 2);
    Crew crew(3);
    EXPECT_EQ(AnalysisChannelScale(store, Named(store, "RPM"), crew), (Scale{0, 8000}));
    // No named scale: the nice range of the whole log's values.
    const ValueSpan span = ChannelValueSpan(store, Named(store, "Fuel: Accel enrich"), crew);
    // The enrichment is 100 plus 0 to 59. Step 10 would take six intervals and step 20 takes
    // three, so the scale runs from 100 to 160.
    EXPECT_EQ(span.min, 100);
    EXPECT_EQ(span.max, 159);
    EXPECT_EQ(AnalysisChannelScale(store, Named(store, "Fuel: Accel enrich"), crew),
              (Scale{100, 160}));
    // A channel is found by its whole name in its exact case: the beginning of a name does not do,
    // and neither do small letters, although TableScale accepts those.
    EXPECT_EQ(FindAnalysisChannel(store, "EGO cor"), std::nullopt);
    EXPECT_EQ(FindAnalysisChannel(store, "afr"), std::nullopt);
}

// A block read gives each record's value as the store gives it: NaN where it is missing, the
// factor applied, the ratio of a MegaTune log from its tenths.
void ExpectBlocksReadAsTheStore(const LogStore& store) {
    for (const AnalysisChannel& channel : AnalysisChannels(store)) {
        SCOPED_TRACE(channel.name);
        // No block is longer than the log, so one buffer of this size serves them all.
        std::vector<double> block(size_t(store.RecordCount) + 1);
        // Blocks that start and end anywhere.
        for (int32_t first = 0; first < store.RecordCount;) {
            // The length follows from the start: blocks begin at 0, 1, 3, 7, 15 and so on with
            // lengths 1, 2, 4, 8, 16, up to 700 at most. It is at least 1, so the loop moves on,
            // and the last block is cut at the end of the log.
            const int32_t count = std::min<int32_t>(1 + first % 700, store.RecordCount - first);
            AnalysisValues(store, channel, first, count, block.data());
            for (int32_t i = 0; i < count; ++i) {
                // The store's arrays begin with margin slots before the first record, while
                // AnalysisValues takes plain record numbers. Without the offset the comparison
                // would be off by the margin.
                const int64_t slot = int64_t(first + i) + kMarginSlots;
                double expected =
                    channel.index == kRatioFromTable
                        ? store.Afr10[slot] / 10
                        : ChannelValue(store, store.Channels[size_t(channel.index)], slot) *
                              channel.factor;
                // An infinite value counts as missing too, so the expectation turns it into NaN
                // before comparing.
                if (!std::isfinite(expected)) expected = kNaN;
                // NaN equals nothing, itself included, so whether a value is missing is compared
                // first and the numbers only where there is one.
                ASSERT_EQ(std::isnan(block[size_t(i)]), std::isnan(expected)) << first + i;
                if (!std::isnan(expected)) {
                    ASSERT_EQ(block[size_t(i)], expected) << first + i;
                }
                // Reading a single record must agree with the block on which values are missing.
                ASSERT_EQ(std::isnan(AnalysisValue(store, channel, first + i)),
                          std::isnan(expected));
            }
            first += count;
        }
    }
}

TEST_F(CellTableOfLog, BlocksReadEveryChannelAsTheStoreDoes) {
    ExpectBlocksReadAsTheStore(loaded_->store);
    // Binary mode passes the bytes on unchanged, line ends included, so the loader sees the file
    // as it lies on disk.
    std::ifstream in(std::string(VELKO_SOURCE_DIR) + "/examples/sample.xls", std::ios::binary);
    const auto megatune =
        LoadText("sample.xls", std::string(std::istreambuf_iterator<char>(in), {}));
    ExpectBlocksReadAsTheStore(megatune->store);
    // This returns instead of skipping, because the generated and the bundled log have already
    // been checked and their result should stand.
    if (!std::filesystem::is_directory(kRealLogs)) return;
    for (const char* file :
         {"ts_ms2extra333_2016-01-18_drive.msl", "ts_ms2extra333_2015-03-19_dyno-run.msl",
          "mlg/short.mlg", "mlg/markers.mlg"}) {
        SCOPED_TRACE(file);
        LogStore store;
        ASSERT_FALSE(LoadLogFile((kRealLogs / file).string(), store, SampleTable(), "WB").failure);
        ExpectBlocksReadAsTheStore(store);
    }
}

// --- The CSV --------------------------------------------------------------------------------

TEST(CellTableCsvText, BreakpointsShortestStatisticWithOneMoreDigitHitsBelow) {
    CellTable table;
    table.x_axis = {0, 533.3333333333334, 1000};
    table.y_axis = {20, 100.5};
    // Three X breakpoints by two Y breakpoints, X running fastest: cells 0 to 2 are y 20, cells 3
    // to 5 are y 100.5.
    table.cells.resize(6);
    // y 20: x 0 five hits of 14.125; x 1000 one hit
    for (int i = 0; i < 5; ++i) table.cells[0].Add(14.125);
    table.cells[2].Add(12);
    // y 100.5: x 533.33 six hits 11 and 12 alternating
    for (int i = 0; i < 6; ++i) table.cells[4].Add(i % 2 ? 12.0 : 11.0);
    // The separator holds beyond this call, so it is set back before the first check. The text
    // must keep its decimal points even with a comma set, as the comma already separates the
    // fields.
    platform::SetDecimalSeparator(',');
    const std::string mean = CellTableCsv(table, CellStat::Mean, 5, 2);
    platform::SetDecimalSeparator('.');
    // Rows are written from the highest Y down, the reverse of the order in which they are stored.
    // The single hit at x 1000 is under the minimum of 5, so it is blank in the upper block, yet
    // the lower block still shows its 1.
    EXPECT_EQ(mean,
              ",0,533.3333333333334,1000\n"
              "100.5,,11.500,\n"
              "20,14.125,,\n"
              "\n"
              ",0,533.3333333333334,1000\n"
              "100.5,0,6,0\n"
              "20,5,0,1\n");
    // The count is written as a whole number; the extra digit is for the other statistics.
    EXPECT_EQ(CellTableCsv(table, CellStat::Count, 1, 2),
              ",0,533.3333333333334,1000\n100.5,,6,\n20,5,,1\n\n"
              ",0,533.3333333333334,1000\n100.5,0,6,0\n20,5,0,1\n");
    // Three hits of 11 and three of 12 have squares adding up to 1.5; divided by 5 that is 0.3,
    // its root 0.548, shown as 0.5. Five equal hits give a true 0.0, while the single hit has no
    // deviation and stays blank.
    EXPECT_EQ(CellTableCsv(table, CellStat::Sd, 0, 0),
              ",0,533.3333333333334,1000\n100.5,,0.5,\n20,0.0,,\n\n"
              ",0,533.3333333333334,1000\n100.5,0,6,0\n20,5,0,1\n");
    // Breakpoints are written as the shortest text that reads back to the same double, so 0.1
    // stays short and 1066.6666666666667 needs all its digits.
    EXPECT_EQ(BreakpointText(0.1), "0.1");
    EXPECT_EQ(BreakpointText(-40), "-40");
    EXPECT_EQ(BreakpointText(1066.6666666666667), "1066.6666666666667");
}

// --- The bundled MegaTune log ---------------------------------------------------------------

TEST(CellTableOfMegaTuneLog, RpmInRevPerMinuteAndTheRatioFromTheTable) {
    std::ifstream in(std::string(VELKO_SOURCE_DIR) + "/examples/sample.xls", std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    const auto loaded = LoadText("sample.xls", text);
    const LogStore& store = loaded->store;
    ASSERT_GT(store.RecordCount, 2000);
    const AnalysisChannel rpm = *DefaultAnalysisChannel(store, ColumnChannel::Rpm);
    const AnalysisChannel afr = *DefaultAnalysisChannel(store, ColumnChannel::Afr);
    EXPECT_EQ(rpm.name, "RPM");
    EXPECT_EQ(afr.name, "AFR");
    // The ratio is no column of the store's channel list here. The special index says so, and code
    // that uses it as a position in Channels would read outside the list.
    EXPECT_EQ(FindAnalysisChannel(store, "AFR")->index, kRatioFromTable);
    EXPECT_EQ(AnalysisChannels(store).back().name, "AFR");
    // Every 97th record is enough of a sample; the table further down covers the records as a
    // whole.
    for (int32_t r = 0; r < store.RecordCount; r += 97) {
        EXPECT_EQ(AnalysisValue(store, rpm, r), store.Rpm100[r + kMarginSlots] * 100.0);
        EXPECT_EQ(AnalysisValue(store, afr, r), store.Afr10[r + kMarginSlots] / 10);
    }

    // The table of the pulse width by RPM and MAP against the file's own fields.
    WrittenLog log;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Lines ending in CR LF keep the CR after getline, and it would stick to the last name or
        // field.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Only data lines get past this point. The line of names begins with T and is caught here
        // as well, but its fields are kept first.
        if (line.empty() || line[0] == '"' || line[0] == 'T' || line.rfind("MARK", 0) == 0) {
            if (line.rfind("Time", 0) == 0) {
                std::istringstream names(line);
                for (std::string name; std::getline(names, name, '\t');) log.names.push_back(name);
            }
            continue;
        }
        std::vector<std::string> row;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');) row.push_back(field);
        // The file gives RPM in hundreds, so 12 becomes 1200 and matches the unit in which the
        // store's RPM channel is read.
        row[2] = std::to_string(std::stoi(row[2]) * 100);
        log.cells.push_back(row);
    }
    // The reference names records by their position, so both sides must hold the same number
    // before they are compared.
    ASSERT_EQ(log.cells.size(), size_t(store.RecordCount));
    // Both filters and the skip of four records are applied to the fields as the file has them, so
    // this also checks that the loaded channels keep their names and values.
    ReferenceQuery q{"RPM",
                     "MAP",
                     "PW",
                     DefaultAxis({0, 8000}),
                     DefaultAxis({0, 250}),
                     {{"TP", FilterOp::Less, 50}, {"Gwarm", FilterOp::Equal, 100}},
                     4,
                     {}};
    Crew crew(3);
    ExpectSameTable(ComputeCellTable(store, SelectionOf(store, q), q.x_axis, q.y_axis, crew),
                    ReferenceTable(log, q));
}

// --- The real logs --------------------------------------------------------------------------

// The records of a real TunerStudio log as written: every line after the units line.
WrittenLog ReadMsl(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    WrittenLog log;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Counts the quoted lines at the top. rfind with position 0 looks at the first character only,
    // so a quote later in a line does not matter.
    size_t header = 0;
    while (header < lines.size() && lines[header].rfind('"', 0) == 0) ++header;
    // Empty cells have to survive, also at the end of a line: "1", tab, "2", tab is three cells,
    // the last one empty. Reading with getline up to each tab would drop that last one and leave
    // the row short.
    auto split = [](const std::string& line) {
        std::vector<std::string> cells;
        size_t start = 0;
        for (;;) {
            const size_t tab = line.find('\t', start);
            // On the last cell tab is npos, and the length asked for is far too long; substr cuts
            // it at the end of the line.
            cells.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos) return cells;
            start = tab + 1;
        }
    };
    // at() throws when the file has no line left after the quoted ones, instead of reading past
    // the end.
    log.names = split(lines.at(header));
    // Two lines are stepped over, the names and the units, so the first row is record 0.
    for (size_t i = header + 2; i < lines.size(); ++i)
        if (!lines[i].empty()) log.cells.push_back(split(lines[i]));
    return log;
}

TEST(CellTableOfRealLogs, TunerStudioLogsAgreeWithTheirText) {
    if (!std::filesystem::is_directory(kRealLogs)) GTEST_SKIP() << "no real logs here";
    for (const char* file :
         {"ts_ms2extra333_2016-01-18_drive.msl", "ts_ms2extra333_2015-03-19_dyno-run.msl"}) {
        SCOPED_TRACE(file);
        const std::filesystem::path path = kRealLogs / file;
        const WrittenLog log = ReadMsl(path);
        std::ifstream in(path, std::ios::binary);
        // The loader gets the same bytes through a temporary copy under another name, while
        // ReadMsl reads the original, so neither side uses the other's parsing.
        const auto loaded =
            LoadText("real.msl", std::string(std::istreambuf_iterator<char>(in), {}));
        const LogStore& store = loaded->store;
        ASSERT_EQ(size_t(store.RecordCount), log.cells.size());
        Crew crew(4);
        const std::vector<double> rpm = DefaultAxis(
            AnalysisChannelScale(store, *DefaultAnalysisChannel(store, ColumnChannel::Rpm), crew));
        const std::vector<double> map = DefaultAxis(
            AnalysisChannelScale(store, *DefaultAnalysisChannel(store, ColumnChannel::Map), crew));
        // RPM and MAP have named scales, so the default axes must not depend on how far this drive
        // went.
        EXPECT_EQ(rpm, DefaultAxis({0, 8000}));
        EXPECT_EQ(map, DefaultAxis({0, 250}));
        // The cases vary the Z channel, the axes, the filters and the range. With the range 100 to
        // 1300 and a skip of one, record 99 decides whether record 100 counts, although it lies
        // outside.
        const ReferenceQuery cases[] = {
            {"RPM", "MAP", "AFR", rpm, map, {}, 0, {}},
            {"RPM",
             "MAP",
             "AFR",
             rpm,
             map,
             {{"CLT", FilterOp::Greater, 70}, {"Fuel: Accel enrich", FilterOp::Equal, 100}},
             3,
             {}},
            {"RPM",
             "MAP",
             "EGO cor1",
             {1000, 2000, 3000, 4000, 5000, 6000, 7000},
             {30, 100, 180},
             {{"TPS", FilterOp::GreaterOrEqual, 2.5}},
             1,
             RecordRange{100, 1300}},
            {"RPM",
             "TPS",
             "SPK: Spark Advance",
             rpm,
             DefaultAxis({0, 100}),
             {{"Batt V", FilterOp::Less, 14.2}},
             0,
             {}},
        };
        for (const ReferenceQuery& q : cases) {
            SCOPED_TRACE(q.z);
            ExpectSameTable(
                ComputeCellTable(store, SelectionOf(store, q), q.x_axis, q.y_axis, crew),
                ReferenceTable(log, q));
        }
    }
}

TEST(CellTableOfRealLogs, BinaryLogsAgreeWithTheirOwnParse) {
    if (!std::filesystem::is_directory(kRealLogs)) GTEST_SKIP() << "no real logs here";
    for (const char* name : {"short", "markers"}) {
        SCOPED_TRACE(name);
        QFile json(
            QString::fromStdString((kRealLogs / "mlg" / (std::string(name) + ".json")).string()));
        ASSERT_TRUE(json.open(QIODevice::ReadOnly));
        const QJsonObject parse = QJsonDocument::fromJson(json.readAll()).object();
        // Each field's shown value, as text the reference reads back; and the ratio rounded to
        // its digits as the log shows it, for the filter on it.
        WrittenLog log;
        std::map<std::string, std::pair<double, double>> scales;
        for (const QJsonValue field : parse["fields"].toArray()) {
            const QJsonObject f = field.toObject();
            log.names.push_back(f["name"].toString().toStdString());
            scales[log.names.back()] = {f["scale"].toDouble(), f["transform"].toDouble()};
        }
        // A column added by the test, last in the row. It carries the ratio as shown, beside the
        // AFR column with its full binary tail.
        log.names.push_back("AFR shown");
        for (const QJsonValue block : parse["records"].toArray()) {
            const QJsonObject b = block.toObject();
            // Blocks of other types are no records and must not take a record number.
            if (b["type"].toString() != "field") continue;
            std::vector<std::string> row;
            // Stops one short of the names, because the last is the added column, which the parse
            // does not contain.
            for (size_t c = 0; c + 1 < log.names.size(); ++c) {
                const auto [scale, transform] = scales[log.names[c]];
                char text[64];
                // Seventeen significant digits bring back the same double when the reference reads
                // the text, so the minimum and maximum can still be compared exactly. A raw 147
                // with a scale of 0.1 and no transform becomes 14.700000000000001.
                std::snprintf(
                    text, sizeof text, "%.17g",
                    (b[QString::fromStdString(log.names[c])].toDouble() + transform) * scale);
                row.push_back(text);
            }
            // The raw ratio is in tenths: 114 is written as 11.400000, which reads back as the
            // double 11.4, the value the filter is to compare with.
            row.push_back(std::to_string(b["AFR"].toDouble() / 10));
            log.cells.push_back(row);
        }
        const std::string path = (kRealLogs / "mlg" / (std::string(name) + ".mlg")).string();
        LogStore store;
        ASSERT_FALSE(LoadLogFile(path, store, testing::SampleTable(), "WB").failure);
        ASSERT_EQ(size_t(store.RecordCount), log.cells.size());
        ReferenceQuery q{"RPM", "MAP", "AFR", {500, 1000, 1500, 2000, 3000}, {10, 30, 60, 100},
                         {},    0,     {}};
        Crew crew(2);
        ExpectSameTable(ComputeCellTable(store, SelectionOf(store, q), q.x_axis, q.y_axis, crew),
                        ReferenceTable(log, q));
        // A filter on the ratio compares it as shown: 11.4, not 11.400000169873238.
        const double first_ratio = std::stod(log.cells[0].back());
        // The selection is built while the query has no filters yet, and the order matters:
        // SelectionOf would look for "AFR shown" in the store, which has no such channel. The two
        // sides therefore get their filters separately, the store by AFR and the reference by the
        // added column.
        RecordSelection selection = SelectionOf(store, q);
        selection.filters = {{Named(store, "AFR"), FilterOp::Equal, first_ratio},
                             {Named(store, "Accel Enrich"), FilterOp::Less, 120}};
        q.filters = {{"AFR shown", FilterOp::Equal, first_ratio},
                     {"Accel Enrich", FilterOp::Less, 120}};
        const CellTable filtered = ComputeCellTable(store, selection, q.x_axis, q.y_axis, crew);
        ExpectSameTable(filtered, ReferenceTable(log, q));
        // Two empty tables would agree as well, so the comparison above means something only if
        // records were counted.
        EXPECT_GT(filtered.counted, 0) << "the filter on the ratio lets records through";
    }
}

}  // namespace
}  // namespace velko
