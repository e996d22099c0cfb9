// The chart at z records a column, in a window of any size, with the second cursor: the records
// of each column, the steps and clicks by columns, the envelope's pixels, the rows at a taller
// window, and cursor B's line, text, tooltips and range.
#include <gtest/gtest.h>

#include <QTest>
#include <cstdio>

#include "viewer/chart/chart.h"
#include "viewer/core/chart_geometry.h"
#include "viewer/window/cell_table_window.h"
#include "viewer_fixture.h"

namespace velko::testing {
namespace {

// The rule written out once more: column x holds p + (x - cursor) × z ... that + z - 1, the cursor
// at a third of the trace area.
int64_t RuleFirst(int width, int32_t zoom, int32_t p, int x) {
    // Widths are measured against 792, where the trace has 600 columns and the cursor sits at 400.
    // At width 1000 there are 808 columns and integer division puts the cursor at 200 + 269 = 469.
    const int columns = 600 + (width - 792);
    return int64_t(p) + int64_t(x - (200 + columns / 3)) * zoom;
}

// Works out the first record of a column independently of ChartView, then checks the mapping in
// both directions. The cases include a negative p and columns whose records lie before record 0.
TEST(ChartGeometry, EachColumnHoldsItsRecordsAtEveryZoomCursorAndWidth) {
    struct Case {
        int width;
        int32_t zoom;
        int32_t p;
    } cases[] = {{792, 1, 0},   {792, 2, 1000},        {792, 256, 54321},
                 {1000, 16, 7}, {1920, 8192, 3999999}, {792, 4, -3}};
    for (const Case& c : cases) {
        ChartView view;
        view.layout.width = c.width;
        view.zoom = c.zoom;
        // These cover the left edge, both sides of the cursor boundary, and the right edge,
        // because the offset from the cursor changes sign between them.
        for (int x : {200, 201, view.layout.CursorX() - 1, view.layout.CursorX(), 517,
                      view.layout.Right()}) {
            SCOPED_TRACE(::testing::Message()
                         << c.width << " " << c.zoom << " " << c.p << " " << x);
            const int64_t first = RuleFirst(c.width, c.zoom, c.p, x);
            EXPECT_EQ(view.FirstOfColumn(c.p, x), first);
            // The first, middle and last record of a column must all map back to it; at zoom 1 the
            // three are the same record.
            for (int64_t r : {first, first + c.zoom / 2, first + c.zoom - 1})
                EXPECT_EQ(view.ColumnOf(c.p, r), x);
            // This catches division that truncates toward zero: at the cursor column the offset is
            // -1, and -1 / 4 would give 0 and leave the record in x instead of x - 1.
            EXPECT_EQ(view.ColumnOf(c.p, first - 1), x - 1);
        }
        // The shown range is not clamped to the log: p = 0 at zoom 1 and width 792 starts at
        // record -200.
        EXPECT_EQ(view.FirstShown(c.p), RuleFirst(c.width, c.zoom, c.p, 200));
        EXPECT_EQ(view.LastShown(c.p),
                  RuleFirst(c.width, c.zoom, c.p, view.layout.Right()) + c.zoom - 1);
    }
    // A click goes to its column's first record, kept within the log.
    ChartView view;
    view.zoom = 4;
    // The cursor is at 400 in the default layout, so column 450 gives 1000 + 50 × 4 = 1200. The
    // next two would give -700 and 6190 and are clamped; the upper limit is the record count
    // itself.
    EXPECT_EQ(RecordAtColumn(1000, 450, 5000, view), 1200);
    EXPECT_EQ(RecordAtColumn(100, 200, 5000, view), 0);
    EXPECT_EQ(RecordAtColumn(4990, 700, 5000, view), 5000);
}

// The expected zoom is the smallest power of two for which columns × zoom reaches the record
// count. 1200 records fill 600 columns exactly at 2, while one more needs 4. An empty log still
// gets 1.
TEST(ChartGeometry, TheWholeLogZoomIsTheFirstPowerOfTwoThatFitsIt) {
    struct Case {
        int32_t records;
        int columns;
        int32_t zoom;
    } cases[] = {{0, 600, 1},          {1, 600, 1},          {600, 600, 1},
                 {601, 600, 2},        {1200, 600, 2},       {1201, 600, 4},
                 {4000000, 600, 8192}, {4000000, 808, 8192}, {1600, 808, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(WholeLogZoom(c.records, c.columns), c.zoom) << c.records << " " << c.columns;
}

TEST(ChartGeometry, RowsScaleWithTheHeightAndHalvesGoAwayFromZero) {
    ChartLayout layout;
    // At the default height the mapping is the identity, also for rows outside 0 to 400.
    for (int y : {-7, 0, 1, 233, 400, 599}) EXPECT_EQ(layout.Y(y), y);
    layout.height = 566 + 134;  // H = 534
    EXPECT_EQ(layout.Rows(), 534);
    EXPECT_EQ(layout.Y(100), 134);  // 133.5
    EXPECT_EQ(layout.Y(25), 33);    // 33.375
    EXPECT_EQ(layout.Y(-3), -4);    // -4.005
    EXPECT_EQ(layout.Y(400), 534);
    // The panel and the strip below the chart move down by the added height and are not scaled:
    // 424 becomes 558, where scaling would give 566.
    EXPECT_EQ(layout.PanelTop(), 424 + 134);
    EXPECT_EQ(layout.OverviewTop(), 553 + 134);
}

// Loads generated logs into the form, then sends it input and reads back positions and chart
// pixels. The time and RPM of a record follow from its index, so expected values can be worked out
// by hand.
class ZoomWindowTest : public ViewerTest {
  protected:
    // `records` records: field 1 the time (a tenth of a second a record), RPM/100 `rpm(r)`.
    template <typename Rpm>
    void LoadRecords(int records, Rpm rpm) {
        std::vector<std::string> lines;
        lines.reserve(size_t(records));
        char time[32];
        for (int r = 0; r < records; ++r) {
            std::snprintf(time, sizeof time, "%.1f", r / 10.0);
            lines.push_back(RecordLine({{1, time}, {3, std::to_string(rpm(r))}}));
        }
        LoadAsFirstRun(dir_.WriteLines("zoom.xls", lines));
        // Load errors are checked before the count, so that a failed load reports its message. The
        // front of the list is read only when the check fails, never on an empty list.
        ASSERT_TRUE(errors_.empty()) << errors_.front();
        ASSERT_EQ(Store().RecordCount, records);
    }
    void LoadRecords(int records) {
        // A constant 30 draws a flat trace at row 170 of the default chart.
        LoadRecords(records, [](int) { return 30; });
    }
    // The key goes to the native window, which has to exist first, so tests that press keys call
    // ShowActive() beforehand.
    void Key(Qt::Key key) { QTest::keyClick(form_->windowHandle(), key); }
    // Only the RPM trace ticked, drawn again.
    void OnlyRpm() {
        // With the other traces off, no other channel's line can cover the pixels a test looks at.
        for (const ChannelSpec& spec : kChannels)
            form_->ChannelBox(spec.id)->setChecked(spec.id == Channel::Rpm);
        form_->Handle(&TForm1::FormPaint);
    }
    QRgb Pixel(int x, int y) { return form_->ChartImage().pixel(x, y); }
    int32_t Pos() { return Store().CurrentPos; }

    const QRgb kRpm = ChannelOf(Channel::Rpm).color;
};

TEST_F(ZoomWindowTest, KeysZoomOutToTheWholeLogAndBackAndALoadStartsAtOne) {
    ShowActive();
    struct Case {
        int records;
        int32_t whole;
    } cases[] = {{1, 1}, {600, 1}, {601, 2}, {5000, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.records);
        LoadRecords(c.records);
        EXPECT_EQ(form_->View().zoom, 1);
        // Twelve presses are more than any case needs (5000 records take four, to 16), so the
        // surplus ones check that zooming out stops at the whole log.
        for (int i = 0; i < 12; ++i) Key(Qt::Key_Minus);
        EXPECT_EQ(form_->View().zoom, c.whole);
        Key(Qt::Key_Plus);
        // Zooming in halves the zoom but does not go below 1, which matters for the logs already
        // whole at 1.
        EXPECT_EQ(form_->View().zoom, std::max(c.whole / 2, 1));
        // Zooming back out leaves a zoom above 1 after the larger logs, so the next load has
        // something to reset.
        for (int i = 0; i < 12; ++i) Key(Qt::Key_Minus);
    }
    LoadRecords(700);
    EXPECT_EQ(form_->View().zoom, 1);
}

TEST_F(ZoomWindowTest, StepsPlaybackAndClicksMoveByColumns) {
    LoadRecords(5000);
    ShowActive();
    Key(Qt::Key_Minus);
    Key(Qt::Key_Minus);
    ASSERT_EQ(form_->View().zoom, 4);
    // At zoom 4 a single step is one column, or 4 records; the slow button moves 20 columns, or 80
    // records, and the fast ones 200 columns, or 800 records.
    form_->RenderAt(2000);
    form_->SSForward->click();
    EXPECT_EQ(Pos(), 2004);
    form_->slowforward->click();
    EXPECT_EQ(Pos(), 2084);
    form_->fastreverse->click();
    EXPECT_EQ(Pos(), 1284);
    form_->SSReverse->click();
    EXPECT_EQ(Pos(), 1280);
    for (int32_t to : {2080, 2880, 3680, 4480}) {
        form_->fastforward->click();
        EXPECT_EQ(Pos(), to);
    }
    // From 4480 a full step would reach 5280.
    form_->fastforward->click();
    EXPECT_EQ(Pos(), 5000) << "past the end stops at the end";
    form_->RenderAt(1000);
    form_->Handle(&TForm1::runbtnClick);
    // The handler is called directly, so playback advances without the event loop running.
    form_->Handle(&TForm1::runevt);
    EXPECT_EQ(Pos(), 1000 + form_->PlaybackStep() * 4);
    form_->Handle(&TForm1::runbtnClick);
    form_->RenderAt(1000);
    QTest::mouseClick(form_.get(), Qt::LeftButton, {}, QPoint(450, 200));
    EXPECT_EQ(Pos(), 1200);
    // The previous click moved the cursor to 1200, so column 200 now means 1200 - 200 × 4 = 400.
    QTest::mouseClick(form_.get(), Qt::LeftButton, {}, QPoint(200, 200));
    EXPECT_EQ(Pos(), 400);
    // The strip's frame spans the records on the chart.
    EXPECT_EQ(form_->View().FirstShown(400), 400 - 200 * 4);
}

TEST_F(ZoomWindowTest, AOneRecordSpikeKeepsItsColumnAtZ256) {
    constexpr int kRecords = 100000;
    constexpr int kSpike = 54321;
    LoadRecords(kRecords, [](int r) { return r == kSpike ? 150 : 30; });
    OnlyRpm();
    // Eight doublings give 256, the first power of two at which 600 columns hold 100000 records.
    for (int i = 0; i < 8; ++i) form_->Handle(&TForm1::ZoomOutKey);
    ASSERT_EQ(form_->View().zoom, 256);
    form_->Handle(&TForm1::ZoomOutKey);
    ASSERT_EQ(form_->View().zoom, 256) << "the whole log fits at 256";
    // RPM/100 v lies at y = 200 - v: the spike at 50, the rest at 170.
    for (int32_t p : {50000, 50100, 54000, 60000}) {
        SCOPED_TRACE(p);
        form_->RenderAt(p);
        // This is floor division written for both signs. At p = 50000 the offset 4321 gives column
        // 416; at p = 60000 the offset -5679 gives -23, column 377, where plain division would
        // give -22.
        const int column =
            400 + (kSpike - p >= 0 ? (kSpike - p) / 256 : -((p - kSpike + 255) / 256));
        // The column also holds records of value 30, so the spike shows only if the column's
        // maximum is drawn and not a sample or an average.
        EXPECT_EQ(Pixel(column, 50), kRpm);
        EXPECT_NE(Pixel(column - 1, 50), kRpm);
        EXPECT_NE(Pixel(column + 1, 50), kRpm);
        EXPECT_EQ(Pixel(column - 3, 170), kRpm);
        EXPECT_EQ(Pixel(column + 3, 170), kRpm);
    }
    // Columns of no record draw nothing: record 0 lies in column 400 + floor(-40000 / 256).
    form_->RenderAt(40000);
    // Column 242 would hold records -448 to -193, all before the log, while column 243 holds -192
    // to 63 and so includes record 0.
    EXPECT_NE(Pixel(242, 170), kRpm);
    EXPECT_EQ(Pixel(243, 170), kRpm);
}

TEST_F(ZoomWindowTest, ATallerAndWiderWindowScalesEveryRowOfTheChart) {
    LoadRecords(3000);
    OnlyRpm();
    struct Size {
        int width;
        int height;
    } sizes[] = {{1000, 700}, {1300, 966}};
    for (const Size& size : sizes) {
        SCOPED_TRACE(size.width);
        form_->resize(size.width, size.height);
        form_->show();
        // The resize has to be processed before the layout and image are read.
        QCoreApplication::processEvents();
        ASSERT_EQ(form_->size(), QSize(size.width, size.height));
        const ChartLayout& layout = form_->View().layout;
        ASSERT_EQ(layout.width, size.width);
        // All the added height goes to the trace rows: 700 gives 534 rows and 966 gives 800, which
        // puts default row 170 at 227 and 340.
        const int rows = 400 + size.height - 566;
        auto y = [&](int default_y) { return int(std::lround(default_y * rows / 400.0)); };
        const int cursor = 200 + (600 + size.width - 792) / 3;
        EXPECT_EQ(layout.CursorX(), cursor);
        form_->RenderAt(1500);
        // Sampling 40 columns right of the cursor keeps the cursor line out of the trace and grid
        // checks.
        EXPECT_EQ(Pixel(cursor + 40, y(170)), kRpm) << "RPM/100 30 at its row";
        EXPECT_EQ(Pixel(size.width - 10, y(170)), kRpm) << "the trace reaches the right edge";
        EXPECT_EQ(Pixel(cursor + 40, y(100)), platform::clWhite) << "a heavy grid line";
        EXPECT_EQ(Pixel(cursor + 40, y(25)), platform::clGray) << "a thin grid line";
        EXPECT_EQ(Pixel(cursor, y(250)), platform::clWhite) << "the cursor line";
        // The button panel keeps its size and only moves down, while the strip directly beneath it
        // stretches to the window's width and ends at its bottom edge.
        EXPECT_EQ(form_->buttonbox->geometry(), QRect(0, 424 + size.height - 566, 793, 129));
        EXPECT_EQ(form_->overview->geometry(), QRect(0, 553 + size.height - 566, size.width, 13));
        EXPECT_EQ(form_->Overview().columns, size.width);
        // One click column to the right of the cursor is one record on.
        QTest::mouseClick(form_.get(), Qt::LeftButton, {}, QPoint(cursor + 1, 100));
        EXPECT_EQ(Pos(), 1501);
    }
}

TEST_F(ZoomWindowTest, CursorBShowsItsLineSpanAndValuesUntilCleared) {
    // Integer division gives ten records in a row the same value, so record 100 reads 10 and
    // record 200 reads 20, the numbers expected in the tooltip.
    LoadRecords(1000, [](int r) { return r / 10; });
    ShowActive();
    form_->RenderAt(100);
    QTest::mouseClick(form_.get(), Qt::LeftButton, Qt::ShiftModifier, QPoint(500, 100));
    ASSERT_EQ(form_->CursorB(), 200);
    EXPECT_EQ(Pos(), 100) << "Shift + click leaves the cursor";
    EXPECT_EQ(Pixel(500, 2), platform::clWhite);
    EXPECT_NE(Pixel(500, 6), platform::clWhite) << "dashed";
    EXPECT_EQ(CursorSpanText(Store(), 100, 200), "B \u2212 A: 10.0 s, 100 records");
    EXPECT_EQ(CursorSpanText(Store(), 200, 100), "B \u2212 A: -10.0 s, -100 records");
    // Counts white pixels in the text's area instead of comparing glyphs, so the check does not
    // depend on the exact font. The same count must fall to 0 once B is cleared.
    auto span_text_pixels = [&] {
        int white = 0;
        for (int y = 4; y < 16; ++y)
            for (int x = 600; x < 792; ++x) white += Pixel(x, y) == platform::clWhite;
        return white;
    };
    EXPECT_GT(span_text_pixels(), 20) << "the span's text at the top right";
    const std::string tip = form_->rpmcb->toolTip().toStdString();
    EXPECT_NE(tip.find("at B: 20; B \u2212 A: 10"), std::string::npos) << tip;

    // The chart moves under B; B keeps its record, and the cell table may count between them.
    form_->SSForward->click();
    EXPECT_EQ(form_->CursorB(), 200);
    // The step moved the cursor to record 101, so B at 200 is now 99 columns to its right.
    EXPECT_EQ(Pixel(499, 2), platform::clWhite);
    form_->Handle(&TForm1::CellTableClick);
    ASSERT_NE(form_->CellTable(), nullptr);
    EXPECT_TRUE(form_->CellTable()->between_box->isEnabled());

    // Shift + click on B's column clears it, as Escape does.
    QTest::mouseClick(form_.get(), Qt::LeftButton, Qt::ShiftModifier, QPoint(499, 100));
    EXPECT_FALSE(form_->CursorB());
    // The table opened earlier is still the one checked, so it has to follow the change while
    // open.
    EXPECT_FALSE(form_->CellTable()->between_box->isEnabled());
    EXPECT_EQ(form_->rpmcb->toolTip().toStdString().find("at B"), std::string::npos);
    EXPECT_EQ(span_text_pixels(), 0);
    QTest::mouseClick(form_.get(), Qt::LeftButton, Qt::ShiftModifier, QPoint(300, 100));
    EXPECT_EQ(form_->CursorB(), 1);
    // The cell table was opened above, so the main form is made active again before Escape is
    // sent.
    form_->activateWindow();
    QTest::keyClick(form_->windowHandle(), Qt::Key_Escape);
    EXPECT_FALSE(form_->CursorB());
    QTest::mouseClick(form_.get(), Qt::LeftButton, Qt::ShiftModifier, QPoint(300, 100));
    // B is at record 1, which also exists in the 50-record log, so it is the load that clears it
    // and not a range limit.
    LoadRecords(50);
    EXPECT_FALSE(form_->CursorB()) << "a load clears it";
}

}  // namespace
}  // namespace velko::testing
