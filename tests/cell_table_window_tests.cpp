// The cell table window through the real viewer: opened with T or the chart's menu, channels
// chosen from the menu, an axis edited, filters added and removed, the outlined cell following
// the cursor, a click on a cell or on the plot moving the cursor, Copy's text and Save CSV….
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <string>
#include <vector>

#include "analysis_reference.h"
#include "platform/widgets/save_dialog.h"
#include "viewer/core/cell_table.h"
#include "viewer/core/scatter.h"
#include "viewer/window/cell_table_window.h"
#include "viewer_fixture.h"

namespace velko {
namespace {

using namespace testing;

// Each test starts from a generated log loaded into the viewer and keeps the written log beside
// it. Expected values are worked out from `log_` by the reference code, using the channels, axes,
// filters and range read back from the window, so a test checks the counting and the display
// separately from the settings themselves.
class CellTableWindowTest : public ViewerTest {
  protected:
    void SetUp() override {
        ViewerTest::SetUp();
        log_ = GeneratedDrive(3000, 21);
        LoadAsFirstRun(dir_.Write("drive.msl", log_.Msl()));
        // A fatal failure here keeps the test body from running. Later tests use record numbers up
        // to 2999, so they need all 3000 records loaded.
        ASSERT_EQ(Store().RecordCount, 3000);
    }
    // Calls the form's click handler directly, without the key or the menu. EXPECT is used because
    // the ASSERT macros return without a value and cannot stand in a function that returns a
    // reference.
    CellTableWindow& Open() {
        form_->Handle(&TForm1::CellTableClick);
        CellTableWindow* window = form_->CellTable();
        EXPECT_NE(window, nullptr);
        return *window;
    }
    // Picks the menu entry `label` of a channel button.
    void Choose(CellTableWindow& window, TableChannel which, const QString& label) {
        for (QAction* action : window.ChannelMenu(which)->actions()) {
            if (action->text() == label) {
                action->trigger();
                return;
            }
        }
        // Reached only when no entry matched, as a match returns from the loop. The failure is not
        // fatal, so the test goes on with the old channel.
        ADD_FAILURE() << "no entry " << label.toStdString();
    }
    // Takes a copy of the window's settings at the time of the call. Ask for it again after any
    // change to an axis, filter, skip or cursor range, or the reference will answer for the old
    // settings.
    ReferenceQuery Query(const CellTableWindow& window) const {
        ReferenceQuery q;
        q.x = window.Selection().x.name;
        q.y = window.Selection().y.name;
        q.z = window.Selection().z.name;
        // The breakpoints come from the window, so a wrong default axis would not show up in the
        // hits. Tests that care about an axis compare it separately.
        q.x_axis = window.XAxis();
        q.y_axis = window.YAxis();
        q.skip_after = window.Selection().skip_after;
        q.range = window.Selection().range;
        for (const RecordFilter& f : window.Selection().filters)
            q.filters.push_back({f.channel.name, f.op, f.number});
        return q;
    }
    // Every cell's hits as the grid shows them against the reference, highest Y first.
    void ExpectGridHits(const CellTableWindow& window) {
        const ReferenceQuery q = Query(window);
        // One flat array, a row of X cells for each Y breakpoint, lowest Y first. With 16 X
        // breakpoints the cell x = 3, y = 2 is at 2 * 16 + 3 = 35.
        std::vector<int64_t> hits(q.x_axis.size() * q.y_axis.size(), 0);
        for (const CountedRecord& r : CountedByReference(log_, q))
            ++hits[NearestBreakpoint(q.y_axis, r.y) * q.x_axis.size() +
                   NearestBreakpoint(q.x_axis, r.x)];
        // The sizes are checked before any item is read, since `item()` gives null outside the
        // grid. A failed ASSERT leaves only this helper and the calling test continues.
        ASSERT_EQ(window.grid->rowCount(), int(q.y_axis.size()));
        ASSERT_EQ(window.grid->columnCount(), int(q.x_axis.size()));
        for (size_t y = 0; y < q.y_axis.size(); ++y)
            for (size_t x = 0; x < q.x_axis.size(); ++x)
                ASSERT_EQ(window.grid->item(int(q.y_axis.size() - 1 - y), int(x))
                              ->data(Qt::UserRole)
                              .toLongLong(),
                          hits[y * q.x_axis.size() + x])
                    << x << ", " << y;
    }
    // The grid cell (row, column) of record r's X and Y as written.
    std::pair<int, int> CellOf(const CellTableWindow& window, int32_t r) const {
        // Works only while X is RPM and Y is MAP, as the names are fixed here. The record must
        // have both values, since a NaN has no nearest breakpoint.
        const size_t x = NearestBreakpoint(window.XAxis(), log_.Value(size_t(r), "RPM"));
        const size_t y = NearestBreakpoint(window.YAxis(), log_.Value(size_t(r), "MAP"));
        return {int(window.YAxis().size() - 1 - y), int(x)};
    }

