// The channels the cell table and the scatter plot read: every channel of the log by name, a
// MegaTune log's engine speed in rev/min as its readout shows it, and a MegaTune log's air/fuel
// ratio, which its oxygen readings turn into through the A/FR table.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/core/channel_scale.h"
#include "viewer/core/default_bindings.h"
#include "viewer/core/log_store.h"

namespace velko {

class Crew;

// The index of a MegaTune log's ratio, which is no channel of the store.
inline constexpr int32_t kRatioFromTable = -2;

struct AnalysisChannel {
    std::string name;
    std::string units;
    int32_t digits = 0;
    // The store's channel, or kRatioFromTable.
    int32_t index = -1;
    // The store's value times this is the value read: 100 for a MegaTune log's RPM, which it
    // holds in hundreds.
    double factor = 1;
    // Every value read is already rounded to `digits` decimals as it is shown.
    bool rounded = false;
};

// The log's channels in file order, a MegaTune log's ratio ("AFR", 2 digits) last.
std::vector<AnalysisChannel> AnalysisChannels(const LogStore& store);

// The first of AnalysisChannels named exactly `name`; empty when the log has none.
std::optional<AnalysisChannel> FindAnalysisChannel(const LogStore& store, std::string_view name);

// The channel of a default binding (a MegaTune log's ratio for ColumnChannel::Afr); empty
// where the log has none.
std::optional<AnalysisChannel> DefaultAnalysisChannel(const LogStore& store, ColumnChannel binding);

// "name [units]", or the name alone for a channel without units.
std::string AnalysisChannelLabel(const AnalysisChannel& channel);

// The value of record `record` (0 ... RecordCount - 1); NaN where it is missing or not finite.
double AnalysisValue(const LogStore& store, const AnalysisChannel& channel, int32_t record);

// ChannelValue of slots [slot, slot + count) into out[0 ... count - 1], read a block at a time
// where they lie in one array; false for a text column or a block outside its array, whose
// values are to be read one by one.
bool ReadChannelBlock(const LogStore& store, const LogChannel& channel, int64_t slot, int32_t count,
                      double* out);

// AnalysisValue of records [first, first + count) into out[0 ... count - 1]; the channel's own
// columns are read a block at a time, with the store's arithmetic (ChannelValue) for each type.
void AnalysisValues(const LogStore& store, const AnalysisChannel& channel, int32_t first,
                    int32_t count, double* out);

// The lowest and highest value of the channel over the whole log; read on every thread of `crew`.
ValueSpan ChannelValueSpan(const LogStore& store, const AnalysisChannel& channel, Crew& crew);

// The channel's default scale over the whole log, by the trace bindings' rule.
Scale AnalysisChannelScale(const LogStore& store, const AnalysisChannel& channel, Crew& crew);

// Runs job(part, first, end) for `parts` consecutive parts [first, end) of records [first, end)
// on the crew's threads, and rethrows the first part's error once all have ended.
void SpreadRecords(Crew& crew, size_t parts, int32_t first, int32_t end,
                   const std::function<void(size_t part, int32_t first, int32_t end)>& job);

// Parts worth spreading `records` over: one per thread, none of fewer than 16384 records.
size_t PartsFor(const Crew& crew, int64_t records);

}  // namespace velko
