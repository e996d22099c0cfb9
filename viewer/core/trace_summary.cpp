/*
 * Finds the top and bottom row that a slot's trace reaches within each pixel column of records. A
 * build turns blocks of records into spans of rows and joins them level upon level; a block whose
 * values raise an error is only marked. ColumnSpans answers from whole blocks plus the values at a
 * column's ends, and goes back to single records where it meets a mark, so that the failing record
 * itself raises. TraceSummaries holds a summary for each slot, rebuilds it when the store or
 * binding differs, and uses one crew of threads for building and reading.
 */
#include "viewer/core/trace_summary.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <span>

#include "platform/core/run_error.h"
#include "viewer/core/analysis_channels.h"
#include "viewer/core/crew.h"
#include "viewer/core/default_bindings.h"

namespace velko {

namespace {

// The seed A/F ratio's y places a ratio outside its band one row inside; the others' y take
// the value as it is.
bool PlacesAfr(const ChannelSpec& spec) {
    return spec.real_y == &AfrY;
}

}  // namespace

// The result is in the form that SlotValueY takes: for the seed A/F ratio that is the weighed
// value, not the logged one. An integer seed value passes through a double without loss.
double SlotValue(const LogStore& store, Channel slot, const TraceBinding& binding, int64_t at) {
    if (!binding.seed) return BoundValue(store, binding, at);
    const ChannelSpec& spec = ChannelOf(slot);
    if (spec.int_y != nullptr) return SeedInt(store, spec.source, at);
    const double value = SeedReal(store, spec.source, at);
    return PlacesAfr(spec) ? AfrWeight(value) : value;
}

std::optional<int32_t> SlotY(const LogStore& store, Channel slot, const TraceBinding& binding,
                             int64_t at) {
    return SlotValueY(slot, binding, SlotValue(store, slot, binding, at));
}

namespace {

constexpr int64_t kBlock = TraceSummary::kBlockRecords;
constexpr int64_t kFactor = TraceSummary::kLevelFactor;
// Base blocks a task of the build takes, and the levels above them that it fills: kFactor^6 of
// them make one block of level 6.
constexpr size_t kTaskLevels = 6;
// A factor of 4, for instance, would give 1 << (6 * 2) = 4096 = 4^6 blocks. Tasks of this size
// begin on a block border of each level up to kTaskLevels, so no two tasks write the same block.
constexpr int64_t kTaskBlocks = int64_t(1) << (kTaskLevels * std::countr_zero(uint64_t(kFactor)));
// Values read at a time from a column or record by record.
constexpr int64_t kReadRecords = 64;
// Columns ahead whose blocks and values are fetched while one is folded.
constexpr int kPrefetchColumns = 8;

constexpr int kBlockShift = std::countr_zero(uint64_t(kBlock));
constexpr int kFactorShift = std::countr_zero(uint64_t(kFactor));
// Positions become block numbers by shifts and masks below, and countr_zero is the base 2
// logarithm only for a power of two.
static_assert(std::has_single_bit(uint64_t(kBlock)) && std::has_single_bit(uint64_t(kFactor)));

// log2 of the records of a block of level k.
int LevelShift(size_t k) {
    return kBlockShift + int(k) * kFactorShift;
}

// Clamps before narrowing, so that a row far off the chart stops at a limit instead of wrapping
// round in the cast.
int16_t Kept(int32_t y) {
    return int16_t(std::clamp(y, TraceSummary::kLowestY, TraceSummary::kHighestY));
}

// The first byte of `count` values of the channel from `slot` on, and the bytes a value takes;
// null for a text column and where they do not lie inside its array.
const char* ChannelBytes(const LogStore& store, const LogChannel& channel, int64_t slot,
                         int64_t count, int64_t& width) {
    const char* data = nullptr;
    int64_t size = 0;
    if (channel.type == ValueType::SeedInt) {
        const platform::CheckedArray<int32_t>& ints = store.IntsOf(channel.seed);
        data = reinterpret_cast<const char*>(ints.Data());
        size = ints.Size();
        width = sizeof(int32_t);
    } else if (channel.type == ValueType::SeedReal) {
        const platform::CheckedArray<double>& reals = store.RealsOf(channel.seed);
        data = reinterpret_cast<const char*>(reals.Data());
        size = reals.Size();
        width = sizeof(double);
    } else {
        data = reinterpret_cast<const char*>(channel.values.Data());
        size = channel.values.Size();
        width = int64_t(ValueWidth(channel.type));
    }
    if (data == nullptr || width == 0 || slot < 0 || slot + count > size) return nullptr;
    return data + slot * width;
}

}  // namespace

// The store is held by address and must outlive the summary. never_ marks a slot bound to no
// channel of the log: it gets no levels, and ColumnSpans answers a gap for each column without
// reading anything.
TraceSummary::TraceSummary(const LogStore& store, Channel slot, const TraceBinding& binding)
    : store_(&store),
      slot_(slot),
      binding_(binding),
      records_(std::max(store.RecordCount, 0)),
      never_(!binding.seed &&
             (binding.channel < 0 || size_t(binding.channel) >= store.Channels.size())) {}

// Picks the quickest way to the values: a raw int or double array, or a channel read in blocks. A
// reader left empty is no error, because ReadValues then goes through SlotValue record by record.
// The pointers are fetched anew for each task and each ColumnSpans call rather than stored in the
// summary.
TraceSummary::Reader TraceSummary::ReaderNow() const {
    Reader reader;
    if (binding_.seed) {
        if (!store_->SeedArrays) return reader;
        const ChannelSpec& spec = ChannelOf(slot_);
        const SeedArray seed = BindingOf(spec.source).seed;
        if (spec.int_y != nullptr) {
            reader.ints = store_->IntsOf(seed).Data();
            reader.length = store_->IntsOf(seed).Size();
        } else {
            reader.reals = store_->RealsOf(seed).Data();
            reader.length = store_->RealsOf(seed).Size();
            reader.afr = PlacesAfr(spec);
        }
    } else if (size_t(binding_.channel) < store_->Channels.size()) {
        // A channel held in a typed array reads as the seed's does.
        const LogChannel& channel = store_->Channels[size_t(binding_.channel)];
        if (channel.type == ValueType::SeedInt) {
            reader.ints = store_->IntsOf(channel.seed).Data();
            reader.length = store_->IntsOf(channel.seed).Size();
        } else if (channel.type == ValueType::SeedReal) {
            reader.reals = store_->RealsOf(channel.seed).Data();
            reader.length = store_->RealsOf(channel.seed).Size();
        } else if (channel.type != ValueType::SeedText) {
            reader.channel = &channel;
        }
    }
    return reader;
}

TraceSummary TraceSummary::Build(const LogStore& store, Channel slot, const TraceBinding& binding,
                                 Crew* crew) {
    TraceSummary summary(store, slot, binding);
    TraceSummary* const one = &summary;
    BuildAll(std::span(&one, 1), crew);
    return summary;
}

void TraceSummary::BuildAll(std::span<TraceSummary* const> summaries, Crew* crew) {
    // Task t of all of them: task t - first[i] of summary i.
    std::vector<size_t> first(summaries.size() + 1, 0);
    // Running totals of the tasks: summaries with 3, 0 and 2 tasks give first = 0, 3, 3, 5. For
    // task 3 the upper_bound below lands on the 5, one step back is summary 2, and the summary
    // without tasks is passed over.
    for (size_t i = 0; i < summaries.size(); ++i)
        first[i + 1] = first[i] + summaries[i]->LayOutLevels();
    const size_t tasks = first.back();
    if (tasks == 0) return;
    std::unique_ptr<Crew> own;
    if (crew == nullptr) {
        own = std::make_unique<Crew>(UsableProcessors() - 1);
        crew = own.get();
    }
    // One place for each task, so the threads need no lock. Errors raised by values have already
    // become failed blocks inside BuildTask; what arrives here ends the whole build, and the error
    // of the lowest task is the one rethrown.
    std::vector<std::exception_ptr> errors(tasks);
    crew->Run(tasks, [&](size_t task) {
        const size_t i =
            size_t(std::upper_bound(first.begin(), first.end(), task) - first.begin()) - 1;
        try {
            summaries[i]->BuildTask(task - first[i]);
        } catch (...) {
            errors[task] = std::current_exception();
        }
    });
    for (const std::exception_ptr& error : errors)
        if (error) std::rethrow_exception(error);
    // The few blocks of more than a task's records.
    for (TraceSummary* summary : summaries)
        for (size_t k = kTaskLevels + 1; k < summary->levels_.size(); ++k)
            summary->BuildLevel(k, 0, summary->levels_[k].blocks);
}

size_t TraceSummary::LayOutLevels() {
    // Only whole blocks are summarised. The records left over at the log's end belong to no block
    // and are read directly by FoldedSpan, and a log shorter than one block gets no levels at all.
    const int64_t blocks = records_ / kBlock;
    if (never_ || blocks == 0) return 0;
    int64_t spans = 0;
    // Each level also drops its incomplete last group: with a factor of 4, 21 blocks give levels
    // of 21, 5 and 1, and the 21st base block is reachable only at level 0.
    for (int64_t n = blocks; n > 0; n /= kFactor) {
        levels_.push_back({spans, n});
        // Rounds the offset up to a multiple of kLineBlocks, so that each level starts on such a
        // border within the one shared array.
        spans += (n + kLineBlocks - 1) / kLineBlocks * kLineBlocks;
    }
    // Left as it comes: each task writes its own blocks, the first touch of their pages.
    spans_ = std::make_unique_for_overwrite<Span16[]>(size_t(spans));
    span_count_ = spans;
    return size_t((blocks + kTaskBlocks - 1) / kTaskBlocks);
}

// Fills the base blocks of one task and then the levels above them, touching nothing that another
// task writes. The memo belongs to the task alone for the same reason.
void TraceSummary::BuildTask(size_t task) {
    const Reader reader = ReaderNow();
    int64_t first = int64_t(task) * kTaskBlocks;
    int64_t end = std::min(levels_[0].blocks, first + kTaskBlocks);
    Span16* base = spans_.get() + levels_[0].offset;
    YMemo memo;
    if (reader.ints != nullptr || (reader.reals != nullptr && !reader.afr)) {
        for (int64_t b = first; b < end; ++b)
            base[b] = BlockSpan(reader, b * kBlock, (b + 1) * kBlock, &memo);
    } else {
        // Values that are converted as they are read come a few blocks at a time.
        constexpr int64_t kBlocksRead = kReadRecords / kBlock;
        double values[kReadRecords];
        for (int64_t b = first; b < end; b += kBlocksRead) {
            const int64_t count = std::min(kBlocksRead, end - b);
            try {
                ReadValues(reader, b * kBlock + kMarginSlots, int32_t(count * kBlock), values);
            } catch (const platform::RunError&) {
                // Block by block, so that only the block of the value that raised fails.
                for (int64_t j = b; j < b + count; ++j)
                    base[j] = BlockSpan(reader, j * kBlock, (j + 1) * kBlock);
                continue;
            }
            for (int64_t j = 0; j < count; ++j) {
                ValueRange range;
                Widen(range, values + j * kBlock, kBlock);
                try {
                    base[b + j] = SpanOf(range, &memo);
                } catch (const platform::RunError&) {
                    base[b + j] = kFailed;
                }
            }
        }
    }
    // first divides evenly at each step, as it is a multiple of kFactor^kTaskLevels. end may not
    // in the log's last task, and rounding down leaves out the incomplete group just as
    // LayOutLevels did.
    for (size_t k = 1; k <= kTaskLevels && k < levels_.size(); ++k) {
        first /= kFactor;
        end = std::min(end / kFactor, levels_[k].blocks);
        BuildLevel(k, first, end);
    }
}

// The kFactor blocks under each block of [first, end) must already be filled, since the array
// starts uninitialised. That is why BuildAll makes the levels above kTaskLevels only after the
// crew has finished.
void TraceSummary::BuildLevel(size_t k, int64_t first, int64_t end) {
    const Span16* below = spans_.get() + levels_[k - 1].offset;
    Span16* level = spans_.get() + levels_[k].offset;
    for (int64_t j = first; j < end; ++j) {
        Span16 s = kEmpty;
        for (int64_t i = j * kFactor; i < (j + 1) * kFactor; ++i) Join(s, below[i]);
        level[j] = s;
    }
}

void TraceSummary::AddValues(const Reader& reader, int64_t first, int64_t end,
                             ValueRange& range) const {
    if (first >= end) return;
    const int64_t slot = first + kMarginSlots;
    const int64_t count = end - first;
    // The length test decides between the raw array and the checked route. Records that reach past
    // the array fall through to ReadValues and from there to SlotValue, which deals with a slot
    // outside the array.
    if (reader.ints != nullptr && slot + count <= reader.length) {
        WidenInts(range, reader.ints + slot, count);
        return;
    }
    if (reader.reals != nullptr && !reader.afr && slot + count <= reader.length) {
        Widen(range, reader.reals + slot, count);
        return;
    }
    double values[kReadRecords];
    for (int64_t at = slot; at < slot + count; at += kReadRecords) {
        const int32_t n = int32_t(std::min(kReadRecords, slot + count - at));
        ReadValues(reader, at, n, values);
        Widen(range, values, n);
    }
}

void TraceSummary::ReadValues(const Reader& reader, int64_t slot, int32_t count,
                              double* out) const {
    // The A/F ratio is weighed here, before any lowest or highest value is taken, because SpanOf
    // turns only those two extremes into rows.
    if (reader.reals != nullptr && slot + count <= reader.length) {
        for (int32_t i = 0; i < count; ++i) {
            const double v = reader.reals[slot + i];
            out[i] = reader.afr ? AfrWeight(v) : v;
        }
        return;
    }
    if (reader.channel != nullptr && ReadChannelBlock(*store_, *reader.channel, slot, count, out))
        return;
    for (int32_t i = 0; i < count; ++i) out[i] = SlotValue(*store_, slot_, binding_, slot + i);
}

void TraceSummary::WidenInts(ValueRange& range, const int32_t* values, int64_t count) {
    if (count <= 0) return;
    int32_t low = values[0];
    int32_t high = values[0];
    for (int64_t i = 1; i < count; ++i) {
        low = std::min(low, values[i]);
        high = std::max(high, values[i]);
    }
    range.low = std::min(range.low, double(low));
    range.high = std::max(range.high, double(high));
}

void TraceSummary::Widen(ValueRange& range, const double* values, int64_t count) {
    // NaN takes no part in the comparisons.
    for (int64_t i = 0; i < count; ++i) {
        const double v = values[i];
        range.low = v < range.low ? v : range.low;
        range.high = v > range.high ? v : range.high;
        range.missing |= v != v;
    }
}

TraceSummary::Span16 TraceSummary::SpanOf(const ValueRange& range, YMemo* memo) const {
    // A NaN is a plain gap in a bound channel, but a seed slot's own y function has to decide
    // about it. The span is therefore marked failed, which sends the column to OrderedSpan.
    if (range.missing && binding_.seed) return kFailed;
    // Holds when no value was seen, and keeps NaN away from the unchecked dereference of
    // SlotValueY's result below.
    if (!(range.low <= range.high)) return kEmpty;
    // Two conversions stand for the whole range, which relies on rows never moving down as the
    // value grows: the highest value gives the top row and the lowest the bottom one.
    const auto y = [this](double value) { return Kept(*SlotValueY(slot_, binding_, value)); };
    if (memo == nullptr) return {y(range.high), y(range.low)};
    return {memo->Y(range.high, y), memo->Y(range.low, y)};
}

TraceSummary::Span16 TraceSummary::BlockSpan(const Reader& reader, int64_t first, int64_t end,
                                             YMemo* memo) const {
    // An error is noted rather than passed on, because a build covers records that may never be
    // drawn. It surfaces only when a column containing the block is asked for.
    try {
        ValueRange range;
        AddValues(reader, first, end, range);
        return SpanOf(range, memo);
    } catch (const platform::RunError&) {
        return kFailed;
    }
}

// The slow and exact way: rows are taken record by record, so the leftmost failing record raises
// its own error. If none raises, the joined span is the true answer and the failed mark was merely
// cautious.
TraceSummary::Span16 TraceSummary::OrderedSpan(int64_t first, int64_t end) const {
    Span16 s = kEmpty;
    for (int64_t r = first; r < end; ++r) {
        const std::optional<int32_t> y = SlotY(*store_, slot_, binding_, r + kMarginSlots);
        if (y) Join(s, {Kept(*y), Kept(*y)});
    }
    return s;
}

TraceSummary::Span16 TraceSummary::FoldedSpan(const Reader& reader, int64_t first,
                                              int64_t end) const {
    // The first whole block at or after the range's start and the end of the last one inside it.
    // The records outside them at both ends are read as values, and the caller must keep end
    // within the log so that hi stays within level 0.
    int64_t lo = (first + kBlock - 1) / kBlock;
    int64_t hi = end / kBlock;
    ValueRange ends;
    if (lo >= hi || levels_.empty()) {
        AddValues(reader, first, end, ends);
        return SpanOf(ends);
    }
    AddValues(reader, first, lo * kBlock, ends);
    AddValues(reader, hi * kBlock, end, ends);
    Span16 s = SpanOf(ends);
    const auto join = [&s](const Span16* level, int64_t from, int64_t to) {
        for (int64_t j = from; j < to; ++j) Join(s, level[j]);
    };
    // Climbs while whole groups fit. With a factor of 4 and blocks 3 to 18 (18 excluded), block 3
    // and blocks 16 and 17 are joined at level 0, and the rest becomes blocks 1 to 4 (4 excluded)
    // of level 1, where no whole group is left and the walk ends.
    for (size_t k = 0;; ++k) {
        const Span16* level = LevelSpans(k);
        const int64_t up_lo = (lo + kFactor - 1) / kFactor;
        const int64_t up_hi = hi / kFactor;
        if (k + 1 == levels_.size() || up_lo >= up_hi) {
            join(level, lo, hi);
            return s;
        }
        join(level, lo, up_lo * kFactor);
        join(level, up_hi * kFactor, hi);
        lo = up_lo;
        hi = up_hi;
    }
}

// Splits the level k block that contains `at` into what lies left and right of it. Going down one
// level at a time, the siblings before the child holding the cut join the left side and those
// after it the right. At the base block the sides stay values, not rows. `at` must lie inside the
// blocks of level k.
void TraceSummary::CutAt(const Reader& reader, int64_t at, size_t k, Cut& cut) const {
    cut = Cut{};
    cut.block = at >> LevelShift(k);
    for (size_t level = k;; --level) {
        const int64_t block = at >> LevelShift(level);
        // A block that begins at the cut lies wholly on its right.
        if ((at & ((int64_t(1) << LevelShift(level)) - 1)) == 0) {
            Join(cut.right, LevelSpans(level)[block]);
            return;
        }
        // Leaves before --level can wrap round, as level is unsigned.
        if (level == 0) break;
        const int64_t child = at >> LevelShift(level - 1);
        const Span16* below = LevelSpans(level - 1);
        for (int64_t e = block * kFactor; e < child; ++e) Join(cut.left, below[e]);
        for (int64_t e = child + 1; e < (block + 1) * kFactor; ++e) Join(cut.right, below[e]);
    }
    const int64_t base = at / kBlock * kBlock;
    try {
        SplitValues(reader, base, at, cut.left_values, cut.right_values);
    } catch (const platform::RunError&) {
        // The error may belong to either side, so both columns that share this cut are checked
        // record by record; the one without the failing record still gets its right span.
        cut.failed = true;
    }
}

void TraceSummary::SplitValues(const Reader& reader, int64_t base, int64_t at, ValueRange& left,
                               ValueRange& right) const {
    const int64_t slot = base + kMarginSlots;
    // At least 1 and less than kBlock, since CutAt has already returned for a cut on a block
    // border.
    const int64_t split = at - base;
    if (reader.ints != nullptr && slot + kBlock <= reader.length) {
        const int32_t* v = reader.ints + slot;
        WidenInts(left, v, split);
        WidenInts(right, v + split, kBlock - split);
        return;
    }
    const double* values = nullptr;
    double read[kBlock];
    if (reader.reals != nullptr && !reader.afr && slot + kBlock <= reader.length) {
        values = reader.reals + slot;
    } else {
        ReadValues(reader, slot, int32_t(kBlock), read);
        values = read;
    }
    Widen(left, values, split);
    Widen(right, values + split, kBlock - split);
}

// Visits the same blocks as CutAt will for this cut and stops at the same level, so only memory
// that will be needed is asked for. It changes no result.
void TraceSummary::PrefetchCut(const Reader& reader, int64_t at, size_t k) const {
    for (size_t level = k;; --level) {
        __builtin_prefetch(LevelSpans(level) + (at >> LevelShift(level)));
        if ((at & ((int64_t(1) << LevelShift(level)) - 1)) == 0) return;
        if (level == 0) break;
    }
    const int64_t slot = at / kBlock * kBlock + kMarginSlots;
    const char* bytes = nullptr;
    int64_t width = 0;
    if (reader.ints != nullptr && slot + kBlock <= reader.length) {
        bytes = reinterpret_cast<const char*>(reader.ints + slot);
        width = sizeof(int32_t);
    } else if (reader.reals != nullptr && slot + kBlock <= reader.length) {
        bytes = reinterpret_cast<const char*>(reader.reals + slot);
        width = sizeof(double);
    } else if (reader.channel != nullptr) {
        bytes = ChannelBytes(*store_, *reader.channel, slot, kBlock, width);
    }
    if (bytes != nullptr) {
        __builtin_prefetch(bytes);
        // The block's values need not start on a cache line, so the last byte is asked for as well
        // as the first.
        __builtin_prefetch(bytes + kBlock * width - 1);
    }
}

// A column is the right part of its left cut, the whole blocks between and the left part of its
// right cut. The two cuts must lie in different blocks of level k; in one block, the right part of
// the first would reach beyond the second.
TraceSummary::Span16 TraceSummary::SpanBetween(const Cut& left, const Cut& right, size_t k) const {
    if (left.failed || right.failed) return kFailed;
    Span16 s = left.right;
    Join(s, right.left);
    const Span16* spans = LevelSpans(k);
    for (int64_t j = left.block + 1; j < right.block; ++j) Join(s, spans[j]);
    // The loose values of both cuts are merged before SpanOf, so two conversions to rows serve for
    // both ends.
    ValueRange values = left.right_values;
    values.low = std::min(values.low, right.left_values.low);
    values.high = std::max(values.high, right.left_values.high);
    values.missing |= right.left_values.missing;
    try {
        Join(s, SpanOf(values));
    } catch (const platform::RunError&) {
        return kFailed;
    }
    return s;
}

// The range must be the one that `s` was made from, since a failed mark has it read again in full.
// The test relies on a failed block's top outlasting the joins with other spans.
TraceSummary::Span16 TraceSummary::CheckedSpan(Span16 s, int64_t first, int64_t end) const {
    // Record by record from the left: the first record that fails raises its error.
    return s.top == kFailed.top ? OrderedSpan(first, end) : s;
}

// Columns are appended from left to right, so when a record raises, `out` still holds the columns
// before the failing one. SpansOf relies on this to return a partial trace together with its
// error.
void TraceSummary::ColumnSpans(int64_t first, int64_t z, int columns,
                               std::vector<std::optional<YSpan>>& out) const {
    out.clear();
    if (columns <= 0) return;
    out.reserve(size_t(columns));
    z = std::max<int64_t>(z, 1);
    const auto push = [&out](Span16 s) {
        if (s.top > s.bottom) {
            out.emplace_back();
        } else {
            out.push_back(YSpan{s.top, s.bottom});
        }
    };
    // In 128 bits: first may lie anywhere and z be as large as the caller likes.
    const auto clipped = [this](__int128 at) {
        return int64_t(std::clamp<__int128>(at, 0, records_));
    };
    if (never_) {
        out.resize(size_t(columns));
        return;
    }
    const Reader reader = ReaderNow();
    const auto folded = [&](int64_t a, int64_t b) {
        if (a >= b) return kEmpty;
        Span16 s;
        try {
            s = FoldedSpan(reader, a, b);
        } catch (const platform::RunError&) {
            s = kFailed;
        }
        return CheckedSpan(s, a, b);
    };
    __int128 at = first;
    // Columns narrower than a block could have both ends in one block, which SpanBetween cannot
    // handle.
    if (z < kBlock || levels_.empty()) {
        for (int i = 0; i < columns; ++i, at += z) push(folded(clipped(at), clipped(at + z)));
        return;
    }
    // A column of a block or more: the level of the largest blocks that fit in one, and the
    // records its blocks cover. Columns [inner, outer) have both ends inside them and are read
    // from their two cuts, each shared with a neighbour; the others (at the log's ends) block by
    // block.
    size_t k = 0;
    while (k + 1 < levels_.size() && (int64_t(1) << LevelShift(k + 1)) <= z) ++k;
    const int64_t covered = levels_[k].blocks << LevelShift(k);
    // The first column end (0 ... columns) at or after `record`; columns + 1 for none.
    const auto end_from = [&](int64_t record) {
        const __int128 ahead = __int128(record) - first;
        return int(std::clamp<__int128>(ahead <= 0 ? 0 : (ahead + z - 1) / z, 0, columns + 1));
    };
    // For first = -15 and z = 10 the column ends are -15, -5, 5, so inner is 2 and the first two
    // columns are clipped and folded.
    const int inner = std::min(end_from(0), columns);
    // The last column end strictly before `covered`, as CutAt needs a block at its position. For
    // first = 0, z = 10 and covered = 35 the ends up to 30 qualify, so outer is 3 and the column
    // from 30 to 40 is folded.
    const int outer = std::max(inner, end_from(covered) - 1);
    int i = 0;
    for (; i < inner; ++i, at += z) push(folded(clipped(at), clipped(at + z)));
    if (inner < outer) {
        // Inside the covered records, in 64 bits.
        int64_t cut_at = int64_t(at);
        // The two take turns: the right cut of one column is the left cut of the next, so each
        // step computes only one new cut.
        Cut cuts[2];
        CutAt(reader, cut_at, k, cuts[0]);
        // Far apart, the cuts' blocks and values come from memory: ask for those of the columns
        // ahead while this one is read.
        for (int ahead = i; ahead < std::min(i + kPrefetchColumns, outer + 1); ++ahead)
            PrefetchCut(reader, cut_at + int64_t(ahead - i) * z, k);
        for (int n = 0; i < outer; ++i, ++n, cut_at += z) {
            // The column ends up to `outer` lie within the covered blocks; the test keeps the
            // prefetch from forming an address beyond them.
            if (i + kPrefetchColumns <= outer)
                PrefetchCut(reader, cut_at + int64_t(kPrefetchColumns) * z, k);
            Cut& next = cuts[(n + 1) % 2];
            CutAt(reader, cut_at + z, k, next);
            push(CheckedSpan(SpanBetween(cuts[n % 2], next, k), cut_at, cut_at + z));
        }
        at = cut_at;
    }
    for (; i < columns; ++i, at += z) push(folded(clipped(at), clipped(at + z)));
}

size_t TraceSummary::MemoryBytes() const {
    return levels_.capacity() * sizeof(Level) + size_t(span_count_) * sizeof(Span16);
}

// Both are defined where Crew is a complete type, which destroying the crew requires.
TraceSummaries::TraceSummaries() = default;
TraceSummaries::~TraceSummaries() = default;

bool TraceSummaries::Current(const LogStore& store, Channel slot,
                             const TraceBinding& binding) const {
    const std::optional<TraceSummary>& kept = summaries_[size_t(slot)];
    // Compares the store's address, not its contents: after records change in place, a summary
    // still counts as current until Clear is called.
    return kept && kept->Store() == &store && kept->Binding() == binding;
}

Crew& TraceSummaries::CrewNow() {
    if (!crew_) crew_ = std::make_unique<Crew>(UsableProcessors() - 1);
    return *crew_;
}

// The reference stays good until this slot is prepared with another store or binding, or Clear is
// called.
const TraceSummary& TraceSummaries::For(const LogStore& store, Channel slot,
                                        const TraceBinding& binding) {
    if (!Current(store, slot, binding)) {
        TraceBindings bindings;
        bindings[size_t(slot)] = binding;
        Prepare(store, bindings, Slots().set(size_t(slot)));
    }
    return *summaries_[size_t(slot)];
}

void TraceSummaries::Prepare(const LogStore& store, const TraceBindings& bindings, Slots which) {
    std::vector<TraceSummary*> built;
    for (const ChannelSpec& spec : kChannels) {
        const size_t c = size_t(spec.id);
        if (!which[c] || Current(store, spec.id, bindings[c])) continue;
        // The old summary goes first, so that two are never held at once.
        summaries_[c].reset();
        summaries_[c].emplace(TraceSummary(store, spec.id, bindings[c]));
        built.push_back(&*summaries_[c]);
    }
    if (built.empty()) return;
    try {
        TraceSummary::BuildAll(built, &CrewNow());
    } catch (...) {
        // A summary left half built would pass Current and be read with unfilled blocks, so the
        // whole batch is dropped and the next call builds it again.
        for (TraceSummary* summary : built) summaries_[size_t(summary->slot_)].reset();
        throw;
    }
}

void TraceSummaries::SpansOf(const LogStore& store, const TraceBindings& bindings, Slots which,
                             int64_t first, int64_t z, int columns, AllSlotSpans& out) {
    // Done before the crew starts, so that the tasks below only read the summaries.
    Prepare(store, bindings, which);
    // Each slot's columns in a few runs of neighbours, so that the crew's threads share a
    // costly slot (a text column's values are parsed at each column's ends) as well as the rest.
    constexpr int kLeastRunColumns = 128;
    constexpr int kMostRuns = 4;
    // 300 columns give 2 runs of 150, and 1000 columns give 4 runs of 250. Fewer than 256 stay one
    // run, and zero columns still make one empty run, so each asked slot gets its output reset.
    const int runs = std::clamp(columns / kLeastRunColumns, 1, kMostRuns);
    const int run_columns = (std::max(columns, 0) + runs - 1) / runs;
    struct ColumnRun {
        size_t slot = 0;
        int first_column = 0;
        SlotSpans spans;
    };
    std::vector<ColumnRun> parts;
    for (size_t c = 0; c < which.size(); ++c)
        if (which[c])
            for (int r = 0; r < runs; ++r) parts.push_back({c, r * run_columns, {}});
    CrewNow().Run(parts.size(), [&](size_t task) {
        ColumnRun& run = parts[task];
        const int count = std::min(run_columns, columns - run.first_column);
        // In 128 bits, kept within 64: a first record that far off is past every record anyway.
        const __int128 at = __int128(first) + __int128(run.first_column) * std::max<int64_t>(z, 1);
        const int64_t start = int64_t(std::clamp<__int128>(at, INT64_MIN, INT64_MAX));
        try {
            summaries_[run.slot]->ColumnSpans(start, z, count, run.spans.columns);
        } catch (...) {
            // The error is kept with its run instead of ending the others, so a slot that fails
            // does not cost the other slots their traces.
            run.spans.error = std::current_exception();
        }
    });
    // Each slot's runs in order, up to the first that stopped at an error.
    for (size_t i = 0; i < parts.size(); i += size_t(runs)) {
        // Only slots in `which` are written; entries of `out` for the others keep what they held.
        SlotSpans& spans = out[parts[i].slot];
        spans.columns.clear();
        spans.error = nullptr;
        for (size_t r = i; r < i + size_t(runs); ++r) {
            SlotSpans& run = parts[r].spans;
            spans.columns.insert(spans.columns.end(), run.columns.begin(), run.columns.end());
            if (run.error) {
                spans.error = run.error;
                // Later runs may have succeeded, but are left out so that the result equals one
                // pass from the left that stopped at the error.
                break;
            }
        }
    }
}

// The crew stays, and its threads serve the next build.
void TraceSummaries::Clear() {
    for (std::optional<TraceSummary>& kept : summaries_) kept.reset();
}

size_t TraceSummaries::MemoryBytes() const {
    size_t bytes = 0;
    for (const std::optional<TraceSummary>& kept : summaries_)
        if (kept) bytes += kept->MemoryBytes();
    return bytes;
}

}  // namespace velko
