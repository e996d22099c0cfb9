// The texts that follow the cursor record: the check box readouts and the engine-status
// indicators.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/colors.h"
#include "viewer/core/channels.h"
#include "viewer/core/log_store.h"
#include "viewer/core/trace_bindings.h"

namespace velko {

// The eight engine-status indicators by weight, 128 first.
enum class Indicator { Ebit8, Ebit7, Decel, Accel, Warmup, Afterstart, Cranking, Running };
constexpr int kIndicatorCount = 8;

// The readout caption of a value: the channel's prefix and the value in its format. For an
// integer channel `value` must be a 32-bit integer. Never fails.
std::string ReadoutText(Channel channel, double value);

// The readout of the channel's value in `slot`. Raises "Range check error" outside the array.
std::string ReadoutAt(const ChannelSpec& spec, const LogStore& store, int64_t slot);

// A bound slot's readout in parts, as logged, which the window decodes and elides apart: the
// caption "name: value" and the tooltip "name [units]: value".
struct BoundReadout {
    std::string name;  // the channel's; the slot's own name where it has no channel
    std::string units;
    std::string value;
};

// A bound value with `digits` decimals (0 to 9) and every integer digit; "–" for a missing one.
std::string BoundValueText(double value, int32_t digits);

// The readout of a bound slot at `slot`. Raises "Range check error" outside the arrays.
BoundReadout BoundReadoutAt(const LogStore& store, const TraceBinding& binding, Channel channel,
                            int64_t slot);

// "name: value", as logged.
std::string BoundCaption(const BoundReadout& readout);

// What a slot's tooltip adds while the second cursor is on record b and the cursor on a:
// "at B: value; B − A: difference", with the digits of the slot's channel (a seed slot's
// default channel), "–" for a missing value; empty where the slot has no channel.
std::string CursorBTip(const LogStore& store, const TraceBinding& binding, Channel slot, int32_t a,
                       int32_t b);

struct IndicatorState {
    platform::TColor background;
    platform::TColor font;
    std::string caption;
};

// The eight indicators, 128 first (the order of Indicator), for an engine-status text: all off
// for an empty text, else the weights 128 down to 1 taken from its decimal value. Raises
// "'%s' is not a valid integer value" for a text that is not a signed 32-bit decimal.
std::array<IndicatorState, kIndicatorCount> DecodeEngineBits(std::string_view text);

}  // namespace velko
