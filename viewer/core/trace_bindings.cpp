/*
 * Decides which column of a log each trace slot shows and on what scale. BoundTo joins a column
 * with its ChannelScale: the fixed table's for a known name, otherwise NiceRange over the column's
 * finite values. DefaultTraceBindings does so with the columns the store itself binds. KeptOf
 * reduces the bindings that differ from those defaults to names and explicit scales, and
 * RestoredBindings lays them over the defaults of a store, finding columns by name because an
 * index means nothing in another log.
 */
#include "viewer/core/trace_bindings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/core/conversions.h"
#include "platform/core/run_error.h"
#include "viewer/core/default_bindings.h"

namespace velko {

namespace {

constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

// By Channel: the band and the title's room (to 4 pixels before the next text of its row in the
// margin).
constexpr std::array<int32_t, kChannelCount> kBands = {1, 1, 1, 1, 1, 1, 2, 2, 2, 3, 4, 4, 4, 4};
constexpr std::array<int, kChannelCount> kTitleWidths = {41, 46, 41,  46, 41,  46,  61,
                                                         61, 61, 111, 46, 101, 101, 51};

struct ScaleRow {
    std::array<std::string_view, 3> names;
    Scale scale;
    bool in_fahrenheit_too = false;  // 0 to 250 when the units are °F or F
};

// clang-format off
constexpr ScaleRow kRpmRow         = {{"RPM"},                          {0, 8000}};
constexpr ScaleRow kAfrRow         = {{"AFR", "AFR1", "AFR2"},          {10, 20}};
constexpr ScaleRow kLambdaRow      = {{"Lambda", "Lambda1", "Lambda2"}, {0.7, 1.3}};
constexpr ScaleRow kTemperatureRow = {{"CLT", "IAT", "MAT"},            {-40, 120}, true};
constexpr Scale kFahrenheitScale = {0, 250};
constexpr std::array<ScaleRow, 12> kScaleTable = {{
    kRpmRow,
    {{"MAP"},                        {0, 250}},
    {{"TPS"},                        {0, 100}},
    kAfrRow,
    kLambdaRow,
    kTemperatureRow,
    {{"Advance", "SparkAdv", "Timing"}, {-10, 50}},
    {{"PW", "PW1", "PW2"},           {0, 25}},
    {{"DC1", "DC2", "Duty Cycle"},   {0, 100}},
    {{"VE", "VE1", "VE2"},           {0, 150}},
    {{"Gego", "EGO cor1", "EGO cor2"}, {70, 130}},
    {{"Batt V", "Battery", "Volts"}, {8, 16}},
}};
// clang-format on

char Lower(char c) {
    // Changes ASCII letters only, whatever the locale; the bytes of a degree sign or an accented
    // letter pass unchanged.
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool SameLetters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Lower(x) == Lower(y); });
}

// Rows with fewer than three names hold empty ones; without the test for them a column with no
// name would match the RPM row.
bool InRow(const ScaleRow& row, std::string_view name) {
    for (std::string_view n : row.names)
        if (!n.empty() && SameLetters(n, name)) return true;
    return false;
}

// °F or F, the degree sign in Latin-1 or UTF-8, blanks around it aside.
bool IsFahrenheit(std::string_view units) {
    while (!units.empty() && units.front() == ' ') units.remove_prefix(1);
    while (!units.empty() && units.back() == ' ') units.remove_suffix(1);
    if (units.starts_with("\xC2\xB0")) {
        units.remove_prefix(2);
    } else if (units.starts_with("\xB0")) {
        units.remove_prefix(1);
    }
    return units == "F" || units == "f";
}

double PowerOfTen(int n) {
    return std::pow(10.0, double(n));
}

// q, or the whole number next to it where q lies within rounding of one: 0.07 * 100 is
// 7.000000000000001, and its ceiling must be 7.
double Snapped(double q) {
    // The tolerance is 1e-9 up to 1 and grows with q above that, as the rounding error of a double
    // does.
    const double whole = std::nearbyint(q);
    return std::fabs(q - whole) <= 1e-9 * std::max(1.0, std::fabs(q)) ? whole : q;
}

// k steps of m * 10^n, a negative power divided by so that 3 steps of 0.1 read 0.3.
double Steps(double k, int m, int n) {
    return n >= 0 ? k * m * PowerOfTen(n) : k * m / PowerOfTen(-n);
}

