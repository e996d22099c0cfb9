/*
 * Turns the store's differently typed columns into doubles, with NaN for a value that is missing
 * or not finite. An AnalysisChannel says what to read: a store channel with a factor, or the table
 * ratio, which has no store channel. AnalysisValues reads whole blocks and falls back to
 * AnalysisValue record by record when a block read returns false, so both paths must give the same
 * numbers. ChannelValueSpan has SpreadRecords split the log into parts, finds each part's span and
 * joins them, and AnalysisChannelScale makes a scale of the result.
 */
#include "viewer/core/analysis_channels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <type_traits>

#include "viewer/core/column_facts.h"
#include "viewer/core/crew.h"

namespace velko {

namespace {

constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

AnalysisChannel FromStore(const LogStore& store, int32_t index) {
    const LogChannel& channel = store.Channels[size_t(index)];
    AnalysisChannel analysis{channel.name, channel.units, channel.digits, index, 1, false};
    if (store.SeedArrays && channel.seed == SeedArray::Rpm100) analysis.factor = 100;
    // A factor other than 1 is applied after the rounding, so a real column with one no longer
    // counts as rounded; whole numbers stay whole when multiplied by 100.
    analysis.rounded =
        channel.type == ValueType::SeedInt ||
        (channel.type == ValueType::F32 && channel.rounds_to_digits && analysis.factor == 1);
    return analysis;
}

// The negative index must not be used on store.Channels, so code that takes an AnalysisChannel
// compares it with kRatioFromTable first.
AnalysisChannel RatioFromTable() {
    return {"AFR", "", 2, kRatioFromTable, 1, false};
}

// The decimals of a 32-bit real column that gives its logged values back, as ChannelValue
// rounds them.
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};

// The raw values of slots [slot, slot + count) of a column of T, as ChannelValue reads each.
template <class T>
void ReadColumn(const LogChannel& channel, int64_t slot, int32_t count, double* out) {
    const uint8_t* bytes = channel.values.Data() + slot * int64_t(sizeof(T));
    for (int32_t i = 0; i < count; ++i) {
        T raw;
        std::memcpy(&raw, bytes + int64_t(i) * int64_t(sizeof(T)), sizeof(T));
        out[i] = double(raw);
        // A text column's whole numbers of 8 and 16 bits keep a value for missing.
        if constexpr (std::is_same_v<T, uint8_t>) {
            if (!channel.binary && raw == kMissingU8) out[i] = std::nan("");
        } else if constexpr (std::is_same_v<T, int16_t>) {
            if (!channel.binary && raw == kMissingS16) out[i] = std::nan("");
        }
    }
    if (channel.binary) {
        // The offset goes on before the scale: raw 150 with transform -50 and scale 0.1 gives 10.
        // Working on the converted doubles keeps narrow types from overflowing.
        for (int32_t i = 0; i < count; ++i) out[i] = (out[i] + channel.transform) * channel.scale;
    }
}

// Slots [slot, slot + count) of a typed array; false where the array does not hold them.
template <class T>
bool ReadSeed(const platform::CheckedArray<T>* array, int64_t slot, int32_t count, double* out) {
    if (array == nullptr || slot < 0 || slot + count > array->Size()) return false;
    const T* values = array->Data() + slot;
    for (int32_t i = 0; i < count; ++i) out[i] = double(values[i]);
    return true;
}

}  // namespace

