// The lowest and highest y of a trace slot over runs of records: what a chart of many records a
// column draws in each column, read from blocks summarised once instead of from every record.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "viewer/core/channels.h"
#include "viewer/core/log_store.h"
#include "viewer/core/trace_bindings.h"

namespace velko {

class Crew;

// The lowest and highest y of a column's records (top <= bottom: y grows downward), in the
// chart's default coordinates, before the window's height scales them.
struct YSpan {
    int32_t top;
    int32_t bottom;
    bool operator==(const YSpan&) const = default;
};

// The value that trace slot `slot` draws at store slot `at` (record r lies in slot r +
// kMarginSlots) under `binding`: a seed slot's default channel as the chart reads it (SeedInt,
// SeedReal; the A/F ratio through AfrWeight, as its y places it), a bound slot's channel
// (BoundValue: NaN where it is missing). Raises "Range check error" for a slot outside the
// store's arrays and for a seed integer that does not fit 32 bits.
double SlotValue(const LogStore& store, Channel slot, const TraceBinding& binding, int64_t at);

// The y of such a value in the chart's default coordinates: the seed slot's y function
// (ValueY), a bound slot's row in its band (BoundY: none for NaN, where the trace has a gap).
// Raises the y functions' errors ("Integer overflow", "Range check error", "Invalid floating
// point operation"). Over SlotValue's values it is monotone non-increasing, and where it raises
// for a value it raises for every value beyond it too: the lowest and highest y of some records
// are the y of their highest and lowest value, and those have a y when all between them do.
inline std::optional<int32_t> SlotValueY(Channel slot, const TraceBinding& binding, double value) {
    if (binding.seed) return ValueY(slot, value);
    return BoundY(value, binding.scale, BandBottom(slot));
}

// The y that trace slot `slot` draws at store slot `at` under `binding`, as the chart draws one
// record a column: SlotValueY of SlotValue.
std::optional<int32_t> SlotY(const LogStore& store, Channel slot, const TraceBinding& binding,
                             int64_t at);

// One slot's y over all records of a loaded log, summarised in blocks: the lowest and highest
// y of every kBlockRecords records, of every kLevelFactor of those blocks, and so on up. It reads
// the store it was built from for the records at a column's ends, so it holds only while that
// store keeps the same log (build it anew after each load).
class TraceSummary {
  public:
    static constexpr int64_t kBlockRecords = 8;
    static constexpr int64_t kLevelFactor = 4;
    // A y beyond these counts as the nearest of them (the summary keeps y in 16 bits): a span's
    // end that far off the chart draws the same.
    static constexpr int32_t kLowestY = -30000;
    static constexpr int32_t kHighestY = 30000;

    // Summarises `slot` under `binding` over records [0, RecordCount) of `store`, spread over
    // `crew`'s threads (a crew of every usable processor when none is given).
    static TraceSummary Build(const LogStore& store, Channel slot, const TraceBinding& binding,
                              Crew* crew = nullptr);

    // Column i (0 <= i < columns) holds records first + i * z ... first + i * z + z - 1 that lie
    // in [0, RecordCount); out[i] is the lowest and highest SlotY of them, each kept within
    // kLowestY ... kHighestY, none where no record of the column has a y. z below 1 counts as 1.
    // When a record of column i has a y that raises, out holds columns 0 ... i - 1 and the first
    // such record's error is raised, as the chart raises it drawing one record a column.
    void ColumnSpans(int64_t first, int64_t z, int columns,
                     std::vector<std::optional<YSpan>>& out) const;

    const TraceBinding& Binding() const { return binding_; }
    const LogStore* Store() const { return store_; }
    // The heap this summary holds.
    size_t MemoryBytes() const;

  private:
    friend class TraceSummaries;