// The inverse of Steps: how many steps of m * 10^n make up the value, snapped so that floor and
// ceil in NiceRange do not add a step for a rounding error.
double StepsIn(double value, int m, int n) {
    return Snapped(n >= 0 ? value / (m * PowerOfTen(n)) : value * PowerOfTen(-n) / m);
}

std::string FixedText(double value, int decimals) {
    return platform::FormatFixed(value, decimals, 17);
}

}  // namespace

bool AllSeed(const TraceBindings& bindings) {
    return std::all_of(bindings.begin(), bindings.end(),
                       [](const TraceBinding& b) { return b.seed; });
}

// Bands are 100 pixels high and stacked, so band 2 ends at 200; LineValue counts upward from this
// line.
int32_t BandBottom(Channel slot) {
    return 100 * kBands[size_t(slot)];
}

int TitleWidth(Channel slot) {
    return kTitleWidths[size_t(slot)];
}

// The first row holding the name decides. The units matter only for the temperature row: CLT in °F
// gets 0 to 250, in any other unit -40 to 120.
std::optional<Scale> TableScale(std::string_view name, std::string_view units) {
    for (const ScaleRow& row : kScaleTable) {
        if (!InRow(row, name)) continue;
        if (row.in_fahrenheit_too && IsFahrenheit(units)) return kFahrenheitScale;
        return row.scale;
    }
    return std::nullopt;
}

bool IsAirFuelRatioName(std::string_view name) {
    return InRow(kAfrRow, name);
}

bool IsLambdaName(std::string_view name) {
    return InRow(kLambdaRow, name);
}

// Reads every record, which starts kMarginSlots into the arrays. NaN and infinite cells are passed
// over, as one of them would spoil the scale; without a finite cell `any` is not set and NiceRange
// falls back to 0 to 1.
ValueSpan ChannelSpan(const LogStore& store, int32_t channel) {
    ValueSpan span;
    if (channel < 0 || size_t(channel) >= store.Channels.size()) return span;
    const LogChannel& c = store.Channels[size_t(channel)];
    for (int64_t r = 0; r < store.RecordCount; ++r) {
        const double v = ChannelValue(store, c, r + kMarginSlots);
        if (!std::isfinite(v)) continue;
        if (!span.any) {
            span = {v, v, true};
        } else {
            span.min = std::min(span.min, v);
            span.max = std::max(span.max, v);
        }
    }
    return span;
}

// Tries steps of 1, 2 and 5 times rising powers of ten and takes the first that covers the span in
// at most four steps. For 3 to 47 a step of 10 needs five (0 to 50), a step of 20 needs three, so
// the scale is 0 to 60.
Scale NiceRange(const ValueSpan& span) {
    if (!span.any) return {0, 1};
    // A constant column would give a scale of no height; 5 becomes 4 to 6.
    if (span.min == span.max) return {span.min - 1, span.min + 1};
    const double range = span.max - span.min;
    // The difference of two finite values can overflow to infinity, whose logarithm gives no
    // usable first step.
    if (!std::isfinite(range)) return {span.min, span.max};
    // Every step below range / 4 leaves more than four steps; start two decades under it.
    const int first = int(std::floor(std::log10(range))) - 2;
    for (int n = first; n <= first + 4; ++n) {
        for (const int m : {1, 2, 5}) {
            const double low = std::floor(StepsIn(span.min, m, n));
            const double high = std::ceil(StepsIn(span.max, m, n));
            if (high - low <= 4) return {Steps(low, m, n), Steps(high, m, n)};
        }
    }
    return {span.min, span.max};
}

// The table is asked first, so the pass over all records is made only for names it does not hold.
Scale ChannelScale(const LogStore& store, int32_t channel) {
    if (channel < 0 || size_t(channel) >= store.Channels.size()) return {};
    const LogChannel& c = store.Channels[size_t(channel)];
    if (const std::optional<Scale> table = TableScale(c.name, c.units)) return *table;
    return NiceRange(ChannelSpan(store, channel));
}