bool ReadChannelBlock(const LogStore& store, const LogChannel& channel, int64_t slot, int32_t count,
                      double* out) {
    if (channel.type == ValueType::SeedInt)
        return ReadSeed(&store.IntsOf(channel.seed), slot, count, out);
    if (channel.type == ValueType::SeedReal)
        return ReadSeed(&store.RealsOf(channel.seed), slot, count, out);
    if (slot < 0 || slot + count > channel.values.Size()) return false;
    switch (channel.type) {
        case ValueType::U8:
            ReadColumn<uint8_t>(channel, slot, count, out);
            return true;
        case ValueType::S8:
            ReadColumn<int8_t>(channel, slot, count, out);
            return true;
        case ValueType::U16:
            ReadColumn<uint16_t>(channel, slot, count, out);
            return true;
        case ValueType::S16:
            ReadColumn<int16_t>(channel, slot, count, out);
            return true;
        case ValueType::U32:
            ReadColumn<uint32_t>(channel, slot, count, out);
            return true;
        case ValueType::S32:
            ReadColumn<int32_t>(channel, slot, count, out);
            return true;
        case ValueType::S64:
            ReadColumn<int64_t>(channel, slot, count, out);
            return true;
        case ValueType::F64:
            ReadColumn<double>(channel, slot, count, out);
            return true;
        case ValueType::F32: {
            ReadColumn<float>(channel, slot, count, out);
            if (!channel.rounds_to_digits) return true;
            // By now out holds unrounded values, so a caller that gets false must overwrite the
            // block. The test also keeps digits inside the seven entries of kPowersOfTen.
            if (channel.digits < 0 || channel.digits > 6) return false;
            const double power = kPowersOfTen[channel.digits];
            // Widening a float exposes its error: 14.7 held in 32 bits becomes 14.6999998, which
            // times 10 rounds to 147, and 147 / 10 is the double nearest 14.7.
            for (int32_t i = 0; i < count; ++i) out[i] = std::nearbyint(out[i] * power) / power;
            return true;
        }
        default:
            return false;
    }
}

std::vector<AnalysisChannel> AnalysisChannels(const LogStore& store) {
    std::vector<AnalysisChannel> channels;
    channels.reserve(store.Channels.size() + 1);
    for (size_t i = 0; i < store.Channels.size(); ++i)
        channels.push_back(FromStore(store, int32_t(i)));
    if (store.SeedArrays) channels.push_back(RatioFromTable());
    return channels;
}

// Store channels are searched before the ratio, in the order AnalysisChannels lists them, so a log
// channel that is itself named AFR wins over the ratio.
std::optional<AnalysisChannel> FindAnalysisChannel(const LogStore& store, std::string_view name) {
    for (size_t i = 0; i < store.Channels.size(); ++i)
        if (store.Channels[i].name == name) return FromStore(store, int32_t(i));
    if (store.SeedArrays && name == "AFR") return RatioFromTable();
    return std::nullopt;
}

std::optional<AnalysisChannel> DefaultAnalysisChannel(const LogStore& store,
                                                      ColumnChannel binding) {
    if (store.SeedArrays && binding == ColumnChannel::Afr) return RatioFromTable();
    const int32_t index = store.Bound[size_t(binding)];
    if (index < 0 || size_t(index) >= store.Channels.size()) return std::nullopt;
    return FromStore(store, index);
}

std::string AnalysisChannelLabel(const AnalysisChannel& channel) {
    return channel.units.empty() ? channel.name : channel.name + " [" + channel.units + "]";
}

double AnalysisValue(const LogStore& store, const AnalysisChannel& channel, int32_t record) {
    // Records start after kMarginSlots leading slots, so record 0 is at slot kMarginSlots; block
    // reads need the same shift.
    const int64_t slot = int64_t(record) + kMarginSlots;
    // The ratio array holds tenfold values: 147 gives 14.7. The factor is left out on this branch
    // but applied in AnalysisValues; the two agree because RatioFromTable sets it to 1.
    const double value =
        channel.index == kRatioFromTable
            ? store.Afr10[slot] / 10
            : ChannelValue(store, store.Channels[size_t(channel.index)], slot) * channel.factor;
    return std::isfinite(value) ? value : kMissing;
}

