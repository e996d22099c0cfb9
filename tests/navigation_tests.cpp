// Moving through a loaded log: the step buttons and their bounds, playback, the mark list, the
// repaint, and the keys and mouse that press the same buttons.
#include <gtest/gtest.h>

#include <QtTest/qtestspontaneevent.h>
#include <QScrollBar>
#include <QStyleOption>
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
    // `count` records with a MARK line after each, so mark i jumps to position i.
    void LoadMarkedRecords(int count) {
        std::vector<std::string> lines;
        for (int r = 0; r < count; ++r) {
            lines.push_back(RecordLine({{1, std::to_string(r)}, {3, "30"}}));
            lines.push_back("\"MARK " + std::to_string(r) + "\"");
        }
        LoadAsFirstRun(dir_.WriteLines("marks.xls", lines));
        ASSERT_TRUE(errors_.empty()) << errors_.front();
        ASSERT_EQ(form_->marklbox->Count(), count);
    }
    // A key typed as the window system delivers it: shortcuts first, then the focused control.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(form_->windowHandle(), key, modifiers);
    }
    // Presses Tab until `target` has the focus; false when it never gets it.
    bool TabTo(QWidget* target) {
        for (int i = 0; i < 60 && QApplication::focusWidget() != target; ++i) Key(Qt::Key_Tab);
        return QApplication::focusWidget() == target;
    }
    // A wheel turn at `at` in the window as the window system delivers it: to the widget under
    // the pointer, passing to its parents while they ignore it.
    void Wheel(int delta, QPoint at) {
        QWidget* target = form_->childAt(at);
        if (target == nullptr) target = form_.get();
        QWheelEvent e(target->mapFrom(form_.get(), QPointF(at)), form_->mapToGlobal(QPointF(at)),
                      QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
        QSpontaneKeyEvent::setSpontaneous(&e);
        QApplication::instance()->notify(target, &e);
    }
    bool CurrentMarkInView() {
        const int row = form_->marklbox->CurrentRow();
        return row >= 0 &&
               form_->marklbox->viewport()->rect().contains(form_->marklbox->EntryRect(row));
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
    QTest::mouseClick(form_->marklbox->viewport(), Qt::LeftButton, {},
                      form_->marklbox->EntryRect(0).center());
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

struct ListKeyCase {
    Qt::Key key;
    int row;  // the current row after the key; -1 for "moved, not to an end"
};

TEST_F(NavigationTest, TheShownMarkListOwnsTheKeysOfTwentyThousandMarks) {
    LoadMarkedRecords(20000);
    ShowActive();
    form_->RenderAt(500);
    Key(Qt::Key_M);
    ASSERT_TRUE(form_->marklbox->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), form_->marklbox);
    const QImage behind = TraceArea();
    const ListKeyCase cases[] = {
        {Qt::Key_Home, 0},      {Qt::Key_Down, 1},    {Qt::Key_Down, 2},    {Qt::Key_Up, 1},
        {Qt::Key_PageDown, -1}, {Qt::Key_End, 19999}, {Qt::Key_PageUp, -1}, {Qt::Key_Up, -1},
        {Qt::Key_Home, 0},      {Qt::Key_End, 19999},
    };
    int previous = form_->marklbox->CurrentRow();
    for (const ListKeyCase& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
        Key(c.key);
        const int row = form_->marklbox->CurrentRow();
        ASSERT_GE(row, 0);
        if (c.row >= 0) {
            EXPECT_EQ(row, c.row);
        } else {
            EXPECT_TRUE(row != previous && row != 0 && row != 19999) << row;
        }
        EXPECT_TRUE(form_->marklbox->CurrentIsSelected());
        EXPECT_TRUE(CurrentMarkInView());
        EXPECT_TRUE(form_->marklbox->isVisible());
        EXPECT_EQ(Pos(), 500) << "the chart behind the list does not move";
        previous = row;
    }
    // With a button focused by Tab, the shown list still takes the keys that would move the chart.
    ASSERT_TRUE(TabTo(form_->SSForward));
    Key(Qt::Key_Home);
    EXPECT_EQ(form_->marklbox->CurrentRow(), 0);
    EXPECT_EQ(Pos(), 500);
    ASSERT_TRUE(TabTo(form_->marklbox));
    Key(Qt::Key_End);
    EXPECT_EQ(TraceArea(), behind);

    Key(Qt::Key_Return);  // as a click on the entry
    EXPECT_FALSE(form_->marklbox->isVisible());
    EXPECT_EQ(Pos(), 19999);
    EXPECT_NE(TraceArea(), behind);

    Key(Qt::Key_M);
    ASSERT_TRUE(form_->marklbox->isVisible());
    Key(Qt::Key_Escape);  // as MARK List
    EXPECT_FALSE(form_->marklbox->isVisible());
    EXPECT_EQ(Pos(), 19999);
    EXPECT_EQ(form_->rpmcb->text().toStdString(), "RPM: 3000");
    Key(Qt::Key_Space);  // the list let go of the focus: no button took it, Space plays
    EXPECT_TRUE(form_->runtimer->isActive());
    Key(Qt::Key_Space);
    EXPECT_FALSE(form_->runtimer->isActive());
    EXPECT_TRUE(errors_.empty());
}

TEST_F(NavigationTest, TheWheelScrollsTheShownMarkListAndNeverTheChartBehind) {
    LoadMarkedRecords(200);
    ShowActive();
    form_->RenderAt(100);
    Key(Qt::Key_M);
    ASSERT_TRUE(form_->marklbox->isVisible());
    QScrollBar* bar = form_->marklbox->verticalScrollBar();
    const QPoint over_list = form_->marklbox->geometry().center();
    const QPoint beside_list(720, 300);
    ASSERT_EQ(form_->childAt(beside_list), nullptr) << "the chart itself is there";

    Wheel(-120, over_list);
    EXPECT_GT(bar->value(), 0);
    const int scrolled = bar->value();
    Wheel(-120, beside_list);
    EXPECT_GT(bar->value(), scrolled) << "the wheel over the chart scrolls the list";
    bar->setValue(bar->maximum());
    Wheel(-120, over_list);  // nothing left to scroll: the turn must not reach the chart
    Wheel(-120, beside_list);
    EXPECT_EQ(bar->value(), bar->maximum());
    Wheel(120, over_list);
    EXPECT_LT(bar->value(), bar->maximum());
    EXPECT_EQ(Pos(), 100);
    EXPECT_TRUE(form_->marklbox->isVisible());

    Key(Qt::Key_Escape);
    Wheel(-120, beside_list);  // the list is gone: the wheel steps again
    EXPECT_EQ(Pos(), 120);
}

TEST_F(NavigationTest, ADoubleClickMovesTheCursorOnce) {
    LoadMarkedRecords(1000);
    ShowActive();
    form_->RenderAt(100);
    QTest::mouseDClick(form_->windowHandle(), Qt::LeftButton, {}, QPoint(450, 200));
    EXPECT_EQ(Pos(), 150);

    // On a mark entry: the first click jumps, the second lands on the chart and must not move.
    Key(Qt::Key_M);
    ASSERT_TRUE(form_->marklbox->isVisible());
    const QPoint at =
        form_->marklbox->viewport()->mapTo(form_.get(), form_->marklbox->EntryRect(3).center());
    QTest::mouseDClick(form_->windowHandle(), Qt::LeftButton, {}, at);
    EXPECT_FALSE(form_->marklbox->isVisible());
    EXPECT_EQ(Pos(), 3);
}

TEST_F(NavigationTest, SpaceAndReturnPressTheControlReachedWithTab) {
    LoadRecords(1000);
    ShowActive();
    form_->RenderAt(10);
    ASSERT_TRUE(TabTo(form_->rpmcb));
    const bool ticked = form_->rpmcb->isChecked();
    Key(Qt::Key_Space);
    EXPECT_EQ(form_->rpmcb->isChecked(), !ticked);
    EXPECT_FALSE(form_->runtimer->isActive()) << "Space ticked the box instead of playing";
    EXPECT_EQ(Pos(), 10);

    ASSERT_TRUE(TabTo(form_->SSForward));
    Key(Qt::Key_Return);
    EXPECT_EQ(Pos(), 11);
    Key(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(Pos(), 12);
    Key(Qt::Key_Space);
    EXPECT_EQ(Pos(), 13);
    EXPECT_FALSE(form_->runtimer->isActive());
    Key(Qt::Key_Right);  // the other keys stay the window's
    EXPECT_EQ(Pos(), 14);

    QApplication::focusWidget()->clearFocus();
    Key(Qt::Key_Space);  // no control has the focus: Space plays
    EXPECT_TRUE(form_->runtimer->isActive());
    Key(Qt::Key_Return);  // and Return presses nothing
    EXPECT_TRUE(form_->runtimer->isActive());
    EXPECT_TRUE(errors_.empty());
}

// The control whose focus frame is drawn (it has the focus and the window's focus moved by a
// key), or null.
QWidget* FramedControl(TForm1& form) {
    for (QWidget* child : form.findChildren<QWidget*>()) {
        QStyleOption option;
        option.initFrom(child);
        if ((option.state & QStyle::State_HasFocus) &&
            (option.state & QStyle::State_KeyboardFocusChange))
            return child;
    }
    return nullptr;
}

// A click on `target` at its middle, or with none on the chart right of where the list shows.
struct FocusClickCase {
    const char* what;
    std::function<QWidget*(TForm1&)> target;
    bool list_keeps_focus = false;  // the mark list is shown after the click
};

// At start, after a load and after a click on any control, the window holds the keyboard focus:
// no control shows a focus frame and Space plays and stops. A control reached with Tab shows
// its frame and takes Space itself, until the next click.
TEST_F(NavigationTest, SpacePlaysAfterTheStartALoadAndAClickOnAnyControl) {
    std::vector<std::string> lines;
    for (int r = 0; r < 1000; ++r) {
        lines.push_back(RecordLine({{1, std::to_string(r)}, {3, "30"}}));
        if (r % 100 == 0) lines.push_back("\"MARK " + std::to_string(r) + "\"");
    }
    const std::string log = dir_.WriteLines("marks.xls", lines);
    auto previous = platform::SetOpenDialogHook(
        [&](const platform::OpenDialogSettings&) { return std::optional<std::string>(log); });
    state_->FirstArgument = log;
    ShowActive();  // the first activation loads the log named on the command line
    ASSERT_EQ(Store().RecordCount, 1000);

    // Space toggles playback twice from where `what` left it, with the window's focus.
    auto expect_space_plays = [&](const std::string& what, QWidget* focus) {
        SCOPED_TRACE(what);
        EXPECT_EQ(QApplication::focusWidget(), focus);
        EXPECT_EQ(FramedControl(*form_), nullptr);
        const bool playing = form_->runtimer->isActive();
        const int32_t pos = Pos();
        Key(Qt::Key_Space);
        EXPECT_EQ(form_->runtimer->isActive(), !playing);
        Key(Qt::Key_Space);
        EXPECT_EQ(form_->runtimer->isActive(), playing);
        EXPECT_EQ(Pos(), pos) << "no button took Space";
    };
    expect_space_plays("at start, after the first load", form_.get());

    const FocusClickCase cases[] = {
        {"-200", [](TForm1& f) { return f.fastreverse; }},
        {"-20", [](TForm1& f) { return f.slowreverse; }},
        {"-1", [](TForm1& f) { return f.SSReverse; }},
        {"+1", [](TForm1& f) { return f.SSForward; }},
        {"+20", [](TForm1& f) { return f.slowforward; }},
        {"+200", [](TForm1& f) { return f.fastforward; }},
        {"Start", [](TForm1& f) { return f.startbtn; }},
        {"End", [](TForm1& f) { return f.endbtn; }},
        {"RUN", [](TForm1& f) { return f.runbtn; }},
        {"STOP", [](TForm1& f) { return f.runbtn; }},
        {"a check box", [](TForm1& f) { return f.rpmcb; }},
        {"the last check box", [](TForm1& f) { return f.pw2cb; }},
        {"an indicator", [](TForm1& f) { return f.RUNNING; }},
        {"the control panel", [](TForm1& f) { return f.engbits; }},
        {"the overview strip", [](TForm1& f) { return f.overview; }},
        {"the chart", nullptr},
        {"MARK List: the list shown", [](TForm1& f) { return f.MARKList; }, true},
        {"a check box under the shown list", [](TForm1& f) { return f.tpscb; }, true},
        {"the chart beside the shown list", nullptr, true},
        {"MARK List: the list hidden", [](TForm1& f) { return f.MARKList; }},
        {"Open: a load", [](TForm1& f) { return f.openlog; }},
    };
    for (const FocusClickCase& c : cases) {
        SCOPED_TRACE(c.what);
        form_->runtimer->stop();
        if (!form_->marklbox->isVisible()) {
            ASSERT_TRUE(TabTo(form_->fastreverse));
            EXPECT_EQ(FramedControl(*form_), form_->fastreverse) << "reached with Tab: framed";
        }
        QWidget* target = c.target ? c.target(*form_) : nullptr;
        const QPoint at =
            target ? target->mapTo(form_.get(), target->rect().center()) : QPoint(720, 300);
        QTest::mouseClick(form_->windowHandle(), Qt::LeftButton, {}, at);
        EXPECT_EQ(form_->marklbox->isVisible(), c.list_keeps_focus);
        expect_space_plays(
            c.what, c.list_keeps_focus ? static_cast<QWidget*>(form_->marklbox) : form_.get());
    }
    EXPECT_TRUE(errors_.empty());
    platform::SetOpenDialogHook(std::move(previous));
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
    // Ctrl zooms around the cursor instead: 1000 records fit the chart at two a column.
    wheel(120, Qt::ControlModifier, {500, 200});
    EXPECT_EQ(form_->View().zoom, 1);
    wheel(-240, Qt::ControlModifier, {500, 200});
    EXPECT_EQ(form_->View().zoom, 2);
    EXPECT_EQ(Pos(), 120);
    wheel(-120, Qt::NoModifier, {500, 200});
    EXPECT_EQ(Pos(), 160);
    wheel(120, Qt::NoModifier, {500, 500});  // over the control panel: nothing
    EXPECT_EQ(Pos(), 160);
    wheel(120, Qt::ControlModifier, {500, 200});
    EXPECT_EQ(form_->View().zoom, 1);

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
