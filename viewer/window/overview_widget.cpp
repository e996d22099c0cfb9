/*
 * Shows a picture that others paint into through Image() and turns mouse, wheel and tooltip events
 * into calls of three optional callbacks. The picture follows the control's size, and painting
 * only copies the exposed part.
 */
#include "viewer/window/overview_widget.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>
#include <cmath>

#include "platform/core/colors.h"

namespace velko {

namespace {

// Rounds down, not toward zero: during a drag 0.5 pixels left of the control gives column -1,
// where a plain cast would give 0.
int ColumnAt(const QMouseEvent* e) {
    return int(std::floor(e->position().x()));
}

}  // namespace

OverviewWidget::OverviewWidget(QWidget* parent) : QWidget(parent) {}

bool OverviewWidget::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(e);
        const QString tip = TipAt ? TipAt(help->pos().x()) : QString();
        if (tip.isEmpty()) {
            QToolTip::hideText();
            e->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, this);
        }
        return true;
    }
    return QWidget::event(e);
}

QImage& OverviewWidget::Image() {
    // The old picture is dropped on the first call after a resize, so the caller has to draw the
    // whole strip again.
    if (image_.size() != size()) {
        image_ = QImage(size(), QImage::Format_RGB32);
        image_.fill(QColor::fromRgb(platform::clBlack));
    }
    return image_;
}

void OverviewWidget::paintEvent(QPaintEvent* e) {
    QPainter painter(this);
    painter.drawImage(e->rect(), image_, e->rect());
}

void OverviewWidget::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    e->accept();
    if (Pressed) Pressed(ColumnAt(e));
}

void OverviewWidget::mouseMoveEvent(QMouseEvent* e) {
    if (!(e->buttons() & Qt::LeftButton)) return;
    e->accept();
    if (Pressed) Pressed(ColumnAt(e));
}

void OverviewWidget::wheelEvent(QWheelEvent* e) {
    if (Wheeled) Wheeled(e);
    e->accept();
}

}  // namespace velko
