/*
 * Spreads a log's records over the pixel columns of a strip and works out what each column shows.
 * One integer mapping, floor(x * records / columns), serves drawing, clicks and tips alike, and
 * OverviewColumnOf inverts it to place marks. BuildOverview sets the marks first, then fills each
 * column's low and high from the engine speed values or, through BoundSpans, from a bound channel.
 * OverviewRows takes the scale of the finished spans and turns values into pixel rows.
 */
#include "viewer/core/overview.h"

#include "viewer/core/default_bindings.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace velko {

namespace {

// floor(x * records / columns) for 0 <= x <= columns.
int32_t FirstRecord(int64_t x, int32_t records, int columns) {
    // x is 64-bit so that the product is too: 792 columns times 10,000,000 records passes the
    // 32-bit range, while the quotient is at most records.
    return int32_t(x * records / columns);
}

}  // namespace

OverviewRange OverviewColumnRecords(int x, int32_t records, int columns) {
    if (records <= 0) return {0, 0};
    const int32_t first = FirstRecord(x, records, columns);
    // With fewer records than columns, first(x + 1) can equal first(x); the raised end keeps one
    // record in the range. 3 records in 6 columns give columns 0 and 1 the same range, 0 to 1.
    return {first, std::max(FirstRecord(int64_t(x) + 1, records, columns), first + 1)};
}

int32_t RecordAtOverviewColumn(int x, int32_t records, int columns) {
    if (records <= 0) return 0;
    return FirstRecord(std::clamp(x, 0, columns), records, columns);
}

// 10 records in 4 columns start at 0, 2, 5 and 7, so p = 5 gives (6 * 4 - 1) / 10 = 2. With 3
// records in 6 columns, p = 1 gives (1 * 6 + 2) / 3 = 2, the first column showing record 1.
int OverviewColumnOf(int64_t p, int32_t records, int columns) {
    if (records <= 0 || p < 0) return 0;
    if (p >= records) return columns - 1;
    // With at least as many records as columns: the one column whose range holds p, the last
    // x with first(x) <= p. With fewer: the first x with first(x) == p.
    if (records >= columns) return int(((p + 1) * columns - 1) / records);
    return int((p * columns + records - 1) / records);
}

namespace {

// The spans of a bound channel: each column's lowest and highest value in its own units, then
// all of them in kOverviewUnits of the strip's scale.
void BoundSpans(const LogStore& store, const TraceBinding& binding, OverviewSpans& spans) {
    constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    std::vector<std::pair<double, double>> values(size_t(spans.columns), {kNone, kNone});
    // Starting at 0 keeps zero on the scale; highest starts without a value, so an all-negative
    // channel ends at its own maximum.
    double lowest = 0;
    double highest = kNone;
    for (int x = 0; x < spans.columns; ++x) {
        const OverviewRange range = OverviewColumnRecords(x, spans.records, spans.columns);
        auto& [low, high] = values[size_t(x)];
        for (int32_t r = range.first; r < range.end; ++r) {
            const double v = BoundValue(store, binding, int64_t(r) + kMarginSlots);
            // An infinite value would make the range infinite and leave no usable scale for the
            // others.
            if (!std::isfinite(v)) continue;
            low = std::isnan(low) ? v : std::min(low, v);
            high = std::isnan(high) ? v : std::max(high, v);
        }
        if (std::isnan(low)) continue;
        lowest = std::min(lowest, low);
        highest = std::isnan(highest) ? high : std::max(highest, high);
    }
    const double range = highest - lowest;
    const auto units = [&](double v) {
        // On a scale from 0 to 200, 50 becomes a quarter of kOverviewUnits, 262144. The range is 0
        // when all values are the same and not positive.
        return range > 0 ? int32_t(std::nearbyint((v - lowest) / range * kOverviewUnits)) : 0;
    };
    spans.rpm.resize(size_t(spans.columns));
    for (int x = 0; x < spans.columns; ++x) {
        const auto [low, high] = values[size_t(x)];
        spans.rpm[size_t(x)] = std::isnan(low) ? RpmSpan{1, 0} : RpmSpan{units(low), units(high)};
    }
    spans.scale_low = 0;
    spans.scale_high = kOverviewUnits;
}

}  // namespace

