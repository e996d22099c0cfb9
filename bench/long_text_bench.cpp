// Times of the window's texts at their extremes: the keys of a mark list of 20,000 marks, a
// redraw whose elapsed-time field is 90 MB, an error box quoting a 10 MB field, the load of a log
// that holds such fields, and 2,000,000 records whose time and engine bits are texts of 16
// characters, too long for their slots, against texts of 15 that fit, loaded on every core.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/bench_files.h"
#include "bench/bench_logs.h"
#include "platform/core/conversions.h"
#include "platform/core/run_error.h"
#include "platform/widgets/error_box.h"
#include "viewer/chart/chart.h"
#include "viewer/core/log_loader.h"
#include "viewer/core/viewer_state.h"
#include "viewer/window/velko_u1.h"

namespace {

constexpr int kMarks = 20000;

std::string TempPath(const char* name) {
    return (std::filesystem::temp_directory_path() /
            ("velko_long_text_bench_" + std::to_string(::getpid()) + "_" + name))
        .string();
}

// A record line of the "Full" format (23 tabs) whose elapsed time is `time`.
std::string Record(const std::string& time) {
    std::string line = time;
    for (int field = 2; field <= 24; ++field) line += field == 6 ? "\t0.000" : "\t1";
    return line + "\r\n";
}

velko::AfrTable Table() {
    velko::AfrTable table;
    for (int n = 0; n < velko::kAfrRows; ++n) {
        table.Volts[size_t(n)] = n / 51.0;
        table.Ratio[size_t(n)] = 8 + n / 10.0;
    }
    table.Index();
    return table;
}

// A window with a log of kMarks records, a MARK line after each, and the mark list shown.
struct MarkedWindow {
    velko::ViewerState state;
    std::unique_ptr<velko::TForm1> form;
    std::string path = TempPath("marks.xls");

