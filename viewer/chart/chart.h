// The chart: the scale margin (DrawScales) and the picture of one record position (RenderAt).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/gui/canvas.h"
#include "platform/core/colors.h"
#include "viewer/core/channels.h"
#include "viewer/core/log_store.h"
#include "viewer/core/readouts.h"

namespace velko {

// What the chart reads and writes of the window's controls.
class ChartPanel {
  public:
    virtual ~ChartPanel() = default;
    virtual bool Ticked(Channel channel) const = 0;
    virtual void SetReadout(Channel channel, const std::string& caption) = 0;
    virtual void SetIndicator(Indicator indicator, platform::TColor background,
                              platform::TColor font, const std::string& caption) = 0;
};

// The grid across the whole chart and the scales of the ticked channels; only draws.
void DrawScales(platform::Canvas& canvas, const ChartPanel& panel);

// Draws record position p: nothing while no log is loaded; otherwise sets CurrentPos to p and
// repaints the trace area, indicators, readouts, traces, caption and cursor line. Raises the
// run-time's errors for values that do not fit the arithmetic; what was drawn stays.
void RenderAt(platform::Canvas& canvas, LogStore& store, ChartPanel& panel, int32_t p);

}  // namespace velko