    WrittenLog log_;
};

TEST_F(CellTableWindowTest, TOpensItWithTheDefaultChannelsAndAxes) {
    ShowActive();
    // The window does not exist until it is first asked for.
    EXPECT_EQ(form_->CellTable(), nullptr);
    QTest::keyClick(form_.get(), Qt::Key_T);
    CellTableWindow* window = form_->CellTable();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->x_channel->text(), "RPM [u]");
    EXPECT_EQ(window->y_channel->text(), "MAP [u]");
    EXPECT_EQ(window->z_channel->text(), "AFR [u]");
    EXPECT_EQ(window->XAxis(), DefaultAxis({0, 8000}));
    EXPECT_EQ(window->YAxis(), DefaultAxis({0, 250}));
    // `rfind` with position 0 tests only the start of the text. The second breakpoint is 8000 /
    // 15; the edit field keeps its full digits while the header below rounds it to 533.
    EXPECT_EQ(window->x_axis_edit->text().toStdString().rfind("0,533.3333333333334,", 0), 0u);
    EXPECT_EQ(window->grid->horizontalHeaderItem(1)->text(), "533");
    EXPECT_EQ(window->grid->verticalHeaderItem(0)->text(), "250");
    EXPECT_FALSE(window->between_box->isEnabled()) << "no second cursor";
    ExpectGridHits(*window);
    // Every channel of the log in each menu.
    EXPECT_EQ(window->ChannelMenu(TableChannel::Z)->actions().size(), int(log_.names.size()));
}

TEST_F(CellTableWindowTest, BetweenTheCursorsCountsFromOneToTheOtherAsTheyMove) {
    ShowActive();
    CellTableWindow& window = Open();
    form_->RenderAt(500);
    // Shift and click sets the second cursor and leaves the first at 500. The range checks below
    // depend on it landing on record 800.
    QTest::mouseClick(form_.get(), Qt::LeftButton, Qt::ShiftModifier, QPoint(700, 100));
    ASSERT_EQ(form_->CursorB(), 800);
    ASSERT_TRUE(window.between_box->isEnabled());
    window.between_box->setChecked(true);
    ASSERT_TRUE(window.Selection().range);
    EXPECT_EQ(window.Selection().range->first, 500);
    EXPECT_EQ(window.Selection().range->last, 800);
    ExpectGridHits(window);
    form_->RenderAt(2000);  // A passes B: the range turns round
    EXPECT_EQ(window.Selection().range->first, 800);
    EXPECT_EQ(window.Selection().range->last, 2000);
    ExpectGridHits(window);
    // The cell table is a window of its own, so the form is made active again before the key. The
    // key goes to the window handle, which sends it through Qt's normal window input and not
    // straight to one widget.
    form_->activateWindow();
    QTest::keyClick(form_->windowHandle(), Qt::Key_Escape);
    EXPECT_FALSE(window.between_box->isEnabled());
    // Losing the second cursor must also clear the box and drop the range, so the table counts the
    // whole log again.
    EXPECT_FALSE(window.between_box->isChecked());
    EXPECT_FALSE(window.Selection().range);
    ExpectGridHits(window);
}

TEST_F(CellTableWindowTest, TheChartsMenuOpensIt) {
    ShowActive();
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(400, 200),
                            form_->mapToGlobal(QPoint(400, 200)));
    QApplication::sendEvent(form_.get(), &event);
    // `sendEvent` returns only after the handler is done, so the menu must stay open as a child of
    // the form without blocking for it to be found here.
    QMenu* menu = form_->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    QAction* cell_table = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == "Cell table…") cell_table = action;
    ASSERT_NE(cell_table, nullptr);
    ASSERT_TRUE(cell_table->isEnabled());
    cell_table->trigger();
    ASSERT_NE(form_->CellTable(), nullptr);
    EXPECT_TRUE(form_->CellTable()->isVisible());
}

