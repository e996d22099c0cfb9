// The scatter plot's picture: X across, Y up, each pixel where records fell in the colour of
// their mean Z, numbered axes and the colour key.
#pragma once

#include <QImage>
#include <cstdint>
#include <string>

#include "viewer/core/scatter.h"

namespace velko {

class Crew;

// Scatter plots are written at this size by the command line.
inline constexpr int kScatterImageWidth = 800;
inline constexpr int kScatterImageHeight = 600;

// What the picture names: "name [units]" of X, Y and Z, and the decimals of Z's key.
struct ScatterLabels {
    std::string x;
    std::string y;
    std::string z;
    int32_t z_digits = 0;
};

// Repaints the whole of `image` (a 32-bit RGB image): black; grey grid lines at the numbered
// ticks of both axes (NiceTicks) inside the plot area (ScatterPlotArea of the image's size,
// which the grid's size must be), the numbers beside them; a grey frame round the area; each
// pixel of the grid with records as a 3 x 3 dot in the ramp colour of its mean Z between the
// grid's lowest and highest (RampColor), every such pixel's own colour drawn over the dots
// around it; the title "Y against X, colour Z" with the records counted (and those outside the
// axes); X's name under its numbers; and the colour key, a ramp from Z's lowest (bottom) to its
// highest (top) with both numbered.
void DrawScatter(QImage& image, const ScatterGrid& grid, const ScatterAxes& axes,
                 const ScatterLabels& labels);

// The labels of the selection's channels.
ScatterLabels LabelsOf(const RecordSelection& selection);

// ComputeScatter for the plot area of `image`, then DrawScatter; returns the grid drawn.
ScatterGrid RenderScatterPlot(QImage& image, const LogStore& store,
                              const RecordSelection& selection, const ScatterAxes& axes,
                              Crew& crew);

}  // namespace velko
