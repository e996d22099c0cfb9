#include "viewer/chart/chart.h"

#include <span>
#include <vector>

#include "platform/core/conversions.h"
#include "platform/core/run_error.h"
#include "platform/core/text_decoding.h"
#include "viewer/core/channels.h"
#include "viewer/core/chart_geometry.h"
#include "viewer/core/readouts.h"
#include "viewer/core/trace_bindings.h"

namespace velko {

using namespace platform;

namespace {

constexpr int kScaleNumberPoints = 8;
constexpr int kTitlePoints = 15;
constexpr int kCaptionPoints = 10;
constexpr int kCaptionX = 370;
constexpr int kCaptionY = 406;
constexpr int kCursorTop = 1;
constexpr int kCursorBottom = 400;
constexpr const char* kChartFont = "arial";
constexpr const char* kElapsedSuffix = " Sec Elapsed Time";

void HorizontalLines(Canvas& canvas, int left, std::span<const int> ys) {
    for (int y : ys) {
        canvas.MoveTo(left, y);
        canvas.LineTo(kChartRight, y);
    }
}

// Bands 1, 2 and 4: the heavy lines, then the thin ones; leaves the pen 1 pixel wide.
void MainGrid(Canvas& canvas, int left) {
    canvas.SetPenColor(clWhite);
    canvas.SetPenWidth(2);
    HorizontalLines(canvas, left, kHeavyLines);
    canvas.SetPenColor(clGray);
    canvas.SetPenWidth(1);
    HorizontalLines(canvas, left, kThinLines);
}

// Band 3's lines: the green target line where the AFR slot has one, then the grey ones.
void AfrGrid(Canvas& canvas, int left, std::optional<int32_t> target) {
    if (target) {
        canvas.SetPenColor(clGreen);
        const int y = *target;
        HorizontalLines(canvas, left, std::span<const int>(&y, 1));
    }
    canvas.SetPenColor(clGray);
    HorizontalLines(canvas, left, kAfrThinLines);
}

void Text(Canvas& canvas, const ScaleText& text) {
    canvas.TextOut(text.x, text.y, text.text);
}

// A seed slot's numbers and title are its own; a bound slot's name its scale and its channel,
// and a slot without a channel keeps only its title.
void ScaleBlock(Canvas& canvas, const ChannelSpec& spec, const TraceBinding& binding) {
    const bool afr = spec.id == Channel::Afr;
    const std::optional<int32_t> target = afr ? AfrTargetRow(binding) : std::nullopt;
    const int target_row = target.value_or(0);
    if (afr) AfrGrid(canvas, kChartLeft, target);
    canvas.SetFontColor(spec.color);
    if (spec.number_count > 0 && (binding.seed || binding.channel >= 0)) {
        canvas.SetFontSize(kScaleNumberPoints);
        if (binding.seed) {
            for (int i = 0; i < spec.number_count; ++i) Text(canvas, spec.numbers[size_t(i)]);
        } else {
            const std::vector<std::string> texts = ScaleNumberTexts(spec.id, binding.scale);
            for (size_t i = 0; i < texts.size(); ++i)
                canvas.TextOut(spec.numbers[i].x, spec.numbers[i].y, texts[i]);
        }
    }
    if (target) {
        canvas.SetFontColor(clGreen);
        canvas.TextOut(kAfrTargetText.x, kAfrTargetText.y - kAfrTargetLine + target_row,
                       kAfrTargetText.text);
        canvas.SetFontColor(spec.color);
    }
    canvas.SetFontSize(kTitlePoints);
    if (binding.seed || binding.channel < 0) {
        Text(canvas, spec.title);
    } else {
        canvas.TextOutWithin(spec.title.x, spec.title.y, binding.name, TitleWidth(spec.id));
    }
}

void Trace(Canvas& canvas, const ChannelSpec& spec, const LogStore& store, int32_t first_slot) {
    canvas.SetPenColor(spec.color);
    canvas.MoveTo(kTraceLeft, ChannelY(spec, store, int64_t(first_slot) + kTraceLeft));
    for (int x = kTraceLeft + 1; x <= kChartRight; ++x)
        canvas.LineTo(x, ChannelY(spec, store, int64_t(first_slot) + x));
}

// A bound slot's trace: a polyline through every present value, broken at each missing one; a
// value with a gap on either side is one pixel.
void BoundTrace(Canvas& canvas, const ChannelSpec& spec, const TraceBinding& binding,
                const LogStore& store, int32_t first_slot) {
    canvas.SetPenColor(spec.color);
    const int32_t bottom = BandBottom(spec.id);
    bool drawing = false;
    for (int x = kTraceLeft; x <= kChartRight; ++x) {
        const std::optional<int32_t> y =
            BoundY(BoundValue(store, binding, int64_t(first_slot) + x), binding.scale, bottom);
        if (!y) {
            drawing = false;
            continue;
        }
        if (!drawing) canvas.MoveTo(x, *y);
        canvas.LineTo(x, *y);
        drawing = true;
    }
}

}  // namespace

std::string CaptionText(std::string_view time_text) {
    // No glyph is narrower than a pixel: characters past the chart's right edge at one pixel
    // each cannot show, and laying out a huge field costs seconds at every redraw.
    constexpr size_t kMaxChars = kChartWidth - kCaptionX;
    return std::string(TextPrefix(time_text, kMaxChars)) + kElapsedSuffix;
}

void DrawScales(Canvas& canvas, const TickedChannels& ticked, const TraceBindings& bindings) {
    canvas.SetFontName(kChartFont);
    // The text cells are filled with the window's black, whatever brush an earlier drawing left.
    canvas.SetBrushColor(clBlack);
    MainGrid(canvas, kChartLeft);
    canvas.SetFontName(kChartFont);
    canvas.SetFontColor(clWhite);
    for (const ChannelSpec& spec : kChannels)
        if (ticked[size_t(spec.id)]) ScaleBlock(canvas, spec, bindings[size_t(spec.id)]);
}

Frame RenderAt(Canvas& canvas, LogStore& store, const TickedChannels& ticked, int32_t p,
               const TraceBindings& bindings) {
    Frame frame;
    if (!store.LogLoaded) return frame;
    try {
        const int32_t first_slot = CheckedSub(CheckedAdd(p, kMarginSlots), kCursorX);
        store.CurrentPos = p;
        const int64_t cursor_slot = int64_t(p) + kMarginSlots;

        canvas.SetClip(kTraceLeft, 0, kChartRight, kChartClipBottom);
        canvas.SetBrushColor(clBlack);
        canvas.SetFontName(kChartFont);
        canvas.FillClip();
        MainGrid(canvas, kTraceLeft);
        canvas.SetFontName(kChartFont);
        canvas.SetFontColor(clWhite);
        AfrGrid(canvas, kTraceLeft, AfrTargetRow(bindings[size_t(Channel::Afr)]));

        frame.indicators = DecodeEngineBits(SeedText(store, ColumnChannel::Engine, cursor_slot));
        for (const ChannelSpec& spec : kChannels) {
            const size_t c = size_t(spec.id);
            const TraceBinding& binding = bindings[c];
            if (binding.seed) {
                frame.readouts[c] = ReadoutAt(spec, store, cursor_slot);
                if (ticked[c]) Trace(canvas, spec, store, first_slot);
            } else {
                frame.bound[c] = BoundReadoutAt(store, binding, spec.id, cursor_slot);
                frame.readouts[c] = BoundCaption(*frame.bound[c]);
                if (ticked[c]) BoundTrace(canvas, spec, binding, store, first_slot);
            }
        }

        canvas.SetFontColor(clWhite);
        canvas.SetFontSize(kCaptionPoints);
        canvas.TextOut(kCaptionX, kCaptionY,
                       CaptionText(SeedText(store, ColumnChannel::Time, cursor_slot)));

        canvas.SetPenColor(clWhite);
        canvas.MoveTo(kCursorX, kCursorTop);
        canvas.LineTo(kCursorX, kCursorBottom);
    } catch (const RunError&) {
        frame.error = std::current_exception();
    }
    return frame;
}

}  // namespace velko
