// The overview strip's arithmetic: which records each column holds, where a click goes, the
// columns of positions and marks, the engine-speed spans and their rows, the tool tip; and the
// playback steps with the speed text.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/run_error.h"
#include "viewer/core/log_store.h"
#include "viewer/core/overview.h"
#include "viewer/core/playback_speed.h"

namespace velko {
namespace {

// The literal expectations below assume 792 columns: 791 is the last one and 1584 records give two
// a column. Another width would need those numbers worked out again.
constexpr int kW = kOverviewColumns;

// A loaded store of `records` records whose Rpm100 is rpm(r), with marks at `marks`.
std::unique_ptr<LogStore> StoreOf(int32_t records, const std::function<int32_t(int32_t)>& rpm,
                                  const std::vector<int32_t>& marks = {}) {
    auto store = std::make_unique<LogStore>();
    store->ResizeForLoad(records, int32_t(marks.size()));
    // Record r is kept at index r + kMarginSlots, so record 0 has slots in front of it; the sum is
    // made in 64 bits. Marks have no such offset and start at index 0.
    for (int32_t r = 0; r < records; ++r) store->Rpm100[int64_t(r) + kMarginSlots] = rpm(r);
    for (size_t i = 0; i < marks.size(); ++i) store->MarkPositions[int64_t(i)] = marks[i];
    store->MarkCount = int32_t(marks.size());
    return store;
}

struct ClickCase {
    int x;
    int32_t records;
    int32_t record;
};

TEST(Overview, AClickGoesToFloorOfColumnTimesRecordsOverColumns) {
    // The expected record is x * records / 792 rounded down. For x 395 of 1000000 records that is
    // 498737.37, giving 498737; with 791 records column 1 gives 0.99, so columns 0 and 1 both lead
    // to record 0.
    const ClickCase cases[] = {
        {0, 1, 0},
        {1, 1, 0},
        {395, 1, 0},
        {791, 1, 0},
        {0, 791, 0},
        {1, 791, 0},
        {395, 791, 394},
        {791, 791, 790},
        {0, 792, 0},
        {1, 792, 1},
        {395, 792, 395},
        {791, 792, 791},
        {0, 793, 0},
        {1, 793, 1},
        {395, 793, 395},
        {791, 793, 791},
        {0, 1000000, 0},
        {1, 1000000, 1262},
        {395, 1000000, 498737},
        {791, 1000000, 998737},
        // a drag off either end keeps within the log, the right end reaching the end position
        {-1, 1000, 0},
        {-5000, 1000, 0},
        {792, 1000, 1000},
        {100000, 1000, 1000},
        {395, 0, 0},
        {791, 0, 0},
        // no overflow in the product near the largest count
        {791, 2147483647, 2144772177},
    };
    for (const ClickCase& c : cases) {
        SCOPED_TRACE("x " + std::to_string(c.x) + ", records " + std::to_string(c.records));
        EXPECT_EQ(RecordAtOverviewColumn(c.x, c.records), c.record);
    }
}

// Spans of Rpm100 = record number show which records each column holds, so clicks, columns of
// positions and spans are checked against each other here, never against a formula.
TEST(Overview, ClicksColumnsAndSpansAgreeOnEveryEdge) {
    // The counts lie below, at and just above one record a column (792) and two a column (1584),
    // where rounding changes which column gets the extra record; 10007 and 1000000 divide
    // unevenly.
    for (const int32_t n : {1, 2, 395, 791, 792, 793, 1583, 1584, 1585, 10007, 1000000}) {
        SCOPED_TRACE("records " + std::to_string(n));
        // With each value equal to its record number, a column's low is its first record and its
        // high is its last.
        const auto store = StoreOf(n, [](int32_t r) { return r; });
        const OverviewSpans spans = BuildOverview(*store);
        // This has to stop the test on a wrong size, since front(), back() and the indexing below
        // rely on there being 792 spans.
        ASSERT_EQ(spans.rpm.size(), size_t(kW));
        EXPECT_EQ(spans.rpm.front().low, 0);
        EXPECT_EQ(spans.rpm.back().high, n - 1) << "the last record lies in the last column";
        for (int x = 0; x < kW; ++x) {
            const RpmSpan span = spans.rpm[size_t(x)];
            ASSERT_EQ(RecordAtOverviewColumn(x, n), span.low)
                << "a click goes to the first record of column " << x;
            const OverviewRange range = OverviewColumnRecords(x, n);
            ASSERT_EQ(range.first, span.low);
            ASSERT_EQ(range.end - 1, span.high);
            if (x == 0) continue;
            const RpmSpan before = spans.rpm[size_t(x) - 1];
            // From 792 records up, the columns split the log without gaps or overlap. Below that,
            // neighbours repeat a record: with 395 records, columns 0, 1 and 2 show record 0 and
            // column 3 moves on to record 1.
            if (n >= kW) {
                ASSERT_EQ(span.low, before.high + 1) << "no record left out or shown twice";
            } else {
                ASSERT_EQ(span.low, span.high) << "a short log's column shows one record";
                ASSERT_TRUE(span.low == before.low || span.low == before.low + 1);
            }
        }
        // The way back from record to column: the column found must hold the record, and the one
        // to its left must end before it. The second check matters for short logs, where several
        // columns hold the same record.
        for (int32_t r = 0; r < n; ++r) {
            const int x = OverviewColumnOf(r, n);
            ASSERT_GE(x, 0);
            ASSERT_LT(x, kW);
            ASSERT_LE(spans.rpm[size_t(x)].low, r) << r;
            ASSERT_GE(spans.rpm[size_t(x)].high, r) << r;
            if (x > 0) {
                ASSERT_LT(spans.rpm[size_t(x) - 1].high, r) << "the leftmost column of " << r;
            }
        }
    }
}

struct ColumnCase {
    int64_t position;
    int32_t records;
    int column;
};

// Positions before the log go to column 0 and those at or past its end to column 791, while an
// empty log gives 0 for any position tried. Inside the log the leftmost holding column wins:
// record 1 of 791 is in column 2, because column 1 still starts at floor(791 / 792) = 0. In a log
// of 793, column 791 holds both 791 and 792.
TEST(Overview, PositionsOutsideTheLogLieAtTheEnds) {
    const ColumnCase cases[] = {
        {-1, 10, 0},
        {-200, 1000000, 0},
        {0, 1000000, 0},
        {10, 10, 791},
        {10 + 191, 10, 791},
        {999999, 1000000, 791},
        {1000000, 1000000, 791},
        {790, 793, 790},
        {791, 793, 791},
        {792, 793, 791},
        {1, 791, 2},
        {0, 1, 0},
        {0, 0, 0},
        {5, 0, 0},
        {-1, 0, 0},
        {int64_t(2147483647) + 400, 2147483647, 791},
    };
    for (const ColumnCase& c : cases) {
        SCOPED_TRACE("position " + std::to_string(c.position) + ", records " +
                     std::to_string(c.records));
        EXPECT_EQ(OverviewColumnOf(c.position, c.records), c.column);
    }
}

// Column x holds records 2x and 2x + 1, so k equals x. Column 13 gets 13 and -(13 % 7) = -6, and
// column 49 gets 49 and 0; these two reach the scale's limits. Marks -1 and 0 share column 0, 3
// falls in column 1, 700 in column 350, and 1583, 1584 and 1585 share column 791.
TEST(Overview, SpansScaleAndMarksOfALog) {
    // Two records a column: record 2k holds k % 50, record 2k + 1 holds -(k % 7).
    const auto store =
        StoreOf(1584, [](int32_t r) { return r % 2 == 0 ? (r / 2) % 50 : -((r / 2) % 7); },
                {-1, 0, 3, 700, 1583, 1584, 1585});
    const OverviewSpans spans = BuildOverview(*store);
    EXPECT_EQ(spans.records, 1584);
    EXPECT_EQ(spans.columns, kW);
    EXPECT_EQ(spans.rpm[0].low, 0);
    EXPECT_EQ(spans.rpm[0].high, 0);
    EXPECT_EQ(spans.rpm[13].low, -6);
    EXPECT_EQ(spans.rpm[13].high, 13);
    EXPECT_EQ(spans.rpm[49].low, 0);
    EXPECT_EQ(spans.rpm[49].high, 49);
    EXPECT_EQ(spans.scale_low, -6);
    EXPECT_EQ(spans.scale_high, 49);
    std::vector<int> marked;
    for (int x = 0; x < kW; ++x)
        if (spans.marked[size_t(x)]) marked.push_back(x);
    EXPECT_EQ(marked, (std::vector<int>{0, 1, 350, 791}));

    const auto flat = StoreOf(3, [](int32_t) { return 40; });
    const OverviewSpans high = BuildOverview(*flat);
    EXPECT_EQ(high.scale_low, 0) << "the scale starts at 0 for a log above it";
    EXPECT_EQ(high.scale_high, 40);
    // A scale from 0 to 0 would make the divisor of the row formula zero, so the top is raised to
    // 1.
    const auto zeros = StoreOf(3, [](int32_t) { return 0; });
    EXPECT_EQ(BuildOverview(*zeros).scale_high, 1) << "a flat log still has a scale";

    // Without records there are no spans, yet the marks keep their full set of columns, and both
    // marks here land in column 0.
    const auto empty = StoreOf(0, [](int32_t) { return 0; }, {-1, 0});
    const OverviewSpans none = BuildOverview(*empty);
    EXPECT_TRUE(none.rpm.empty());
    EXPECT_EQ(none.marked.size(), size_t(kW));
    EXPECT_TRUE(none.marked[0]);
}

TEST(Overview, ArraysShorterThanTheCountAreARangeError) {
    LogStore store;
    // Only the count is set, so BuildOverview must raise the error instead of reading past the
    // arrays.
    store.RecordCount = 10;  // never sized
    try {
        BuildOverview(store);
        FAIL() << "no error";
    } catch (const platform::RunError& e) {
        EXPECT_STREQ(e.what(), "Range check error");
    }
}

// Row 0 is the top. With 13 rows the row is 12 - (value - low) * 12 / (high - low), the division
// rounding down. On a scale of 0 to 60 each row above the bottom one starts 5 higher: 4 stays in
// row 12, 5 moves to row 11, and only 60 reaches row 0. Values off the scale, such as -5 and 100,
// are held at the end rows.
TEST(Overview, RowsRunFromTheScaleBottomToItsTop) {
    OverviewSpans spans;
    spans.scale_low = 0;
    spans.scale_high = 60;
    const struct {
        int32_t value;
        int row;
    } cases[] = {{0, 12}, {60, 0}, {30, 6}, {59, 1}, {1, 12}, {4, 12}, {5, 11}, {-5, 12}, {100, 0}};
    const OverviewRows rows(spans, 13);
    for (const auto& c : cases) EXPECT_EQ(rows.Row(c.value), c.row) << c.value;
    // Every value of a scale that does not divide evenly, against the formula in 64 bits.
    spans.scale_low = -7;
    spans.scale_high = 59;
    const OverviewRows odd(spans, 13);
    for (int32_t v = -7; v <= 59; ++v)
        ASSERT_EQ(odd.Row(v), 12 - int((int64_t(v) + 7) * 12 / 66)) << v;
    // Written as a subtraction because 2147483648 does not fit an int, so its negation would not
    // be an int constant.
    spans.scale_low = -2147483647 - 1;
    spans.scale_high = 2147483647;
    const OverviewRows whole(spans, 13);
    EXPECT_EQ(whole.Row(2147483647), 0) << "no overflow across the whole range";
    EXPECT_EQ(whole.Row(-2147483647 - 1), 12);
    // The distance from the bottom is 2147483648, and times 12 over 4294967295 it comes to just
    // above 6, so the row is 12 - 6.
    EXPECT_EQ(whole.Row(0), 6);
    EXPECT_EQ(OverviewRows(spans, 1).Row(5), 0) << "a strip of one row";
}

// The share is rounded down, so the last record of a longer log shows 99 %, never 100 %. An empty
// time text drops the comma and the seconds altogether.
TEST(Overview, TipNamesTheRecordItsShareAndItsTime) {
    EXPECT_EQ(OverviewTip(0, 1, "0.000"), "record 0 of 1 (0 %), 0.000 s");
    EXPECT_EQ(OverviewTip(498737, 1000000, "12345.6"),
              "record 498737 of 1000000 (49 %), 12345.6 s");
    EXPECT_EQ(OverviewTip(999, 1000, "99.9"), "record 999 of 1000 (99 %), 99.9 s");
    EXPECT_EQ(OverviewTip(2147483646, 2147483647, ""), "record 2147483646 of 2147483647 (99 %)");

    auto store = StoreOf(792, [](int32_t) { return 0; });
    // Time texts use the same margin offset as Rpm100. With 792 records column 395 is record 395,
    // the only one given a time here, so the tip for column 0 ends after the share.
    store->TimeText.Set(395 + kMarginSlots, "39.5");
    EXPECT_EQ(OverviewTipAt(*store, 395), "record 395 of 792 (49 %), 39.5 s");
    EXPECT_EQ(OverviewTipAt(*store, 0), "record 0 of 792 (0 %)");
    // Clearing the flag alone empties the tip, although the records are still in the store.
    store->LogLoaded = false;
    EXPECT_EQ(OverviewTipAt(*store, 395), "");
    const auto empty = StoreOf(0, [](int32_t) { return 0; });
    EXPECT_EQ(OverviewTipAt(*empty, 0), "");
}

// The speed shown is step / 6: step 1 reads 1/6, 12 reads 2 and 192 reads 32, while the normal
// step 6 has no text. The ends of the list hold, so slower than 1 stays 1 and faster than 192
// stays 192. The lowest move is the exception to doubling, going from 1 to 3.
TEST(PlaybackSpeed, StepsDoubleAndHalveWithinOneToOneNinetyTwo) {
    const struct {
        int32_t step;
        int32_t faster;
        int32_t slower;
        // The leading byte is a literal of its own because a hex escape takes in every hex digit
        // after it, and would swallow the digit of the speed.
        const char* text;
    } cases[] = {
        {1, 3, 1,
         "\xD7"
         "1/6"},
        {3, 6, 1,
         "\xD7"
         "1/2"},
        {6, 12, 3, ""},
        {12, 24, 6,
         "\xD7"
         "2"},
        {24, 48, 12,
         "\xD7"
         "4"},
        {48, 96, 24,
         "\xD7"
         "8"},
        {96, 192, 48,
         "\xD7"
         "16"},
        {192, 192, 96,
         "\xD7"
         "32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        EXPECT_EQ(FasterPlaybackStep(c.step), c.faster);
        EXPECT_EQ(SlowerPlaybackStep(c.step), c.slower);
        EXPECT_EQ(PlaybackSpeedText(c.step), c.text);
    }
    EXPECT_EQ(FasterPlaybackStep(7), 6) << "a step off the list goes back to the normal one";
    EXPECT_EQ(SlowerPlaybackStep(0), 6);
    EXPECT_EQ(kNormalPlaybackStep, 6);
    // Storage begins kMarginSlots before record 0, so even the longest step back from there, 192,
    // still gives an index above zero. A longer step added to the list must keep this true.
    EXPECT_LT(kPlaybackSteps.back(), kMarginSlots);
}

}  // namespace
}  // namespace velko
