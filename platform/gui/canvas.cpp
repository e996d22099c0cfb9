/*
 * Draws on a QImage in two ways: 1-pixel lines are written straight into its memory, everything
 * else goes through a QPainter. Only one of painter_ and pixels_ is held at a time, as Painter and
 * PixelsNow each drop the other. Points of a wide pen gather in pending_ until FlushLines draws
 * them, and calls that change the pen, the clip or the position, or paint over the image, flush
 * first to keep the drawing order. Flush or the destructor ends it all.
 */
#include "platform/gui/canvas.h"

#include <QFontMetrics>
#include <QString>
#include <algorithm>
#include <cstdint>

#include "platform/core/text_decoding.h"

namespace platform {

Canvas::Canvas(QImage* image)
    : image_(image), pen_color_(clBlack), brush_color_(clBlack), font_color_(clBlack) {
    font_.setFamily("arial");
    font_.setStyleStrategy(QFont::NoAntialias);
    font_.setHintingPreference(QFont::PreferFullHinting);
    ApplyFont();
}

Canvas::~Canvas() {
    Flush();
}

QPainter& Canvas::Painter() {
    if (!painter_) {
        pixels_.reset();
        painter_ = std::make_unique<QPainter>(image_);
        painter_->setRenderHint(QPainter::Antialiasing, false);
        painter_->setRenderHint(QPainter::TextAntialiasing, false);
        // The painter is made on first use, possibly long after SetClip, so it has to take over
        // the clip here.
        if (!clip_.isNull()) painter_->setClipRect(clip_);
    }
    return *painter_;
}

namespace {

// A 1-pixel line from a to b, both ends included, each column or row of its longer axis one
// pixel (the nearest to the exact line, halves rounded up). Only the part inside `clip` is
// visited, so a point far outside costs nothing.
void DrawThinLine(uchar* bits, qsizetype stride, QPoint a, QPoint b, QRgb color,
                  const QRect& clip) {
    // 64 bits, because the difference of two int coordinates may not fit an int.
    int64_t dx = int64_t(b.x()) - a.x();
    int64_t dy = int64_t(b.y()) - a.y();
    const bool steep = (dy < 0 ? -dy : dy) > (dx < 0 ? -dx : dx);
    int64_t t0 = steep ? a.y() : a.x();
    int64_t m0 = steep ? a.x() : a.y();
    int64_t major = steep ? dy : dx;
    int64_t minor = steep ? dx : dy;
    // Starting from the lower end also makes a line cover the same pixels whichever way it is
    // drawn.
    if (major < 0) {  // walk the longer axis upwards
        t0 += major;
        m0 += minor;
        major = -major;
        minor = -minor;
    }
    const int64_t major_lo = steep ? clip.top() : clip.left();
    const int64_t major_hi = steep ? clip.bottom() : clip.right();
    const int64_t minor_lo = steep ? clip.left() : clip.top();
    const int64_t minor_hi = steep ? clip.right() : clip.bottom();
    const int64_t lo = std::max(t0, major_lo);
    const int64_t hi = std::min(t0 + major, major_hi);
    if (lo > hi) return;
    const int64_t step = minor < 0 ? -minor : minor;
    const int64_t sign = minor < 0 ? -1 : 1;
    // The longer axis is 0 only when both ends are the same point; the 1 avoids dividing by zero,
    // and that one pixel is drawn.
    const int64_t twice = 2 * std::max<int64_t>(major, 1);
    // offset(k) = floor((2 k step + major) / (2 major)), kept as quotient and remainder
    int64_t q = 0;
    int64_t r = 0;
    constexpr int64_t kSmall = int64_t(1) << 30;
    if (step == 0) {  // level or upright: the shorter axis never moves
        r = major;
    } else if (lo - t0 < kSmall && step < kSmall) {  // no 128-bit division on the screen
        const int64_t start = 2 * (lo - t0) * step + major;
        q = start / twice;
        r = start % twice;
    } else {
        const __int128 start = __int128(2) * (lo - t0) * step + major;
        q = int64_t(start / twice);
        r = int64_t(start % twice);
    }
    // The alpha is forced to opaque. Pixels are written as whole QRgb values, so the image must
    // have 32 bits a pixel.
    const QRgb pixel = 0xff000000u | color;
    // Runs of the longer axis that keep one value of the shorter one, each filled in one go.
    for (int64_t t = lo; t <= hi;) {
        // From (0,0) to (5,2), twice is 10 and r starts at 5. The runs are x 0 to 1 at y 0, x 2 to
        // 3 at y 1 and x 4 to 5 at y 2, with r at 5, 3 and 1. The division rounds up to the number
        // of steps after which r reaches `twice`.
        const int64_t left = hi - t + 1;
        const int64_t run =
            step == 0 ? left : std::min(left, (twice - r + 2 * step - 1) / (2 * step));
        const int64_t m = m0 + sign * q;
        // A run outside the clip is skipped whole, but q and r still advance past it.
        if (m >= minor_lo && m <= minor_hi) {
            if (steep) {
                uchar* row = bits + t * stride;
                for (int64_t k = 0; k < run; ++k, row += stride)
                    reinterpret_cast<QRgb*>(row)[m] = pixel;
            } else {
                QRgb* line = reinterpret_cast<QRgb*>(bits + m * stride) + t;
                std::fill(line, line + run, pixel);
            }
        }
        t += run;
        r += run * 2 * step;
        // One subtraction is enough: `step` is at most `major`, so r passes `twice` by less than
        // `twice`.
        if (r >= twice) {
            ++q;
            r -= twice;
        }
    }
}

}  // namespace

Canvas::Pixels& Canvas::PixelsNow() {
    if (!pixels_) {
        painter_.reset();  // direct pixel writes: no painter may hold the image meanwhile
        // bits() detaches a shared image first; a copy taken while this pointer is held would be
        // drawn on too. The clip is cut to the image because direct writes have no other bounds
        // check.
        pixels_ = Pixels{image_->bits(), image_->bytesPerLine(),
                         clip_.isNull() ? image_->rect() : clip_.intersected(image_->rect())};
    }
    return *pixels_;
}

void Canvas::FlushLines() {
    // Returning before Painter() matters: colour changes between thin lines then keep pixels_
    // instead of creating a painter.
    if (pending_.size() < 2) {
        pending_.clear();
        return;
    }
    QPainter& p = Painter();
    p.setPen(
        QPen(QColor::fromRgb(pen_color_), pen_width_, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    // Drawn as one polyline so that the segments are joined by mitres; separate flat-capped lines
    // would leave notches at the corners.
    p.drawPolyline(pending_);
    pending_.clear();
}

void Canvas::Flush() {
    // First, as it may itself create the painter that the next line ends.
    FlushLines();
    painter_.reset();
    pixels_.reset();
}

void Canvas::ApplyFont() {
    // Adding 36, half of 72, rounds to nearest: 8 points are 804 / 72, so 11 pixels.
    font_.setPixelSize((font_points_ * 96 + 36) / 72);
}

void Canvas::SetPenColor(TColor color) {
    // Pending points must be drawn while pen_color_ still has their colour. Setting the same
    // colour again leaves the polyline whole.
    if (color != pen_color_) FlushLines();
    pen_color_ = color;
}

void Canvas::SetPenWidth(int width) {
    if (width != pen_width_) FlushLines();
    pen_width_ = width;
}

void Canvas::SetBrushColor(TColor color) {
    brush_color_ = color;
}

void Canvas::SetFontName(std::string_view name) {
    font_.setFamily(QString::fromLatin1(name.data(), qsizetype(name.size())));
}

void Canvas::SetFontSize(int points) {
    font_points_ = points;
    ApplyFont();
}

void Canvas::SetFontColor(TColor color) {
    font_color_ = color;
}
void Canvas::MoveTo(int x, int y) {
    FlushLines();
    pen_pos_ = QPoint(x, y);
}

void Canvas::LineTo(int x, int y) {
    const QPoint to(x, y);
    if (pen_width_ <= 1) {
        const Pixels& pixels = PixelsNow();
        DrawThinLine(pixels.bits, pixels.stride, pen_pos_, to, pen_color_, pixels.area);
    } else {
        // Only the first segment adds its start; later ones begin where the last one ended.
        if (pending_.isEmpty()) pending_.append(pen_pos_);
        pending_.append(to);
    }
    pen_pos_ = to;
}

void Canvas::TextOut(int x, int y, std::string_view text) {
    DrawText(x, y, QString::fromStdString(VisibleText(text)));
}

void Canvas::TextOutWithin(int x, int y, std::string_view text, int width) {
    // No glyph is narrower than a pixel: what lies past `width` characters cannot show.
    QString s = QString::fromStdString(VisibleText(TextPrefix(text, size_t(std::max(width, 0)))));
    const QFontMetrics metrics(font_, image_);
    // Width is measured again after each cut. If the cut took the low half of a surrogate pair,
    // the high half goes too. A negative width leaves an empty text.
    while (!s.isEmpty() && metrics.horizontalAdvance(s) > width) {
        s.chop(1);
        if (!s.isEmpty() && s.back().isHighSurrogate()) s.chop(1);
    }
    DrawText(x, y, s);
}

int Canvas::TextWidth(std::string_view text) const {
    // Measures the same converted string that TextOut draws, so escapes count at their full width.
    return QFontMetrics(font_, image_).horizontalAdvance(QString::fromStdString(VisibleText(text)));
}

void Canvas::DrawText(int x, int y, const QString& s) {
    FlushLines();
    QPainter& p = Painter();
    p.setFont(font_);
    const QFontMetrics metrics(font_, image_);
    const QRect cell(x, y, metrics.horizontalAdvance(s), metrics.height());
    p.fillRect(cell, QColor::fromRgb(brush_color_));
    p.setPen(QColor::fromRgb(font_color_));
    // drawText places the baseline, so the ascent is added to make y the top of the text.
    p.drawText(x, y + metrics.ascent(), s);
}

void Canvas::FillClip() {
    FlushLines();
    QPainter& p = Painter();
    const QRect area = clip_.isNull() ? image_->rect() : clip_;
    p.fillRect(area, QColor::fromRgb(brush_color_));
}

void Canvas::SetClip(int left, int top, int right, int bottom) {
    FlushLines();
    // A QRect made from two points includes both, hence the - 1: (0, 0, 100, 50) covers x 0 to 99
    // and y 0 to 49.
    clip_ = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
    // Its area was computed from the old clip, so the next thin line must build it again.
    pixels_.reset();
    if (painter_) painter_->setClipRect(clip_);
}

void Canvas::ClearClip() {
    FlushLines();
    // A null rectangle stands for no clip throughout the class.
    clip_ = QRect();
    pixels_.reset();
    if (painter_) painter_->setClipping(false);
}

}  // namespace platform
