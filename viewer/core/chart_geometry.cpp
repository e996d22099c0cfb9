/*
 * Holds the integer arithmetic that scales rows, maps records to columns and back, and finds the
 * zoom that fits a whole log.
 */
#include "viewer/core/chart_geometry.h"

#include <algorithm>
#include <limits>

#include "platform/core/run_error.h"

namespace velko {

int ChartLayout::Y(int64_t y) const {
    const int64_t rows = Rows();
    if (rows == kChartRows) return int(y);
    const int64_t scaled = y * rows;
    const int64_t half = kChartRows / 2;
    return int(scaled >= 0 ? (scaled + half) / kChartRows : -((-scaled + half) / kChartRows));
}

int64_t ChartView::ColumnOf(int32_t p, int64_t record) const {
    const int64_t offset = record - p;
    // Rounds toward minus infinity: at zoom 4 the record just before p gives -((1 + 3) / 4) = -1,
    // where plain division would put it in the cursor's column.
    const int64_t columns = offset >= 0 ? offset / zoom : -((-offset + zoom - 1) / zoom);
    return layout.CursorX() + columns;
}

int32_t WholeLogZoom(int32_t records, int columns) {
    int64_t zoom = 1;
    while (int64_t(std::max(columns, 1)) * zoom < records) zoom *= 2;
    return int32_t(zoom);
}

int32_t RecordAtColumn(int32_t current, int x, int32_t records, const ChartView& view) {
    const int64_t first = view.FirstOfColumn(current, x);
    // Checked before the cast below, which would otherwise lose the high bits ahead of the clamp.
    if (first < std::numeric_limits<int32_t>::min() || first > std::numeric_limits<int32_t>::max())
        platform::RaiseIntOverflow();
    return std::clamp(int32_t(first), 0, records);
}

}  // namespace velko