OverviewSpans BuildOverview(const LogStore& store, int columns, const TraceBinding& rpm_slot) {
    OverviewSpans spans;
    spans.columns = columns;
    spans.records = std::max(store.RecordCount, 0);
    spans.marked.assign(size_t(columns), false);
    const int32_t marks = int32_t(std::min<int64_t>(store.MarkCount, store.MarkPositions.Size()));
    for (int32_t i = 0; i < marks; ++i)
        spans.marked[size_t(OverviewColumnOf(store.MarkPositions[i], spans.records, columns))] =
            true;
    // Marks are already set, all in column 0 here; the code below reads rpm[0] and needs a record.
    if (spans.records == 0) return spans;
    if (!rpm_slot.seed) {
        BoundSpans(store, rpm_slot, spans);
        return spans;
    }

    // A MegaTune log's own array; the RPM that the chart reads of any other.
    std::vector<int32_t> converted;
    const int32_t* rpm = nullptr;
    if (store.SeedArrays) {
        // One bounds test for the whole range, then plain reads.
        (void)store.Rpm100[int64_t(kMarginSlots) + spans.records - 1];
        rpm = store.Rpm100.Data() + kMarginSlots;
    } else {
        converted.resize(size_t(spans.records));
        for (int32_t r = 0; r < spans.records; ++r)
            converted[size_t(r)] = SeedInt(store, ColumnChannel::Rpm, int64_t(r) + kMarginSlots);
        // converted is declared outside this branch so that the data stays alive while rpm points
        // at it.
        rpm = converted.data();
    }
    spans.rpm.resize(size_t(columns));
    int32_t lowest = rpm[0];
    int32_t highest = rpm[0];
    for (int x = 0; x < columns; ++x) {
        const OverviewRange range = OverviewColumnRecords(x, spans.records, columns);
        // Dereferencing the results needs a non-empty range, which OverviewColumnRecords gives
        // once there is a record.
        const auto [low, high] = std::minmax_element(rpm + range.first, rpm + range.end);
        spans.rpm[size_t(x)] = {*low, *high};
        lowest = std::min(lowest, *low);
        highest = std::max(highest, *high);
    }
    spans.scale_low = std::min(lowest, 0);
    spans.scale_high = std::max(highest, spans.scale_low + 1);
    return spans;
}

OverviewRows::OverviewRows(const OverviewSpans& spans, int height)
    : low_(spans.scale_low), range_(int64_t(spans.scale_high) - spans.scale_low) {
    // floor(a * (height - 1) / range) >= k exactly when a >= ceil(k * range / (height - 1)):
    // a few divisions per strip instead of two a column.
    const int64_t steps = height - 1;
    // Range 10 and height 4 give the thresholds 4, 7 and 10. At height 1 the loop never runs, so
    // nothing is divided by zero and Row returns 0.
    for (int64_t k = 1; k <= steps; ++k) thresholds_.push_back((k * range_ + steps - 1) / steps);
}

int OverviewRows::Row(int32_t value) const {
    const int64_t above = std::clamp<int64_t>(int64_t(value) - low_, 0, range_);
    // upper_bound counts a value equal to a threshold as having reached it: with 4, 7 and 10, 7
    // passes two and lies in row 1.
    const auto raised = std::upper_bound(thresholds_.begin(), thresholds_.end(), above);
    return int(thresholds_.size()) - int(raised - thresholds_.begin());
}

std::string OverviewTip(int32_t record, int32_t records, std::string_view time) {
    std::string tip = "record " + std::to_string(record) + " of " + std::to_string(records) + " (" +
                      std::to_string(int64_t(record) * 100 / records) + " %)";
    if (!time.empty()) tip += ", " + std::string(time) + " s";
    return tip;
}

std::string OverviewTipAt(const LogStore& store, int x, int columns) {
    if (!store.LogLoaded || store.RecordCount <= 0) return {};
    const int32_t record = RecordAtOverviewColumn(x, store.RecordCount, columns);
    const int64_t slot = int64_t(record) + kMarginSlots;
    // At x >= columns the record equals RecordCount, one past the last, so its slot is checked
    // before the time is read.
    const std::string time =
        slot < store.SlotCount() ? SeedText(store, ColumnChannel::Time, slot) : std::string();
    return OverviewTip(record, store.RecordCount, time);
}

}  // namespace velko
