#include "viewer/core/channel_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace velko {
namespace {

// One step of the ticks: mantissa times ten to the exponent.
struct Step {
    int mantissa;
    int exponent;
};

// value / step, exact for whole steps and as near as double allows for decimal ones.
double Quotient(double value, Step step) {
    if (step.exponent >= 0) return value / (step.mantissa * std::pow(10.0, step.exponent));
    return value * std::pow(10.0, -step.exponent) / step.mantissa;
}

// k * step, written so that k decimal steps give the double nearest the decimal.
double Multiple(double k, Step step) {
    if (step.exponent >= 0) return k * step.mantissa * std::pow(10.0, step.exponent);
    return k * step.mantissa / std::pow(10.0, -step.exponent);
}

double Snapped(double q) {
    const double whole = std::nearbyint(q);
    return std::fabs(q - whole) <= 1e-9 * std::max(1.0, std::fabs(q)) ? whole : q;
}

Step Next(Step step) {
    if (step.mantissa == 1) return {2, step.exponent};
    if (step.mantissa == 2) return {5, step.exponent};
    return {1, step.exponent + 1};
}

}  // namespace

AxisTicks NiceTicks(Scale scale, int most) {
    AxisTicks ticks;
    const double span = scale.hi - scale.lo;
    if (!(span > 0) || !std::isfinite(span) || most < 1) return ticks;
    Step step = {1, std::max(-300, int(std::floor(std::log10(span / most))) - 1)};
    while (Multiple(1, step) * most < span) step = Next(step);
    ticks.decimals = std::max(0, -step.exponent);
    const double first = std::ceil(Snapped(Quotient(scale.lo, step)));
    const double last = std::floor(Snapped(Quotient(scale.hi, step)));
    for (double k = first; k <= last; ++k) ticks.values.push_back(Multiple(k, step));
    return ticks;
}

}  // namespace velko