    // A block's lowest and highest y as kept: kEmpty for a block without a y, kFailed for one
    // with a record whose y raises; a real y lies within kLowestY ... kHighestY.
    struct Span16 {
        int16_t top;
        int16_t bottom;
    };
    static constexpr Span16 kEmpty = {INT16_MAX, INT16_MIN};
    static constexpr Span16 kFailed = {INT16_MIN, INT16_MAX};
    // Widens s by b: a failed block keeps the span failed.
    static void Join(Span16& s, Span16 b) {
        s.top = std::min(s.top, b.top);
        s.bottom = std::max(s.bottom, b.bottom);
    }

    // The blocks of one level, kBlockRecords * kLevelFactor^k records each, at
    // spans_[offset ...]. Each level begins on a cache line: blocks that share a parent share
    // one, so that where a column's end cuts into a level its neighbours come in one fetch.
    struct Level {
        int64_t offset = 0;
        int64_t blocks = 0;
    };
    static constexpr int64_t kLineBlocks = 16;

    // The lowest and highest of some records' values (none while low > high), and whether one
    // of them was missing (NaN).
    struct ValueRange {
        double low = std::numeric_limits<double>::infinity();
        double high = -std::numeric_limits<double>::infinity();
        bool missing = false;
    };

    // What one pass reads, looked up once: a seed slot's typed array (slots [0, length)), or
    // a bound channel whose values are read a block at a time; neither: SlotValue record by
    // record.
    struct Reader {
        const int32_t* ints = nullptr;
        const double* reals = nullptr;
        bool afr = false;  // the reals are A/F ratios, read through AfrWeight
        const LogChannel* channel = nullptr;
        int64_t length = 0;
    };

    TraceSummary(const LogStore& store, Channel slot, const TraceBinding& binding);
    Reader ReaderNow() const;
    // SlotValue of slots [slot, slot + count) into out, the store's A/F ratios in their typed
    // array aside. Raises as SlotValue.
    void ReadValues(const Reader& reader, int64_t slot, int32_t count, double* out) const;
    // Widens `range` by the values of records [first, end). Raises as SlotValue.
    void AddValues(const Reader& reader, int64_t first, int64_t end, ValueRange& range) const;
    // Widens `range` by values[0 ... count - 1].
    static void Widen(ValueRange& range, const double* values, int64_t count);
    static void WidenInts(ValueRange& range, const int32_t* values, int64_t count);
    // The kept y of values met before, for a build that meets the same values block after
    // block: a direct-mapped table on the value's bits. A value whose y raises is never held.
    class YMemo {
      public:
        template <class Compute>
        int16_t Y(double value, Compute compute) {
            const uint64_t key = std::bit_cast<uint64_t>(value);
            Entry& entry = entries_[size_t((key * 0x9E3779B97F4A7C15u) >> (64 - kBits))];
            if (entry.key != key) {
                entry.y = compute(value);
                entry.key = key;
            }
            return entry.y;
        }

      private:
        static constexpr int kBits = 9;
        struct Entry {
            // A quiet NaN's bits: SpanOf never asks for the y of a NaN.
            uint64_t key = 0x7FF8DEADBEEF0000u;
            int16_t y = 0;
        };
        std::array<Entry, size_t(1) << kBits> entries_{};
    };
    // The span of the y of the values: the highest value lies highest, at the least y. kFailed
    // where a seed slot's value is missing, for its y function takes none. Raises as SlotValueY.
    Span16 SpanOf(const ValueRange& range, YMemo* memo = nullptr) const;
    // The span of records [first, end) from their values; kFailed where one raises.
    Span16 BlockSpan(const Reader& reader, int64_t first, int64_t end, YMemo* memo = nullptr) const;
    // Builds every one of them, all their tasks in one run of the crew (a crew of every usable
    // processor when none is given): its threads start once for all.
    static void BuildAll(std::span<TraceSummary* const> summaries, Crew* crew);
    // Lays out the levels' blocks; the tasks of the build.
    size_t LayOutLevels();
    // Fills one task's base blocks and the blocks above them that they make up.
    void BuildTask(size_t task);
    // Blocks [first, end) of level k >= 1, each from its kLevelFactor blocks below.
    void BuildLevel(size_t k, int64_t first, int64_t end);
    // The span of records [first, end) record by record: the first whose y raises raises.
    Span16 OrderedSpan(int64_t first, int64_t end) const;
    // The span of records [first, end), 0 <= first < end <= RecordCount, from the blocks that
    // lie wholly inside and the values of the records at the ends; kFailed where a block holds a
    // record whose y raises. Raises as SlotY for the records at the ends.
    Span16 FoldedSpan(const Reader& reader, int64_t first, int64_t end) const;

