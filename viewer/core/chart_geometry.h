// Where the chart lies in the window's client area: one place for every coordinate that the
// drawing and the mouse share.
#pragma once

#include <cstdint>

namespace velko {

// The window's client area at its default, and smallest, size.
inline constexpr int kClientWidth = 792;
inline constexpr int kClientHeight = 566;

inline constexpr int kChartLeft = 1;     // the scale margin's grid starts here
inline constexpr int kTraceLeft = 200;   // first column of the trace area
inline constexpr int kChartRight = 800;  // the grid and traces run to here
inline constexpr int kChartClipBottom = 600;
inline constexpr int kChartWidth = 800;
// The chart's rows at the default size: every y of the drawing is given in these.
inline constexpr int kChartRows = 400;
// The cursor record's column: half the chart's width.
inline constexpr int kCursorX = kChartWidth / 2;
// The control panel's top and the overview strip: the band of the client area under the panel.
inline constexpr int kPanelTop = 424;
inline constexpr int kOverviewTop = 553;
inline constexpr int kOverviewHeight = 13;

// The chart in a client area of `width` × `height` (each at least its default). Wider, the
// trace area gains the columns and the cursor stays at a third of it; taller, every y of the
// chart is its default y × Rows() / 400, rounded, and the panel and strip move down.
struct ChartLayout {
    int width = kClientWidth;
    int height = kClientHeight;

    // Trace columns right of the scale margin; 600 at the default size.
    int TraceColumns() const { return kChartRight - kTraceLeft + (width - kClientWidth); }
    // The last column that the grid and the traces reach.
    int Right() const { return kTraceLeft + TraceColumns(); }
    int CursorX() const { return kTraceLeft + TraceColumns() / 3; }
    // H: the chart's rows, 400 at the default size.
    int Rows() const { return kChartRows + (height - kClientHeight); }
    // Default y `y` at this height: y × H / 400, halves away from zero.
    int Y(int64_t y) const;
    int PanelTop() const { return kPanelTop + (height - kClientHeight); }
    int OverviewTop() const { return kOverviewTop + (height - kClientHeight); }
    int ClipBottom() const { return kChartClipBottom + (height - kClientHeight); }
    bool IsDefault() const { return width == kClientWidth && height == kClientHeight; }
    bool operator==(const ChartLayout&) const = default;
};

// What the chart shows: its layout, and z, the records a column holds (a power of two).
struct ChartView {
    ChartLayout layout;
    int32_t zoom = 1;

    // The first record of column x with the cursor on record p: p + (x - cursor column) × z.
    int64_t FirstOfColumn(int32_t p, int x) const {
        return int64_t(p) + int64_t(x - layout.CursorX()) * zoom;
    }
    // The column that holds `record` with the cursor on record p.
    int64_t ColumnOf(int32_t p, int64_t record) const;
    // The records on the chart: from the first of its first column to the last of its last.
    int64_t FirstShown(int32_t p) const { return FirstOfColumn(p, kTraceLeft); }
    int64_t LastShown(int32_t p) const { return FirstOfColumn(p, layout.Right()) + zoom - 1; }
};

// The largest zoom: the first power of two z with `columns` × z >= `records`; 1 for a log that
// fits.
int32_t WholeLogZoom(int32_t records, int columns);

// The record under column `x` when the cursor is at `current`: the first record of the column,
// kept within 0 ... records. Raises "Integer overflow" when the record leaves 32 bits.
int32_t RecordAtColumn(int32_t current, int x, int32_t records, const ChartView& view = {});

}  // namespace velko
