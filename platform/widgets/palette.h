// A control's colours the way the class library sets them, and read back the way the snapshot
// report and the tests see them.
#pragma once

#include <QWidget>

#include "platform/core/colors.h"

namespace platform {

// The control's own background, filled.
void SetBackgroundColor(QWidget* widget, TColor color);
// The colour of its text, captions and entries alike.
void SetFontColor(QWidget* widget, TColor color);
TColor BackgroundColor(const QWidget* widget);
TColor FontColor(const QWidget* widget);

}  // namespace platform
