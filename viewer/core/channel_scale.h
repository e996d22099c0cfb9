// Numbered ticks along a channel's scale, for the scatter plot's axes. The scale a channel is
// shown on when none is chosen is the trace bindings' (trace_bindings.h).
#pragma once

#include <vector>

#include "viewer/core/trace_bindings.h"

namespace velko {

// Numbered ticks along [scale.lo, scale.hi]: the multiples within it of the smallest step of 1, 2
// or 5 times a power of ten that makes at most `most` intervals of the range, and the decimals
// that step needs.
struct AxisTicks {
    std::vector<double> values;
    int decimals = 0;
};
AxisTicks NiceTicks(Scale scale, int most);

}  // namespace velko
