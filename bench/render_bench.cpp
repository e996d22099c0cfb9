// Time of one RenderAt on a loaded log with every trace ticked: through the window (readouts and
// indicators included) and the drawing alone; and that a log of 4,000,000 records redraws as
// fast as one of 10,000, the overview strip included, with the seed's traces and with all
// fourteen slots bound to channels of the log.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/widgets/error_box.h"
#include "viewer/chart/overview_strip.h"
#include "viewer/core/channels.h"
#include "viewer/core/chart_geometry.h"
#include "viewer/core/overview.h"
#include "viewer/core/playback_speed.h"
#include "viewer/core/trace_bindings.h"
#include "viewer/core/viewer_state.h"
#include "viewer/window/velko_u1.h"

namespace {

constexpr int kRecords = 20000;

std::string Volts(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%.3f", n / 51.0);
    return text;
}

// A log of kRecords varied records in the "Full" format, written to a temporary file.
std::string WriteLog() {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("velko_render_bench_" + std::to_string(::getpid()) + ".xls"))
                                 .string();
    std::ofstream out(path, std::ios::binary);
    std::mt19937 rnd(7);
    for (int i = 0; i < kRecords; ++i) {
        const double t = i * 0.1;
        const int rpm = 10 + int(60 * (0.5 + 0.5 * std::sin(t / 7)));
        out << t << '\t' << (i / 10) % 256 << '\t' << rpm << '\t' << 30 + rnd() % 70 << '\t'
            << rnd() % 100 << '\t' << Volts(int(rnd() % 256)) << '\t' << 20 + rnd() % 40 << '\t'
            << 40 + (i / 100) % 150 << '\t' << rnd() % 256 << '\t' << 90 + rnd() % 20
            << "\t100\t100\t100\t100\t100\t" << 40 + rnd() % 100 << '\t' << (rnd() % 150) / 10.0
            << '\t' << 40 + rnd() % 100 << '\t' << (rnd() % 150) / 10.0 << '\t'
            << (rnd() % 1000) / 10.0 << '\t' << (rnd() % 1000) / 10.0 << "\t0\r\n";
    }
    return path;
}

struct LoadedWindow {
    velko::ViewerState state;
    std::unique_ptr<velko::TForm1> form;
    std::string path;
    bool generated;

    // The bundled sample drive, or a generated log whose every channel jumps at random.
    explicit LoadedWindow(bool noisy) : generated(noisy) {
        for (int n = 0; n < velko::kAfrRows; ++n) {
            state.Table.Volts[size_t(n)] = std::strtod(Volts(n).c_str(), nullptr);
            state.Table.Ratio[size_t(n)] = 8 + n * 12 / 255.0;
        }
        state.Table.Index();
        form = std::make_unique<velko::TForm1>(state);
        path = noisy ? WriteLog() : std::string(VELKO_SAMPLE_LOG);
        state.CommandLinePending = true;
        state.FirstArgument = path;
        form->Handle(&velko::TForm1::openlogClick);
        for (const velko::ChannelSpec& spec : velko::kChannels)
            form->ChannelBox(spec.id)->setChecked(true);
    }
    ~LoadedWindow() {
        if (generated) std::filesystem::remove(path);
    }
};

LoadedWindow& Window(bool noisy) {
    static LoadedWindow sample(false);
    static LoadedWindow generated(true);
    return noisy ? generated : sample;
}

// Positions stepped through the log as playback does, 6 records a call.
int32_t NextPosition(int32_t p, int32_t records) {
    return p + 6 < records ? p + 6 : 0;
}

// The fastest of the repetitions: on a shared machine the least disturbed figure.
double Fastest(const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
}

