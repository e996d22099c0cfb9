// The main window as a user first sees it, and the snapshot mode of the program.
#include <gtest/gtest.h>

#include <QKeySequence>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <regex>

#include "platform/core/colors.h"
#include "platform/core/conversions.h"
#include "platform/widgets/palette.h"
#include "viewer/core/chart_geometry.h"
#include "viewer_fixture.h"

namespace velko::testing {
namespace {

using WindowTest = ViewerTest;
using platform::TColor;

struct ControlCase {
    const char* name;
    QRect geometry;
    const char* caption;
    bool visible;
    TColor background;
};

TEST_F(WindowTest, ControlsStartWithTheirPlacesCaptionsAndColours) {
    const ControlCase cases[] = {
        {"RUNNING", {200, 72, 73, 13}, "RUN: N", true, platform::clBlue},
        {"cranking", {120, 72, 73, 13}, "CRANK: N", true, platform::clBlue},
        {"ebit8", {680, 72, 73, 13}, "EBIT8: N", true, platform::clBlue},
        {"fastreverse", {128, 96, 40, 25}, "-200", false, 0},
        {"quit", {576, 96, 49, 25}, "&Quit", true, 0},
        {"openlog", {520, 96, 49, 25}, "&Open", true, 0},
        {"rpmcb", {8, 24, 105, 17}, "RPM", true, platform::clRed},
        {"egocor", {680, 48, 105, 17}, "EGCOR:", true, platform::clLime},
        {"pw2cb", {344, 48, 105, 17}, "PW2:", true, platform::clGreen},
        {"MARKList", {680, 96, 105, 25}, "MARK List", false, 0},
        {"runbtn", {464, 96, 40, 25}, "RUN", false, 0},
    };
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto* widget = form_->findChild<QWidget*>(c.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), c.geometry);
        EXPECT_EQ(widget->isVisibleTo(form_.get()), c.visible);
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            EXPECT_EQ(button->text().toStdString(), c.caption);
        } else {
            EXPECT_EQ(qobject_cast<QLabel*>(widget)->text().toStdString(), c.caption);
        }
        if (c.background != 0) {
            EXPECT_EQ(platform::BackgroundColor(widget), c.background);
        }
    }
    EXPECT_EQ(form_->marklbox->geometry(), QRect(136, 136, 521, 97));
    EXPECT_FALSE(form_->marklbox->isVisibleTo(form_.get()));
    EXPECT_EQ(form_->buttonbox->geometry(), QRect(0, 424, 793, 129));
    EXPECT_EQ(platform::BackgroundColor(form_->buttonbox), platform::clActiveCaption);
    EXPECT_EQ(platform::FontColor(form_->buttonbox), platform::clWhite);
    EXPECT_EQ(Status(), " NO LOG FILE LOADED - Click on \"Open\" button below to load a logfile ");
    EXPECT_EQ(form_->runtimer->interval(), 200);
    EXPECT_FALSE(form_->runtimer->isActive());
    EXPECT_EQ(form_->cltcb->toolTip(), "Coolant Temp in degrees");
    EXPECT_EQ(form_->dc2cb->toolTip(), "Injector Duty Cycle for Table 2 , Dual Table Code");
}

TEST_F(WindowTest, TicksOfTheBoxesAtStart) {
    for (QCheckBox* box : {form_->rpmcb, form_->mapcb, form_->pw1cb, form_->o2cb, form_->ve1cb,
                           form_->tpscb, form_->matcb, form_->cltcb, form_->egocor, form_->dc1cb})
        EXPECT_TRUE(box->isChecked()) << box->objectName().toStdString();
    for (QCheckBox* box : {form_->seclcb, form_->dc2cb, form_->ve2cb, form_->pw2cb})
        EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
}

