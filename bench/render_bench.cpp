// Time of one RenderAt on a loaded log with every trace ticked: through the window (readouts and
// indicators included) and the drawing alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/widgets/error_box.h"
#include "viewer/core/channels.h"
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

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
