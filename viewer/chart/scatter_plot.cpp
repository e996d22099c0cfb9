/*
 * Draws a scatter plot of one channel against another, with a third as colour, into an image.
 * RenderScatterPlot computes a grid with one cell per pixel of the plot area, and DrawScatter
 * paints it with axes, frame, labels and colour key. Both derive the area from the image's size,
 * which is what makes grid and picture fit together. Lines and points are written directly as
 * pixels, and text goes through a Writer created after the plot itself is finished.
 */
#include "viewer/chart/scatter_plot.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <cmath>

#include "platform/core/colors.h"
#include "platform/core/text_decoding.h"
#include "viewer/chart/image_pixels.h"
#include "viewer/core/cell_table.h"
#include "viewer/core/value_ramp.h"

namespace velko {

using namespace platform;

namespace {

constexpr TColor kGridColor = Rgb(56, 56, 56);
constexpr TColor kFrameColor = clGray;
constexpr TColor kTextColor = clWhite;
constexpr int kTextPixels = 11;
constexpr int kTickLength = 4;
constexpr int kMostXIntervals = 10;
constexpr int kMostYIntervals = 8;
// The colour key: its bar's offset right of the area and its width.
constexpr int kKeyOffset = 14;
constexpr int kKeyWidth = 14;

QFont TextFont() {
    QFont font("arial");
    font.setPixelSize(kTextPixels);
    // Without smoothing each text pixel is either fully set or untouched, which suits the
    // whole-pixel lines around it.
    font.setStyleStrategy(QFont::NoAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

// Text placed by a point and an alignment, on whole pixels.
class Writer {
  public:
    // The painter stays active on the image for as long as the Writer lives.
    explicit Writer(QImage& image) : painter_(&image), metrics_(TextFont(), &image) {
        painter_.setRenderHint(QPainter::Antialiasing, false);
        painter_.setRenderHint(QPainter::TextAntialiasing, false);
        painter_.setFont(TextFont());
        painter_.setPen(QColor::fromRgb(kTextColor));
    }
    // `x_align`: 0 left edge at x, 1 centred on x, 2 right edge at x; `y` the text's top.
    void Text(int x, int y, const QString& text, int x_align) {
        const int width = metrics_.horizontalAdvance(text);
        // For a text 31 pixels wide and x = 100, the left edge is 100, 85 or 69 for alignments 0,
        // 1 and 2.
        const int left = x_align == 0 ? x : x_align == 1 ? x - width / 2 : x - width;
        painter_.drawText(left, y + metrics_.ascent(), text);
    }
    int Height() const { return metrics_.height(); }
    int Width(const QString& text) const { return metrics_.horizontalAdvance(text); }

  private:
    QPainter painter_;
    QFontMetrics metrics_;
};

QString Number(double value, int decimals) {
    return QString::fromStdString(FixedPointText(value, decimals));
}

// Draws each cell that has a value as a dot of 3 by 3 pixels. With values in columns 5 and 6 of a
// row, the first pass lets the dot of 6 overwrite column 5, and the second gives column 5 its own
// colour back. Doing both in one pass would leave the result to the scan order.
void DrawPoints(ImagePixels& pixels, const ScatterGrid& grid, const ScatterArea& area) {
    const auto colour = [&](float z) { return RampColor(z, grid.z_lo, grid.z_hi); };
    // The dots first, then each pixel's own colour over its neighbours' dots.
    for (int pass = 0; pass < 2; ++pass) {
        for (int row = 0; row < grid.height; ++row) {
            for (int column = 0; column < grid.width; ++column) {
                const float z = grid.At(column, row);
                // NaN marks a cell that no point fell into.
                if (std::isnan(z)) continue;
                const TColor c = colour(z);
                const int x = area.left + column;
                const int y = area.top + row;
                if (pass == 1) {
                    pixels.Set(x, y, c);
                    continue;
                }
                for (int dy = -1; dy <= 1; ++dy) {
                    // ImagePixels only clips to the image, so dots at the edge are cut to the grid
                    // here; otherwise they would spill outside the plot area.
                    if (row + dy < 0 || row + dy >= grid.height) continue;
                    for (int dx = -1; dx <= 1; ++dx)
                        if (column + dx >= 0 && column + dx < grid.width)
                            pixels.Set(x + dx, y + dy, c);
                }
            }
        }
    }
}

void DrawKey(ImagePixels& pixels, Writer& writer, const ScatterGrid& grid, const ScatterArea& area,
             const ScatterLabels& labels) {
    const int left = area.left + area.width + kKeyOffset;
    const int bottom = area.top + area.height - 1;
    for (int y = area.top; y <= bottom; ++y) {
        // Runs from 1 at the top row to 0 at the bottom: with a height of 101, the row 25 below
        // the top gets 0.75. A single row takes the middle colour, which avoids a division by
        // zero.
        const double t = area.height > 1 ? double(bottom - y) / (area.height - 1) : 0.5;
        pixels.Row(y, left, left + kKeyWidth - 1, RampColor(t, 0, 1));
    }
    // The key's title drops the bracketed part: "Load [%]" becomes "Load", and a label without "
    // [" stays whole.
    writer.Text(left + kKeyWidth / 2, area.top - writer.Height() - 2,
                DecodeText(labels.z.substr(0, labels.z.find(" ["))), 1);
    // Without a value range the bar and its title still appear, but there are no end values to
    // write.
    if (std::isnan(grid.z_lo)) return;
    writer.Text(left + kKeyWidth + 4, area.top, Number(grid.z_hi, labels.z_digits), 0);
    // The lower number is placed so that its last text row falls on the bar's bottom row.
    writer.Text(left + kKeyWidth + 4, bottom - writer.Height() + 1,
                Number(grid.z_lo, labels.z_digits), 0);
}

}  // namespace

ScatterLabels LabelsOf(const RecordSelection& selection) {
    return {AnalysisChannelLabel(selection.x), AnalysisChannelLabel(selection.y),
            AnalysisChannelLabel(selection.z), selection.z.digits};
}

// Grid lines come first so that points cover them. The tick values are walked twice, once for
// lines and once for numbers, because text is only written after the points and frame are in
// place.
void DrawScatter(QImage& image, const ScatterGrid& grid, const ScatterAxes& axes,
                 const ScatterLabels& labels) {
    image.fill(QColor::fromRgb(clBlack));
    const ScatterArea area = ScatterPlotArea(image.width(), image.height());
    const int right = area.left + area.width - 1;
    const int bottom = area.top + area.height - 1;
    ImagePixels pixels(image);
    const AxisTicks x_ticks = NiceTicks(axes.x, kMostXIntervals);
    const AxisTicks y_ticks = NiceTicks(axes.y, kMostYIntervals);
    for (const double x : x_ticks.values) {
        const int column = ScatterColumn(x, axes.x, area.width);
        // A negative column means the tick lies off the axis, so it gets no line, and the same
        // test below drops its number.
        if (column < 0) continue;
        pixels.Column(area.left + column, area.top, bottom, kGridColor);
        // Row bottom + 1 belongs to the frame, so the tick takes the four rows from bottom + 2 to
        // bottom + 5.
        pixels.Column(area.left + column, bottom + 2, bottom + 1 + kTickLength, kFrameColor);
    }
    for (const double y : y_ticks.values) {
        const int row = ScatterRow(y, axes.y, area.height);
        if (row < 0) continue;
        pixels.Row(area.top + row, area.left, right, kGridColor);
        pixels.Row(area.top + row, area.left - 1 - kTickLength, area.left - 2, kFrameColor);
    }
    // A grid computed for another size would put its points in the wrong places, so it is not
    // drawn; axes, texts and key still are.
    if (grid.width == area.width && grid.height == area.height) DrawPoints(pixels, grid, area);
    // The frame runs one pixel outside the plot area and therefore hides no point on the edge.
    pixels.Row(area.top - 1, area.left - 1, right + 1, kFrameColor);
    pixels.Row(bottom + 1, area.left - 1, right + 1, kFrameColor);
    pixels.Column(area.left - 1, area.top - 1, bottom + 1, kFrameColor);
    pixels.Column(right + 1, area.top - 1, bottom + 1, kFrameColor);

    Writer writer(image);
    for (const double x : x_ticks.values) {
        const int column = ScatterColumn(x, axes.x, area.width);
        if (column >= 0)
            writer.Text(area.left + column, bottom + 3 + kTickLength, Number(x, x_ticks.decimals),
                        1);
    }
    for (const double y : y_ticks.values) {
        const int row = ScatterRow(y, axes.y, area.height);
        // The number ends left of the tick and is centred in height on the tick's row.
        if (row >= 0)
            writer.Text(area.left - 4 - kTickLength, area.top + row - writer.Height() / 2,
                        Number(y, y_ticks.decimals), 2);
    }
    writer.Text(area.left + area.width / 2, bottom + 5 + kTickLength + writer.Height(),
                DecodeText(labels.x), 1);
    const QString title = DecodeText(labels.y) + " against " + DecodeText(labels.x) + ", colour " +
                          DecodeText(labels.z);
    writer.Text(area.left, 6, title, 0);
    std::string count = std::to_string(grid.counted) + " records";
    // Records beyond the axes are mentioned only when there are some, so a reader can tell that
    // the plot does not show everything.
    if (grid.outside > 0) count += ", " + std::to_string(grid.outside) + " outside the axes";
    writer.Text(right, 6, QString::fromStdString(count), 2);
    DrawKey(pixels, writer, grid, area, labels);
}

// The grid takes its size from the same ScatterPlotArea call that DrawScatter makes, so the size
// check there passes as long as the image is not resized in between. The grid is returned for the
// caller to use after the drawing.
ScatterGrid RenderScatterPlot(QImage& image, const LogStore& store,
                              const RecordSelection& selection, const ScatterAxes& axes,
                              Crew& crew) {
    const ScatterArea area = ScatterPlotArea(image.width(), image.height());
    ScatterGrid grid = ComputeScatter(store, selection, axes, area.width, area.height, crew);
    DrawScatter(image, grid, axes, LabelsOf(selection));
    return grid;
}

}  // namespace velko