TEST_F(WindowTest, FixedFrameWithoutMaximizeAndWithAccelerators) {
    EXPECT_EQ(form_->size(), QSize(792, 566));
    EXPECT_EQ(form_->minimumSize(), form_->maximumSize());
    EXPECT_FALSE(form_->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form_->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(form_->windowTitle().toStdString(), "VELKO 2.25 Beta 8");
    EXPECT_EQ(form_->quit->shortcut(), QKeySequence("Alt+Q"));
    EXPECT_EQ(form_->openlog->shortcut(), QKeySequence("Alt+O"));
}

TEST_F(WindowTest, AltOOpensTheDialogAndBoxesOnlyTickBeforeALoad) {
    form_->show();
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    const QImage before = form_->ChartImage().copy();
    int dialogs = 0;
    auto previous = platform::SetOpenDialogHook([&](const platform::OpenDialogSettings&) {
        ++dialogs;
        return std::optional<std::string>();
    });
    state_->CommandLinePending = false;
    QTest::keyClick(form_.get(), Qt::Key_O, Qt::AltModifier);
    // An accelerator clicks the button after its press animation.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialogs == 1; }));
    platform::SetOpenDialogHook(std::move(previous));

    // Anywhere on the coloured box toggles it, not only on the mark and its text.
    QTest::mouseClick(form_->seclcb, Qt::LeftButton);
    QTest::mouseClick(form_->rpmcb, Qt::LeftButton, {}, QPoint(100, 8));
    EXPECT_TRUE(form_->seclcb->isChecked());
    EXPECT_FALSE(form_->rpmcb->isChecked());
    EXPECT_EQ(form_->ChartImage(), before);
    EXPECT_EQ(form_->rpmcb->text().toStdString(), "RPM");
    EXPECT_FALSE(Store().LogLoaded);
}

TEST_F(WindowTest, AltQEndsTheEventLoop) {
    form_->show();
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    bool timed_out = false;
    QTimer::singleShot(0, form_.get(),
                       [&] { QTest::keyClick(form_.get(), Qt::Key_Q, Qt::AltModifier); });
    QTimer::singleShot(5000, form_.get(), [&] {
        timed_out = true;
        QCoreApplication::exit(1);
    });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(timed_out) << "Quit left the event loop running";
}

TEST_F(WindowTest, ALogNamedOnTheCommandLineLoadsWhenTheWindowFirstBecomesActive) {
    state_->FirstArgument = dir_.WriteLines("first.xls", {RecordLine({{3, "42"}})});
    form_->show();
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Store().LogLoaded; }));
    EXPECT_EQ(Store().Rpm100[kMarginSlots], 42);
    EXPECT_FALSE(form_->FirstActivation()) << "the first activation already ran it";
}

TEST_F(WindowTest, RestoringFromMinimisedRedrawsTheChart) {
    LoadAsFirstRun(dir_.WriteLines("log.xls", {RecordLine(), RecordLine()}));
    form_->show();
    const QImage drawn = form_->ChartImage().copy();
    form_->ChartCanvas().SetClip(0, 0, kClientWidth, kClientHeight);
    form_->ChartCanvas().SetBrushColor(platform::clBlack);
    form_->ChartCanvas().FillClip();
    form_->ChartCanvas().ClearClip();
    ASSERT_NE(form_->ChartImage(), drawn);
    form_->setWindowState(Qt::WindowMinimized);
    form_->setWindowState(Qt::WindowNoState);
    const QImage restored = form_->ChartImage();
    EXPECT_EQ(restored.copy(kTraceLeft, 0, kChartWidth - kTraceLeft, 420),
              drawn.copy(kTraceLeft, 0, kChartWidth - kTraceLeft, 420));
}

TEST_F(WindowTest, EveryOpenReadsNumbersWithAPointWhateverTheLocale) {
    platform::SetDecimalSeparator(',');
    LoadAsFirstRun("");  // no argument: the run ends before a file is chosen
    EXPECT_EQ(platform::DecimalSeparator(), '.');
    platform::SetDecimalSeparator(',');
    LoadThroughOpen(dir_.WriteLines("log.xls", {RecordLine({{7, "12.5"}})}));
    EXPECT_TRUE(errors_.empty()) << errors_.front();
    EXPECT_EQ(Store().Mat[kMarginSlots], 12.5);
    EXPECT_EQ(form_->matcb->text().toStdString(), "MAT: 12.5");
}

