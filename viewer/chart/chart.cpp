#include "viewer/chart/chart.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/core/conversions.h"
#include "platform/core/run_error.h"
#include "platform/core/text_decoding.h"
#include "viewer/core/channels.h"
#include "viewer/core/chart_geometry.h"
#include "viewer/core/readouts.h"
#include "viewer/core/trace_bindings.h"
#include "viewer/core/trace_summary.h"

namespace velko {

using namespace platform;

namespace {

constexpr int kScaleNumberPoints = 8;
constexpr int kTitlePoints = 15;
constexpr int kCaptionPoints = 10;
// The caption starts this far left of the cursor line, 6 px below the chart's last row.
constexpr int kCaptionLeftOfCursor = 30;
constexpr int kCaptionBelowChart = 6;
constexpr int kCursorTop = 1;
// The second cursor's dashes and the text of its span at the chart's top right.
constexpr int kDashRows = 4;
constexpr int kSpanTextTop = 4;
constexpr int kSpanTextMargin = 4;
constexpr const char* kChartFont = "arial";
constexpr const char* kElapsedSuffix = " Sec Elapsed Time";

void HorizontalLines(Canvas& canvas, int left, std::span<const int> ys, const ChartLayout& layout) {
    for (int y : ys) {
        canvas.MoveTo(left, layout.Y(y));
        canvas.LineTo(layout.Right(), layout.Y(y));
    }
}

// Bands 1, 2 and 4: the heavy lines, then the thin ones; leaves the pen 1 pixel wide.
void MainGrid(Canvas& canvas, int left, const ChartLayout& layout) {
    canvas.SetPenColor(clWhite);
    canvas.SetPenWidth(2);
    HorizontalLines(canvas, left, kHeavyLines, layout);
    canvas.SetPenColor(clGray);
    canvas.SetPenWidth(1);
    HorizontalLines(canvas, left, kThinLines, layout);
}

// Band 3's lines: the green target line where the AFR slot has one, then the grey ones.
void AfrGrid(Canvas& canvas, int left, std::optional<int32_t> target, const ChartLayout& layout) {
    if (target) {
        canvas.SetPenColor(clGreen);
        const int y = *target;
        HorizontalLines(canvas, left, std::span<const int>(&y, 1), layout);
    }
    canvas.SetPenColor(clGray);
    HorizontalLines(canvas, left, kAfrThinLines, layout);
}

void Text(Canvas& canvas, const ScaleText& text, const ChartLayout& layout) {
    canvas.TextOut(text.x, layout.Y(text.y), text.text);
}

// A seed slot's numbers and title are its own; a bound slot's name its scale and its channel,
// and a slot without a channel keeps only its title.
void ScaleBlock(Canvas& canvas, const ChannelSpec& spec, const TraceBinding& binding,
                const ChartLayout& layout) {
    const bool afr = spec.id == Channel::Afr;
    const std::optional<int32_t> target = afr ? AfrTargetRow(binding) : std::nullopt;
    const int target_row = target.value_or(0);
    if (afr) AfrGrid(canvas, kChartLeft, target, layout);
    canvas.SetFontColor(spec.color);
    if (spec.number_count > 0 && (binding.seed || binding.channel >= 0)) {
        canvas.SetFontSize(kScaleNumberPoints);
        if (binding.seed) {
            for (int i = 0; i < spec.number_count; ++i)
                Text(canvas, spec.numbers[size_t(i)], layout);
        } else {
            const std::vector<std::string> texts = ScaleNumberTexts(spec.id, binding.scale);
            for (size_t i = 0; i < texts.size(); ++i)
                canvas.TextOut(spec.numbers[i].x, layout.Y(spec.numbers[i].y), texts[i]);
        }
    }
    if (target) {
        canvas.SetFontColor(clGreen);
        canvas.TextOut(kAfrTargetText.x, layout.Y(kAfrTargetText.y - kAfrTargetLine + target_row),
                       kAfrTargetText.text);
        canvas.SetFontColor(spec.color);
    }
    canvas.SetFontSize(kTitlePoints);
    if (binding.seed || binding.channel < 0) {
        Text(canvas, spec.title, layout);
    } else {
        canvas.TextOutWithin(spec.title.x, layout.Y(spec.title.y), binding.name,
                             TitleWidth(spec.id));
    }
}

// One record a column: a seed slot's line through every record's y.
void Trace(Canvas& canvas, const ChannelSpec& spec, const LogStore& store, int64_t first_slot,
           const ChartLayout& layout) {
    canvas.SetPenColor(spec.color);
    canvas.MoveTo(kTraceLeft, layout.Y(ChannelY(spec, store, first_slot + kTraceLeft)));
    for (int x = kTraceLeft + 1; x <= layout.Right(); ++x)
        canvas.LineTo(x, layout.Y(ChannelY(spec, store, first_slot + x)));
}

// A bound slot's trace: a polyline through every present value, broken at each missing one; a
// value with a gap on either side is one pixel.
void BoundTrace(Canvas& canvas, const ChannelSpec& spec, const TraceBinding& binding,
                const LogStore& store, int64_t first_slot, const ChartLayout& layout) {
    canvas.SetPenColor(spec.color);
    const int32_t bottom = BandBottom(spec.id);
    bool drawing = false;
    for (int x = kTraceLeft; x <= layout.Right(); ++x) {
        const std::optional<int32_t> y =
            BoundY(BoundValue(store, binding, first_slot + x), binding.scale, bottom);
        if (!y) {
            drawing = false;
            continue;
        }
        if (!drawing) canvas.MoveTo(x, layout.Y(*y));
        canvas.LineTo(x, layout.Y(*y));
        drawing = true;
    }
}

// Lines to the canvas without the points that add no pixel: a line to where the pen is (but
// for the first, which draws a lone point), and the inner points of a level run, which goes as
// one line.
class EnvelopePen {
  public:
    explicit EnvelopePen(Canvas& canvas) : canvas_(canvas) {}
    void MoveTo(int x, int y) {
        Break();
        canvas_.MoveTo(x, y);
        x_ = x;
        y_ = y;
        drawn_ = false;
    }
    void LineTo(int x, int y) {
        if (x == x_ && y == y_ && drawn_) return;
        drawn_ = true;
        if (y == y_ && x > x_ && (run_ || x == x_ + 1)) {
            run_ = true;
            run_x_ = x;
            return;
        }
        Break();
        canvas_.LineTo(x, y);
        x_ = x;
        y_ = y;
    }
    // Draws the level run held back, if any.
    void Break() {
        if (!run_) return;
        canvas_.LineTo(run_x_, y_);
        x_ = run_x_;
        run_ = false;
    }