void AnalysisValues(const LogStore& store, const AnalysisChannel& channel, int32_t first,
                    int32_t count, double* out) {
    if (count <= 0) return;
    const int64_t slot = int64_t(first) + kMarginSlots;
    bool read = false;
    if (channel.index == kRatioFromTable) {
        read = ReadSeed(&store.Afr10, slot, count, out);
        if (read)
            for (int32_t i = 0; i < count; ++i) out[i] /= 10;
    } else {
        read = ReadChannelBlock(store, store.Channels[size_t(channel.index)], slot, count, out);
    }
    if (!read) {
        // The single reads cover the whole block again, so whatever a failed block read left in
        // out is replaced. AnalysisValue has already applied the factor, hence the return before
        // the loop below.
        for (int32_t i = 0; i < count; ++i) out[i] = AnalysisValue(store, channel, first + i);
        return;
    }
    constexpr double kMissingValue = std::numeric_limits<double>::quiet_NaN();
    for (int32_t i = 0; i < count; ++i) {
        const double value = out[i] * channel.factor;
        out[i] = std::isfinite(value) ? value : kMissingValue;
    }
}

void SpreadRecords(Crew& crew, size_t parts, int32_t first, int32_t end,
                   const std::function<void(size_t part, int32_t first, int32_t end)>& job) {
    parts = std::max<size_t>(parts, 1);
    const int64_t records = std::max<int64_t>(int64_t(end) - first, 0);
    std::exception_ptr error;
    std::mutex error_mutex;
    crew.Run(parts, [&](size_t part) {
        // A part's end uses the same formula as the next part's start, so parts neither overlap
        // nor leave gaps: 10 records in 3 parts give [0, 3), [3, 6) and [6, 10). The product is
        // 64-bit because records times parts can exceed 32 bits.
        const int32_t from = first + int32_t(records * int64_t(part) / int64_t(parts));
        const int32_t to = first + int32_t(records * int64_t(part + 1) / int64_t(parts));
        try {
            job(part, from, to);
        } catch (...) {
            // Parts can fail at the same time, so the lock guards error. The one kept is the first
            // caught, and the other parts still run.
            std::lock_guard lock(error_mutex);
            if (!error) error = std::current_exception();
        }
    });
    if (error) std::rethrow_exception(error);
}

size_t PartsFor(const Crew& crew, int64_t records) {
    constexpr int64_t kLeastPart = 16384;
    // The division rounds down: 40000 records make 2 parts, and fewer than 32768 make 1. The lower
    // bound keeps one part even for no records.
    return size_t(std::clamp<int64_t>(records / kLeastPart, 1, crew.Threads()));
}

ValueSpan ChannelValueSpan(const LogStore& store, const AnalysisChannel& channel, Crew& crew) {
    const int32_t records = std::max(store.RecordCount, 0);
    const size_t parts = PartsFor(crew, records);
    std::vector<ValueSpan> spans(parts, ValueSpan{kMissing, kMissing, false});
    SpreadRecords(crew, parts, 0, records, [&](size_t part, int32_t first, int32_t end) {
        constexpr int32_t kBlock = 1024;
        double values[kBlock];
        ValueSpan span{kMissing, kMissing, false};
        for (int32_t b = first; b < end; b += kBlock) {
            const int32_t n = std::min(kBlock, end - b);
            AnalysisValues(store, channel, b, n, values);
            for (int32_t i = 0; i < n; ++i) {
                const double v = values[i];
                if (std::isnan(v)) continue;
                // The negated comparisons hold while the bounds are still NaN, so the first value
                // sets both; a plain v < span.min would leave them NaN for good.
                if (!(v >= span.min)) span.min = v;
                if (!(v <= span.max)) span.max = v;
            }
        }
        // Parts write only their own element, so no lock is needed.
        spans[part] = span;
    });
    ValueSpan whole;
    for (const ValueSpan& span : spans) {
        // A NaN minimum marks a part without a single usable value; it must not take part in the
        // joining.
        if (std::isnan(span.min)) continue;
        whole.min = whole.any ? std::min(whole.min, span.min) : span.min;
        whole.max = whole.any ? std::max(whole.max, span.max) : span.max;
        whole.any = true;
    }
    return whole;
}

Scale AnalysisChannelScale(const LogStore& store, const AnalysisChannel& channel, Crew& crew) {
    // A scale found by name and units saves reading the whole log.
    if (const std::optional<Scale> named = TableScale(channel.name, channel.units)) return *named;
    return NiceRange(ChannelValueSpan(store, channel, crew));
}

}  // namespace velko
