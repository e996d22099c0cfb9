// The named colours of the original class library, as Qt RGB values.
#pragma once

#include <QColor>

namespace platform {

using TColor = QRgb;

constexpr TColor clBlack = qRgb(0, 0, 0);
constexpr TColor clWhite = qRgb(255, 255, 255);
constexpr TColor clGray = qRgb(128, 128, 128);
constexpr TColor clSilver = qRgb(192, 192, 192);
constexpr TColor clRed = qRgb(255, 0, 0);
constexpr TColor clLime = qRgb(0, 255, 0);
constexpr TColor clGreen = qRgb(0, 128, 0);
constexpr TColor clBlue = qRgb(0, 0, 255);
constexpr TColor clYellow = qRgb(255, 255, 0);
constexpr TColor clAqua = qRgb(0, 255, 255);
constexpr TColor clFuchsia = qRgb(255, 0, 255);
constexpr TColor clTeal = qRgb(0, 128, 128);
constexpr TColor clPurple = qRgb(128, 0, 128);
// System colours, fixed at the classic desktop scheme so pictures do not depend on the theme.
constexpr TColor clActiveCaption = qRgb(10, 36, 106);
constexpr TColor clBackground = qRgb(58, 110, 165);
constexpr TColor clWindowText = qRgb(0, 0, 0);

// "#rrggbb"
QString ColorName(TColor color);

}  // namespace platform
