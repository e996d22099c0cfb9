/*
 * Tests the records of a log against a selection's filters, singly or in blocks, and cuts the
 * selection's range to the log. VisitCountedRecords first asks LastFailureBefore how far back the
 * latest failure lies, then has FilterBlock mark each block in turn and carries the latest failure
 * along itself. Nothing is kept here between calls.
 */
#include "viewer/core/counted_records.h"

namespace velko {

bool RecordFails(const LogStore& store, const RecordSelection& selection, int32_t record) {
    for (const RecordFilter& filter : selection.filters) {
        const double shown =
            RoundedToDigits(AnalysisValue(store, filter.channel, record), filter.channel.digits);
        if (!FilterHolds(filter.op, shown, filter.number)) return true;
    }
    return false;
}

RecordSpan SelectedRecords(const LogStore& store, const RecordSelection& selection) {
    const int32_t records = std::max(store.RecordCount, 0);
    if (!selection.range) return {0, records};
    const int64_t first = std::max<int64_t>(selection.range->first, 0);
    // The sum is taken in 64 bits, so a `last` of INT32_MAX does not overflow. With 8 records, the
    // range 5 to 9 gives {5, 8}.
    const int64_t end = std::min<int64_t>(int64_t(selection.range->last) + 1, records);
    if (first >= end) return {0, 0};
    return {int32_t(first), int32_t(end)};
}

namespace counted_detail {

namespace {

template <class Holds>
void KeepWhere(const double* values, int32_t count, bool* pass, Holds holds) {
    // A flag once cleared stays cleared, so filters can be applied one after another; `&` keeps
    // the loop free of a branch.
    for (int32_t i = 0; i < count; ++i) pass[i] = pass[i] & holds(values[i]);
}

// pass[i] stays only where `values[i] OP number` holds (FilterHolds), one loop an operator.
void KeepWhere(FilterOp op, double number, const double* values, int32_t count, bool* pass) {
    switch (op) {
        case FilterOp::Less:
            return KeepWhere(values, count, pass, [number](double v) { return v < number; });
        case FilterOp::LessOrEqual:
            return KeepWhere(values, count, pass, [number](double v) { return v <= number; });
        case FilterOp::Greater:
            return KeepWhere(values, count, pass, [number](double v) { return v > number; });
        case FilterOp::GreaterOrEqual:
            return KeepWhere(values, count, pass, [number](double v) { return v >= number; });
        case FilterOp::Equal:
            return KeepWhere(values, count, pass, [number](double v) { return v == number; });
        case FilterOp::NotEqual:
            return KeepWhere(values, count, pass,
                             [number](double v) { return v == v && v != number; });
    }
}

}  // namespace

int32_t LastFailureBefore(const LogStore& store, const RecordSelection& selection, int32_t first) {
    const int32_t skip = std::max(selection.skip_after, 0);
    // Just too far back to matter: with first 100 and skip 3 this is 96, so records 99 to 97 are
    // tested, and without a failure record 100 counts, as 100 - 96 > 3.
    const int32_t none = int32_t(std::max<int64_t>(int64_t(first) - skip - 1, INT32_MIN));
    if (selection.filters.empty()) return none;
    for (int64_t r = int64_t(first) - 1; r >= 0 && r > none; --r)
        if (RecordFails(store, selection, int32_t(r))) return int32_t(r);
    return none;
}

void FilterBlock(const LogStore& store, const RecordSelection& selection, int32_t first,
                 int32_t count, bool* pass) {
    std::fill(pass, pass + count, true);
    // Holds one block, so `count` must not exceed kBlock.
    double values[kBlock];
    for (const RecordFilter& filter : selection.filters) {
        AnalysisValues(store, filter.channel, first, count, values);
        if (!filter.channel.rounded) {
            const DigitRounding shown(filter.channel.digits);
            for (int32_t i = 0; i < count; ++i) values[i] = shown(values[i]);
        }
        KeepWhere(filter.op, filter.number, values, count, pass);
    }
}

}  // namespace counted_detail

}  // namespace velko
