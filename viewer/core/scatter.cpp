/*
 * Bins the counted records of a selection into a pixel grid holding the mean z of each pixel, and
 * finds the record drawn nearest to a given point. Both jobs split the selected records into parts
 * for the crew, let each part write only its own result, and merge the results afterwards in part
 * order. Both also place values through Along, so a scale must have hi above lo before it gets
 * here.
 */
#include "viewer/core/scatter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "viewer/core/crew.h"

namespace velko {

namespace {

constexpr int kLeftMargin = 64;
constexpr int kTopMargin = 28;
constexpr int kRightMargin = 84;
constexpr int kBottomMargin = 44;

// Where a value lies along an axis, in pixels from lo.
double Along(double value, Scale scale, int pixels) {
    return (value - scale.lo) * pixels / (scale.hi - scale.lo);
}

}  // namespace

ScatterArea ScatterPlotArea(int image_width, int image_height) {
    // An 800 by 600 image leaves a plot of 652 by 528; an image smaller than its margins still
    // gets one pixel each way.
    return {kLeftMargin, kTopMargin, std::max(image_width - kLeftMargin - kRightMargin, 1),
            std::max(image_height - kTopMargin - kBottomMargin, 1)};
}

ScatterAxes ScatterAxesOf(const std::vector<double>& x_axis, const std::vector<double>& y_axis) {
    const auto range = [](const std::vector<double>& axis) {
        // An axis of one value has equal ends, which would make Along divide by zero, so NiceRange
        // supplies the scale instead. The axis must not be empty, as front and back are read
        // unchecked.
        return axis.front() < axis.back() ? Scale{axis.front(), axis.back()}
                                          : NiceRange(ValueSpan{axis.front(), axis.back(), true});
    };
    return {range(x_axis), range(y_axis)};
}

int ScatterColumn(double value, Scale scale, int columns) {
    // Written as a negated test so that NaN is turned away too, before the cast to int.
    if (!(value >= scale.lo && value <= scale.hi)) return -1;
    // The top of the scale falls on columns itself and is moved into the last one: on 0 to 10 with
    // 5 columns, 10 gives 5 and then 4.
    return std::min(int(std::floor(Along(value, scale, columns))), columns - 1);
}

int ScatterRow(double value, Scale scale, int rows) {
    const int up = ScatterColumn(value, scale, rows);
    // Row 0 is at the top, so the count from below is flipped. The -1 is passed on first, or it
    // would become rows, one past the last row.
    return up < 0 ? -1 : rows - 1 - up;
}

ScatterGrid ComputeScatter(const LogStore& store, const RecordSelection& selection,
                           const ScatterAxes& axes, int width, int height, Crew& crew) {
    ScatterGrid grid;
    grid.width = std::max(width, 1);
    grid.height = std::max(height, 1);
    const size_t pixels = size_t(grid.width) * size_t(grid.height);
    const RecordSpan span = SelectedRecords(store, selection);
    const size_t parts = PartsFor(crew, int64_t(span.end) - span.first);
    // Each part sorts its points by band of rows; each band then adds up the points of every
    // part in part order, so the sums are those of one pass in log order on any thread count.
    const size_t bands = std::min<size_t>(crew.Threads(), size_t(grid.height));
    struct Point {
        uint32_t pixel;
        float z;
    };
    struct Part {
        std::vector<std::vector<Point>> bands;
        int64_t counted = 0;
        int64_t outside = 0;
    };
    std::vector<Part> partial(parts);
    SpreadRecords(crew, parts, span.first, span.end, [&](size_t p, int32_t first, int32_t end) {
        Part& part = partial[p];
        // Sized before any record is visited, because the summing below indexes the bands of every
        // part, even of one without points.
        part.bands.resize(bands);
        VisitCountedRecords(
            store, selection, first, end, [&](int32_t, double x, double y, double z) {
                ++part.counted;
                const int column = ScatterColumn(x, axes.x, grid.width);
                const int row = ScatterRow(y, axes.y, grid.height);
                if (column < 0 || row < 0) {
                    ++part.outside;
                    return;
                }
                const size_t band = size_t(row) * bands / size_t(grid.height);
                part.bands[band].push_back(
                    {uint32_t(size_t(row) * size_t(grid.width) + size_t(column)), float(z)});
            });
    });
    for (const Part& part : partial) {
        grid.counted += part.counted;
        grid.outside += part.outside;
    }
    grid.mean_z.assign(pixels, std::numeric_limits<float>::quiet_NaN());
    std::vector<double> sums(pixels, 0);
    std::vector<uint32_t> hits(pixels, 0);
    std::vector<double> lows(bands, std::numeric_limits<double>::quiet_NaN());
    std::vector<double> highs(bands, std::numeric_limits<double>::quiet_NaN());
    // Bands share no pixel, so their threads write sums, hits and mean_z without a lock.
    crew.Run(bands, [&](size_t band) {
        for (const Part& part : partial) {
            for (const Point& point : part.bands[band]) {
                sums[point.pixel] += point.z;
                ++hits[point.pixel];
            }
        }
        // The band's rows: those whose band is this one.
        const size_t first_row = (band * size_t(grid.height) + bands - 1) / bands;
        // Rounding up inverts the band formula used for the points. With 10 rows and 4 bands, band
        // 1 covers rows 3 and 4: row 3 gives 12 / 10 = 1, and row 5 gives 20 / 10 = 2.
        const size_t end_row = ((band + 1) * size_t(grid.height) + bands - 1) / bands;
        double low = std::numeric_limits<double>::quiet_NaN();
        double high = low;
        for (size_t at = first_row * size_t(grid.width); at < end_row * size_t(grid.width); ++at) {
            if (hits[at] == 0) continue;
            const float mean = float(sums[at] / double(hits[at]));
            grid.mean_z[at] = mean;
            // The negated comparison also holds while low is still NaN, so the first mean sets
            // both ends.
            if (!(mean >= low)) low = mean;
            if (!(mean <= high)) high = mean;
        }
        lows[band] = low;
        highs[band] = high;
    });
    grid.z_lo = grid.z_hi = std::numeric_limits<double>::quiet_NaN();
    for (size_t band = 0; band < bands; ++band) {
        // A band without points must be skipped, or its NaN would replace the lowest value found
        // so far. If no band has any, both ends stay NaN.
        if (std::isnan(lows[band])) continue;
        if (!(lows[band] >= grid.z_lo)) grid.z_lo = lows[band];
        if (!(highs[band] <= grid.z_hi)) grid.z_hi = highs[band];
    }
    return grid;
}

std::optional<int32_t> NearestCountedRecord(const LogStore& store, const RecordSelection& selection,
                                            const ScatterAxes& axes, int width, int height,
                                            double column, double row, Crew& crew) {
    const RecordSpan span = SelectedRecords(store, selection);
    const size_t parts = PartsFor(crew, int64_t(span.end) - span.first);
    struct Best {
        double distance = std::numeric_limits<double>::infinity();
        int32_t record = -1;
    };
    std::vector<Best> best(parts);
    SpreadRecords(crew, parts, span.first, span.end, [&](size_t p, int32_t first, int32_t end) {
        Best mine;
        VisitCountedRecords(store, selection, first, end,
                            [&](int32_t record, double x, double y, double) {
                                // Distances are in pixels, so both axes count as drawn; column and
                                // row are measured from the plot's corner, not the image's.
                                // Records beyond the axes take part too, as nothing here tests the
                                // range.
                                const double dx = Along(x, axes.x, width) - column;
                                const double dy = (height - Along(y, axes.y, height)) - row;
                                const double distance = dx * dx + dy * dy;
                                // Strictly less, so the record visited first wins a tie; squared
                                // distances order the same as true ones.
                                if (distance < mine.distance) mine = {distance, record};
                            });
        best[p] = mine;
    });
    Best nearest;
    // Going through the parts in order, again with a strict test, keeps the earlier part's record
    // on a tie. A part that found nothing still has record -1.
    for (const Best& b : best)
        if (b.record >= 0 && b.distance < nearest.distance) nearest = b;
    if (nearest.record < 0) return std::nullopt;
    return nearest.record;
}

}  // namespace velko
