// The chart: the scale margin (DrawScales) and the picture of one record position (RenderAt),
// at any size of the window, any zoom, with or without the second cursor.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/colors.h"
#include "platform/gui/canvas.h"
#include "viewer/core/channels.h"
#include "viewer/core/chart_geometry.h"
#include "viewer/core/log_store.h"
#include "viewer/core/readouts.h"
#include "viewer/core/trace_bindings.h"

namespace velko {

// The channels whose check boxes are ticked, by Channel.
using TickedChannels = std::bitset<kChannelCount>;

// What one RenderAt computed for the window's controls: the readout of each channel and the
// state of each indicator, as far as it got.
struct Frame {
    std::array<std::optional<std::string>, kChannelCount> readouts;
    // The parts of a bound slot's readout (its caption is in `readouts` too).
    std::array<std::optional<BoundReadout>, kChannelCount> bound;
    std::optional<std::array<IndicatorState, kIndicatorCount>> indicators;
    // The run-time's error that stopped the drawing; what was drawn and computed stays.
    std::exception_ptr error;
};

// The caption under the chart for a record's elapsed-time text: the text and " Sec Elapsed
// Time", the text cut to what can show right of where the caption starts (TextPrefix).
std::string CaptionText(std::string_view time_text);

// The grid across the whole chart and the scales of the ticked channels; only draws. A bound
// slot's numbers name what its lines stand for on its scale, and its title is its channel's name
// cut to the title's room.
void DrawScales(platform::Canvas& canvas, const TickedChannels& ticked,
                const TraceBindings& bindings = kSeedBindings, const ChartLayout& layout = {});

class TraceSummaries;

// What a drawing shows beside the log and the cursor: the layout and zoom, the second cursor's
// record, and the summaries from which a zoomed-out trace is drawn (needed while z > 1).
struct ChartScene {
    ChartView view;
    std::optional<int32_t> cursor_b;
    TraceSummaries* summaries = nullptr;
};

// The text at the chart's top right while the second cursor is set: "B − A: Δt s, Δn records",
// Δt from the time channel (empty where either time is no number) and Δn = b - a.
std::string CursorSpanText(const LogStore& store, int32_t a, int32_t b);

// Draws record position p: nothing while no log is loaded; otherwise sets CurrentPos to p and
// repaints the trace area, traces, caption and cursor line, and computes the indicators and
// readouts. A value that does not fit the arithmetic stops it with the run-time's error in the
// frame. Only the run-time's errors are caught. A bound slot's trace stays in its band and has
// a gap at each missing value. At z > 1 each trace is the envelope of its columns: per column
// a line from the lowest to the highest y of its records, joined to the next column's; the
// readouts, indicators and cursor line stay on record p.
Frame RenderAt(platform::Canvas& canvas, LogStore& store, const TickedChannels& ticked, int32_t p,
               const TraceBindings& bindings = kSeedBindings, const ChartScene& scene = {});

}  // namespace velko
