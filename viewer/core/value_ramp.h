// The colours of values on a blue-green-red ramp, for the cell table and the scatter plot.
#pragma once

#include <algorithm>
#include <cmath>

#include "platform/core/colors.h"

namespace velko {

// Blue at lo, green halfway, red at hi, each channel changing linearly between them (rounded);
// values outside [lo, hi] take the end colours, and every value the middle when lo == hi.
inline platform::TColor RampColor(double value, double lo, double hi) {
    const double t = hi > lo ? std::clamp((value - lo) / (hi - lo), 0.0, 1.0) : 0.5;
    const auto level = [](double f) { return int(std::lround(255 * f)); };
    if (t <= 0.5) return platform::Rgb(0, level(2 * t), level(1 - 2 * t));
    return platform::Rgb(level(2 * t - 1), level(2 - 2 * t), 0);
}

}  // namespace velko
