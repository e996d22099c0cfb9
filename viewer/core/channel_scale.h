// The scale a channel is shown on when none is chosen: a fixed range for the channels a tuner
// knows by name, else a nice range around the channel's values over the whole log.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace velko {

struct ChannelScale {
    double lo = 0;
    double hi = 1;
    bool operator==(const ChannelScale&) const = default;
};

// The fixed range of the first row of the name table whose name equals `name` (ignoring letter
// case): RPM 0-8000, MAP 0-250, TPS 0-100, the air/fuel ratios 10-20, the lambdas 0.7-1.3, the
// temperatures -40-120 (0-250 when `units` are °F or F), the spark advances -10-50, the pulse
// widths 0-25, the duty cycles 0-100, the VEs 0-150, the EGO corrections 70-130 and the battery
// voltages 8-16. Empty for any other name. `units` may be Latin-1 or UTF-8.
std::optional<ChannelScale> NamedChannelScale(std::string_view name, std::string_view units);

// The nice range around values from `min` to `max` (min <= max): the step is the smallest of 1, 2
// and 5 times a power of ten for which ceil(max / step) - floor(min / step) <= 4, and the range
// runs from floor(min / step) * step to ceil(max / step) * step. A quotient within 1e-9 of a
// whole number counts as that number, so that decimal values land on their own steps. Equal
// values give [min - 1, min + 1].
ChannelScale NiceRange(double min, double max);

// The named scale, else the nice range of the values; [0, 1] for a channel without values.
// `min` and `max` are the channel's lowest and highest values over the whole log, NaN when it
// has none.
ChannelScale DefaultChannelScale(std::string_view name, std::string_view units, double min,
                                 double max);

// Numbered ticks along [scale.lo, scale.hi]: the multiples within it of the smallest step of 1, 2
// or 5 times a power of ten that makes at most `most` intervals of the range, and the decimals
// that step needs.
struct AxisTicks {
    std::vector<double> values;
    int decimals = 0;
};
AxisTicks NiceTicks(ChannelScale scale, int most);

}  // namespace velko
