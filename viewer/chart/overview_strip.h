// The overview strip: the whole log in one row of columns under the control panel.
#pragma once

#include <QImage>
#include <cstdint>
#include <string>
#include <string_view>

#include "viewer/core/chart_geometry.h"
#include "viewer/core/overview.h"

namespace velko {

// Rows of a mark's tick, from the top of the strip.
inline constexpr int kOverviewTickRows = 4;

// Repaints `image` (one pixel column per column of `spans`, any height): black; each column's
// RPM span in RPM's colour, between the second row and the last but one; a white tick at each
// mark's column; a grey frame around the columns of the records that `view` shows on the chart
// at `position` (at least three columns wide); the white cursor line at the position's column;
// `speed_text` (Latin-1), unless empty, in small white type at the right end; and while z > 1
// the zoom's ZoomText at the left end. Costs the same whatever the log's length.
void DrawOverview(QImage& image, const OverviewSpans& spans, int32_t position,
                  std::string_view speed_text, const ChartView& view = {});

// The zoom as the strip shows it: "1:z".
std::string ZoomText(int32_t zoom);

}  // namespace velko
