#include "viewer/core/analysis_channels.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>

#include "viewer/core/crew.h"

namespace velko {

namespace {

constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

AnalysisChannel FromStore(const LogStore& store, int32_t index) {
    const LogChannel& channel = store.Channels[size_t(index)];
    AnalysisChannel analysis{channel.name, channel.units, channel.digits, index, 1};
    if (store.SeedArrays && channel.seed == SeedArray::Rpm100) analysis.factor = 100;
    return analysis;
}

AnalysisChannel RatioFromTable() {
    return {"AFR", "", 2, kRatioFromTable, 1};
}

}  // namespace

std::vector<AnalysisChannel> AnalysisChannels(const LogStore& store) {
    std::vector<AnalysisChannel> channels;
    channels.reserve(store.Channels.size() + 1);
    for (size_t i = 0; i < store.Channels.size(); ++i)
        channels.push_back(FromStore(store, int32_t(i)));
    if (store.SeedArrays) channels.push_back(RatioFromTable());
    return channels;
}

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
    const int64_t slot = int64_t(record) + kMarginSlots;
    const double value =
        channel.index == kRatioFromTable
            ? store.Afr10[slot] / 10
            : ChannelValue(store, store.Channels[size_t(channel.index)], slot) * channel.factor;
    return std::isfinite(value) ? value : kMissing;
}

void AnalysisValues(const LogStore& store, const AnalysisChannel& channel, int32_t first,
                    int32_t count, double* out) {
    for (int32_t i = 0; i < count; ++i) out[i] = AnalysisValue(store, channel, first + i);
}

void SpreadRecords(Crew& crew, size_t parts, int32_t first, int32_t end,
                   const std::function<void(size_t part, int32_t first, int32_t end)>& job) {
    parts = std::max<size_t>(parts, 1);
    const int64_t records = std::max<int64_t>(int64_t(end) - first, 0);
    std::exception_ptr error;
    std::mutex error_mutex;
    crew.Run(parts, [&](size_t part) {
        const int32_t from = first + int32_t(records * int64_t(part) / int64_t(parts));
        const int32_t to = first + int32_t(records * int64_t(part + 1) / int64_t(parts));
        try {
            job(part, from, to);
        } catch (...) {
            std::lock_guard lock(error_mutex);
            if (!error) error = std::current_exception();
        }
    });
    if (error) std::rethrow_exception(error);
}

size_t PartsFor(const Crew& crew, int64_t records) {
    constexpr int64_t kLeastPart = 16384;
    return size_t(std::clamp<int64_t>(records / kLeastPart, 1, crew.Threads()));
}

ValueSpan ChannelValueSpan(const LogStore& store, const AnalysisChannel& channel, Crew& crew) {
    const int32_t records = std::max(store.RecordCount, 0);
    const size_t parts = PartsFor(crew, records);
    std::vector<ValueSpan> spans(parts, ValueSpan{kMissing, kMissing});
    SpreadRecords(crew, parts, 0, records, [&](size_t part, int32_t first, int32_t end) {
        constexpr int32_t kBlock = 1024;
        double values[kBlock];
        ValueSpan span{kMissing, kMissing};
        for (int32_t b = first; b < end; b += kBlock) {
            const int32_t n = std::min(kBlock, end - b);
            AnalysisValues(store, channel, b, n, values);
            for (int32_t i = 0; i < n; ++i) {
                const double v = values[i];
                if (std::isnan(v)) continue;
                if (!(v >= span.min)) span.min = v;
                if (!(v <= span.max)) span.max = v;
            }
        }
        spans[part] = span;
    });
    ValueSpan whole{kMissing, kMissing};
    for (const ValueSpan& span : spans) {
        if (std::isnan(span.min)) continue;
        if (!(span.min >= whole.min)) whole.min = span.min;
        if (!(span.max <= whole.max)) whole.max = span.max;
    }
    return whole;
}

ChannelScale AnalysisChannelScale(const LogStore& store, const AnalysisChannel& channel,
                                  Crew& crew) {
    const ValueSpan span = ChannelValueSpan(store, channel, crew);
    return DefaultChannelScale(channel.name, channel.units, span.min, span.max);
}

}  // namespace velko
