// What each of the fourteen trace slots draws: its seed (the slot's own channel, y function and
// readout of a MegaTune log) or a channel of the log on a scale; and the rules that choose the
// scale, place a value in the slot's band and label the band's lines.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/conversions.h"
#include "viewer/core/channels.h"
#include "viewer/core/log_store.h"

namespace velko {

// The values at a band's bottom row (lo) and 100 rows above it (hi); lo < hi, both finite.
struct Scale {
    double lo = 0;
    double hi = 1;
    bool operator==(const Scale&) const = default;
};

// One slot's binding. A seed slot draws its default binding through the slot's own y function
// and readout, as the chart always has. Any other slot draws channel `channel` of the log (none
// when -1: the log has no channel for it) on `scale`.
struct TraceBinding {
    bool seed = true;
    int32_t channel = -1;
    std::string name;  // the channel's, as logged
    Scale scale;
    bool explicit_scale = false;  // asked for ("Scale…"), not the table's or the log's range
    bool operator==(const TraceBinding&) const = default;
};

// By Channel.
using TraceBindings = std::array<TraceBinding, kChannelCount>;

// Every slot its seed: the chart of a MegaTune log as it opens.
inline const TraceBindings kSeedBindings{};
bool AllSeed(const TraceBindings& bindings);

// The bottom row of the slot's band, 100 k for band k: 1 pulse widths, VE and duty cycles; 2 RPM,
// MAP and TPS; 3 the air/fuel ratio; 4 the temperatures, GEGO and SECL.
int32_t BandBottom(Channel slot);

// Pixels of the margin the slot's title may take before the next text in its row.
int TitleWidth(Channel slot);

// --- The scale ------------------------------------------------------------------------------

// The scale of the first row of the scale table whose names hold `name` (letter case aside,
// the whole name); the temperatures' row is 0 to 250 when `units` are °F or F.
std::optional<Scale> TableScale(std::string_view name, std::string_view units);

// Whether `name` is one of the table's air/fuel ratios (AFR, AFR1, AFR2) or lambdas.
bool IsAirFuelRatioName(std::string_view name);
bool IsLambdaName(std::string_view name);

// The lowest and highest finite value of a channel over the log's records; `any` is false when
// it has none.
struct ValueSpan {
    double min = 0;
    double max = 0;
    bool any = false;
};
ValueSpan ChannelSpan(const LogStore& store, int32_t channel);

// The span widened to a nice range: step the smallest of 1, 2 or 5 times 10^n for which
// ceil(max / step) - floor(min / step) <= 4, lo = floor(min / step) * step and hi = ceil(max /
// step) * step; [min - 1, min + 1] for a single value, [0, 1] for none.
Scale NiceRange(const ValueSpan& span);

// The table's scale for the channel, else the nice range of its values.
Scale ChannelScale(const LogStore& store, int32_t channel);

// The slot bound to channel `channel` of `store` (none for -1) on ChannelScale.
TraceBinding BoundTo(const LogStore& store, int32_t channel);

// The channel a slot's default binding finds in the log; -1 for a derived value (the A/F ratio
// of a MegaTune log) or one that the log lacks.
int32_t DefaultChannel(const LogStore& store, Channel slot);

// The slot's default: its seed in a MegaTune log; in any other log its default channel on
// ChannelScale (no channel where the log lacks it).
TraceBinding DefaultTraceBinding(const LogStore& store, Channel slot);
TraceBindings DefaultTraceBindings(const LogStore& store);

// Whether `binding` is the slot's default for `store` (a default channel on a scale asked for
// is not).
bool IsDefault(const LogStore& store, Channel slot, const TraceBinding& binding);

// The first channel named `name`, else the first whose name is `name` in other letter case;
// -1 for none.
int32_t FindChannel(const LogStore& store, std::string_view name);

// The names of the first `most` channels whose names hold `text`, letter case aside.
std::vector<std::string> ChannelsHolding(const LogStore& store, std::string_view text, size_t most);

// --- Drawing a bound slot -------------------------------------------------------------------

// The row of `value` in the band whose bottom row is `bottom`: bottom - R((value - lo) * 100 /
// (hi - lo)), R halves to even, kept within bottom - 99 ... bottom; none for a missing value
// (NaN), where the trace has a gap. Inline: the zoomed chart's summaries take it twice a block.
inline std::optional<int32_t> BoundY(double value, const Scale& scale, int32_t bottom) {
    const double rows = (value - scale.lo) * 100 / (scale.hi - scale.lo);
    if (std::isnan(rows)) return std::nullopt;
    // Kept first within a row of the band, so that the rounding never meets a huge value.
    const int32_t up = int32_t(platform::RoundedBelow2To52(std::clamp(rows, -1.0, 100.0)));
    return bottom - std::clamp(up, 0, 99);
}

// The value of a bound slot's channel at `slot`; NaN where it has no channel, outside the
// records (the store's margins) and for a missing value. Raises "Range check error" for a slot
// outside the store's arrays.
double BoundValue(const LogStore& store, const TraceBinding& binding, int64_t slot);

// The value that grid line `y` stands for: lo + (bottom - y) * (hi - lo) / 100.
double LineValue(int32_t y, const Scale& scale, int32_t bottom);

// The fewest decimals, 0 to 3, at which no two neighbouring values read the same (3 when none).
int ScaleDecimals(std::span<const double> values);

// The texts of the slot's scale numbers on `scale`, in the order of ChannelSpec::numbers (top
// to bottom): the values of the grid lines beside them, at ScaleDecimals.
std::vector<std::string> ScaleNumberTexts(Channel slot, const Scale& scale);

// The row of the AFR band's green line and its "14.7": 233 for the seed; the row of 14.7 for an
// air/fuel ratio, that of 1.0 for a lambda; none for another channel, for no channel and where
// the value lies outside the scale.
std::optional<int32_t> AfrTargetRow(const TraceBinding& afr);

// --- Reports and the user's settings --------------------------------------------------------

// The shortest text that reads back as `value` ("8000", "0.7", "-40").
std::string ShortestText(double value);

// "binding: BOX<TAB>name<TAB>lo<TAB>hi": "seed", "-", "-" for a seed slot, three "-" for a slot
// without a channel; the name as logged.
std::string BindingReportLine(Channel slot, const TraceBinding& binding);

// What the user's settings keep of a slot that is not its default: the channel's name and a
// scale asked for.
struct KeptSlot {
    std::string channel;
    std::optional<Scale> scale;
    bool operator==(const KeptSlot&) const = default;
};
using KeptBindings = std::array<std::optional<KeptSlot>, kChannelCount>;

KeptBindings KeptOf(const LogStore& store, const TraceBindings& bindings);

// The bindings kept for a log of the same column names; a slot whose channel the log lacks, or
// whose kept scale is no scale, takes its default or the channel's own scale.
TraceBindings RestoredBindings(const LogStore& store, const KeptBindings& kept);

// The log's column names, sorted, one a line: logs with the same columns in any order share it.
std::string ColumnSet(const LogStore& store);

}  // namespace velko
