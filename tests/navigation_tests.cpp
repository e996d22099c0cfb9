// Moving through a loaded log: the step buttons and their bounds, playback, the mark list, the
// repaint, and the keys and mouse that press the same buttons.
#include <gtest/gtest.h>

#include <QTest>
#include <QWheelEvent>

#include "viewer_fixture.h"

namespace velko::testing {
namespace {

class NavigationTest : public ViewerTest {
  protected:
    // Loads `records` records (elapsed time = position), with `extra` lines before them.
    void LoadRecords(int records, std::vector<std::string> extra = {},
                     const std::map<int, std::string>& bad = {}) {
        std::vector<std::string> lines = std::move(extra);
        for (int r = 0; r < records; ++r) {
            auto it = bad.find(r);
            lines.push_back(it != bad.end() ? it->second
                                            : RecordLine({{1, std::to_string(r)}, {3, "30"}}));
        }
        LoadAsFirstRun(dir_.WriteLines("nav.xls", lines));
        ASSERT_TRUE(errors_.empty()) << errors_.front();
        ASSERT_EQ(Store().RecordCount, records);
    }
    void ShowActive() {
        form_->show();
        form_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    }
    int32_t Pos() { return Store().CurrentPos; }
    void Tick() { form_->Handle(&TForm1::runevt); }
    QImage TraceArea() { return form_->ChartImage().copy(200, 0, 592, 424); }
    QImage Margin() { return form_->ChartImage().copy(0, 0, 199, 424); }
};

struct StepCase {
    int32_t from;
    QPushButton* TForm1::*button;
    int32_t to;
};

TEST_F(NavigationTest, StepButtonsKeepTheirBounds) {
    LoadRecords(1000);
    form_->show();
    const StepCase cases[] = {
        {0, &TForm1::SSReverse, 0},        {1, &TForm1::SSReverse, 1},
        {2, &TForm1::SSReverse, 1},        {200, &TForm1::fastreverse, 200},
        {201, &TForm1::fastreverse, 1},    {150, &TForm1::fastreverse, 150},
        {15, &TForm1::slowreverse, 15},    {20, &TForm1::slowreverse, 20},
        {21, &TForm1::slowreverse, 1},     {979, &TForm1::slowforward, 999},
        {980, &TForm1::slowforward, 1000}, {1000, &TForm1::slowforward, 1000},
        {798, &TForm1::fastforward, 998},  {799, &TForm1::fastforward, 1000},
        {0, &TForm1::fastforward, 200},    {998, &TForm1::SSForward, 999},
        {999, &TForm1::SSForward, 999},    {1000, &TForm1::SSForward, 1000},
        {1000, &TForm1::SSReverse, 999},   {-1, &TForm1::SSForward, 0},
        {500, &TForm1::endbtn, 1000},      {500, &TForm1::startbtn, 0},
    };
    for (const StepCase& c : cases) {
        QPushButton* button = form_.get()->*c.button;
        SCOPED_TRACE(button->text().toStdString() + " from " + std::to_string(c.from));
        form_->RenderAt(c.from);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(Pos(), c.to);
    }
    EXPECT_TRUE(errors_.empty());
}

TEST_F(NavigationTest, PlaybackStepsBySixAndStopsAtTheEnd) {
    LoadRecords(20);
    form_->show();
    QTest::mouseClick(form_->runbtn, Qt::LeftButton);
    EXPECT_EQ(form_->runbtn->text(), "STOP");
    EXPECT_TRUE(form_->runtimer->isActive());
    EXPECT_EQ(Pos(), 0);  // nothing moves before the first tick
    std::vector<int32_t> drawn;
    std::vector<std::string> readouts;
    for (int tick = 0; tick < 5; ++tick) {
        Tick();
        drawn.push_back(Pos());
        readouts.push_back(form_->rpmcb->text().toStdString());
    }
    EXPECT_EQ(drawn, (std::vector<int32_t>{6, 12, 18, 24, 24}));
    EXPECT_EQ(readouts[2], "RPM: 3000");  // record 18 drawn
    EXPECT_EQ(readouts[3], "RPM: 0");     // past the end: the margin
    EXPECT_FALSE(form_->runtimer->isActive());
    EXPECT_EQ(form_->runbtn->text(), "RUN");
}

TEST_F(NavigationTest, RunAtTheEndStopsOnTheFirstTickWithoutDrawing) {
    LoadRecords(20);
    form_->show();
    QTest::mouseClick(form_->endbtn, Qt::LeftButton);
    QTest::mouseClick(form_->runbtn, Qt::LeftButton);
    EXPECT_EQ(form_->runbtn->text(), "STOP");
    const QImage before = TraceArea();
    Tick();
    EXPECT_EQ(form_->runbtn->text(), "RUN");
    EXPECT_FALSE(form_->runtimer->isActive());
    EXPECT_EQ(Pos(), 20);
    EXPECT_EQ(TraceArea(), before);
}

TEST_F(NavigationTest, RunWhilePlayingStopsAtOnceAndStepsPlayAlong) {
    LoadRecords(1000);
    form_->show();
    QTest::mouseClick(form_->runbtn, Qt::LeftButton);
    Tick();
    QTest::mouseClick(form_->fastforward, Qt::LeftButton);  // steps act while playing
    Tick();
    EXPECT_EQ(Pos(), 212);
    QTest::mouseClick(form_->runbtn, Qt::LeftButton);
    EXPECT_EQ(form_->runbtn->text(), "RUN");
    EXPECT_FALSE(form_->runtimer->isActive());
    EXPECT_EQ(Pos(), 212);
}

TEST_F(NavigationTest, TheRealTimerPlaysToTheEnd) {
    LoadRecords(20);
    form_->show();
    QTest::mouseClick(form_->runbtn, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form_->runbtn->text() == "RUN"; }, 5000));
    EXPECT_EQ(Pos(), 24);
}