TEST_F(CellTableWindowTest, ChoosingChannelsAndEditingAnAxis) {
    CellTableWindow& window = Open();
    Choose(window, TableChannel::X, "TPS [u]");
    EXPECT_EQ(window.x_channel->text(), "TPS [u]");
    EXPECT_EQ(window.XAxis(), DefaultAxis({0, 100}));
    Choose(window, TableChannel::Z, "EGO cor1 [u]");
    // The menu label carries the unit, but the selection holds the bare channel name, which is
    // also what the reference looks up.
    EXPECT_EQ(window.Selection().z.name, "EGO cor1");
    ExpectGridHits(window);

    window.y_axis_edit->setText("30, 90,150");
    // `setText` does not emit `editingFinished`, so the test emits it to have the new axis
    // applied.
    emit window.y_axis_edit->editingFinished();
    EXPECT_EQ(window.YAxis(), (std::vector<double>{30, 90, 150}));
    EXPECT_EQ(window.grid->rowCount(), 3);
    EXPECT_EQ(window.grid->verticalHeaderItem(0)->text(), "150");
    ExpectGridHits(window);
    // An axis that is not increasing is refused and said so; the table stays.
    window.y_axis_edit->setText("30,20");
    emit window.y_axis_edit->editingFinished();
    EXPECT_EQ(window.YAxis(), (std::vector<double>{30, 90, 150}));
    EXPECT_EQ(window.message->text(), "the axis '30,20' is not a list of increasing numbers");
    // The refusal appears in the window's own message and must not also be reported as a viewer
    // error.
    EXPECT_EQ(errors_, std::vector<std::string>{});
}

TEST_F(CellTableWindowTest, FiltersAddedAndRemovedStatisticsAndMinimumHits) {
    CellTableWindow& window = Open();
    window.filter_edit->setText("Fuel: Accel enrich = 100");
    window.add_filter->click();
    window.filter_edit->setText("CLT > 55.5");
    // Return in the edit field adds the filter just as the button does.
    QTest::keyClick(window.filter_edit, Qt::Key_Return);
    ASSERT_EQ(window.filter_list->count(), 2);
    EXPECT_EQ(window.filter_list->item(0)->text(), "Fuel: Accel enrich = 100");
    window.skip_box->setValue(2);
    ExpectGridHits(window);
    // Kept to compare with the count after one of the two filters is removed.
    const int64_t with_both = window.Table().counted;

    window.filter_edit->setText("CLT >> 3");
    window.add_filter->click();
    // This text still splits into three parts, name 'CLT >', operator and number, so the complaint
    // is about the channel. 'CLT 3' below has no operator and fails as a whole. Neither is added
    // to the list.
    EXPECT_EQ(window.message->text(), "the log has no channel named 'CLT >'");
    window.filter_edit->setText("CLT 3");
    window.add_filter->click();
    EXPECT_EQ(window.message->text(), "the filter 'CLT 3' is not NAME OP NUMBER");
    EXPECT_EQ(window.filter_list->count(), 2);

    window.filter_list->setCurrentRow(1);
    window.remove_filter->click();
    ASSERT_EQ(window.filter_list->count(), 1);
    ExpectGridHits(window);
    // Strictly greater, so the log must hold records that pass the first filter but not the CLT
    // one.
    EXPECT_GT(window.Table().counted, with_both);

    // A cell under the minimum hits shows no value and is grey.
    window.stat_box->setCurrentText("max");
    // The limit itself is enough: a cell with 7 hits is blank and one with 8 shows its value.
    window.min_hits_box->setValue(8);
    bool grey = false;
    for (int row = 0; row < window.grid->rowCount(); ++row) {
        for (int column = 0; column < window.grid->columnCount(); ++column) {
            const QTableWidgetItem* item = window.grid->item(row, column);
            const int64_t hits = item->data(Qt::UserRole).toLongLong();
            EXPECT_EQ(item->text().isEmpty(), hits < 8);
            if (hits < 8) {
                EXPECT_EQ(item->background().color().rgb(), kCellWithoutValue);
                // Cells with no hits would be blank under any minimum. Only a cell with 1 to 7
                // hits proves that the setting has an effect.
                grey = grey || hits > 0;
            }
        }
    }
    EXPECT_TRUE(grey);
}