    MarkedWindow() {
        {
            std::ofstream out(path, std::ios::binary);
            for (int r = 0; r < kMarks; ++r)
                out << Record(std::to_string(r)) << "\"MARK " << r << "\"\r\n";
        }
        state.Table = Table();
        form = std::make_unique<velko::TForm1>(state);
        state.CommandLinePending = true;
        state.FirstArgument = path;
        form->show();
        form->FirstActivation();
        form->MARKList->click();
    }
    ~MarkedWindow() { std::filesystem::remove(path); }
};

// One round of the list's keys: End, Page Up, Home, Page Down, Down.
void BM_MarkListKeys(benchmark::State& st) {
    static MarkedWindow w;
    velko::MarkListBox* list = w.form->marklbox;
    if (list->Count() != kMarks || !list->isVisible()) st.SkipWithError("mark list not shown");
    for (auto _ : st) {
        for (Qt::Key key :
             {Qt::Key_End, Qt::Key_PageUp, Qt::Key_Home, Qt::Key_PageDown, Qt::Key_Down})
            QTest::keyClick(list, key);
        benchmark::DoNotOptimize(list->CurrentRow());
    }
}
BENCHMARK(BM_MarkListKeys)->Unit(benchmark::kMicrosecond);

// One RenderAt of a record whose elapsed-time text is 90 MB.
void BM_RenderAtHugeTimeText(benchmark::State& st) {
    velko::LogStore store;
    store.ResizeForLoad(3, 0);
    store.TimeText.Set(velko::kMarginSlots + 1, std::string(90'000'000, '1'));
    QImage image(velko::kClientWidth, velko::kClientHeight, QImage::Format_RGB32);
    platform::Canvas canvas(&image);
    velko::TickedChannels all;
    all.set();
    for (auto _ : st) {
        benchmark::DoNotOptimize(velko::RenderAt(canvas, store, all, 1));
        canvas.Flush();
    }
}
BENCHMARK(BM_RenderAtHugeTimeText)->Unit(benchmark::kMicrosecond);

// The failure of a 10 MB integer field, from the conversion to the laid-out box.
void BM_ErrorBoxOfHugeField(benchmark::State& st) {
    const std::string field(10'000'000, '7');
    for (auto _ : st) {
        std::string message;
        try {
            platform::StrToInt(field);
        } catch (const platform::RunError& e) {
            message = e.what();
        }
        QMessageBox box(QMessageBox::Critical, "VELKO", platform::ErrorBoxText(message),
                        QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        benchmark::DoNotOptimize(box.sizeHint());
    }
}
BENCHMARK(BM_ErrorBoxOfHugeField)->Unit(benchmark::kMillisecond);

// The load of a three-record log whose middle record's time field is 10 MB.
void BM_LoadHugeTimeField(benchmark::State& st) {
    const std::string path = TempPath("huge.xls");
    {
        std::ofstream out(path, std::ios::binary);
        out << Record("0.0") << Record(std::string(10'000'000, '1')) << Record("0.2");
    }
    const velko::AfrTable table = Table();
    velko::LogStore store;
    for (auto _ : st) {
        const velko::LoadResult result = velko::LoadLogFile(path, store, table, "WB");
        if (result.reached != velko::LoadStage::Complete) st.SkipWithError("load failed");
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_LoadHugeTimeField)->Unit(benchmark::kMillisecond);

constexpr int kTextRecords = 2'000'000;

// A log of kTextRecords records whose time and engine bits are `width` characters each, the
// other fields as the loading benchmarks write them; lines of one length either way but for the
// two characters, so that only where the texts go differs.
const std::string& TextFieldLog(int width) {
    static std::string paths[2];
    std::string& path = paths[width > 15];
    if (!path.empty()) return path;
    path = (velko_bench::BenchFolder() / ("texts" + std::to_string(width) + ".xls")).string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot create " + path);
    char time[32];
    char bits[32];
    for (int r = 0; r < kTextRecords; ++r) {
        std::string line = velko_bench::MegaTuneRecordLine(r);
        std::snprintf(time, sizeof time, "%0*.3f", width, r * 0.1);
        std::snprintf(bits, sizeof bits, "%0*d", width, r % 8);
        const size_t time_end = line.find('\t');
        line.replace(0, time_end, time);
        size_t tab = 0;
        for (int k = 0; k < 8; ++k) tab = line.find('\t', tab) + 1;
        line.replace(tab, line.find('\t', tab) - tab, bits);
        velko_bench::WriteOrThrow(f, line + "\r\n");
    }
    if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path);
    return path;
}

// state.range(0): the width of the time and engine-bits texts, 15 (in the slot) or 16 (apart).
void BM_LoadTextsOfWidth(benchmark::State& st) {
    const int width = int(st.range(0));
    const std::string& path = TextFieldLog(width);
    const velko::AfrTable& table = velko_bench::Table();
    const double peak = double(velko_bench::PeakBytesOf([&] {
        velko::LogStore store;
        (void)velko::LoadLogFile(path, store, table, "WB");
    }));
    velko::LogStore store;
    for (auto _ : st) {
        const velko::LoadResult result = velko::LoadLogFile(path, store, table, "WB");
        if (result.reached != velko::LoadStage::Complete) st.SkipWithError("load failed");
    }
    if (store.RecordCount != kTextRecords ||
        store.TimeText[velko::kMarginSlots].size() != size_t(width) ||
        store.EngineBits[velko::kMarginSlots + kTextRecords - 1].size() != size_t(width))
        st.SkipWithError("the texts are not of the width asked for");
    st.counters["peak_MB"] = peak / 1e6;
    st.counters["threads"] = velko::LoadPassSizes::ForThisMachine().threads;
}
BENCHMARK(BM_LoadTextsOfWidth)
    ->ArgName("width")
    ->Arg(15)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    platform::SetErrorBoxHook([](const std::string&, const std::string& text) {
        std::fprintf(stderr, "error: %s\n", text.c_str());
    });
    return velko_bench::RunBenchmarks(argc, argv);
}
