// Where the chart lies in the window's client area: one place for every coordinate that the
// drawing and the mouse share.
#pragma once

#include <cstdint>

namespace velko {

// The window's client area.
inline constexpr int kClientWidth = 792;
inline constexpr int kClientHeight = 566;

inline constexpr int kChartLeft = 1;     // the scale margin's grid starts here
inline constexpr int kTraceLeft = 200;   // first column of the trace area
inline constexpr int kChartRight = 800;  // the grid and traces run to here
inline constexpr int kChartClipBottom = 600;
inline constexpr int kChartWidth = 800;
// The cursor record's column: half the chart's width.
inline constexpr int kCursorX = kChartWidth / 2;
// The records on the chart run from the cursor's record - kRecordsLeftOfCursor to its record
// + kRecordsRightOfCursor.
inline constexpr int kRecordsLeftOfCursor = kCursorX - kTraceLeft;
inline constexpr int kRecordsRightOfCursor = kChartRight - kCursorX;
// The overview strip: the band of the client area under the control panel.
inline constexpr int kOverviewTop = 553;
inline constexpr int kOverviewHeight = 13;

// The record under column `x` when the cursor is at `current`: current + x - kCursorX, kept
// within 0 ... records. Raises "Integer overflow" when the sum leaves 32 bits.
int32_t RecordAtColumn(int32_t current, int x, int32_t records);

}  // namespace velko
