/*
 * Draws lines, text and fills onto a caller's image through a QPainter made on first use.
 * Consecutive LineTo calls gather into one polyline, which is drawn when the pen changes or
 * another operation needs the earlier lines on the image first. Flush draws what is pending and
 * ends the painter; the destructor does the same, so the image must outlive the canvas.
 */
#include "platform/canvas.h"

#include <QFontMetrics>
#include <QString>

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
        painter_ = std::make_unique<QPainter>(image_);
        painter_->setRenderHint(QPainter::Antialiasing, false);
        painter_->setRenderHint(QPainter::TextAntialiasing, false);
        // A painter made after a Flush starts unclipped, so the remembered clip is put back.
        if (!clip_.isNull()) painter_->setClipRect(clip_);
    }
    return *painter_;
}

void Canvas::FlushLines() {
    if (pending_.size() < 2) {
        pending_.clear();
        return;
    }
    QPainter& p = Painter();
    p.setPen(
        QPen(QColor::fromRgb(pen_color_), pen_width_, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.drawPolyline(pending_);
    pending_.clear();
}

void Canvas::Flush() {
    FlushLines();
    painter_.reset();
}

void Canvas::ApplyFont() {
    // Points to pixels at 96 dpi, rounded to nearest by adding half of 72: 8 points give 804 / 72
    // = 11.
    font_.setPixelSize((font_points_ * 96 + 36) / 72);
}

void Canvas::SetPenColor(TColor color) {
    // Pending points carry no colour of their own, so they must be drawn before the pen changes.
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
void Canvas::SetFontBold(bool bold) {
    font_.setBold(bold);
}

void Canvas::MoveTo(int x, int y) {
    FlushLines();
    pen_pos_ = QPoint(x, y);
}

void Canvas::LineTo(int x, int y) {
    // A new run starts at the pen position, which outlives a flush, so a line continues unbroken
    // after a colour change.
    if (pending_.isEmpty()) pending_.append(pen_pos_);
    pen_pos_ = QPoint(x, y);
    pending_.append(pen_pos_);
}

void Canvas::TextOut(int x, int y, std::string_view text) {
    FlushLines();
    QPainter& p = Painter();
    const QString s = QString::fromLatin1(text.data(), qsizetype(text.size()));
    p.setFont(font_);
    const QFontMetrics metrics(font_, image_);
    const QRect cell(x, y, metrics.horizontalAdvance(s), metrics.height());
    p.fillRect(cell, QColor::fromRgb(brush_color_));
    p.setPen(QColor::fromRgb(font_color_));
    // drawText takes the baseline, while y is the top of the cell; the ascent bridges the two.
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
    // Right and bottom are exclusive, but QRect's corner is inclusive: 0 to 10 covers pixels 0 to
    // 9.
    clip_ = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
    if (painter_) painter_->setClipRect(clip_);
}

void Canvas::ClearClip() {
    FlushLines();
    clip_ = QRect();
    if (painter_) painter_->setClipping(false);
}

}  // namespace platform
