/*
 * Turns channel values into chart rows, where a larger value lies higher and so has a smaller y.
 * Each row of kChannels pairs a store source with one y function, integer or real, and the pointer
 * that is set decides how the value is read. ChannelY takes the value from a store slot and ValueY
 * takes it from the caller, but both end in the same function. ChannelOf indexes the table by the
 * enum's value, so the rows must stay in the order of Channel.
 */
#include "viewer/core/channels.h"

#include "platform/core/conversions.h"
#include "platform/core/run_error.h"

namespace velko {

using namespace platform;

namespace {

// base - r in 64 bits, narrowed to the 32-bit y.
int32_t Offset(int64_t base, int64_t r) {
    // Two different errors can arise: the subtraction leaves 64 bits only for an extreme r such as
    // -2^63, while r = 3000000000 gives -2999999900, which fails in the narrowing.
    int64_t y;
    if (__builtin_sub_overflow(base, r, &y)) RaiseIntOverflow();
    return CheckedToInt32(y);
}

}  // namespace

int32_t PulseWidthY(double ms) {
    return Offset(100, RoundHalfEven(5.0 * ms));
}

int32_t VeY(int32_t ve) {
    // The halving truncates, so 100 and 101 both give y 50. It also keeps the operand within 2^30
    // of zero, so this subtraction cannot overflow.
    return CheckedSub(100, ve / 2);
}

int32_t DutyCycleY(double pct) {
    // Halves go to the even row: 50.5 rounds to 50 and gives y 50, while 51.5 rounds to 52 and
    // gives y 48.
    return Offset(100, RoundHalfEven(pct));
}

int32_t Band2Y(int32_t v) {
    // With no division first, a value below -2147483447 overflows and raises.
    return CheckedSub(200, v);
}

double AfrWeight(double afr10) {
    // The limits themselves pass unchanged: 80 stays 80, but 79 becomes 81 and is drawn one row
    // above it.
    return afr10 < 80 ? 81 : afr10 > 180 ? 179 : afr10;
}

int32_t AfrY(double afr10) {
    // 147 gives 380 - 147 = 233, the row of kAfrTargetLine; the weight keeps numbers within rows
    // 200 to 300.
    return Offset(380, RoundHalfEven(AfrWeight(afr10)));
}

int32_t CltY(int32_t clt) {
    // Values under 20 would fall below row 400 and are held there: 18 gives 410 - 9 = 401, shown
    // at 400, while 170 gives 325.
    const int32_t y = CheckedSub(410, clt / 2);
    return y > 400 ? 400 : y;
}

int32_t MatY(double mat) {
    return Offset(400, RoundHalfEven(mat / 2));
}

// Rounding before doubling makes every y even: 101 becomes 50.5, rounds to 50 and gives 350, the
// same row as 100, while 103 rounds to 52 and gives 346.
int32_t GegoY(int32_t gego) {
    // |R(gego / 2)| <= 2^30, so the doubling cannot overflow 64 bits.
    return Offset(450, 2 * RoundHalfEven(gego / 2.0));
}

int32_t SeclY(int32_t secl) {
    // Four counts share a row, so a counter running from 0 to 255 climbs from 400 to 337.
    return CheckedSub(400, secl / 4);
}

// clang-format off
const std::array<ChannelSpec, kChannelCount> kChannels = {{
    {Channel::Pw1, "PW1", "pw1cb", clLime, "PW1: ", ReadoutFormat::Fixed1,
     ColumnChannel::Pw1, nullptr, &PulseWidthY,
     {{{100, 19, "15ms"}, {100, 44, "10ms"}, {100, 69, "5ms"}}}, 3, {5, 40, "PW1"},
     {344, 24, "PW1:", true, "Injector Pulse Width in milliseconds"}},
    {Channel::Pw2, "PW2", "pw2cb", clGreen, "PW2: ", ReadoutFormat::Fixed1,
     ColumnChannel::Pw2, nullptr, &PulseWidthY, {}, 0, {50, 40, "PW2"},
     {344, 48, "PW2:", false, "Injector Pulse Width, Table 2 of Dual Table code."}},
    {Channel::Ve1, "VE1", "ve1cb", clWhite, "VE1: ", ReadoutFormat::Integer,
     ColumnChannel::Ve1, &VeY, nullptr,
     {{{130, 19, "150"}, {130, 44, "100"}, {130, 69, "50"}}}, 3, {5, 10, "VE1"},
     {232, 24, "VE1:", true, "Current VE from VE Table"}},
    {Channel::Ve2, "VE2", "ve2cb", clAqua, "VE2: ", ReadoutFormat::Integer,
     ColumnChannel::Ve2, &VeY, nullptr, {}, 0, {50, 10, "VE2"},
     {232, 48, "VE2:", false, "Current VE from Table 2 of Dual Table Code"}},
    {Channel::Dc1, "DC1", "dc1cb", clRed, "DC1: ", ReadoutFormat::Fixed1,
     ColumnChannel::Dc1, nullptr, &DutyCycleY,
     {{{160, 19, "75%"}, {160, 44, "50%"}, {160, 69, "25%"}}}, 3, {5, 70, "DC1"},
     {456, 24, "DC1:", true, "Injector Duty Cycle in %"}},
    {Channel::Dc2, "DC2", "dc2cb", clYellow, "DC2: ", ReadoutFormat::Fixed1,
     ColumnChannel::Dc2, nullptr, &DutyCycleY, {}, 0, {50, 70, "DC2"},
     {456, 48, "DC2:", false, "Injector Duty Cycle for Table 2 , Dual Table Code"}},
    {Channel::Rpm, "RPM", "rpmcb", clRed, "RPM: ", ReadoutFormat::Rpm,
     ColumnChannel::Rpm, &Band2Y, nullptr,
     {{{70, 119, "7500"}, {70, 144, "5000"}, {70, 169, "2500"}}}, 3, {5, 110, "RPM"},
     {8, 24, "RPM", true, "Engine speed in RPM"}},
    {Channel::Map, "MAP", "mapcb", clFuchsia, "MAP: ", ReadoutFormat::Integer,
     ColumnChannel::Map, &Band2Y, nullptr,
     {{{110, 119, "75"}, {110, 144, "50"}, {110, 169, "25"}}}, 3, {5, 140, "MAP"},
     {8, 48, "MAP:", true, "Manifold Air Pressure in kiloPascals"}},
    {Channel::Tps, "TPS", "tpscb", clAqua, "TPS: ", ReadoutFormat::Integer,
     ColumnChannel::Tps, &Band2Y, nullptr,
     {{{130, 119, "75"}, {130, 144, "50"}, {130, 169, "25"}}}, 3, {5, 170, "TPS"},
     {120, 48, "TPS:", true, "Throttle Position Sensor Output"}},
    {Channel::Afr, "AFR", "o2cb", clYellow, "AFR: ", ReadoutFormat::Afr,
     ColumnChannel::Afr, nullptr, &AfrY,
     {{{120, 214, "16"}, {120, 234, "14"}, {120, 254, "12"}, {120, 274, "10"}}}, 4,
     {5, 210, "A/F Ratio"},
     {120, 24, "O2:", true, "O2 Sensor Output"}},
    {Channel::Clt, "CLT", "cltcb", clSilver, "CLT: ", ReadoutFormat::Integer,
     ColumnChannel::Clt, &CltY, nullptr,
     {{{110, 319, "170"}, {110, 344, "120"}, {110, 369, "70"}}}, 3, {5, 310, "CLT"},
     {568, 48, "CLT:", true, "Coolant Temp in degrees"}},
    {Channel::Mat, "MAT", "matcb", clTeal, "MAT: ", ReadoutFormat::Fixed1,
     ColumnChannel::Mat, nullptr, &MatY,
     {{{140, 319, "150"}, {140, 344, "100"}, {140, 369, "50"}}}, 3, {5, 340, "MAT"},
     {568, 24, "MAT:", true, "Manifold Air Temperature in degrees"}},
    {Channel::Gego, "GEGO", "egocor", clLime, "GEGO: ", ReadoutFormat::Integer,
     ColumnChannel::Gego, &GegoY, nullptr,
     {{{170, 319, "125"}, {170, 344, "100"}, {170, 369, "75"}}}, 3, {5, 370, "GEGO"},
     {680, 48, "EGCOR:", true, "Gamma Exhaust Gas Oxygen"}},
    {Channel::Secl, "SECL", "seclcb", clPurple, "SECL: ", ReadoutFormat::Integer,
     ColumnChannel::SecL, &SeclY, nullptr, {}, 0, {55, 310, "SECL"},
     {680, 24, "SECL:", false, "Seconds Counter from MS, 0-255 then rollover"}},
}};
// clang-format on

int32_t ChannelY(const ChannelSpec& spec, const LogStore& store, int64_t slot) {
    // SeedInt or SeedReal is chosen by the pointer alone, so a table row's source must fit its
    // function.
    if (spec.int_y != nullptr) return spec.int_y(SeedInt(store, spec.source, slot));
    return spec.real_y(SeedReal(store, spec.source, slot));
}

int32_t ValueY(Channel channel, double value) {
    // The value is in the channel's stored unit: for Rpm, 75 stands for 7500 and gives y 125.
    const ChannelSpec& spec = ChannelOf(channel);
    if (spec.int_y != nullptr) return spec.int_y(int32_t(value));
    return spec.real_y(value);
}

}  // namespace velko
