// Which records the cell table and the scatter plot count: those of a range whose filters all
// hold, that follow no failing record by K records or fewer, and whose X, Y and Z are all there.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "viewer/core/analysis_channels.h"
#include "viewer/core/record_filter.h"

namespace velko {

struct RecordFilter {
    AnalysisChannel channel;
    FilterOp op;
    double number;
};

// Records first ... last, both included.
struct RecordRange {
    int32_t first;
    int32_t last;
};

struct RecordSelection {
    AnalysisChannel x;
    AnalysisChannel y;
    AnalysisChannel z;
    std::vector<RecordFilter> filters;
    // Records left out after each record that fails a filter (at least 0).
    int32_t skip_after = 0;
    // The whole log when empty (cursor B not set).
    std::optional<RecordRange> range;
};

// A failing record is one whose filter channel is missing, or whose value rounded to the
// channel's digits does not meet a filter. A record counts when it lies in the range, meets
// every filter, no record of the log in the skip_after records before it fails (records before
// the range included), and its X, Y and Z are there.
bool RecordFails(const LogStore& store, const RecordSelection& selection, int32_t record);

// The records [first, end) of the log the selection reads: the range within the log's records,
// empty for a range that lies outside it.
struct RecordSpan {
    int32_t first;
    int32_t end;
};
RecordSpan SelectedRecords(const LogStore& store, const RecordSelection& selection);

// Calls visit(record, x, y, z) for every record of [first, end) that counts, in order. `first`
// and `end` lie within the selected records.
template <class Visit>
void VisitCountedRecords(const LogStore& store, const RecordSelection& selection, int32_t first,
                         int32_t end, Visit&& visit);

// --- implementation -----------------------------------------------------------------------

namespace counted_detail {

inline constexpr int32_t kBlock = 512;

// The last failing record in the skip_after records before `first`, or first - skip_after - 1.
int32_t LastFailureBefore(const LogStore& store, const RecordSelection& selection, int32_t first);

// pass[i]: whether record first + i meets every filter, for count <= kBlock records.
void FilterBlock(const LogStore& store, const RecordSelection& selection, int32_t first,
                 int32_t count, bool* pass);

}  // namespace counted_detail

template <class Visit>
void VisitCountedRecords(const LogStore& store, const RecordSelection& selection, int32_t first,
                         int32_t end, Visit&& visit) {
    using counted_detail::kBlock;
    const int64_t skip = std::max(selection.skip_after, 0);
    int64_t last_failure = counted_detail::LastFailureBefore(store, selection, first);
    bool pass[kBlock];
    double xs[kBlock];
    double ys[kBlock];
    double zs[kBlock];
    for (int32_t b = first; b < end; b += kBlock) {
        const int32_t n = std::min(kBlock, end - b);
        counted_detail::FilterBlock(store, selection, b, n, pass);
        AnalysisValues(store, selection.x, b, n, xs);
        AnalysisValues(store, selection.y, b, n, ys);
        AnalysisValues(store, selection.z, b, n, zs);
        for (int32_t i = 0; i < n; ++i) {
            const int64_t record = int64_t(b) + i;
            if (!pass[i]) {
                last_failure = record;
                continue;
            }
            if (record - last_failure <= skip) continue;
            if (std::isnan(xs[i]) || std::isnan(ys[i]) || std::isnan(zs[i])) continue;
            visit(int32_t(record), xs[i], ys[i], zs[i]);
        }
    }
}

}  // namespace velko
