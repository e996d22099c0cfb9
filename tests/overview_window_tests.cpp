// The overview strip in the real window: where it lies and when it shows, what its pixels show,
// clicks, drags, the wheel and the tip on it; the playback speed keys; the snapshot's presses.
#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QMouseEvent>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>
#include <map>
#include <set>
#include <sstream>

#include "platform/core/colors.h"
#include "viewer/core/channels.h"
#include "viewer/window/snapshot.h"
#include "viewer_fixture.h"

namespace velko::testing {
namespace {

using platform::clBlack;
using platform::clGray;
using platform::clWhite;
// Drives the real window with synthesized mouse, wheel, help and key events and judges the result
// by the store's position, by captions and by pixels read back from the strip's image. A test
// normally writes a log with LoadLog, puts the cursor at a known record with RenderAt or an event,
// and then checks where the cursor went and what was drawn. Column and record are tied by one
// rule, record = column * records / 792 rounded down, so most logs have a length that gives round
// numbers, such as 7920 records for ten a column. Playback is advanced by calling the timer's
// handler, so no test waits for time to pass.
const platform::TColor kRpmColor = ChannelOf(Channel::Rpm).color;

class OverviewWindowTest : public ViewerTest {
  protected:
    // Loads `records` short records: elapsed time = position, Rpm100 = rpm(position); a MARK
    // line after each record of `marks_after`, and the lines of `replaced` in place of records.
    void LoadLog(int32_t records, int32_t (*rpm)(int32_t) = nullptr,
                 const std::set<int32_t>& marks_after = {},
                 const std::map<int32_t, std::string>& replaced = {}) {
        // One full record line serves as the pattern: the first three fields are written anew for
        // each record and everything from the third tab on is copied from it.
        const std::string plain = RecordLine({}, 18);
        size_t third_tab = 0;
        for (int tab = 0; tab < 3; ++tab) third_tab = plain.find('\t', third_tab + 1);
        // The copied part begins with its tab, so the engine speed can be put right in front of
        // it.
        const std::string rest = plain.substr(third_tab);
        std::string bytes;
        // The 16 spare bytes a record hold the number, the fixed fields and the line end: record
        // 999999 with speed 30 needs 6 + 3 + 2 + 2 = 13. It saves regrowing the string for the
        // million-record logs.
        bytes.reserve(size_t(records) * (rest.size() + 16));
        for (int32_t r = 0; r < records; ++r) {
            // A replaced line still counts as record r and still gets its line end and, if asked
            // for, its MARK line.
            if (auto it = replaced.find(r); it != replaced.end()) {
                bytes += it->second;
            } else {
                // Without a function the speed is 30, which the window shows as "RPM: 3000".
                bytes += std::to_string(r) + "\t1\t" + std::to_string(rpm ? rpm(r) : 30) + rest;
            }
            bytes += "\r\n";
            // The store numbers a mark by the record it follows: a mark after record 999 has
            // position 999.
            if (marks_after.count(r)) bytes += "\"MARK " + std::to_string(r) + "\"\r\n";
        }
        LoadAsFirstRun(dir_.Write("overview.xls", bytes));
        // The message is evaluated on failure only, so front() is not called on an empty list. A
        // failed ASSERT leaves this helper, not the test that called it.
        ASSERT_TRUE(errors_.empty()) << errors_.front();
        ASSERT_EQ(Store().RecordCount, records);
    }
    int32_t Pos() { return Store().CurrentPos; }
    // The alpha byte is forced to opaque, so that a comparison with a colour constant depends on
    // red, green and blue alone.
    QRgb Strip(int x, int y) { return form_->overview->Image().pixel(x, y) | 0xFF000000u; }
    // Row 6 is the middle of the strip's 13 rows.
    void Click(int x) { QTest::mouseClick(form_->overview, Qt::LeftButton, {}, QPoint(x, 6)); }
    // Runs the playback handler directly, so a test decides exactly how many steps are played.
    void Tick() { form_->Handle(&TForm1::runevt); }
    // White pixels in the strip's right end, where the speed text goes.
    int WhiteAtTheRightEnd() {
        // Looks at 40 columns by 13 rows. The cursor line is white as well, so a test that counts
        // here must keep the cursor left of column 752.
        int white = 0;
        for (int x = 752; x < 792; ++x)
            for (int y = 0; y < 13; ++y) white += Strip(x, y) == clWhite;
        return white;
    }
};

TEST_F(OverviewWindowTest, LiesUnderThePanelAndShowsWithTheNavigationButtons) {
    form_->show();
    EXPECT_EQ(form_->overview->geometry(), QRect(0, 553, 792, 13));
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: the panel ends in row
    // 552 and the strip starts in 553.
    EXPECT_EQ(form_->overview->geometry().top(),
              form_->buttonbox->geometry().bottom() + 1);  // nothing above it is covered
    EXPECT_FALSE(form_->overview->isVisible());
    LoadAsFirstRun(dir_.WriteLines("bad.xls", {RecordLine({{2, "x"}})}));
    EXPECT_FALSE(form_->overview->isVisible()) << "a failed load shows no navigation";
    EXPECT_FALSE(form_->runbtn->isVisible());
    // The failed load left its message in the list; without clearing it the check after the good
    // load would fail.
    errors_.clear();
    LoadThroughOpen(dir_.WriteLines("good.xls", {RecordLine(), RecordLine()}));
    EXPECT_TRUE(errors_.empty());
    EXPECT_TRUE(form_->overview->isVisible());
    EXPECT_TRUE(form_->runbtn->isVisible());
    EXPECT_EQ(form_->Controls().back(), form_->overview) << "reported after every other control";
}

struct ClickCase {
    int32_t records;
    int x;
    // The expected position, x * records / 792 rounded down: 395 * 1000000 / 792 = 498737.4 gives
    // 498737.
    int32_t to;
};

TEST_F(OverviewWindowTest, AClickGoesToColumnTimesRecordsOverTheWidth) {
    form_->show();
    // The lengths lie just below, at and just above the width, where an error of one shows: 395 *
    // 791 / 792 = 394.5 gives 394, while 395 * 793 / 792 = 395.5 gives 395. One record and a
    // million are the extremes.
    const ClickCase cases[] = {
        {1, 0, 0},
        {1, 1, 0},
        {1, 395, 0},
        {1, 791, 0},
        {791, 0, 0},
        {791, 1, 0},
        {791, 395, 394},
        {791, 791, 790},
        {792, 0, 0},
        {792, 1, 1},
        {792, 395, 395},
        {792, 791, 791},
        {793, 0, 0},
        {793, 1, 1},
        {793, 395, 395},
        {793, 791, 791},
        {1000000, 0, 0},
        {1000000, 1, 1262},
        {1000000, 395, 498737},
        {1000000, 791, 998737},
    };
    int32_t loaded = -1;
    for (const ClickCase& c : cases) {
        SCOPED_TRACE("records " + std::to_string(c.records) + ", x " + std::to_string(c.x));
        // Cases of the same length stand together, so each log is written and loaded once.
        if (c.records != loaded) {
            LoadLog(c.records);
            loaded = c.records;
        }
        // Asks for a position that no case expects before the click, so that a click without
        // effect cannot pass by standing where the previous case ended.
        form_->RenderAt(-1);
        Click(c.x);
        EXPECT_EQ(Pos(), c.to);
        EXPECT_EQ(form_->rpmcb->text().toStdString(), "RPM: 3000") << "the record was drawn";
        // The cursor line stands in a column that goes to the same record.
        int cursor = -1;
        // Row 6 lies below the mark ticks and no speed text is drawn at the normal step, so white
        // here means the cursor line.
        for (int x = 0; x < 792; ++x)
            if (Strip(x, 6) == clWhite) cursor = cursor < 0 ? x : -2;
        ASSERT_GE(cursor, 0) << "one cursor line";
        // With at least one record a column, different columns go to different records and the
        // line must stand where the click was. With fewer, several columns share a record: a
        // one-record log sends all 792 to record 0.
        if (c.records >= 792) {
            EXPECT_EQ(cursor, c.x);
        }
        // The way back: clicking the column where the line was drawn must lead to the same record,
        // also when that is not the column first clicked.
        form_->RenderAt(-1);
        Click(cursor);
        EXPECT_EQ(Pos(), c.to);
    }
    EXPECT_TRUE(errors_.empty());
}

TEST_F(OverviewWindowTest, ADragFollowsThePointerToEitherEnd) {
    // Ten records a column, so a column times ten is the expected position.
    LoadLog(7920);
    form_->show();
    // A move event names no button as its cause but carries the left button as held, which is what
    // makes it a drag. sendEvent delivers it before returning, so the position can be checked at
    // once.
    auto move = [&](int x) {
        QMouseEvent e(QEvent::MouseMove, QPointF(x, 6), form_->overview->mapToGlobal(QPointF(x, 6)),
                      Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form_->overview, &e);
    };
    QTest::mousePress(form_->overview, Qt::LeftButton, {}, QPoint(100, 6));
    EXPECT_EQ(Pos(), 1000);
    move(250);
    EXPECT_EQ(Pos(), 2500);
    move(900);  // past the right end: the end position
    // The end position is the record count, one past the last record 7919. A click on the last
    // column, 791, would give just 7910.
    EXPECT_EQ(Pos(), 7920);
    move(-30);
    EXPECT_EQ(Pos(), 0);
    QTest::mouseRelease(form_->overview, Qt::LeftButton, {}, QPoint(0, 6));
    // Sets a position that neither of the next two events would lead to: column 300 stands for
    // record 3000.
    form_->RenderAt(500);
    QMouseEvent hover(QEvent::MouseMove, QPointF(300, 6),
                      form_->overview->mapToGlobal(QPointF(300, 6)), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(form_->overview, &hover);
    EXPECT_EQ(Pos(), 500) << "moving without the button does not move the cursor";
    QTest::mouseClick(form_->overview, Qt::RightButton, {}, QPoint(300, 6));
    EXPECT_EQ(Pos(), 500) << "only the left button moves";
}

TEST_F(OverviewWindowTest, AClickOnAFailingRecordShowsTheErrorAndStaysThere) {
    // LoadLog expects a load without errors, so the bad field of record 12 passes the load and is
    // reported when the record is drawn.
    LoadLog(40, nullptr, {}, {{12, RecordLine({{1, "12"}, {9, "on"}}, 18)}});
    form_->show();
    Click(238);  // 238 * 40 / 792 = 12.02
    // Comparing the whole list also proves that the message came once.
    EXPECT_EQ(errors_, std::vector<std::string>{"'on' is not a valid integer value."});
    EXPECT_EQ(Pos(), 12);
    // Column 238 is the first that goes to record 12, since 237 * 40 / 792 = 11.97 still gives 11.
    EXPECT_EQ(Strip(238, 6), clWhite) << "the strip shows the new position";
}

// Ten records a column: column x holds engine speed (x % 60) * 100.
int32_t TenPerColumn(int32_t r) {
    // All ten records of a column share one value, so a column's pixel does not depend on how its
    // records are combined. Column 419 has 419 % 60 = 59, the highest.
    return (r / 10) % 60;
}

TEST_F(OverviewWindowTest, PixelsShowEngineSpeedMarksTheChartsRecordsAndTheCursor) {
    // At ten records a column, the marks after records 999 and 5000 fall in columns 99 and 500.
    LoadLog(7920, TenPerColumn, {999, 5000});
    ASSERT_EQ(Store().MarkCount, 2);
    ASSERT_EQ(Store().MarkPositions[0], 999);
    ASSERT_EQ(Store().MarkPositions[1], 5000);
    form_->show();
    form_->RenderAt(3000);
    // Engine speed: 0 in the last row but one, the log's highest (59) in the second, one value
    // a column; the top and bottom rows are the frame's.
    EXPECT_EQ(Strip(180, 11), kRpmColor);  // 0
    EXPECT_EQ(Strip(180, 10), clBlack);
    EXPECT_EQ(Strip(180, 12), clBlack);
    EXPECT_EQ(Strip(419, 1), kRpmColor);  // 59
    EXPECT_EQ(Strip(419, 0), clBlack);
    EXPECT_EQ(Strip(419, 2), clBlack);
    EXPECT_EQ(Strip(400, 5), kRpmColor);  // 40: 1 + 10 - 40 * 10 / 59 = 5
    // The rows next to the value stay black: neighbouring columns differ by one unit here and are
    // not joined by a vertical stroke.
    EXPECT_EQ(Strip(400, 4), clBlack);
    EXPECT_EQ(Strip(400, 6), clBlack);
    // Marks: ticks at the top of columns 99 and 500, nowhere else.
    for (const int x : {99, 500}) {
        SCOPED_TRACE(x);
        for (int y = 0; y < 4; ++y) EXPECT_EQ(Strip(x, y), clWhite);
        EXPECT_NE(Strip(x, 4), clWhite);
    }
    // A tick is one column wide.
    EXPECT_NE(Strip(98, 1), clWhite);
    EXPECT_NE(Strip(100, 1), clWhite);
    // Records 2800 to 3400 are on the chart: a grey frame over columns 280 to 340.
    EXPECT_EQ(Strip(280, 6), clGray);
    EXPECT_EQ(Strip(340, 6), clGray);
    EXPECT_EQ(Strip(310, 0), clGray);
    EXPECT_EQ(Strip(310, 12), clGray);
    EXPECT_EQ(Strip(299, 1), kRpmColor) << "the highest shows inside the frame too";
    EXPECT_EQ(Strip(299, 0), clGray);
    // The columns just outside the frame show that it has the expected width and not merely grey
    // sides somewhere.
    EXPECT_NE(Strip(279, 6), clGray);
    EXPECT_NE(Strip(341, 6), clGray);
    // The cursor record 3000: a white line down column 300.
    for (int y = 0; y < 13; ++y) EXPECT_EQ(Strip(300, y), clWhite) << y;
    EXPECT_NE(Strip(299, 6), clWhite);

    // A step, a tick and a mark choice redraw it.
    QTest::mouseClick(form_->fastforward, Qt::LeftButton);
    // The step is 200 records: 3000 becomes 3200, which is column 320, and the frame moves along
    // to 3000 to 3600.
    EXPECT_EQ(Strip(320, 6), clWhite);
    EXPECT_EQ(Strip(300, 6), clGray);  // now the frame's left side
    EXPECT_NE(Strip(360, 6), clWhite);
    QTest::mouseClick(form_->runbtn, Qt::LeftButton);
    for (int tick = 0; tick < 10; ++tick) Tick();  // 60 records: six columns
    // Ten ticks of the normal step 6 lead from 3200 to 3260, and column 320 must have lost its
    // line.
    EXPECT_EQ(Strip(326, 6), clWhite);
    EXPECT_NE(Strip(320, 6), clWhite);
    QTest::mouseClick(form_->runbtn, Qt::LeftButton);
    QTest::mouseClick(form_->MARKList, Qt::LeftButton);
    // Rows count from 0, so row 1 is the second mark, at record 5000.
    form_->marklbox->SetCurrentRow(1);
    form_->Handle(&TForm1::marklboxClick);
    EXPECT_EQ(Pos(), 5000);
    // Row 8 is below the mark's own tick in rows 0 to 3, so the white here can come from the
    // cursor alone.
    EXPECT_EQ(Strip(500, 8), clWhite);
}

TEST_F(OverviewWindowTest, AFrameAroundFewerRecordsThanAColumnStaysVisible) {
    // A column stands for about 1263 records, twice the 600 the chart shows, so a frame drawn to
    // scale would vanish behind the cursor line. The highest speed of this log is 0, which also
    // covers scaling by a highest of zero.
    LoadLog(1000000, [](int32_t) { return 0; });
    form_->show();
    form_->RenderAt(500000);  // column 396
    EXPECT_EQ(Strip(396, 6), clWhite);
    // The frame's sides stand directly left and right of the cursor, and the columns beyond them
    // stay free.
    EXPECT_EQ(Strip(395, 6), clGray);
    EXPECT_EQ(Strip(397, 6), clGray);
    EXPECT_NE(Strip(394, 6), clGray);
    EXPECT_NE(Strip(398, 6), clGray);
}

TEST_F(OverviewWindowTest, TheWheelOverTheStripStepsAndZoomsAsOverTheChart) {
    LoadLog(1000);
    form_->show();
    auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
        const QPointF at(400, 6);
        // The pixel delta is left empty and the movement given as an angle, where 120 is one notch
        // of an ordinary wheel.
        QWheelEvent e(at, form_->overview->mapToGlobal(at), QPoint(), QPoint(0, delta),
                      Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(form_->overview, &e);
    };
    form_->RenderAt(100);
    wheel(-120, Qt::NoModifier);
    // One notch towards the user goes 20 columns forward, which is 20 records at zoom 1.
    EXPECT_EQ(Pos(), 120);
    wheel(-120, Qt::ControlModifier);
    // With Ctrl the same notch doubles the records a column and leaves the position alone.
    EXPECT_EQ(form_->View().zoom, 2);
    EXPECT_EQ(Pos(), 120);
    wheel(120, Qt::NoModifier);
    EXPECT_EQ(Pos(), 80) << "20 columns of 2 records back";
    // Two notches in one event still end at zoom 1.
    wheel(240, Qt::ControlModifier);
    EXPECT_EQ(form_->View().zoom, 1);
}

TEST_F(OverviewWindowTest, HoveringShowsTheRecordItsShareAndItsTime) {
    form_->show();
    auto tip_at = [&](int x) {
        QToolTip::hideText();
        const QPoint at(x, 6);
        // The help event is sent by hand, so the tip is asked for without waiting for the hover
        // delay.
        QHelpEvent e(QEvent::ToolTip, at, form_->overview->mapToGlobal(at));
        QApplication::sendEvent(form_->overview, &e);
        return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
    };
    EXPECT_EQ(tip_at(395), "") << "no tip before a load";
    LoadLog(1000);
    // 395 * 1000 / 792 = 498.7 gives record 498, and its share of 49.8 % is rounded down too. The
    // time equals the record number because LoadLog writes it so.
    EXPECT_EQ(tip_at(395), "record 498 of 1000 (49 %), 498 s");
    EXPECT_EQ(tip_at(0), "record 0 of 1000 (0 %), 0 s");
    EXPECT_EQ(tip_at(791), "record 998 of 1000 (99 %), 998 s");
    // The tip belongs to the whole application, so it is taken down before the next test.
    QToolTip::hideText();
}

TEST_F(OverviewWindowTest, SpeedKeysStepThroughOneToOneNinetyTwoWhileRunIsShown) {
    ShowActive();
    QTest::keyClick(form_.get(), Qt::Key_BracketRight);
    // The key is ignored while there is nothing to play, and the step keeps its normal value 6.
    EXPECT_EQ(form_->PlaybackStep(), 6) << "no run button before a load";
    LoadLog(10000);
    EXPECT_EQ(WhiteAtTheRightEnd(), 0) << "no speed text at the normal step";
    EXPECT_EQ(form_->overview->Caption().toStdString(), "");
    // The rows build on one another: each key starts from the step the row before left. The
    // caption is the step divided by the normal 6, so 3 reads as 1/2 and 192 as 32. The repeated
    // rows press a key at either limit, where nothing may change.
    const struct {
        Qt::Key key;
        int32_t step;
        const char* caption;
    } keys[] = {
        {Qt::Key_BracketLeft, 3, "\u00D71/2"},   {Qt::Key_BracketLeft, 1, "\u00D71/6"},
        {Qt::Key_BracketLeft, 1, "\u00D71/6"},   {Qt::Key_BracketRight, 3, "\u00D71/2"},
        {Qt::Key_BracketRight, 6, ""},           {Qt::Key_BracketRight, 12, "\u00D72"},
        {Qt::Key_BracketRight, 24, "\u00D74"},   {Qt::Key_BracketRight, 48, "\u00D78"},
        {Qt::Key_BracketRight, 96, "\u00D716"},  {Qt::Key_BracketRight, 192, "\u00D732"},
        {Qt::Key_BracketRight, 192, "\u00D732"},
    };
    for (const auto& k : keys) {
        QTest::keyClick(form_.get(), k.key);
        SCOPED_TRACE(k.step);
        EXPECT_EQ(form_->PlaybackStep(), k.step);
        EXPECT_EQ(form_->overview->Caption().toStdString(), k.caption);
        EXPECT_EQ(WhiteAtTheRightEnd() > 0, k.step != 6) << "the text is drawn when not normal";
    }

    // Three halvings from 192: 96, 48, 24.
    for (int i = 0; i < 3; ++i) QTest::keyClick(form_.get(), Qt::Key_BracketLeft);  // 24
    form_->RenderAt(100);
    QTest::mouseClick(form_->runbtn, Qt::LeftButton);
    Tick();
    EXPECT_EQ(Pos(), 124);
    // A new step counts from the next tick: 124 + 12 = 136.
    QTest::keyClick(form_.get(), Qt::Key_BracketLeft);  // 12, while playing
    Tick();
    EXPECT_EQ(Pos(), 136);
    // The second click on the run button ends playback before another log is loaded.
    QTest::mouseClick(form_->runbtn, Qt::LeftButton);

    LoadThroughOpen(dir_.Write("again.xls", RecordLine() + "\r\n"));
    EXPECT_EQ(form_->PlaybackStep(), 6) << "a load resets the speed";
    EXPECT_EQ(form_->overview->Caption().toStdString(), "");
    EXPECT_EQ(WhiteAtTheRightEnd(), 0);
}

TEST_F(OverviewWindowTest, TheLargestStepStopsInsideTheStoresMargin) {
    LoadLog(1000);
    form_->show();
    // Five doublings of 6 give 192, the largest step.
    for (int i = 0; i < 5; ++i) form_->Handle(&TForm1::SpeedUpKey);
    ASSERT_EQ(form_->PlaybackStep(), 192);
    // The last record is the worst start for a step: one tick of 192 from here reaches 1191, the
    // farthest position past the end that playback can get to.
    form_->RenderAt(999);
    QTest::mouseClick(form_->runbtn, Qt::LeftButton);
    Tick();
    EXPECT_EQ(Pos(), 999 + 191 + 1);
    EXPECT_EQ(form_->rpmcb->text().toStdString(), "RPM: 0") << "the margin is drawn";
    EXPECT_TRUE(errors_.empty()) << errors_.front();
    // The position is already past the end, so this tick stops the timer and moves nothing.
    Tick();
    EXPECT_FALSE(form_->runtimer->isActive());
    EXPECT_EQ(Pos(), 1191);
    EXPECT_EQ(Strip(791, 6), clWhite) << "past the end the cursor stands at the right end";
}

TEST_F(OverviewWindowTest, SnapshotPressesTheStripAndTheSpeedKeys) {
    // The strip's name takes a column from 0 to 791 after the colon. An empty, non-numeric or
    // negative column and a mere beginning of a key's name are refused below.
    for (const char* name : {"overview:0", "overview:791", "speedup", "speeddown"})
        EXPECT_TRUE(IsPressableName(*form_, name)) << name;
    for (const char* name : {"overview:", "overview:x", "overview:-1", "speed"})
        EXPECT_FALSE(IsPressableName(*form_, name)) << name;

    // 792 records make the column and the record number the same.
    const std::string log =
        dir_.WriteLines("snap.xls", std::vector<std::string>(792, RecordLine()));
    // The log is handed over as a command line argument, set before the window is shown, and not
    // through one of the fixture's load helpers.
    state_->CommandLinePending = true;
    state_->FirstArgument = log;
    form_->show();
    std::ostringstream written;
    RunSnapshot(*form_,
                {"speedup", "overview:395", "runbtn", "runtimer", "overview:792", "speedup"},
                (dir_.Path() / "snap.png").string(), written);
    const std::string report = written.str();
    // The presses run in order: the first speedup makes the step 12, the click goes to record 395
    // and one timer tick leads to 395 + 12 = 407.
    EXPECT_NE(report.find("\nposition: 407\n"), std::string::npos) << report;
    // The second speedup comes after the tick, so it leaves the position alone but raises the step
    // to 24, which the caption shows as four times the normal speed.
    const size_t strip = report.find("control: overview\t\u00D74\tvisible\t-\t#000000\t#ffffff\n");
    ASSERT_NE(strip, std::string::npos) << report;
    // Searching backwards from just before the strip's line finds the control line directly above
    // it, which must be the timer's.
    EXPECT_EQ(report.rfind("control: ", strip - 1), report.find("control: runtimer"))
        << "the strip's line follows the timer's";
    // Column 792 is one past the last, so that press is reported as skipped and the ones after it
    // still run.
    EXPECT_NE(report.find("skipped: overview:792\n"), std::string::npos) << report;
}

}  // namespace
}  // namespace velko::testing