// For an index without a column only `seed` is cleared, and the other fields keep their defaults.
TraceBinding BoundTo(const LogStore& store, int32_t channel) {
    TraceBinding binding;
    binding.seed = false;
    if (channel < 0 || size_t(channel) >= store.Channels.size()) return binding;
    binding.channel = channel;
    binding.name = store.Channels[size_t(channel)].name;
    binding.scale = ChannelScale(store, channel);
    return binding;
}

// An index outside the store's columns becomes -1, so callers need to test for one value only.
int32_t DefaultChannel(const LogStore& store, Channel slot) {
    const int32_t channel = store.Bound[size_t(ChannelOf(slot).source)];
    return channel >= 0 && size_t(channel) < store.Channels.size() ? channel : -1;
}

TraceBinding DefaultTraceBinding(const LogStore& store, Channel slot) {
    if (store.SeedArrays) return {};
    return BoundTo(store, DefaultChannel(store, slot));
}

TraceBindings DefaultTraceBindings(const LogStore& store) {
    TraceBindings bindings;
    for (const ChannelSpec& spec : kChannels)
        bindings[size_t(spec.id)] = DefaultTraceBinding(store, spec.id);
    return bindings;
}

// An explicit scale counts as a change even on the default column; otherwise KeptOf would drop it.
bool IsDefault(const LogStore& store, Channel slot, const TraceBinding& binding) {
    if (binding.explicit_scale) return false;
    if (store.SeedArrays) return binding.seed;
    return !binding.seed && binding.channel == DefaultChannel(store, slot);
}

int32_t FindChannel(const LogStore& store, std::string_view name) {
    // The exact pass runs first: with columns "afr" and "AFR", asking for "AFR" finds the second,
    // where a single pass ignoring case would stop at the first.
    for (const bool exact : {true, false})
        for (size_t c = 0; c < store.Channels.size(); ++c)
            if (exact ? store.Channels[c].name == name : SameLetters(store.Channels[c].name, name))
                return int32_t(c);
    return -1;
}

std::vector<std::string> ChannelsHolding(const LogStore& store, std::string_view text,
                                         size_t most) {
    std::vector<std::string> names;
    const auto same = [](char x, char y) { return Lower(x) == Lower(y); };
    for (const LogChannel& channel : store.Channels) {
        if (names.size() >= most) break;
        const std::string_view name = channel.name;
        // An empty text is found in every name that is not itself empty.
        if (std::search(name.begin(), name.end(), text.begin(), text.end(), same) != name.end())
            names.push_back(channel.name);
    }
    return names;
}

double BoundValue(const LogStore& store, const TraceBinding& binding, int64_t slot) {
    // The cast turns a negative slot into a huge number, so one comparison covers both ends. It
    // precedes the channel test, so a bad slot raises even for a binding without a column.
    if (uint64_t(slot) >= uint64_t(store.SlotCount())) platform::RaiseRangeError();
    if (binding.channel < 0 || size_t(binding.channel) >= store.Channels.size()) return kMissing;
    // The margins hold no record; a load that stopped keeps what the failing record stored.
    const int64_t end = kMarginSlots + int64_t(store.RecordCount) + (store.PartialRecord ? 1 : 0);
    if (slot < kMarginSlots || slot >= end) return kMissing;
    return ChannelValue(store, store.Channels[size_t(binding.channel)], slot);
}

double LineValue(int32_t y, const Scale& scale, int32_t bottom) {
    return scale.lo + double(bottom - y) * (scale.hi - scale.lo) / 100;
}

// Finds the fewest decimals at which neighbouring numbers read differently: 0.7, 1 and 1.3 are
// "1", "1", "1" without decimals but "0.7", "1.0", "1.3" with one. Only neighbours are compared,
// so the values must rise or fall steadily.
int ScaleDecimals(std::span<const double> values) {
    constexpr int kMostDecimals = 3;
    for (int decimals = 0; decimals < kMostDecimals; ++decimals) {
        bool apart = true;
        for (size_t i = 1; i < values.size() && apart; ++i)
            apart = FixedText(values[i - 1], decimals) != FixedText(values[i], decimals);
        if (apart) return decimals;
    }
    return kMostDecimals;
}

