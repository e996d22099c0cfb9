#include "viewer/core/channel_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace velko {

namespace {

struct NamedScale {
    std::string_view name;
    ChannelScale scale;
    bool temperature;
};

// clang-format off
constexpr NamedScale kNamedScales[] = {
    {"RPM", {0, 8000}, false},
    {"MAP", {0, 250}, false},
    {"TPS", {0, 100}, false},
    {"AFR", {10, 20}, false}, {"AFR1", {10, 20}, false}, {"AFR2", {10, 20}, false},
    {"Lambda", {0.7, 1.3}, false}, {"Lambda1", {0.7, 1.3}, false},
    {"Lambda2", {0.7, 1.3}, false},
    {"CLT", {-40, 120}, true}, {"IAT", {-40, 120}, true}, {"MAT", {-40, 120}, true},
    {"Advance", {-10, 50}, false}, {"SparkAdv", {-10, 50}, false}, {"Timing", {-10, 50}, false},
    {"PW", {0, 25}, false}, {"PW1", {0, 25}, false}, {"PW2", {0, 25}, false},
    {"DC1", {0, 100}, false}, {"DC2", {0, 100}, false}, {"Duty Cycle", {0, 100}, false},
    {"VE", {0, 150}, false}, {"VE1", {0, 150}, false}, {"VE2", {0, 150}, false},
    {"Gego", {70, 130}, false}, {"EGO cor1", {70, 130}, false}, {"EGO cor2", {70, 130}, false},
    {"Batt V", {8, 16}, false}, {"Battery", {8, 16}, false}, {"Volts", {8, 16}, false},
};
// clang-format on

constexpr ChannelScale kFahrenheitScale = {0, 250};

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// "°F" in Latin-1 or UTF-8, or "F".
bool Fahrenheit(std::string_view units) {
    constexpr std::string_view kLatin1 = "\260F";
    constexpr std::string_view kUtf8 = "\302\260F";
    return units == "F" || units == kLatin1 || units == kUtf8;
}

// One step of the nice range: mantissa times ten to the exponent.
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

std::optional<ChannelScale> NamedChannelScale(std::string_view name, std::string_view units) {
    for (const NamedScale& row : kNamedScales) {
        if (!SameIgnoringCase(row.name, name)) continue;
        if (row.temperature && Fahrenheit(units)) return kFahrenheitScale;
        return row.scale;
    }
    return std::nullopt;
}

ChannelScale NiceRange(double min, double max) {
    if (!(min < max)) return {min - 1, max + 1};
    if (!std::isfinite(max - min)) return {min, max};
    // Every step below a fifth of the span takes more than four; start at the largest such.
    Step step = {1, std::max(-300, int(std::floor(std::log10((max - min) / 5))))};
    for (;;) {
        const Step next = Next(step);
        if (Multiple(1, next) > (max - min) / 5) break;
        step = next;
    }
    for (;;) {
        const double low = std::floor(Snapped(Quotient(min, step)));
        const double high = std::ceil(Snapped(Quotient(max, step)));
        if (high - low <= 4) return {Multiple(low, step), Multiple(high, step)};
        step = Next(step);
    }
}

ChannelScale DefaultChannelScale(std::string_view name, std::string_view units, double min,
                                 double max) {
    if (const std::optional<ChannelScale> named = NamedChannelScale(name, units)) return *named;
    if (std::isnan(min) || std::isnan(max)) return {0, 1};
    return NiceRange(min, max);
}

AxisTicks NiceTicks(ChannelScale scale, int most) {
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
