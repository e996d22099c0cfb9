/*
 * Ties sixteen fixed channels to their place in a log and reads them back in one form, whichever
 * kind of log was loaded. The table is indexed by the enum's value, so its rows must stay in the
 * order of ColumnChannel. A column log's names are matched against it to give an index per
 * channel, and the readers take such an index from the store's Bound. Each reader first looks at
 * SeedArrays: when set, the typed array answers directly, otherwise the bound channel's value is
 * converted on every read.
 */
#include "viewer/core/default_bindings.h"

#include <charconv>
#include <cmath>

#include "platform/core/conversions.h"
#include "platform/core/run_error.h"
#include "viewer/core/log_store.h"
#include "viewer/core/mlg_reader.h"

namespace velko {

using C = ColumnChannel;
using S = SeedArray;
using V = Conversion;

// clang-format off
const std::array<DefaultBinding, kColumnChannelCount> kDefaultBindings = {{
    {C::Time,   {"Time"},                1,  S::TimeText,   V::TimeText,   false},
    {C::SecL,   {"SecL"},                2,  S::SecL,       V::Whole,      true},
    {C::Rpm,    {"RPM"},                 3,  S::Rpm100,     V::Hundreds,   true},
    {C::Map,    {"MAP"},                 4,  S::MapKpa,     V::Whole,      true},
    {C::Tps,    {"TPS"},                 5,  S::Tps,        V::Whole,      true},
    {C::Afr,    {"AFR"},                 0,  S::Afr10,      V::TimesTen,   false},
    {C::Mat,    {"MAT", "IAT"},          7,  S::Mat,        V::Real,       false},
    {C::Clt,    {"CLT"},                 8,  S::Clt,        V::Whole,      true},
    {C::Engine, {"Engine"},              9,  S::EngineBits, V::EngineText, false},
    {C::Gego,   {"EGO cor1", "Gego"},    10, S::Gego,       V::Whole,      true},
    {C::Ve1,    {"VE1"},                 16, S::Ve1,        V::Whole,      true},
    {C::Pw1,    {"PW"},                  17, S::Pw1,        V::Real,       false},
    {C::Ve2,    {"VE2"},                 18, S::Ve2,        V::Whole,      true},
    {C::Pw2,    {"PW2"},                 19, S::Pw2,        V::Real,       false},
    {C::Dc1,    {"DutyCycle1"},          20, S::Dc1,        V::Real,       false},
    {C::Dc2,    {"DutyCycle2"},          21, S::Dc2,        V::Real,       false},
}};
// clang-format on

std::array<int32_t, kColumnChannelCount> FindChannelColumns(
    const std::vector<std::string_view>& names) {
    std::array<int32_t, kColumnChannelCount> column{};
    for (const DefaultBinding& binding : kDefaultBindings) {
        int32_t found = -1;
        // The second name counts only when the first is nowhere in the list: columns "IAT", "MAT"
        // give Mat index 1, not 0.
        for (std::string_view name : binding.names) {
            // Rows with one name leave the second empty; without this skip a column with an empty
            // name would be bound to them.
            if (name.empty() || found >= 0) continue;
            for (size_t i = 0; i < names.size() && found < 0; ++i)
                if (names[i] == name) found = int32_t(i);
        }
        column[size_t(binding.channel)] = found;
    }
    return column;
}

int32_t RoundedToInt32(double value) {
    // Written as a negated range so that NaN fails too. The bounds lie one beyond 32 bits because
    // a fraction may still round into range: -2147483648.5 gives -2147483648, while 2147483647.5
    // rounds up to 2147483648 and is refused by the second test.
    if (!(value > -2147483649.0 && value < 2147483648.0)) platform::RaiseRangeError();
    const double rounded = platform::RoundedBelow2To52(value);
    if (rounded < -2147483648.0 || rounded > 2147483647.0) platform::RaiseRangeError();
    return int32_t(rounded);
}

// Rounds just as the readers do and drops the result, keeping only the error. NaN raises in the
// rounding cases, whereas the readers return before rounding it.
void CheckConversion(Conversion conversion, double value) {
    switch (conversion) {
        case V::EngineText:
        case V::Whole:
            (void)RoundedToInt32(value);
            break;
        case V::Hundreds:
            (void)RoundedToInt32(value / 100);
            break;
        default:
            break;
    }
}

namespace {

// The bound channel of a column log, or null where it has none; the slot bounds-tested as the
// seed's arrays are.
const LogChannel* BoundChannel(const LogStore& store, ColumnChannel channel, int64_t slot) {
    // As unsigned, a negative slot becomes huge, so one comparison covers both ends.
    if (uint64_t(slot) >= uint64_t(store.SlotCount())) platform::RaiseRangeError();
    // The margins hold no record; a load that stopped keeps what the failing record stored.
    const int64_t end = store.PartialRecord ? kMarginSlots + int64_t(store.RecordCount) + 1
                                            : kMarginSlots + int64_t(store.RecordCount);
    // With 3 records the slots kMarginSlots to kMarginSlots + 2 are read, and one more after a
    // partial record.
    if (slot < kMarginSlots || slot >= end) return nullptr;
    const int32_t index = store.Bound[size_t(channel)];
    return index < 0 ? nullptr : &store.Channels[size_t(index)];
}

}  // namespace

int32_t SeedInt(const LogStore& store, ColumnChannel channel, int64_t slot) {
    const DefaultBinding& binding = BindingOf(channel);
    if (store.SeedArrays) return store.IntsOf(binding.seed)[slot];
    const LogChannel* bound = BoundChannel(store, channel, slot);
    if (bound == nullptr) return 0;
    const double value = ChannelValue(store, *bound, slot);
    // Must precede the rounding, which raises for NaN.
    if (std::isnan(value)) return 0;
    // 5250 in hundreds is 52.5 and gives 52; 5350 gives 54.
    return RoundedToInt32(binding.conversion == V::Hundreds ? value / 100 : value);
}

double SeedReal(const LogStore& store, ColumnChannel channel, int64_t slot) {
    const DefaultBinding& binding = BindingOf(channel);
    if (store.SeedArrays) return store.RealsOf(binding.seed)[slot];
    const LogChannel* bound = BoundChannel(store, channel, slot);
    if (bound == nullptr) return 0;
    const double value = ChannelValue(store, *bound, slot);
    if (std::isnan(value)) return 0;
    return binding.conversion == V::TimesTen ? value * 10 : value;
}

std::string SeedText(const LogStore& store, ColumnChannel channel, int64_t slot) {
    const DefaultBinding& binding = BindingOf(channel);
    const LogChannel* bound = nullptr;
    if (!store.SeedArrays) bound = BoundChannel(store, channel, slot);
    // With SeedArrays set, bound is still null, so that test has to come first.
    if (store.SeedArrays || (bound != nullptr && bound->type == ValueType::SeedText)) {
        return std::string(store.TextOf(binding.seed)[slot]);
    }
    if (bound == nullptr) return {};
    const double value = ChannelValue(store, *bound, slot);
    if (std::isnan(value)) return {};
    if (binding.conversion == V::EngineText) {
        // The longest 32-bit text, "-2147483648", takes 11 characters, so the conversion cannot
        // run out of room.
        char text[16];
        const auto end = std::to_chars(text, text + sizeof text, RoundedToInt32(value)).ptr;
        return std::string(text, size_t(end - text));
    }
    char text[kFastFixedBytes];
    const size_t length = FastFixedText(value, bound->digits, text);
    // A length of 0 means the fast path gave no text, and the general formatter takes over.
    if (length > 0) return std::string(text, length);
    return platform::FormatFixed(value, bound->digits, 17);
}

}  // namespace velko