TEST_F(CellTableWindowTest, TheOutlinedCellFollowsTheCursor) {
    CellTableWindow& window = Open();
    // Covers both ends of the log and some records between. A record without RPM takes the branch
    // that expects no outline.
    for (const int32_t p : {0, 1, 17, 1500, 2999}) {
        SCOPED_TRACE(p);
        form_->RenderAt(p);
        if (std::isnan(log_.Value(size_t(p), "RPM"))) {
            EXPECT_EQ(window.OutlinedCell(), std::nullopt);
            continue;
        }
        ASSERT_TRUE(window.OutlinedCell());
        EXPECT_EQ(*window.OutlinedCell(), CellOf(window, p));
        const auto [row, column] = *window.OutlinedCell();
        // UserRole + 1 holds the outline flag, next to the hits in UserRole.
        EXPECT_TRUE(window.grid->item(row, column)->data(Qt::UserRole + 1).toBool());
    }
    // A record without its X has no cell.
    int32_t gap = 0;
    while (!std::isnan(log_.Value(size_t(gap), "RPM"))) ++gap;
    form_->RenderAt(gap);
    EXPECT_EQ(window.OutlinedCell(), std::nullopt);
}

TEST_F(CellTableWindowTest, AClickOnACellGoesToItsNextRecordGoingRound) {
    CellTableWindow& window = Open();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const ReferenceQuery q = Query(window);
    const std::vector<CountedRecord> counted = CountedByReference(log_, q);
    // The cell of the 40th counted record, and every record of it in order.
    const std::pair<int, int> cell = CellOf(window, counted[40].record);
    std::vector<int32_t> in_cell;
    for (const CountedRecord& r : counted)
        if (CellOf(window, r.record) == cell) in_cell.push_back(r.record);
    // With a single record a click would leave the cursor where it is and prove nothing.
    ASSERT_GE(in_cell.size(), 2u);
    form_->RenderAt(in_cell[0]);
    // The rectangle is in the viewport's coordinates, which is why the clicks go to the viewport
    // and not to the grid.
    const QRect rect = window.grid->visualItemRect(window.grid->item(cell.first, cell.second));
    // Starting on the first record, each click moves one further and the last wraps. With three
    // records the expected indexes are 1, 2, 0.
    for (size_t k = 1; k <= in_cell.size(); ++k) {
        QTest::mouseClick(window.grid->viewport(), Qt::LeftButton, {}, rect.center());
        ASSERT_EQ(Store().CurrentPos, in_cell[k % in_cell.size()]) << k;
        EXPECT_EQ(window.OutlinedCell(), cell);
    }
}

TEST_F(CellTableWindowTest, CopyPutsTheValuesAsShownOnTheClipboard) {
    CellTableWindow& window = Open();
    window.x_axis_edit->setText("1000,4000,7000");
    emit window.x_axis_edit->editingFinished();
    window.y_axis_edit->setText("50,150");
    emit window.y_axis_edit->editingFinished();
    window.copy_button->click();
    // Means of the reference with the ratio's two digits, tab-separated, highest Y first.
    const ReferenceQuery q = Query(window);
    // Two Y by three X breakpoints, lowest Y first as in the hits array.
    std::vector<std::vector<double>> zs(6);
    for (const CountedRecord& r : CountedByReference(log_, q))
        zs[NearestBreakpoint(q.y_axis, r.y) * 3 + NearestBreakpoint(q.x_axis, r.x)].push_back(r.z);
    std::string expected;
    for (int y = 1; y >= 0; --y) {
        for (int x = 0; x < 3; ++x) {
            const std::vector<double>& cell = zs[size_t(y * 3 + x)];
            // Every cell needs several records, so that each mean is defined and is a real
            // average.
            ASSERT_GE(cell.size(), 5u);
            double sum = 0;
            for (const double z : cell) sum += z;
            char text[32];
            std::snprintf(text, sizeof text, "%.2f", sum / double(cell.size()));
            expected += (x > 0 ? "\t" : "") + std::string(text);
        }
        expected += "\n";
    }
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), expected);
}

