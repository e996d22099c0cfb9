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

namespace velko {

// The eight engine-status indicators by weight, 128 first.
enum class Indicator { Ebit8, Ebit7, Decel, Accel, Warmup, Afterstart, Cranking, Running };
constexpr int kIndicatorCount = 8;

// The readout caption of a value: the channel's prefix and the value in its format. For an
// integer channel `value` must be a 32-bit integer. Never fails.
std::string ReadoutText(Channel channel, double value);

// The readout of the channel's value in `slot`. Raises "Range check error" outside the array.
std::string ReadoutAt(const ChannelSpec& spec, const LogStore& store, int64_t slot);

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