    // A column of at least one block of level k spans the blocks of level k between its two
    // ends and, at each end, what lies on its side of the cut: blocks below level k and the
    // records of a base block.
    struct Cut {
        int64_t block = 0;  // the block of level k that the cut lies in
        Span16 left = kEmpty;
        Span16 right = kEmpty;
        ValueRange left_values;
        ValueRange right_values;
        bool failed = false;  // a value raised as it was read
    };
    const Span16* LevelSpans(size_t k) const { return spans_.get() + levels_[k].offset; }
    // The cut at record `at` inside level k's blocks (0 <= at < their records).
    void CutAt(const Reader& reader, int64_t at, size_t k, Cut& cut) const;
    // Widens `left` and `right` by the values of base block records [base, at) and
    // [at, base + kBlockRecords). Raises as SlotValue.
    void SplitValues(const Reader& reader, int64_t base, int64_t at, ValueRange& left,
                     ValueRange& right) const;
    // Starts fetching what CutAt reads.
    void PrefetchCut(const Reader& reader, int64_t at, size_t k) const;
    // The span of the column between two cuts of level k; kFailed where a record's y raises.
    Span16 SpanBetween(const Cut& left, const Cut& right, size_t k) const;
    // s, or where it failed the span of records [first, end) record by record, which raises
    // the first record's error.
    Span16 CheckedSpan(Span16 s, int64_t first, int64_t end) const;

    const LogStore* store_;
    Channel slot_;
    TraceBinding binding_;
    int64_t records_ = 0;
    // No record has a y: a bound slot without a channel.
    bool never_ = false;
    // levels_[k]: whole blocks only, from record 0; the records after the last block of a
    // level are read from the level below.
    std::vector<Level> levels_;
    std::unique_ptr<Span16[]> spans_;
    int64_t span_count_ = 0;
};

// The summaries of the fourteen slots of one loaded log, each built the first time it is asked
// for and again when its slot's binding changes, on a crew of every usable processor that lives
// as long as the cache. Clear() after each load.
class TraceSummaries {
  public:
    using Slots = std::bitset<kChannelCount>;

    TraceSummaries();
    ~TraceSummaries();
    TraceSummaries(const TraceSummaries&) = delete;
    TraceSummaries& operator=(const TraceSummaries&) = delete;

    // The summary of `slot` under `binding` over `store`'s records.
    const TraceSummary& For(const LogStore& store, Channel slot, const TraceBinding& binding);
    // Builds the summaries of the slots `which` holds that For would build, all in one run of the
    // crew: its threads start once for all of them, not once a slot.
    void Prepare(const LogStore& store, const TraceBindings& bindings, Slots which = Slots().set());

    // One slot's ColumnSpans, and the error that stopped them (none when they are whole).
    struct SlotSpans {
        std::vector<std::optional<YSpan>> columns;
        std::exception_ptr error;
    };
    using AllSlotSpans = std::array<SlotSpans, kChannelCount>;
    // ColumnSpans of every slot `which` holds, the summaries prepared first, runs of each slot's
    // columns spread over the crew; out[c] for slot c, the others left as they are.
    void SpansOf(const LogStore& store, const TraceBindings& bindings, Slots which, int64_t first,
                 int64_t z, int columns, AllSlotSpans& out);
    void Clear();
    size_t MemoryBytes() const;

  private:
    bool Current(const LogStore& store, Channel slot, const TraceBinding& binding) const;
    Crew& CrewNow();

    std::array<std::optional<TraceSummary>, kChannelCount> summaries_;
    std::unique_ptr<Crew> crew_;
};

}  // namespace velko