  private:
    Canvas& canvas_;
    int x_ = 0;
    int y_ = 0;
    bool run_ = false;
    int run_x_ = 0;
    bool drawn_ = false;  // a line since the last MoveTo: a lone point is drawn as one pixel
};

// z records a column: per column a line from its lowest to its highest y, entered at the end
// nearer the previous column's; a column without a y breaks the line. Spans that stopped at a
// record whose y cannot be computed are drawn, then its error raised.
void EnvelopeTrace(Canvas& canvas, const ChannelSpec& spec, const TraceSummaries::SlotSpans& slot,
                   const ChartLayout& layout) {
    const std::vector<std::optional<YSpan>>& spans = slot.columns;
    canvas.SetPenColor(spec.color);
    EnvelopePen pen(canvas);
    bool drawing = false;
    int end = 0;
    for (size_t i = 0; i < spans.size(); ++i) {
        if (!spans[i]) {
            pen.Break();
            drawing = false;
            continue;
        }
        const int x = kTraceLeft + int(i);
        const int top = layout.Y(spans[i]->top);
        const int bottom = layout.Y(spans[i]->bottom);
        const bool from_top = !drawing || std::abs(end - top) <= std::abs(end - bottom);
        const int near = from_top ? top : bottom;
        end = from_top ? bottom : top;
        if (!drawing) {
            pen.MoveTo(x, near);
        } else {
            pen.LineTo(x, near);
        }
        pen.LineTo(x, end);
        drawing = true;
    }
    pen.Break();
    if (slot.error) std::rethrow_exception(slot.error);
}

// The second cursor: a dashed white line on its column, where that column is on the chart.
void CursorBLine(Canvas& canvas, int32_t p, int32_t b, const ChartView& view) {
    const int64_t x = view.ColumnOf(p, b);
    if (x < kTraceLeft || x > view.layout.Right()) return;
    canvas.SetPenColor(clWhite);
    const int bottom = view.layout.Rows();
    for (int y = view.layout.Y(kCursorTop); y <= bottom; y += 2 * kDashRows) {
        canvas.MoveTo(int(x), y);
        canvas.LineTo(int(x), std::min(y + kDashRows - 1, bottom));
    }
}

// Text `text` right-aligned at the visible chart's top right.
void SpanText(Canvas& canvas, const std::string& text, const ChartLayout& layout) {
    canvas.SetFontColor(clWhite);
    canvas.SetFontSize(kScaleNumberPoints);
    const int right = std::min(layout.Right(), layout.width - 1) - kSpanTextMargin;
    canvas.TextOut(right - canvas.TextWidth(text), layout.Y(kSpanTextTop), text);
}

// The decimals of a number's text.
int Decimals(std::string_view text) {
    const size_t point = text.find('.');
    if (point == std::string_view::npos) return 0;
    size_t end = point + 1;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    return int(end - point - 1);
}

}  // namespace

std::string CaptionText(std::string_view time_text) {
    // No glyph is narrower than a pixel: characters past the chart's right edge at one pixel
    // each cannot show, and laying out a huge field costs seconds at every redraw.
    constexpr size_t kMaxChars = kChartWidth - (kCursorX - kCaptionLeftOfCursor);
    return std::string(TextPrefix(time_text, kMaxChars)) + kElapsedSuffix;
}

std::string CursorSpanText(const LogStore& store, int32_t a, int32_t b) {
    const std::string ta(SeedText(store, ColumnChannel::Time, int64_t(a) + kMarginSlots));
    const std::string tb(SeedText(store, ColumnChannel::Time, int64_t(b) + kMarginSlots));
    double va = 0;
    double vb = 0;
    std::string seconds;
    if (TryStrToFloat(ta, va, '.') && TryStrToFloat(tb, vb, '.') && std::isfinite(vb - va))
        seconds = FormatFixed(vb - va, std::min(std::max(Decimals(ta), Decimals(tb)), 6), 15);
    return "B \u2212 A: " + seconds + " s, " + std::to_string(int64_t(b) - a) + " records";
}

void DrawScales(Canvas& canvas, const TickedChannels& ticked, const TraceBindings& bindings,
                const ChartLayout& layout) {
    canvas.SetFontName(kChartFont);
    // The text cells are filled with the window's black, whatever brush an earlier drawing left.
    canvas.SetBrushColor(clBlack);
    MainGrid(canvas, kChartLeft, layout);
    canvas.SetFontName(kChartFont);
    canvas.SetFontColor(clWhite);
    for (const ChannelSpec& spec : kChannels)
        if (ticked[size_t(spec.id)]) ScaleBlock(canvas, spec, bindings[size_t(spec.id)], layout);
}

Frame RenderAt(Canvas& canvas, LogStore& store, const TickedChannels& ticked, int32_t p,
               const TraceBindings& bindings, const ChartScene& scene) {
    Frame frame;
    if (!store.LogLoaded) return frame;
    const ChartView& view = scene.view;
    const ChartLayout& layout = view.layout;
    try {
        const int32_t cursor_x = layout.CursorX();
        const int32_t first_slot = CheckedSub(CheckedAdd(p, kMarginSlots), cursor_x);
        store.CurrentPos = p;
        const int64_t cursor_slot = int64_t(p) + kMarginSlots;
        const bool zoomed = view.zoom > 1 && scene.summaries != nullptr;

        canvas.SetClip(kTraceLeft, 0, layout.Right(), layout.ClipBottom());
        canvas.SetBrushColor(clBlack);
        canvas.SetFontName(kChartFont);
        canvas.FillClip();
        MainGrid(canvas, kTraceLeft, layout);
        canvas.SetFontName(kChartFont);
        canvas.SetFontColor(clWhite);
        AfrGrid(canvas, kTraceLeft, AfrTargetRow(bindings[size_t(Channel::Afr)]), layout);

        // Every ticked slot's columns at once, spread over the summaries' threads.
        TraceSummaries::AllSlotSpans spans;
        if (zoomed)
            scene.summaries->SpansOf(store, bindings, ticked, view.FirstOfColumn(p, kTraceLeft),
                                     view.zoom, layout.Right() - kTraceLeft + 1, spans);
        frame.indicators = DecodeEngineBits(SeedText(store, ColumnChannel::Engine, cursor_slot));
        for (const ChannelSpec& spec : kChannels) {
            const size_t c = size_t(spec.id);
            const TraceBinding& binding = bindings[c];
            if (binding.seed) {
                frame.readouts[c] = ReadoutAt(spec, store, cursor_slot);
            } else {
                frame.bound[c] = BoundReadoutAt(store, binding, spec.id, cursor_slot);
                frame.readouts[c] = BoundCaption(*frame.bound[c]);
            }
            if (!ticked[c]) continue;
            if (zoomed) {
                EnvelopeTrace(canvas, spec, spans[c], layout);
            } else if (binding.seed) {
                Trace(canvas, spec, store, first_slot, layout);
            } else {
                BoundTrace(canvas, spec, binding, store, first_slot, layout);
            }
        }

        canvas.SetFontColor(clWhite);
        canvas.SetFontSize(kCaptionPoints);
        canvas.TextOut(cursor_x - kCaptionLeftOfCursor, layout.Rows() + kCaptionBelowChart,
                       CaptionText(SeedText(store, ColumnChannel::Time, cursor_slot)));

        if (scene.cursor_b) {
            CursorBLine(canvas, p, *scene.cursor_b, view);
            SpanText(canvas, CursorSpanText(store, p, *scene.cursor_b), layout);
        }
        canvas.SetPenColor(clWhite);
        canvas.MoveTo(cursor_x, layout.Y(kCursorTop));
        canvas.LineTo(cursor_x, layout.Rows());
    } catch (const RunError&) {
        frame.error = std::current_exception();
    }
    return frame;
}

}  // namespace velko
