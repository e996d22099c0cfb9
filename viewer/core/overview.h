// The whole log squeezed into a strip of columns: which records each column holds, the span of
// engine speed in each, the marks' columns, and the record a click on a column goes to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/core/log_store.h"
#include "viewer/core/trace_bindings.h"

namespace velko {

// Columns of the strip under the control panel: the window's client width.
inline constexpr int kOverviewColumns = 792;

// Column x holds records first(x) up to but excluding max(first(x + 1), first(x) + 1), with
// first(x) = floor(x * records / columns). With more records than columns every record lies in
// exactly one column; with fewer, a record fills every column whose first record it is.
struct OverviewRange {
    int32_t first;
    int32_t end;
};

// The records column x (0 <= x < columns) holds; empty (first == end == 0) without records.
OverviewRange OverviewColumnRecords(int x, int32_t records, int columns = kOverviewColumns);

// The record a click at column x goes to: floor(x * records / columns), with x kept within
// 0 ... columns, so it lies within 0 ... records (records itself only for x >= columns).
int32_t RecordAtOverviewColumn(int x, int32_t records, int columns = kOverviewColumns);

// The leftmost column that holds record position p; positions before the log lie in column 0,
// those at or past its end in the last column; 0 without records.
int OverviewColumnOf(int64_t p, int32_t records, int columns = kOverviewColumns);

// The lowest and highest Rpm100 of the records in one column (or of the RPM slot's channel, in
// the strip's units); low > high for a column without a value, which shows nothing.
struct RpmSpan {
    int32_t low;
    int32_t high;
};

struct OverviewSpans {
    int32_t records = 0;
    int columns = 0;
    std::vector<RpmSpan> rpm;  // one per column; empty without records
    // The strip's scale: from the lower of 0 and the lowest Rpm100 to the highest, at least 1
    // apart.
    int32_t scale_low = 0;
    int32_t scale_high = 1;
    std::vector<bool> marked;  // one per column: a mark's record lies in it
};

// The spans of the loaded log in `columns` columns (at least 1), and the columns of its marks.
// Reads each record once. Raises "Range check error" when the arrays do not hold RecordCount
// records. A seed RPM slot spans Rpm100; a bound one its channel's values, missing ones left
// out, in units of kOverviewUnits over the same scale (from the lower of 0 and the lowest value
// to the highest).
OverviewSpans BuildOverview(const LogStore& store, int columns = kOverviewColumns,
                            const TraceBinding& rpm = TraceBinding{});
inline constexpr int32_t kOverviewUnits = 1 << 20;

// The rows of engine speed in a strip `height` (at least 1) pixels high, row 0 at the top:
// value v lies in row (height - 1) - floor((v - scale_low) * (height - 1) / (scale_high -
// scale_low)), v kept within the scale; scale_low in the bottom row, scale_high in the top one.
class OverviewRows {
  public:
    OverviewRows(const OverviewSpans& spans, int height);
    int Row(int32_t value) const;

  private:
    int64_t low_;
    int64_t range_;
    // thresholds_[k - 1]: the least v - scale_low that lies k rows above the bottom.
    std::vector<int64_t> thresholds_;
};

// "record P of N (Q %), T s": Q = P * 100 / N rounded down, T the elapsed time as logged; the
// time part is left out when the time is empty. N must be at least 1.
std::string OverviewTip(int32_t record, int32_t records, std::string_view time);

// The tip for the record under column x of `store`'s strip; empty while no record is loaded.
std::string OverviewTipAt(const LogStore& store, int x, int columns = kOverviewColumns);

}  // namespace velko
