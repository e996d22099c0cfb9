// The named colours of the original class library, as Qt RGB values.
#pragma once

#include <QString>
#include <cstdint>

namespace platform {

// 0xAARRGGBB, as Qt's QRgb.
using TColor = uint32_t;

constexpr TColor Rgb(int r, int g, int b) {
    return 0xFF000000u | uint32_t(r & 0xFF) << 16 | uint32_t(g & 0xFF) << 8 | uint32_t(b & 0xFF);
}

constexpr TColor clBlack = Rgb(0, 0, 0);
constexpr TColor clWhite = Rgb(255, 255, 255);
constexpr TColor clGray = Rgb(128, 128, 128);
constexpr TColor clSilver = Rgb(192, 192, 192);
constexpr TColor clRed = Rgb(255, 0, 0);
constexpr TColor clLime = Rgb(0, 255, 0);
constexpr TColor clGreen = Rgb(0, 128, 0);
constexpr TColor clBlue = Rgb(0, 0, 255);
constexpr TColor clYellow = Rgb(255, 255, 0);
constexpr TColor clAqua = Rgb(0, 255, 255);
constexpr TColor clFuchsia = Rgb(255, 0, 255);
constexpr TColor clTeal = Rgb(0, 128, 128);
constexpr TColor clPurple = Rgb(128, 0, 128);
// System colours, fixed at the classic desktop scheme so pictures do not depend on the theme.
constexpr TColor clActiveCaption = Rgb(10, 36, 106);
constexpr TColor clBackground = Rgb(58, 110, 165);
constexpr TColor clWindowText = Rgb(0, 0, 0);

// "#rrggbb"
QString ColorName(TColor color);

}  // namespace platform