// range(0): 0 for the sample drive, 1 for the noisy log.
void BM_RenderAtWindow(benchmark::State& st) {
    LoadedWindow& w = Window(st.range(0) != 0);
    const int32_t records = w.state.Store.RecordCount;
    if (records == 0) st.SkipWithError("log not loaded");
    int32_t p = 0;
    for (auto _ : st) {
        w.form->RenderAt(p);
        benchmark::DoNotOptimize(w.form->ChartImage().constBits());
        p = NextPosition(p, records);
    }
}
BENCHMARK(BM_RenderAtWindow)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_RenderAtDrawingOnly(benchmark::State& st) {
    LoadedWindow& w = Window(st.range(0) != 0);
    const int32_t records = w.state.Store.RecordCount;
    QImage image(velko::kClientWidth, velko::kClientHeight, QImage::Format_RGB32);
    platform::Canvas canvas(&image);
    velko::TickedChannels all;
    all.set();
    int32_t p = 0;
    for (auto _ : st) {
        benchmark::DoNotOptimize(velko::RenderAt(canvas, w.state.Store, all, p));
        canvas.Flush();
        benchmark::DoNotOptimize(image.constBits());
        p = NextPosition(p, records);
    }
}
BENCHMARK(BM_RenderAtDrawingOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A log of `records` short records loaded into a window with every trace ticked. Engine speed
// swings between 0 and 7900 from one record to the next, so every column of the strip spans its
// whole height and the chart draws the same zigzag at every position, whatever the length: the
// same drawing for 10,000 records as for 4,000,000, and the strip's largest.
struct LongLogWindow {
    velko::ViewerState state;
    std::unique_ptr<velko::TForm1> form;

    // With `bound`, every slot is bound to a channel of the log: slot k to field k + 2, the
    // log's own columns and the typed arrays alike.
    explicit LongLogWindow(int32_t records, bool bound = false) {
        const std::string path =
            (std::filesystem::temp_directory_path() /
             ("velko_render_bench_long_" + std::to_string(::getpid()) + ".xls"))
                .string();
        {
            std::ofstream out(path, std::ios::binary);
            const std::string rest = "\t0\t0\t0.000\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\r\n";
            for (int32_t r = 0; r < records; ++r)
                out << r / 10 << ".0\t" << r % 256 << '\t' << (r % 2) * 79 << rest;
        }
        state.Table = Window(false).state.Table;
        form = std::make_unique<velko::TForm1>(state);
        state.CommandLinePending = true;
        state.FirstArgument = path;
        form->Handle(&velko::TForm1::openlogClick);
        std::filesystem::remove(path);
        for (const velko::ChannelSpec& spec : velko::kChannels)
            form->ChannelBox(spec.id)->setChecked(true);
        if (!bound) return;
        form->RemembersBindings = false;
        velko::TraceBindings bindings;
        for (const velko::ChannelSpec& spec : velko::kChannels)
            bindings[size_t(spec.id)] = velko::BoundTo(state.Store, int32_t(spec.id) + 2);
        form->SetBindings(bindings);
    }
};

LongLogWindow& LongWindow(int32_t records, bool bound = false) {
    static std::map<std::pair<int32_t, bool>, std::unique_ptr<LongLogWindow>> windows;
    auto& w = windows[{records, bound}];
    if (!w) w = std::make_unique<LongLogWindow>(records, bound);
    return *w;
}

// range(0): the log's record count; range(1): 0 steps by 6 from the start as playback does, 1
// jumps through the whole log as clicks on the strip do. One RenderAt through the window, the
// strip included.
void BM_RenderAtWindowByLength(benchmark::State& st) {
    LongLogWindow& w = LongWindow(int32_t(st.range(0)));
    const int32_t records = w.state.Store.RecordCount;
    if (records != st.range(0)) st.SkipWithError("log not loaded");
    const int32_t jump = records / 997 + 1;
    int32_t p = 0;
    for (auto _ : st) {
        w.form->RenderAt(p);
        benchmark::DoNotOptimize(w.form->ChartImage().constBits());
        p = st.range(1) == 0 ? NextPosition(p, records) : p + jump < records ? p + jump : 0;
    }
}
BENCHMARK(BM_RenderAtWindowByLength)
    ->Args({10000, 0})
    ->Args({4000000, 0})
    ->Args({10000, 1})
    ->Args({4000000, 1})
    ->ComputeStatistics("min", Fastest)
    ->Unit(benchmark::kMicrosecond);

// As BM_RenderAtWindowByLength with all fourteen slots bound to channels.
void BM_RenderAtWindowByLengthBound(benchmark::State& st) {
    LongLogWindow& w = LongWindow(int32_t(st.range(0)), true);
    const int32_t records = w.state.Store.RecordCount;
    if (records != st.range(0) || velko::AllSeed(w.form->Bindings()))
        st.SkipWithError("log not loaded or not bound");
    const int32_t jump = records / 997 + 1;
    int32_t p = 0;
    for (auto _ : st) {
        w.form->RenderAt(p);
        benchmark::DoNotOptimize(w.form->ChartImage().constBits());
        p = st.range(1) == 0 ? NextPosition(p, records) : p + jump < records ? p + jump : 0;
    }
}
BENCHMARK(BM_RenderAtWindowByLengthBound)
    ->Args({10000, 0})
    ->Args({4000000, 0})
    ->Args({10000, 1})
    ->Args({4000000, 1})
    ->ComputeStatistics("min", Fastest)
    ->Unit(benchmark::kMicrosecond);

// The chart's drawing alone on the 4,000,000-record log, stepping as playback does; range(0): 0
// with the seed's traces, 1 with every slot bound to a channel.
void BM_RenderAtDrawingOnlyLong(benchmark::State& st) {
    LongLogWindow& w = LongWindow(4000000, st.range(0) != 0);
    const int32_t records = w.state.Store.RecordCount;
    QImage image(velko::kClientWidth, velko::kClientHeight, QImage::Format_RGB32);
    platform::Canvas canvas(&image);
    velko::TickedChannels all;
    all.set();
    int32_t p = 0;
    for (auto _ : st) {
        benchmark::DoNotOptimize(
            velko::RenderAt(canvas, w.state.Store, all, p, w.form->Bindings()));
        canvas.Flush();
        benchmark::DoNotOptimize(image.constBits());
        p = NextPosition(p, records);
    }
}
BENCHMARK(BM_RenderAtDrawingOnlyLong)
    ->Arg(0)
    ->Arg(1)
    ->ComputeStatistics("min", Fastest)
    ->Unit(benchmark::kMicrosecond);

// One RenderAt through the window on the 4,000,000-record log at zoom range(0) (records a
// column: 1 ... 8192, the whole log), jumping through the log as clicks do; range(1): 1 with every
// slot bound to a channel. The traces' summaries are made before the timing, once per binding.
void BM_RenderAtZoom(benchmark::State& st) {
    LongLogWindow& w = LongWindow(4000000, st.range(1) != 0);
    const int32_t records = w.state.Store.RecordCount;
    while (w.form->View().zoom < st.range(0)) w.form->Handle(&velko::TForm1::ZoomOutKey);
    while (w.form->View().zoom > st.range(0)) w.form->Handle(&velko::TForm1::ZoomInKey);
    if (w.form->View().zoom != st.range(0)) st.SkipWithError("zoom out of reach");
    const int32_t jump = records / 997 + 1;
    int32_t p = records / 2;
    w.form->RenderAt(p);
    for (auto _ : st) {
        w.form->RenderAt(p);
        benchmark::DoNotOptimize(w.form->ChartImage().constBits());
        p = p + jump < records ? p + jump : 0;
    }
}
BENCHMARK(BM_RenderAtZoom)
    ->ArgsProduct({benchmark::CreateRange(1, 8192, 2), {0, 1}})
    ->ComputeStatistics("min", Fastest)
    ->Unit(benchmark::kMicrosecond);

// The strip's drawing alone, on the columns of the same logs; range(1): 1 with a speed text.
void BM_OverviewStripByLength(benchmark::State& st) {
    LongLogWindow& w = LongWindow(int32_t(st.range(0)));
    const velko::OverviewSpans& spans = w.form->Overview();
    const int32_t records = w.state.Store.RecordCount;
    const std::string speed = st.range(1) != 0 ? velko::PlaybackSpeedText(24) : "";
    QImage image(velko::kOverviewColumns, velko::kOverviewHeight, QImage::Format_RGB32);
    const int32_t stride = records / 997 + 1;
    int32_t p = 0;
    for (auto _ : st) {
        velko::DrawOverview(image, spans, p, speed);
        benchmark::DoNotOptimize(image.constBits());
        p = p + stride < records ? p + stride : 0;
    }
}
BENCHMARK(BM_OverviewStripByLength)
    ->Args({10000, 0})
    ->Args({4000000, 0})
    ->Args({10000, 1})
    ->Args({4000000, 1})
    ->ComputeStatistics("min", Fastest)
    ->Unit(benchmark::kMicrosecond);

// The columns' spans, computed once per load: the one part that grows with the log.
void BM_BuildOverviewOncePerLoad(benchmark::State& st) {
    LongLogWindow& w = LongWindow(int32_t(st.range(0)));
    for (auto _ : st) benchmark::DoNotOptimize(velko::BuildOverview(w.state.Store));
}
BENCHMARK(BM_BuildOverviewOncePerLoad)->Arg(10000)->Arg(4000000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
