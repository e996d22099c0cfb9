// The fourteen chart channels: name, store array, check box, colour, scale labels, readout
// format and the y of a value. Drawing, readouts and tests all read this one table.
#pragma once

#include <array>
#include <cstdint>

#include "platform/core/checked_array.h"
#include "platform/core/colors.h"
#include "viewer/core/default_bindings.h"
#include "viewer/core/log_store.h"

namespace velko {

// The fourteen channels in drawing order.
enum class Channel { Pw1, Pw2, Ve1, Ve2, Dc1, Dc2, Rpm, Map, Tps, Afr, Clt, Mat, Gego, Secl };
constexpr int kChannelCount = 14;

// A text of the scale margin, with the top-left corner of its cell at (x, y).
struct ScaleText {
    int x;
    int y;
    const char* text;
};

enum class ReadoutFormat {
    Integer,  // the value in decimal
    Fixed1,   // fixed, 1 decimal
    Rpm,      // the value times 100, fixed, 0 decimals
    Afr,      // "<8", ">18" or the value / 10 fixed with 2 decimals
};

// The channel's check box in the control panel: its place, first caption, first tick and tip.
struct CheckBoxSpec {
    int left;
    int top;
    const char* caption;
    bool ticked;
    const char* tooltip;
};

struct ChannelSpec {
    Channel id;
    const char* name;  // "PW1"
    const char* box;   // the governing check box, "pw1cb"
    platform::TColor color;
    const char* prefix;  // readout caption before the value
    ReadoutFormat format;
    // The default binding it draws; exactly one of the y functions is set, by its type.
    ColumnChannel source;
    int32_t (*int_y)(int32_t value);
    int32_t (*real_y)(double value);
    std::array<ScaleText, 4> numbers;  // 8-point scale numbers, top to bottom
    int number_count;
    ScaleText title;  // 15 points
    CheckBoxSpec check_box;
};

extern const std::array<ChannelSpec, kChannelCount> kChannels;

// The check boxes in the order the window creates them, which is also their tab order.
inline constexpr std::array<Channel, kChannelCount> kCheckBoxOrder = {
    Channel::Rpm, Channel::Map, Channel::Pw1,  Channel::Afr, Channel::Ve1,
    Channel::Tps, Channel::Mat, Channel::Secl, Channel::Clt, Channel::Gego,
    Channel::Dc1, Channel::Dc2, Channel::Ve2,  Channel::Pw2};

inline const ChannelSpec& ChannelOf(Channel channel) {
    return kChannels[size_t(channel)];
}

// y of the channel's value in `slot`. Raises "Range check error" for a slot outside the array,
// and the errors of the y functions below.
int32_t ChannelY(const ChannelSpec& spec, const LogStore& store, int64_t slot);

// y of a value; for an integer channel the value must be a whole number within 32 bits.
int32_t ValueY(Channel channel, double value);

// The y functions. Integer formulas run in checked 32-bit arithmetic ("Integer overflow") with
// division truncating toward zero; a rounding R (halves to even, "Invalid floating point
// operation" past 64 bits) is combined with the band offset in 64 bits and the y narrowed to 32
// bits ("Range check error"; an overflow in 64 bits is "Integer overflow").
int32_t PulseWidthY(double ms);  // 100 - R(5 ms): 5 px per ms, 0 ms at y 100
int32_t VeY(int32_t ve);         // 100 - (ve div 2)
int32_t DutyCycleY(double pct);  // 100 - R(pct)
int32_t Band2Y(int32_t v);       // 200 - v (RPM in hundreds, MAP, TPS)
int32_t AfrY(double afr10);      // 380 - R(AfrWeight(afr10))
int32_t CltY(int32_t clt);       // 410 - (clt div 2), never greater than 400
int32_t MatY(double mat);        // 400 - R(mat / 2)
int32_t GegoY(int32_t gego);     // 450 - 2 R(gego / 2); R and the rest in 64 bits
int32_t SeclY(int32_t secl);     // 400 - (secl div 4)

// The ratio AfrY places: 81 below 80, 179 above 180, else afr10. A ratio just outside the band
// lies one row inside it, so AfrY is monotone in this, not in the ratio itself.
double AfrWeight(double afr10);

// The heavy (white, 2 px) and thin (grey, 1 px) grid lines of bands 1, 2 and 4, in drawing
// order, and band 3's own lines: the green 14.7 line, then the grey ones.
inline constexpr std::array<int, 5> kHeavyLines = {1, 100, 200, 300, 400};
inline constexpr std::array<int, 9> kThinLines = {25, 50, 75, 125, 150, 175, 325, 350, 375};
inline constexpr int kAfrTargetLine = 233;
inline constexpr std::array<int, 4> kAfrThinLines = {220, 240, 260, 280};
// The green "14.7" beside the target line in the AFR block.
inline constexpr ScaleText kAfrTargetText = {140, 226, "14.7"};

}  // namespace velko