std::vector<std::string> ScaleNumberTexts(Channel slot, const Scale& scale) {
    const ChannelSpec& spec = ChannelOf(slot);
    const int32_t bottom = BandBottom(slot);
    std::vector<double> values;
    for (int i = 0; i < spec.number_count; ++i) {
        // Outside the Afr slot the numbers run from the top down at 75, 50 and 25 pixels above the
        // bottom: 6000, 4000, 2000 for 0 to 8000.
        const int32_t line = slot == Channel::Afr ? kAfrThinLines[size_t(i)] : bottom - 75 + 25 * i;
        values.push_back(LineValue(line, scale, bottom));
    }
    const int decimals = ScaleDecimals(values);
    std::vector<std::string> texts;
    for (double v : values) texts.push_back(FixedText(v, decimals));
    return texts;
}

std::optional<int32_t> AfrTargetRow(const TraceBinding& afr) {
    if (afr.seed) return kAfrTargetLine;
    if (afr.channel < 0) return std::nullopt;
    double target;
    if (IsAirFuelRatioName(afr.name)) {
        target = 14.7;
    } else if (IsLambdaName(afr.name)) {
        target = 1.0;
    } else {
        return std::nullopt;
    }
    // An AFR column on an explicit scale of 10 to 14 has no target row, rather than one outside
    // its band.
    if (target < afr.scale.lo || target > afr.scale.hi) return std::nullopt;
    return BoundY(target, afr.scale, BandBottom(Channel::Afr));
}

// Without a precision to_chars writes the shortest text that reads back as the same double, which
// always fits in 32 characters.
std::string ShortestText(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, size_t(end - text));
}

// Each form has the box and three more fields separated by tabs, a "-" standing in for what the
// binding lacks.
std::string BindingReportLine(Channel slot, const TraceBinding& binding) {
    std::string line = std::string("binding: ") + ChannelOf(slot).box + '\t';
    if (binding.seed) return line + "seed\t-\t-";
    if (binding.channel < 0) return line + "-\t-\t-";
    return line + binding.name + '\t' + ShortestText(binding.scale.lo) + '\t' +
           ShortestText(binding.scale.hi);
}

KeptBindings KeptOf(const LogStore& store, const TraceBindings& bindings) {
    KeptBindings kept;
    for (const ChannelSpec& spec : kChannels) {
        const TraceBinding& binding = bindings[size_t(spec.id)];
        // A slot without a column has no name to keep, so restoring gives it the default again.
        if (IsDefault(store, spec.id, binding) || binding.channel < 0) continue;
        KeptSlot slot{binding.name, std::nullopt};
        // A derived scale is left out, so that BoundTo works it out afresh from the values of the
        // log it is restored on.
        if (binding.explicit_scale) slot.scale = binding.scale;
        kept[size_t(spec.id)] = slot;
    }
    return kept;
}

TraceBindings RestoredBindings(const LogStore& store, const KeptBindings& kept) {
    TraceBindings bindings = DefaultTraceBindings(store);
    for (const ChannelSpec& spec : kChannels) {
        const std::optional<KeptSlot>& slot = kept[size_t(spec.id)];
        if (!slot) continue;
        const auto found =
            std::find_if(store.Channels.begin(), store.Channels.end(),
                         [&](const LogChannel& c) { return c.name == slot->channel; });
        // The name must match exactly, letter case included; a log without that column keeps its
        // default for the slot.
        if (found == store.Channels.end()) continue;
        TraceBinding& binding = bindings[size_t(spec.id)];
        binding = BoundTo(store, int32_t(found - store.Channels.begin()));
        if (slot->scale && std::isfinite(slot->scale->lo) && std::isfinite(slot->scale->hi) &&
            slot->scale->lo < slot->scale->hi) {
            // Reached only for finite bounds with lo below hi; otherwise the scale BoundTo derived
            // stays. Setting explicit_scale makes KeptOf keep the scale the next time.
            binding.scale = *slot->scale;
            binding.explicit_scale = true;
        }
    }
    return bindings;
}

// Sorting makes logs with the same columns in another order give the same text. The line break
// after each name keeps "ab", "c" apart from "a", "bc".
std::string ColumnSet(const LogStore& store) {
    std::vector<std::string_view> names;
    for (const LogChannel& channel : store.Channels) names.push_back(channel.name);
    std::sort(names.begin(), names.end());
    std::string set;
    for (std::string_view name : names) {
        set += name;
        set += '\n';
    }
    return set;
}

}  // namespace velko