TEST_F(WindowTest, AnAmpersandInThePathShowsAsWritten) {
    const std::string path = dir_.WriteLines("a&b.xls", {RecordLine()});
    LoadAsFirstRun(path);
    const QString title = form_->buttonbox->title();
    EXPECT_TRUE(title.startsWith(QString::fromStdString(" Log File: ")));
    EXPECT_TRUE(title.contains("a&&b.xls")) << title.toStdString();
    EXPECT_FALSE(title.contains("a&b.xls")) << "a lone & would be an accelerator";
}

// Threads of Qt's image pool that this process has now.
int PooledThreads() {
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        count += name == "Thread (pooled)";
    }
    return count;
}

// Under a clip of several rectangles Qt blends on its image threads, and when memory is short
// it cannot start them and waits for ever. The window and its status frame draw each exposed
// rectangle on its own, exactly as they would draw the whole, and start no such thread.
TEST_F(WindowTest, DrawingInPiecesIsTheWholePictureAndStartsNoImageThread) {
    LoadAsFirstRun(dir_.WriteLines("log.xls", {RecordLine({{3, "42"}}), RecordLine()}));
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    form_->repaint();
    form_->buttonbox->repaint();
    EXPECT_EQ(PooledThreads(), 0);

    const QImage whole = form_->grab().toImage();
    QRegion stripes;  // every other band of 20 rows, across the chart and the status frame
    for (int y = 0; y < whole.height(); y += 40) stripes += QRect(0, y, whole.width(), 20);
    QImage pieces(whole.size(), whole.format());
    pieces.fill(Qt::magenta);
    form_->render(&pieces, QPoint(), stripes);
    EXPECT_EQ(PooledThreads(), 0);
    int differing = 0;
    for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x)
            differing += stripes.contains(QPoint(x, y)) && pieces.pixel(x, y) != whole.pixel(x, y);
    EXPECT_EQ(differing, 0);
}

TEST(SnapshotMode, ReportPressesAndSkips) {
    TempDir dir;
    std::vector<std::string> table;
    for (int n = 0; n < 256; ++n) {
        char row[32];
        std::snprintf(row, sizeof row, "%-3d;%.3f;%.3f", n, n / 51.0, 8 + n * 0.05);
        table.push_back(row);
    }
    table.push_back("WB");
    dir.WriteLines("velko_afr.txt", table);
    dir.WriteLines("log.xls", {"\"MARK 001 manual\"", RecordLine({{1, "0.500"}, {9, "1"}}),
                               RecordLine({{1, "0.600"}})});
    ProcessResult r = RunViewer(dir,
                                "--snapshot shot.png --press rpmcb,runtimer,marklbox:0,"
                                "SSForward,MARKList,marklbox:0 log.xls");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "shot.png"));
    const std::string& out = r.out;
    EXPECT_EQ(out.rfind("status:  Log File: log.xls; 2 Records; WB A/FR Table Used; ", 0), 0u)
        << out;
    EXPECT_NE(out.find("\nposition: -1\nrecords: 2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("control: rpmcb\t"), std::string::npos);
    EXPECT_NE(out.find("\tvisible\tunchecked\t#ff0000\t"), std::string::npos) << out;
    EXPECT_NE(out.find("control: marklbox\t\thidden\t-\t-\t-\n"), std::string::npos) << out;
    EXPECT_NE(out.find("mark: 0\tMARK 001 manual at  Seconds Elapsed Time \n"), std::string::npos);
    EXPECT_NE(out.find("skipped: runtimer\nskipped: marklbox:0\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("error:"), std::string::npos);
    const size_t buttonbox = out.find("control: buttonbox");
    const size_t running = out.find("control: RUNNING");
    const size_t timer = out.find("control: runtimer");
    EXPECT_TRUE(buttonbox < running && running < timer);

    EXPECT_EQ(RunViewer(dir, "--snapshot shot.png --press nosuch log.xls").status, 2);
    EXPECT_EQ(RunViewer(dir, "--bogus").status, 2);
    dir.WriteLines("bad.xls", {RecordLine({{2, "x"}})});
    ProcessResult bad = RunViewer(dir, "--snapshot shot.png bad.xls");
    EXPECT_EQ(bad.status, 0);
    EXPECT_NE(bad.out.find("\nerror: 'x' is not a valid integer value.\n"), std::string::npos)
        << bad.out;
}

}  // namespace
}  // namespace velko::testing
