/*
 * Turns the values of one record into the captions and colors shown for it. A seed channel is read
 * by ReadoutAt and worded by ReadoutText in its channel's format; a bound one goes through
 * BoundValue and BoundValueText, which also serve the second cursor's tip. DecodeEngineBits works
 * apart from these, splitting the status number by the weights in a caption table.
 */
#include "viewer/core/readouts.h"

#include <algorithm>
#include <cmath>

#include "platform/core/conversions.h"

namespace velko {

using namespace platform;

namespace {

// DecodeEngineBits subtracts the weights in table order, so the rows must run from the largest
// weight down.
struct IndicatorCaptions {
    int32_t weight;
    const char* on;
    const char* off;
};

// In the order of Indicator.
constexpr std::array<IndicatorCaptions, kIndicatorCount> kIndicatorCaptions = {{
    {128, "EBIT8:Y", "EBIT8:N"},
    {64, "EBIT7:Y", "EBIT7:N"},
    {32, "DECEL:Y", "DECEL:N"},
    {16, "ACCEL:Y", "ACCEL:N"},
    {8, "WRMUP:Y", "WRMUP:N"},
    {4, "AFTSTRT:Y", "AFTRSTRT:N"},
    {2, "CRANK:Y", "CRANK:N"},
    {1, "RUN:Y", "RUN:N"},
}};

// The afterstart label's caption when the record has no engine-status text.
constexpr const char* kAfterstartEmptyOff = "AFTSTRT:N";

IndicatorState On(const IndicatorCaptions& c) {
    return {clYellow, clBlack, c.on};
}

// Takes a bare caption, not a table row, because the afterstart label has a second off caption for
// an empty text.
IndicatorState Off(const char* caption) {
    return {clBlue, clWhite, caption};
}

}  // namespace

std::string ReadoutText(Channel channel, double value) {
    const ChannelSpec& spec = ChannelOf(channel);
    std::string text = spec.prefix;
    switch (spec.format) {
        case ReadoutFormat::Integer:
            return text + std::to_string(int32_t(value));
        case ReadoutFormat::Fixed1:
            return text + FormatFixed(value, 1, 4);
        case ReadoutFormat::Rpm:
            return text + FormatFixed(value * 100, 0, 4);
        case ReadoutFormat::Afr:
            // The value is in tenths: 147 is shown as 14.7 with two decimals. The limits 80 and
            // 180 themselves still appear as numbers.
            if (value < 80) return text + "<8";
            if (value > 180) return text + ">18";
            return text + FormatFixed(value / 10, 2, 4);
    }
    return text;
}

std::string ReadoutAt(const ChannelSpec& spec, const LogStore& store, int64_t slot) {
    // A double holds every 32-bit integer exactly, so ReadoutText's cast back gives the same
    // number.
    const double value = spec.int_y != nullptr ? double(SeedInt(store, spec.source, slot))
                                               : SeedReal(store, spec.source, slot);
    return ReadoutText(spec.id, value);
}

std::string BoundValueText(double value, int32_t digits) {
    if (std::isnan(value)) return "\xE2\x80\x93";  // an en dash, in UTF-8
    return FormatFixed(value, std::clamp(digits, 0, 9), 17);
}

BoundReadout BoundReadoutAt(const LogStore& store, const TraceBinding& binding, Channel channel,
                            int64_t slot) {
    const double value = BoundValue(store, binding, slot);
    // Tested before Channels is indexed, since a negative number cast to size_t would be a huge
    // index.
    if (binding.channel < 0) return {ChannelOf(channel).name, "", BoundValueText(value, 0)};
    const LogChannel& bound = store.Channels[size_t(binding.channel)];
    return {bound.name, bound.units, BoundValueText(value, bound.digits)};
}

std::string BoundCaption(const BoundReadout& readout) {
    return readout.name + ": " + readout.value;
}

std::string CursorBTip(const LogStore& store, const TraceBinding& binding, Channel slot, int32_t a,
                       int32_t b) {
    // A separate binding with seed off makes a seed slot read its default channel as logged,
    // matching the digits taken from that channel.
    TraceBinding channel;
    channel.seed = false;
    channel.channel = binding.seed ? DefaultChannel(store, slot) : binding.channel;
    if (channel.channel < 0 || size_t(channel.channel) >= store.Channels.size()) return {};
    const int32_t digits = store.Channels[size_t(channel.channel)].digits;
    const double at_a = BoundValue(store, channel, int64_t(a) + kMarginSlots);
    const double at_b = BoundValue(store, channel, int64_t(b) + kMarginSlots);
    // The difference is taken before rounding: 1.04 and 1.06 at one digit show as 1.0 and 1.1 but
    // differ by 0.0. A value missing at either record makes it NaN, hence a dash.
    return "at B: " + BoundValueText(at_b, digits) +
           "; B \u2212 A: " + BoundValueText(at_b - at_a, digits);
}

std::array<IndicatorState, kIndicatorCount> DecodeEngineBits(std::string_view text) {
    std::array<IndicatorState, kIndicatorCount> states;
    if (text.empty()) {
        for (size_t i = 0; i < states.size(); ++i) states[i] = Off(kIndicatorCaptions[i].off);
        states[size_t(Indicator::Afterstart)].caption = kAfterstartEmptyOff;
        return states;
    }
    // 35 lights DECEL and leaves 3, which lights CRANK and then RUN. A negative number lights
    // nothing; from 255 up all eight light, because this compares and subtracts rather than
    // testing bits.
    int32_t v = StrToInt(text);
    for (size_t i = 0; i < states.size(); ++i) {
        const IndicatorCaptions& c = kIndicatorCaptions[i];
        if (v >= c.weight) {
            states[i] = On(c);
            v -= c.weight;
        } else {
            states[i] = Off(c.off);
        }
    }
    return states;
}

}  // namespace velko