TEST_F(NavigationTest, AFailingRecordDuringPlaybackShowsOnceAndPlayGoesOn) {
    LoadRecords(40, {}, {{12, RecordLine({{1, "12"}, {9, "on"}})}});
    form_->show();
    QTest::mouseClick(form_->runbtn, Qt::LeftButton);
    for (int tick = 0; tick < 4; ++tick) Tick();
    EXPECT_EQ(errors_, std::vector<std::string>{"'on' is not a valid integer value."});
    EXPECT_EQ(Pos(), 24);
    EXPECT_TRUE(form_->runtimer->isActive());
}

TEST_F(NavigationTest, TheTimerWaitsWhileAnErrorBoxIsOpen) {
    LoadRecords(200);
    form_->show();
    QTest::mouseClick(form_->runbtn, Qt::LeftButton);
    int32_t while_open = -1;
    int32_t at_open = -1;
    // The box's own event loop runs while it waits for OK; the ticks must not move meanwhile.
    auto previous = platform::SetErrorBoxHook([&](const std::string&, const std::string&) {
        at_open = Pos();
        QTest::qWait(700);
        while_open = Pos();
    });
    platform::ShowErrorBox("boom");
    platform::SetErrorBoxHook(std::move(previous));
    EXPECT_EQ(while_open, at_open);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Pos() > while_open; }, 2000))
        << "playback goes on after the box";
}

TEST_F(NavigationTest, MarkListOpensBlackAndJumpsEvenBeforeTheFirstRecord) {
    std::vector<std::string> lines = {"\"MARK 000 before\""};
    LoadRecords(300, lines);
    form_->show();
    form_->RenderAt(150);
    const QImage traces = TraceArea();
    QTest::mouseClick(form_->MARKList, Qt::LeftButton);
    EXPECT_TRUE(form_->marklbox->isVisible());
    EXPECT_EQ(form_->ChartImage().pixel(400, 60), platform::clBlack);   // the cursor line is gone
    EXPECT_EQ(form_->ChartImage().pixel(300, 100), platform::clWhite);  // the grid is back

    QTest::mouseClick(form_->MARKList, Qt::LeftButton);  // second press: hide and redraw
    EXPECT_FALSE(form_->marklbox->isVisible());
    EXPECT_EQ(Pos(), 150);
    EXPECT_EQ(TraceArea(), traces);

    QTest::mouseClick(form_->MARKList, Qt::LeftButton);
    QListWidgetItem* item = form_->marklbox->item(0);
    QTest::mouseClick(form_->marklbox->viewport(), Qt::LeftButton, {},
                      form_->marklbox->visualItemRect(item).center());
    EXPECT_FALSE(form_->marklbox->isVisible());
    EXPECT_EQ(Pos(), -1);
    EXPECT_EQ(form_->rpmcb->text().toStdString(), "RPM: 0");
}

