// Where the chart lies in the window's client area: one place for every coordinate that the
// drawing and the mouse share.
#pragma once

#include <cstdint>

namespace velko {

inline constexpr int kChartLeft = 1;     // the scale margin's grid starts here
inline constexpr int kTraceLeft = 200;   // first column of the trace area
inline constexpr int kChartRight = 800;  // the grid and traces run to here
inline constexpr int kChartClipBottom = 600;
inline constexpr int kChartWidth = 800;
// The cursor record's column: half the chart's width.
inline constexpr int kCursorX = kChartWidth / 2;

// The record under column `x` when the cursor is at `current`: current + x - kCursorX, kept
// within 0 ... records. Raises "Integer overflow" when the sum leaves 32 bits.
int32_t RecordAtColumn(int32_t current, int x, int32_t records);

}  // namespace velko