TEST_F(CellTableWindowTest, SaveCsvWritesWhatTheCommandLineWrites) {
    CellTableWindow& window = Open();
    window.filter_edit->setText("CLT > 40");
    window.add_filter->click();
    window.skip_box->setValue(1);
    const std::string path = (dir_.Path() / "cells.csv").string();
    // The hook answers in place of the save dialog, so nothing waits for a user. It refers to the
    // local `path`, so the previous hook is put back before the test ends.
    auto previous = platform::SetSaveDialogHook([&](const platform::SaveDialogSettings& s) {
        EXPECT_EQ(s.file_name, "cells.csv");
        return std::optional<std::string>(path);
    });
    window.save_button->click();
    platform::SetSaveDialogHook(std::move(previous));
    WriteLinearTable(dir_);
    // The same log, filter and skip as set in the window, run as a separate process. A different
    // option here would make the files differ.
    const ProcessResult r =
        RunViewer(dir_, "--cell-table headless.csv --filter 'CLT > 40' --skip-after 1 drive.msl");
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream saved(path, std::ios::binary);
    std::ifstream headless(dir_.Path() / "headless.csv", std::ios::binary);
    const std::string a(std::istreambuf_iterator<char>(saved), {});
    const std::string b(std::istreambuf_iterator<char>(headless), {});
    // Two files that could not be read would both give empty strings and compare equal.
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, b);
}

TEST_F(CellTableWindowTest, TheScatterTabAndAClickOnItsNearestRecord) {
    CellTableWindow& window = Open();
    window.resize(900, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.tabs->setCurrentWidget(window.scatter);
    // Lets the newly shown tab be laid out and painted, so its image exists and has the final
    // size.
    QApplication::processEvents();
    ASSERT_FALSE(window.scatter->image.isNull());
    EXPECT_EQ(window.scatter->image.size(), window.scatter->size());
    const ScatterArea area = ScatterPlotArea(window.scatter->width(), window.scatter->height());
    const std::vector<CountedRecord> counted = CountedByReference(log_, Query(window));
    // Click on the pixel of the 100th counted record: the cursor goes to the nearest, which is
    // at most that far.
    const CountedRecord& target = counted[100];
    const QPoint at(area.left + ScatterColumn(target.x, {0, 8000}, area.width),
                    area.top + ScatterRow(target.y, {0, 250}, area.height));
    QTest::mouseClick(window.scatter, Qt::LeftButton, {}, at);
    // Distances are measured from the middle of the clicked pixel, hence the half.
    const double column = at.x() - area.left + 0.5;
    const double row = at.y() - area.top + 0.5;
    double best = INFINITY;
    int32_t nearest = -1;
    for (const CountedRecord& r : counted) {
        const double dx = (r.x - 0) * area.width / 8000 - column;
        // Rows count downwards while Y grows upwards: 250 falls on row 0, 125 on half the height
        // and 0 on the full height.
        const double dy = (area.height - (r.y - 0) * area.height / 250) - row;
        // Strictly less, so of equally near records the earliest is expected.
        if (dx * dx + dy * dy < best) {
            best = dx * dx + dy * dy;
            nearest = r.record;
        }
    }
    EXPECT_EQ(Store().CurrentPos, nearest);
    // `best` is a squared distance in pixels. A target inside the clicked pixel is at most 0.5
    // from its middle each way, so 0.25 + 0.25 = 0.5 fits under the limit.
    EXPECT_LE(best, 1.0);
}

TEST_F(CellTableWindowTest, ANewLogStartsAgainFromItsDefaults) {
    CellTableWindow& window = Open();
    window.filter_edit->setText("CLT > 40");
    window.add_filter->click();
    Choose(window, TableChannel::X, "TPS [u]");
    // The window stays open during the load and the same reference is used afterwards, so it must
    // be reset in place. This log's channels show no unit, so the labels below have no brackets.
    LoadThroughOpen(std::string(VELKO_SOURCE_DIR) + "/examples/sample.xls");
    EXPECT_EQ(window.filter_list->count(), 0);
    EXPECT_EQ(window.x_channel->text(), "RPM");
    EXPECT_EQ(window.z_channel->text(), "AFR");
    EXPECT_EQ(window.XAxis(), DefaultAxis({0, 8000}));
    EXPECT_GT(window.Table().counted, 1000);
}

}  // namespace
}  // namespace velko