TEST_F(NavigationTest, RepaintRedrawsTheTracesButNotTheMargin) {
    LoadRecords(300);
    form_->show();
    form_->RenderAt(100);
    QTest::mouseClick(form_->rpmcb, Qt::LeftButton);  // unticked: the RPM scale stays drawn
    const QImage margin = Margin();
    form_->ChartCanvas().SetBrushColor(platform::clBlue);  // scribble over the trace area
    form_->ChartCanvas().SetClip(200, 0, 800, 600);
    form_->ChartCanvas().FillClip();
    form_->ChartCanvas().ClearClip();
    form_->hide();
    form_->show();  // exposed again
    EXPECT_EQ(Pos(), 100);
    EXPECT_EQ(Margin(), margin);
    EXPECT_EQ(form_->ChartImage().pixel(500, 60), platform::clBlack);
}

struct KeyCase {
    QKeySequence key;
    int32_t from;
    int32_t to;
};

TEST_F(NavigationTest, KeysPressTheButtonsOnlyWhileTheyAreShown) {
    ShowActive();
    QTest::keyClick(form_.get(), Qt::Key_Right);
    QTest::keyClick(form_.get(), Qt::Key_Space);
    EXPECT_EQ(form_->runbtn->text(), "RUN");  // nothing is shown before a load
    LoadRecords(1000);
    const KeyCase cases[] = {
        {QKeySequence(Qt::Key_Right), 10, 11},
        {QKeySequence(Qt::Key_Left), 10, 9},
        {QKeySequence(Qt::Key_Left), 1, 1},
        {QKeySequence(Qt::Key_PageDown), 10, 30},
        {QKeySequence(Qt::Key_PageUp), 30, 10},
        {QKeySequence(Qt::Key_PageUp), 20, 20},
        {QKeySequence(Qt::CTRL | Qt::Key_Right), 10, 210},
        {QKeySequence(Qt::CTRL | Qt::Key_Left), 210, 10},
        {QKeySequence(Qt::Key_End), 10, 1000},
        {QKeySequence(Qt::Key_Home), 500, 0},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.key.toString().toStdString());
        form_->RenderAt(c.from);
        QTest::keySequence(form_.get(), c.key);
        EXPECT_EQ(Pos(), c.to);
    }
    QTest::keyClick(form_.get(), Qt::Key_M);  // no MARK lines: the button is hidden
    EXPECT_FALSE(form_->marklbox->isVisible());
    QTest::keyClick(form_.get(), Qt::Key_Space);
    EXPECT_TRUE(form_->runtimer->isActive());
    QTest::keyClick(form_.get(), Qt::Key_Space);
    EXPECT_FALSE(form_->runtimer->isActive());
}

TEST_F(NavigationTest, WheelStepsAndAClickMovesTheCursor) {
    LoadRecords(1000);
    form_->show();
    auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers, QPointF at) {
        QWheelEvent e(at, form_->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(form_.get(), &e);
    };
    form_->RenderAt(100);
    wheel(-120, Qt::NoModifier, {500, 200});
    EXPECT_EQ(Pos(), 120);
    wheel(120, Qt::ControlModifier, {500, 200});
    EXPECT_EQ(Pos(), 120);  // -200 from 120 would pass 1: nothing
    wheel(-240, Qt::ControlModifier, {500, 200});
    EXPECT_EQ(Pos(), 520);
    wheel(120, Qt::NoModifier, {500, 500});  // over the control panel: nothing
    EXPECT_EQ(Pos(), 520);

    struct ClickCase {
        int32_t from;
        int x;
        int32_t to;
    } clicks[] = {{100, 450, 150}, {100, 250, 0}, {10, 200, 0}, {990, 780, 1000}, {100, 150, 100}};
    for (const ClickCase& c : clicks) {
        SCOPED_TRACE(c.x);
        form_->RenderAt(c.from);
        QTest::mouseClick(form_.get(), Qt::LeftButton, {}, QPoint(c.x, 200));
        EXPECT_EQ(Pos(), c.to);
    }
}

}  // namespace
}  // namespace velko::testing
