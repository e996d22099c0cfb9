#include "viewer/chart/overview_strip.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QString>
#include <algorithm>

#include "platform/core/colors.h"
#include "viewer/core/channels.h"
#include "viewer/core/chart_geometry.h"

namespace velko {

using namespace platform;

namespace {

constexpr int kSpeedTextPixels = 9;
constexpr int kSpeedTextMargin = 2;

// Sets column x from row `top` to row `bottom`, both included and kept within the image.
void Column(QImage& image, int x, int top, int bottom, TColor color) {
    if (x < 0 || x >= image.width()) return;
    top = std::max(top, 0);
    bottom = std::min(bottom, image.height() - 1);
    for (int y = top; y <= bottom; ++y) reinterpret_cast<QRgb*>(image.scanLine(y))[x] = color;
}

void Row(QImage& image, int y, int left, int right, TColor color) {
    if (y < 0 || y >= image.height()) return;
    left = std::max(left, 0);
    right = std::min(right, image.width() - 1);
    QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = left; x <= right; ++x) line[x] = color;
}

void SpeedText(QImage& image, std::string_view text) {
    QFont font("arial");
    font.setPixelSize(kSpeedTextPixels);
    font.setStyleStrategy(QFont::NoAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);
    const QString s = QString::fromLatin1(text.data(), qsizetype(text.size()));
    const QFontMetrics metrics(font, &image);
    const int width = metrics.horizontalAdvance(s);
    const int height = std::min(metrics.height(), image.height());
    const QRect cell(image.width() - kSpeedTextMargin - width, (image.height() - height) / 2, width,
                     height);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    painter.fillRect(cell, QColor::fromRgb(clBlack));
    painter.setFont(font);
    painter.setPen(QColor::fromRgb(clWhite));
    painter.drawText(cell.left(), cell.top() + metrics.ascent(), s);
}

}  // namespace

void DrawOverview(QImage& image, const OverviewSpans& spans, int32_t position,
                  std::string_view speed_text) {
    image.fill(QColor::fromRgb(clBlack));
    const int height = image.height();
    const int bottom = height - 1;
    const int columns = std::min(image.width(), spans.columns);
    const TColor rpm_color = ChannelOf(Channel::Rpm).color;
    for (int x = 0; x < columns && size_t(x) < spans.rpm.size(); ++x) {
        const RpmSpan span = spans.rpm[size_t(x)];
        Column(image, x, OverviewRow(span.high, spans, height),
               OverviewRow(span.low, spans, height), rpm_color);
    }
    for (int x = 0; x < columns && size_t(x) < spans.marked.size(); ++x)
        if (spans.marked[size_t(x)]) Column(image, x, 0, kOverviewTickRows - 1, clWhite);

    if (spans.columns <= 0) return;
    const int cursor = OverviewColumnOf(position, spans.records, spans.columns);
    int left =
        OverviewColumnOf(int64_t(position) - kRecordsLeftOfCursor, spans.records, spans.columns);
    int right =
        OverviewColumnOf(int64_t(position) + kRecordsRightOfCursor, spans.records, spans.columns);
    if (right - left < 2) {  // a frame narrower than three columns would vanish under the cursor
        left = std::max(cursor - 1, 0);
        right = std::min(cursor + 1, spans.columns - 1);
    }
    Row(image, 0, left, right, clGray);
    Row(image, bottom, left, right, clGray);
    Column(image, left, 0, bottom, clGray);
    Column(image, right, 0, bottom, clGray);

    if (!speed_text.empty()) SpeedText(image, speed_text);
    Column(image, cursor, 0, bottom, clWhite);
}

}  // namespace velko
