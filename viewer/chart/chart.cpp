#include "viewer/chart/chart.h"

#include <span>

#include "platform/core/conversions.h"
#include "platform/core/run_error.h"
#include "platform/core/text_decoding.h"
#include "viewer/core/channels.h"
#include "viewer/core/chart_geometry.h"
#include "viewer/core/readouts.h"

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

void AfrGrid(Canvas& canvas, int left) {
    canvas.SetPenColor(clGreen);
    HorizontalLines(canvas, left, std::span<const int>(&kAfrTargetLine, 1));
    canvas.SetPenColor(clGray);
    HorizontalLines(canvas, left, kAfrThinLines);
}

void Text(Canvas& canvas, const ScaleText& text) {
    canvas.TextOut(text.x, text.y, text.text);
}

void ScaleBlock(Canvas& canvas, const ChannelSpec& spec) {
    const bool afr = spec.id == Channel::Afr;
    if (afr) AfrGrid(canvas, kChartLeft);
    canvas.SetFontColor(spec.color);
    if (spec.number_count > 0) {
        canvas.SetFontSize(kScaleNumberPoints);
        for (int i = 0; i < spec.number_count; ++i) Text(canvas, spec.numbers[size_t(i)]);
    }
    if (afr) {
        canvas.SetFontColor(clGreen);
        Text(canvas, kAfrTargetText);
        canvas.SetFontColor(spec.color);
    }
    canvas.SetFontSize(kTitlePoints);
    Text(canvas, spec.title);
}

void Trace(Canvas& canvas, const ChannelSpec& spec, const LogStore& store, int32_t first_slot) {
    canvas.SetPenColor(spec.color);
    canvas.MoveTo(kTraceLeft, ChannelY(spec, store, int64_t(first_slot) + kTraceLeft));
    for (int x = kTraceLeft + 1; x <= kChartRight; ++x)
        canvas.LineTo(x, ChannelY(spec, store, int64_t(first_slot) + x));
}

}  // namespace

std::string CaptionText(std::string_view time_text) {
    // No glyph is narrower than a pixel: characters past the chart's right edge at one pixel
    // each cannot show, and laying out a huge field costs seconds at every redraw.
    constexpr size_t kMaxChars = kChartWidth - kCaptionX;
    return std::string(TextPrefix(time_text, kMaxChars)) + kElapsedSuffix;
}

void DrawScales(Canvas& canvas, const TickedChannels& ticked) {
    canvas.SetFontName(kChartFont);
    // The text cells are filled with the window's black, whatever brush an earlier drawing left.
    canvas.SetBrushColor(clBlack);
    MainGrid(canvas, kChartLeft);
    canvas.SetFontName(kChartFont);
    canvas.SetFontColor(clWhite);
    for (const ChannelSpec& spec : kChannels)
        if (ticked[size_t(spec.id)]) ScaleBlock(canvas, spec);
}

Frame RenderAt(Canvas& canvas, LogStore& store, const TickedChannels& ticked, int32_t p) {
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
        AfrGrid(canvas, kTraceLeft);

        frame.indicators = DecodeEngineBits(SeedText(store, ColumnChannel::Engine, cursor_slot));
        for (const ChannelSpec& spec : kChannels) {
            frame.readouts[size_t(spec.id)] = ReadoutAt(spec, store, cursor_slot);
            if (ticked[size_t(spec.id)]) Trace(canvas, spec, store, first_slot);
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
