/*
 * Paints a whole log squeezed into one small image, with the shown section framed and the current
 * position marked. DrawOverview works from back to front, through spans, ticks, frame, texts and
 * cursor line, so a later part covers an earlier one. Lines go straight into the pixels through
 * ImagePixels, while StripText opens a painter for each text and ends it on return.
 */
#include "viewer/chart/overview_strip.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QString>
#include <algorithm>

#include "platform/core/colors.h"
#include "viewer/chart/image_pixels.h"
#include "viewer/core/channels.h"
#include "viewer/core/chart_geometry.h"

namespace velko {

using namespace platform;

namespace {

constexpr int kSpeedTextPixels = 9;
constexpr int kSpeedTextMargin = 2;

// Text `text` in the strip's small white type, right-aligned at its right end or at its left end.
void StripText(QImage& image, std::string_view text, bool at_left) {
    QFont font("arial");
    font.setPixelSize(kSpeedTextPixels);
    font.setStyleStrategy(QFont::NoAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);
    const QString s = QString::fromLatin1(text.data(), qsizetype(text.size()));
    const QFontMetrics metrics(font, &image);
    const int width = metrics.horizontalAdvance(s);
    const int height = std::min(metrics.height(), image.height());
    const int left = at_left ? kSpeedTextMargin : image.width() - kSpeedTextMargin - width;
    const QRect cell(left, (image.height() - height) / 2, width, height);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    // The black cell keeps the text readable over the spans and frame already drawn there.
    painter.fillRect(cell, QColor::fromRgb(clBlack));
    painter.setFont(font);
    painter.setPen(QColor::fromRgb(clWhite));
    // drawText takes the baseline, not the top, hence the added ascent.
    painter.drawText(cell.left(), cell.top() + metrics.ascent(), s);
}

}  // namespace

std::string ZoomText(int32_t zoom) {
    return "1:" + std::to_string(zoom);
}

void DrawOverview(QImage& image, const OverviewSpans& spans, int32_t position,
                  std::string_view speed_text, const ChartView& view) {
    image.fill(QColor::fromRgb(clBlack));
    const int height = image.height();
    const int bottom = height - 1;
    const int columns = std::min(image.width(), spans.columns);
    const TColor rpm_color = ChannelOf(Channel::Rpm).color;
    // Engine speed keeps off the top and bottom rows, where the frame's sides run.
    const int inner = std::max(height - 2, 1);
    const OverviewRows rows(spans, inner);
    // A height of 40 gives 38 inner rows starting at row 1; heights 1 and 2 still get one inner
    // row, at row 0.
    const int first_row = (height - inner) / 2;
    // Each write stores a 32-bit QRgb, so the image must have a 32-bit format.
    ImagePixels pixels(image);
    for (int x = 0; x < columns && size_t(x) < spans.rpm.size(); ++x) {
        const RpmSpan span = spans.rpm[size_t(x)];
        // A low above its high marks a column with nothing to draw.
        if (span.low > span.high) continue;
        pixels.Column(x, first_row + rows.Row(span.high), first_row + rows.Row(span.low),
                      rpm_color);
    }
    for (int x = 0; x < columns && size_t(x) < spans.marked.size(); ++x)
        if (spans.marked[size_t(x)]) pixels.Column(x, 0, kOverviewTickRows - 1, clWhite);

    // Without columns no record can be mapped to one, so frame, texts and cursor are left out.
    if (spans.columns <= 0) return;
    const int cursor = OverviewColumnOf(position, spans.records, spans.columns);
    int left = OverviewColumnOf(view.FirstShown(position), spans.records, spans.columns);
    int right = OverviewColumnOf(view.LastShown(position), spans.records, spans.columns);
    if (right - left < 2) {  // a frame narrower than three columns would vanish under the cursor
        // A cursor at column 7 gets the frame 6 to 8; at the strip's edge the limits cut it, for
        // example to 0 and 1.
        left = std::max(cursor - 1, 0);
        right = std::min(cursor + 1, spans.columns - 1);
    }
    pixels.Row(0, left, right, clGray);
    pixels.Row(bottom, left, right, clGray);
    pixels.Column(left, 0, bottom, clGray);
    pixels.Column(right, 0, bottom, clGray);

    if (!speed_text.empty()) StripText(image, speed_text, false);
    if (view.zoom > 1) StripText(image, ZoomText(view.zoom), true);
    ImagePixels(image).Column(cursor, 0, bottom, clWhite);  // the text's painter has let go
}

}  // namespace velko
