/*
 * Changes and reads a widget's colours through its palette. Each setter edits a copy of the
 * current palette and puts it back, so text and background can be set in either order.
 */
#include "platform/widgets/palette.h"

#include <QPalette>

namespace platform {

void SetBackgroundColor(QWidget* widget, TColor color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(color));
    widget->setPalette(palette);
    widget->setBackgroundRole(QPalette::Window);
    // Without this a plain child widget leaves its background unpainted and the parent's shows
    // through.
    widget->setAutoFillBackground(true);
}

void SetFontColor(QWidget* widget, TColor color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgb(color));
    palette.setColor(QPalette::Text, QColor::fromRgb(color));
    widget->setPalette(palette);
}

TColor BackgroundColor(const QWidget* widget) {
    return widget->palette().color(QPalette::Window).rgb();
}

TColor FontColor(const QWidget* widget) {
    return widget->palette().color(QPalette::WindowText).rgb();
}

}  // namespace platform
