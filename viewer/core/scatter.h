// The scatter plot's points: the records that count, X across and Y up, gathered into the pixels
// of the plot's area with the mean of their Z in each.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "viewer/core/channel_scale.h"
#include "viewer/core/counted_records.h"

namespace velko {

class Crew;

// The plot's area inside a picture: the margins hold the numbers, the names and the colour key.
struct ScatterArea {
    int left;
    int top;
    int width;   // at least 1
    int height;  // at least 1
};
ScatterArea ScatterPlotArea(int image_width, int image_height);

// The ranges of the two axes, each lo < hi.
struct ScatterAxes {
    Scale x;
    Scale y;
};

// The plot over the cell table's axes: each from its first breakpoint to its last, a single
// breakpoint b from b - 1 to b + 1.
ScatterAxes ScatterAxesOf(const std::vector<double>& x_axis, const std::vector<double>& y_axis);

// The column (0 ... columns - 1) of a value on an axis of `columns` pixels: floor((v - lo) *
// columns / (hi - lo)), hi itself in the last; -1 for a value outside [lo, hi].
int ScatterColumn(double value, Scale scale, int columns);
// The row from the top (0 ... rows - 1) of a value on an axis of `rows` pixels, lo at the bottom.
int ScatterRow(double value, Scale scale, int rows);

struct ScatterGrid {
    int width = 0;
    int height = 0;
    // Row by row from the top, NaN where no record fell.
    std::vector<float> mean_z;
    // The records that counted, and how many of them lie outside the axes' ranges.
    int64_t counted = 0;
    int64_t outside = 0;
    // The lowest and highest of mean_z, NaN without points.
    double z_lo = 0;
    double z_hi = 0;

    float At(int column, int row) const { return mean_z[size_t(row) * size_t(width) + column]; }
};

// Gathers the selected records that count into a grid of width x height pixels (each at least
// 1), on every thread of `crew`.
ScatterGrid ComputeScatter(const LogStore& store, const RecordSelection& selection,
                           const ScatterAxes& axes, int width, int height, Crew& crew);

// The counted record nearest to the point (column, row) of a grid of width x height pixels over
// `axes`, distances measured in pixels; the first of equals in log order. Empty when no record
// counts.
std::optional<int32_t> NearestCountedRecord(const LogStore& store, const RecordSelection& selection,
                                            const ScatterAxes& axes, int width, int height,
                                            double column, double row, Crew& crew);

}  // namespace velko
