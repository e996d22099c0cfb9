// Any channel on any trace, through the real window: the channel menu of a trace check box (its
// entries, categories and filter, "Default", "Scale…", "Default channels"), a bound slot's pixels,
// scale numbers, title, target line and readout, the overview strip of the RPM slot, the
// bindings kept per set of column names, snapshot mode's --channel and --scale, and the real
// MS2 logs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "column_log.h"
#include "mlg_builder.h"
#include "platform/core/colors.h"
#include "platform/gui/canvas.h"
#include "viewer/chart/chart.h"
#include "viewer/core/channels.h"
#include "viewer/core/log_loader.h"
#include "viewer/core/trace_bindings.h"
#include "viewer/core/trace_settings.h"
#include "viewer/window/channel_menu.h"
#include "viewer/window/snapshot.h"
#include "viewer_fixture.h"

namespace velko::testing {
namespace {

using platform::TColor;

#ifdef VELKO_REAL_LOGS
const std::filesystem::path kRealLogs = VELKO_REAL_LOGS;
#else
// With an empty path the names of the real logs become relative ones. The tests that need them
// check that the file exists and skip when it does not.
const std::filesystem::path kRealLogs;
#endif

// ActionNamed compares whole texts, so this has to match the menu's entry to the letter, with the
// single ellipsis character and not three full stops.
const QString kScaleEntry = QString::fromUtf8("Scale\u2026");

// A binary log of version 2 with `count` fields: Time, RPM and MAP first, then "Sensor NN"; the
// fields by turns in no category, "Fuel", "Ignition" and "Engine".
std::string CategorisedLog(int count, int records) {
    std::vector<MlgFieldSpec> fields;
    // Field i takes entry i % 4: Time (0) has no category, RPM (1) is in Fuel, MAP (2) in
    // Ignition, Sensor 03 in Engine, and Sensor 04 has none again. The expected submenus follow
    // from this turn.
    const char* categories[] = {"", "Fuel", "Ignition", "Engine"};
    for (int i = 0; i < count; ++i) {
        MlgFieldSpec f{3, i == 0 ? "Time" : i == 1 ? "RPM" : i == 2 ? "MAP" : ""};
        if (i >= 3) {
            char name[16];
            std::snprintf(name, sizeof name, "Sensor %02d", i);
            f.name = name;
        }
        f.units = i == 1 ? "rpm" : i == 2 ? "kPa" : "";
        f.category = categories[i % 4];
        fields.push_back(f);
    }
    std::string bytes = MlgHeaderBytes(2, fields);
    // Every field of record r holds 1000 + r, so whichever channel is bound reads 1000 at the
    // first record.
    for (int r = 0; r < records; ++r)
        bytes += MlgRecordBlock(fields, std::vector<double>(size_t(count), 1000.0 + r));
    return bytes;
}

// The default columns and the probes: "Probe" holds each value of kProbeRuns for five records,
// "Lambda" 1.000, "AFR2" 14.70, and a long-named one.
constexpr const char* kProbeRuns[] = {"0", "100", "50", "150", "-20", "", "0.5", "1.5", "25"};
// Run k starts at record 5k. Being five wide, a run has a middle column two away from both
// neighbours, so the pixels read there belong to that value alone.
constexpr int kRunRecords = 5;
// Longer than both the title's room in the margin and a check box caption, so each has to be
// shortened.
const char* const kLongName = "Exhaust gas temperature left bank";

ColumnLog ProbeLog() {
    ColumnLog log = DefaultColumns({"Probe", "Lambda", "AFR2", kLongName, "Weight"});
    // Units stand at the same index as names, and Weight is the last name. It is the only probe
    // with units, so it is "Weight [kg]" in the menu and the tooltip but plain "Weight" as a
    // binding's name.
    log.units[log.names.size() - 1] = "kg";
    // Counts on across the runs, so the records follow one another through the whole log: nine
    // runs of five make 45 records.
    int r = 0;
    for (const char* value : kProbeRuns)
        for (int k = 0; k < kRunRecords; ++k, ++r)
            log.rows.push_back(DefaultRow(r, {value, "1.000", "14.70", "548.32", "70.5"}));
    return log;
}

// Drives the real form the way a user does: right-click, menu entry, typed scale. The kept
// bindings lie in settings that outlive a test, and many tests load the same columns, so both ends
// of a test clear them. Otherwise one test's choice would come back in the next.
class TraceBindingWindow : public ViewerTest {
  protected:
    void SetUp() override {
        ViewerTest::SetUp();
        QSettings("velko", "velko").clear();
    }
    void TearDown() override {
        QSettings("velko", "velko").clear();
        ViewerTest::TearDown();
    }

    void Load(const std::string& name, const std::string& bytes) {
        LoadAsFirstRun(dir_.Write(name, bytes));
        // The message is only evaluated when the check fails, so front() is not called on an empty
        // list.
        ASSERT_TRUE(errors_.empty()) << errors_.front();
    }
    QCheckBox* Box(Channel slot) { return form_->ChannelBox(slot); }
    const TraceBinding& BindingOf(Channel slot) { return form_->Bindings()[size_t(slot)]; }

    // A right-click on the slot's check box, as the platform sends it; the menu it opened.
    ChannelMenu* RightClick(Channel slot) {
        QCheckBox* box = Box(slot);
        const QPoint at(10, 8);
        // The event carries the position twice, within the box and on the screen, and the global
        // one has to be worked out from the box for the two to agree.
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, box->mapToGlobal(at));
        // sendEvent returns after the handler has run, so the menu can be asked for on the next
        // line.
        QApplication::sendEvent(box, &e);
        ChannelMenu* menu = form_->ShownChannelMenu();
        // No menu is a valid answer, as with no log loaded. An opened one must be on the screen
        // before a test sends it clicks, since Choose aims at the place of an entry.
        if (menu != nullptr) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(menu));
        }
        return menu;
    }
    // Looks only at the menu's own entries, not into its submenus, and compares the whole text
    // with any units: "RPM [rpm]", not "RPM". Returns null when nothing matches, which the tests
    // use to show that an entry is absent.
    static QAction* ActionNamed(QMenu* menu, const QString& text) {
        for (QAction* a : menu->actions())
            if (a->text() == text) return a;
        return nullptr;
    }
    // A click on a top-level entry of the shown menu.
    void Choose(QMenu* menu, const QString& text) {
        QAction* action = ActionNamed(menu, text);
        ASSERT_NE(action, nullptr) << text.toStdString();
        menu->setActiveAction(action);  // scrolled into view where the list is long
        // A real click at the entry's place, not a call of trigger(), so the menu closes as it
        // does for a user. For the scale entry the dialog is answered during this call, so
        // AnswerScaleDialog has to come first.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    }
    // The entry is the text in the menu, units included, and must stand at the top level, for
    // Choose does not open submenus.
    void BindThroughMenu(Channel slot, const QString& entry) {
        ChannelMenu* menu = RightClick(slot);
        ASSERT_NE(menu, nullptr);
        Choose(menu, entry);
        ASSERT_EQ(form_->ShownChannelMenu(), nullptr) << "a choice closes the menu";
    }
    // Answers the next scale dialog with `low` and `high` and OK, as a user types them.
    void AnswerScaleDialog(const QString& low, const QString& high) {
        // Call this before the click that opens the dialog. The dialog is up while that click is
        // still being handled, so only something already waiting in the event loop can answer it:
        // the timer looks every 5 ms until the dialog is there.
        auto* timer = new QTimer(form_.get());
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, [timer, low, high] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // Not there yet, or some other modal widget: leave the timer running and look again at
            // the next tick. With no modal widget the cast gives null as well.
            if (dialog == nullptr || dialog->objectName() != "scaledialog") return;
            // Stopped before the typing, so that a tick that comes while keys and click are
            // handled cannot answer the dialog a second time.
            timer->stop();
            // The timer is destroyed later, from the event loop. Deleting it here would destroy
            // the function that is still running on its signal.
            timer->deleteLater();
            for (const auto& [name, text] : {std::pair{"low", low}, std::pair{"high", high}}) {
                auto* field = dialog->findChild<QLineEdit*>(name);
                // The field already holds a value. Selected, it is replaced by the first key;
                // otherwise the new text would be added to the old.
                field->selectAll();
                QTest::keyClicks(field, text);
            }
            QPushButton* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
            // The button being enabled shows that the dialog accepts both texts as a scale, before
            // the click puts it to use.
            EXPECT_TRUE(ok->isEnabled());
            QTest::mouseClick(ok, Qt::LeftButton);
        });
        timer->start();
    }
    // Unticks every trace but `kept`.
    void TickOnly(const std::set<Channel>& kept) {
        // Clicks only the boxes whose state differs from the one wanted, because a click toggles.
        // Clicking, unlike setting the state, runs what the form does on a user's click.
        for (const ChannelSpec& spec : kChannels)
            if (Box(spec.id)->isChecked() != (kept.count(spec.id) > 0)) Box(spec.id)->click();
    }
    // Sets the alpha byte to opaque, and the colours it is compared with get the same, so only
    // red, green and blue count.
    QRgb Pixel(int x, int y) { return form_->ChartImage().pixel(x, y) | 0xFF000000u; }
    // The rows of column x, from `top` to `bottom`, that hold `color`.
    std::vector<int> RowsOf(TColor color, int x, int top = 0, int bottom = 423) {
        // Rows come from the top down and must match the colour exactly, so a trace that is one
        // pixel high gives a list of one. The default range is the chart's 424 rows.
        std::vector<int> rows;
        for (int y = top; y <= bottom; ++y)
            if (Pixel(x, y) == (color | 0xFF000000u)) rows.push_back(y);
        return rows;
    }
    std::string Caption(Channel slot) { return Box(slot)->text().toStdString(); }
};

// --- The channel menu ------------------------------------------------------------------------

TEST_F(TraceBindingWindow, MenuOfAHundredChannelsHasItsFilterCategoriesDefaultAndScale) {
    Load("hundred.mlg", CategorisedLog(100, 20));
    ShowActive();
    ChannelMenu* menu = RightClick(Channel::Rpm);
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu->Filter(), nullptr) << "more than 20 channels";

    std::vector<QString> top;
    // The filter field is an action with an empty text, so it is left out here together with
    // separators and hidden entries. The positions checked below count only what can be chosen.
    for (QAction* a : menu->actions())
        if (a->isVisible() && !a->isSeparator() && a->text() != "") top.push_back(a->text());
    // An ASSERT, because the lines below take the last but one element, which a shorter list might
    // not have.
    ASSERT_GE(top.size(), 5u);
    EXPECT_EQ(top.front(), "Default") << "first, below the filter";
    EXPECT_TRUE(ActionNamed(menu, "Default")->isChecked()) << "the slot is on its default";
    EXPECT_EQ(top[top.size() - 2], "Default channels");
    EXPECT_EQ(top.back(), kScaleEntry) << "last";
    EXPECT_EQ(menu->actions().front()->text(), "") << "the filter field above all";

    // Uncategorised channels at the top level, the others in their category's submenu.
    EXPECT_NE(ActionNamed(menu, "Time"), nullptr) << "field 0 has no category";
    EXPECT_NE(ActionNamed(menu, "Sensor 04"), nullptr);
    QMenu* engine = menu->CategoryMenu("Engine");
    QMenu* fuel = menu->CategoryMenu("Fuel");
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(fuel, nullptr);
    ASSERT_NE(menu->CategoryMenu("Ignition"), nullptr);
    EXPECT_EQ(menu->CategoryMenu("category"), nullptr);
    EXPECT_EQ(ActionNamed(fuel, "RPM [rpm]")->parent(), fuel) << "RPM is field 1: Fuel";
    EXPECT_NE(ActionNamed(menu->CategoryMenu("Ignition"), "MAP [kPa]"), nullptr);
    EXPECT_NE(ActionNamed(engine, "Sensor 03"), nullptr);
    // Fields 1, 5, 9 and so on up to 97: 25 of the hundred.
    EXPECT_EQ(fuel->actions().size(), 25) << "every fourth field from field 1";
    // Shown counts the channels in the submenus as well, so before any typing it holds all
    // hundred.
    EXPECT_EQ(menu->Shown().size(), 100u);

    // Return with nothing typed matches nothing.
    QTest::keyClick(menu->Filter(), Qt::Key_Return);
    EXPECT_EQ(form_->ShownChannelMenu(), menu);
    EXPECT_TRUE(BindingOf(Channel::Rpm).name == "RPM");
    // Typing narrows the list to one list of the names that hold the text.
    QTest::keyClicks(menu->Filter(), "SENSOR 1");
    // Upper case letters find "Sensor 10" to "Sensor 19", so case does not matter. The list holds
    // channel indices, and as the fields are numbered from 0, the first match is channel 10.
    const std::vector<int32_t> shown = menu->Shown();
    ASSERT_EQ(shown.size(), 10u) << "Sensor 10 to 19";
    EXPECT_EQ(shown.front(), 10);
    EXPECT_FALSE(fuel->menuAction()->isVisible()) << "no categories while filtering";
    int listed = 0;
    // Sensors that sat in submenus now have to be entries of the menu itself. Without that only 12
    // and 16, the two with no category, would be counted.
    for (QAction* a : menu->actions()) listed += a->isVisible() && a->text().startsWith("Sensor");
    EXPECT_EQ(listed, 10);
    // Return takes the first match.
    QTest::keyClick(menu->Filter(), Qt::Key_Return);
    EXPECT_EQ(form_->ShownChannelMenu(), nullptr);
    EXPECT_EQ(BindingOf(Channel::Rpm).name, "Sensor 10");
    EXPECT_FALSE(BindingOf(Channel::Rpm).seed);
    // The tooltip carries the whole name. The caption below has too little room, so the name is
    // cut and the value kept in full.
    EXPECT_EQ(Box(Channel::Rpm)->toolTip().toStdString(), "Sensor 10: 1000");
    EXPECT_TRUE(Caption(Channel::Rpm).ends_with("\u2026: 1000")) << Caption(Channel::Rpm);

    // The menu marks the channel now bound; "Default" goes back to the log's own.
    menu = RightClick(Channel::Rpm);
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(ActionNamed(menu, "Default")->isChecked());
    // Entry takes the channel's index, so the entry is found wherever it stands, here in the
    // submenu of Ignition.
    EXPECT_TRUE(menu->Entry(10)->isChecked());
    Choose(menu, "Default");
    EXPECT_EQ(BindingOf(Channel::Rpm).name, "RPM");
    // The log's values of 1000 and a little more play no part: RPM is in the scale table, so its
    // default is 0 to 8000.
    EXPECT_EQ(BindingOf(Channel::Rpm).scale, (Scale{0, 8000}));

    // "Scale…" asks for the slot's low and high value.
    menu = RightClick(Channel::Map);
    ASSERT_NE(menu, nullptr);
    // The high value is typed with a decimal comma and an exponent: 2,5e2 is 2.5 times 100, so
    // 250. Both spellings have to be taken by the dialog.
    AnswerScaleDialog("-5", "2,5e2");
    Choose(menu, kScaleEntry);
    EXPECT_EQ(BindingOf(Channel::Map).name, "MAP");
    EXPECT_EQ(BindingOf(Channel::Map).scale, (Scale{-5, 250}));
    EXPECT_TRUE(BindingOf(Channel::Map).explicit_scale);

    // "Default channels" resets every slot.
    BindThroughMenu(Channel::Tps, "Time");
    EXPECT_EQ(BindingOf(Channel::Tps).name, "Time");
    BindThroughMenu(Channel::Tps, "Default channels");
    // Compared with defaults worked out afresh from the log, so it also covers the MAP slot, which
    // had a scale of its own until now.
    EXPECT_EQ(form_->Bindings(), DefaultTraceBindings(Store()));
    EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(TraceBindingWindow, FilterOnlyAboveTwentyChannelsAndNoMenuWithoutALog) {
    ShowActive();
    EXPECT_EQ(RightClick(Channel::Rpm), nullptr) << "no log, no channels";
    // Twenty is the last count without a filter and 21 the first with one, so both sides of the
    // limit are tried.
    Load("twenty.mlg", CategorisedLog(20, 2));
    ChannelMenu* menu = RightClick(Channel::Rpm);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->Filter(), nullptr);
    // Closed before the next log is loaded, so that the menu asked for below is built from the new
    // channels.
    menu->close();
    Load("more.mlg", CategorisedLog(21, 2));
    menu = RightClick(Channel::Rpm);
    ASSERT_NE(menu, nullptr);
    EXPECT_NE(menu->Filter(), nullptr);
}

TEST_F(TraceBindingWindow, MegaTuneSlotsLeaveTheirSeedOnlyWhenBound) {
    // The changed field is the engine speed in hundreds: 25 reads 2500 on a seed, which multiplies
    // it, and 25 once the slot is bound to the field itself.
    Load("full.xls", RecordLine({{3, "25"}}) + "\r\n" + RecordLine({{3, "30"}}) + "\r\n");
    ShowActive();
    EXPECT_EQ(form_->Bindings(), kSeedBindings);
    EXPECT_EQ(Caption(Channel::Rpm), "RPM: 2500");
    ChannelMenu* menu = RightClick(Channel::Afr);
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(ActionNamed(menu, kScaleEntry)->isEnabled())
        << "the ratio is derived from O2: no channel to put on a scale";
    menu->close();
    // "Scale…" on a seed puts its channel, the field as logged, on the scale.
    menu = RightClick(Channel::Rpm);
    ASSERT_NE(menu, nullptr);
    // 0 to 80 and not 0 to 8000, because the bound channel counts in hundreds.
    AnswerScaleDialog("0", "80");
    Choose(menu, kScaleEntry);
    EXPECT_FALSE(BindingOf(Channel::Rpm).seed);
    EXPECT_EQ(BindingOf(Channel::Rpm).name, "RPM");
    EXPECT_EQ(Caption(Channel::Rpm), "RPM: 25") << "the field's own value, in hundreds";
    EXPECT_EQ(Box(Channel::Rpm)->toolTip().toStdString(), "RPM: 25");
    BindThroughMenu(Channel::Rpm, "Default");
    // "Default" has to bring back the seed itself and not a bound RPM channel: the whole set of
    // bindings equals the seeds again, and caption and tooltip follow.
    EXPECT_EQ(form_->Bindings(), kSeedBindings);
    EXPECT_EQ(Caption(Channel::Rpm), "RPM: 2500");
    EXPECT_EQ(Box(Channel::Rpm)->toolTip().toStdString(),
              ChannelOf(Channel::Rpm).check_box.tooltip);
}

// --- A bound slot's pixels, numbers, title and readout ---------------------------------------

TEST_F(TraceBindingWindow, BoundTraceStaysInItsBandWithGapsAtMissingValues) {
    Load("probe.msl", MslText(ProbeLog()));
    ShowActive();
    // With the other traces off, nothing can be drawn over the red pixels looked for below.
    TickOnly({Channel::Rpm});
    BindThroughMenu(Channel::Rpm, "Probe");
    ChannelMenu* menu = RightClick(Channel::Rpm);
    ASSERT_NE(menu, nullptr);
    // One unit is one row on this scale. The nice range of -20 to 150 would be -50 to 150, on
    // which no run would lie beyond an end and 0.5 and 1.5 would not fall between two rows.
    AnswerScaleDialog("0", "100");
    Choose(menu, kScaleEntry);
    ASSERT_EQ(BindingOf(Channel::Rpm).scale, (Scale{0, 100}));
    ASSERT_TRUE(errors_.empty()) << errors_.front();

    const TColor red = ChannelOf(Channel::Rpm).color;
    struct Run {
        const char* value;
        std::vector<int> rows;
    };
    // At position 0 column 400 + r shows record r; the middle column of each run.
    const Run runs[] = {
        {"0: the band's bottom row", {200}},
        {"100: its top row, not the heavy line above", {101}},
        {"50: the middle", {150}},
        {"150: kept at the top row", {101}},
        {"-20: kept at the bottom row", {200}},
        {"missing: a gap", {}},
        {"0.5 rows round to even", {200}},
        {"1.5 rows round to even", {198}},
        {"25: on the thin line", {175}},
    };
    for (size_t k = 0; k < std::size(runs); ++k) {
        SCOPED_TRACE(runs[k].value);
        // Run k covers columns 400 + 5k to 404 + 5k, and + 2 is its middle. The run of 150 has k =
        // 3 and is read at column 417.
        EXPECT_EQ(RowsOf(red, 400 + int(k) * kRunRecords + 2), runs[k].rows);
    }
    // Nothing of it outside band 2, and no line through the gap's columns.
    for (int x = 200; x <= 800 && x < 792; ++x)
        for (int y : RowsOf(red, x)) ASSERT_TRUE(y >= 101 && y <= 200) << x << "," << y;
    // The missing run is k = 5, columns 425 to 429. All five must be empty: a line joining the
    // values on either side would leave red pixels here.
    for (int x = 400 + 5 * kRunRecords; x < 400 + 6 * kRunRecords; ++x)
        EXPECT_TRUE(RowsOf(red, x).empty()) << x;
    EXPECT_TRUE(RowsOf(red, 399).empty()) << "the margin before the first record";

    // The readout follows the cursor: the gap reads "–".
    EXPECT_EQ(Caption(Channel::Rpm), "Probe: 0.0") << "the column's one decimal";
    // Record 25 is the first one of the missing run, and the readout belongs to the record the
    // chart is rendered at.
    form_->RenderAt(5 * kRunRecords);
    EXPECT_EQ(Caption(Channel::Rpm), "Probe: \u2013");
    EXPECT_EQ(Box(Channel::Rpm)->toolTip().toStdString(), "Probe: \u2013");
}

// The margin as DrawScales leaves it with nothing ticked, band 3's lines with its green one at
// `target`, and `texts` on it.
QImage MarginWith(int target,
                  const std::vector<std::tuple<int, int, int, TColor, std::string>>& texts) {
    QImage image(kClientWidth, kClientHeight, QImage::Format_RGB32);
    image.fill(Qt::black);
    platform::Canvas canvas(&image);
    // Nothing is ticked, so this adds no numbers or titles. Those come from the list of texts and
    // are not taken from the code under test.
    DrawScales(canvas, TickedChannels());
    for (const auto& [color, y] : {std::pair{platform::clGreen, target},
                                   {platform::clGray, 220},
                                   {platform::clGray, 240},
                                   {platform::clGray, 260},
                                   {platform::clGray, 280}}) {
        // Lines first and texts after them, the order that matters wherever a number stands on its
        // line.
        canvas.SetPenColor(color);
        canvas.MoveTo(1, y);
        canvas.LineTo(800, y);
    }
    canvas.SetBrushColor(platform::clBlack);
    for (const auto& [x, y, points, color, text] : texts) {
        canvas.SetFontSize(points);
        canvas.SetFontColor(color);
        canvas.TextOut(x, y, text);
    }
    // The drawing has to have reached the image before the function returns it.
    canvas.Flush();
    return image;
}

TEST_F(TraceBindingWindow, ScaleNumbersNameTheLinesOnTheBoundScaleAndTheTitleIsTheChannel) {
    Load("probe.msl", MslText(ProbeLog()));
    ShowActive();
    TickOnly({Channel::Rpm, Channel::Afr});
    BindThroughMenu(Channel::Rpm, "Weight [kg]");
    // Weight is 70.5 throughout, so its lines at 75, 50 and 25 hundredths stand for 71.0, 70.5 and
    // 70.0, the first three texts expected below.
    ASSERT_EQ(BindingOf(Channel::Rpm).scale, (Scale{69.5, 71.5})) << "one value: one either side";
    BindThroughMenu(Channel::Afr, "Lambda");
    const TColor red = ChannelOf(Channel::Rpm).color;
    const TColor yellow = ChannelOf(Channel::Afr).color;
    const QImage expected = MarginWith(
        250, {
                 {70, 119, 8, red, "71.0"},
                 {70, 144, 8, red, "70.5"},
                 {70, 169, 8, red, "70.0"},
                 {5, 110, 15, red, "Weight"},
                 {120, 214, 8, yellow, "1.2"},
                 {120, 234, 8, yellow, "1.1"},
                 {120, 254, 8, yellow, "0.9"},
                 {120, 274, 8, yellow, "0.8"},
                 {140, 243, 8, platform::clGreen, "14.7"},  // beside the line of lambda 1.0
                 {5, 210, 15, yellow, "Lambda"},
             });
    const QImage& shown = form_->ChartImage();
    // The left 200 columns of all 424 rows, pixel by pixel. The first difference ends the test and
    // names its place, since one misplaced text would otherwise report hundreds.
    for (int y = 0; y < 424; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ(shown.pixel(x, y) | 0xFF000000u, expected.pixel(x, y) | 0xFF000000u)
                << x << "," << y;
    EXPECT_EQ(Pixel(600, 250), platform::clGreen | 0xFF000000u) << "lambda 1.0 in the traces";
    // Row 233 is where the seed has its target line. It must be gone, not just joined by a second
    // one.
    EXPECT_NE(Pixel(600, 233), platform::clGreen | 0xFF000000u);

    // A title longer than its room is cut before the RPM slot's numbers.
    BindThroughMenu(Channel::Rpm, kLongName);
    EXPECT_EQ(BindingOf(Channel::Rpm).name, kLongName);
    int rightmost = 0;
    // Rows 110 to 118 hold the title but end before row 119, where the first red number starts. A
    // row more could count the number's pixels as the title's.
    for (int y = 110; y < 119; ++y)
        for (int x = 0; x < 200; ++x)
            if (Pixel(x, y) == (red | 0xFF000000u)) rightmost = std::max(rightmost, x);
    // Guards the next check: with no title at all, rightmost would stay 0 and pass it. The title
    // starts at column 5, so its 61 pixels end by column 66.
    EXPECT_GT(rightmost, 40) << "the title is drawn";
    EXPECT_LE(rightmost, 66) << "and cut to its 61 pixels";

    // The AFR row's names draw the line at 14.7, any other name none.
    BindThroughMenu(Channel::Afr, "AFR2");
    // AFR2 holds 14.70 and gets the scale 10 to 20, so the line is at 300 - 47 = 253.
    EXPECT_EQ(Pixel(600, 253), platform::clGreen | 0xFF000000u);
    BindThroughMenu(Channel::Afr, "Probe");
    // Looks at all of band 3 and not at one row, so a line left at 233, 250 or 253 would be found
    // too. Column 150 below lies where the margin has its green number.
    EXPECT_TRUE(RowsOf(platform::clGreen, 600, 200, 300).empty());
    EXPECT_TRUE(RowsOf(platform::clGreen, 150, 200, 300).empty()) << "nor in the margin";
}

TEST_F(TraceBindingWindow, ReadoutsShowEveryDigitElideLongNamesAndTipWithUnits) {
    Load("probe.msl", MslText(ProbeLog()));
    ShowActive();
    BindThroughMenu(Channel::Map, kLongName);
    BindThroughMenu(Channel::Tps, "Weight [kg]");
    EXPECT_EQ(Box(Channel::Map)->toolTip().toStdString(), std::string(kLongName) + ": 548.32");
    EXPECT_EQ(Box(Channel::Tps)->toolTip().toStdString(), "Weight [kg]: 70.5");
    EXPECT_EQ(Caption(Channel::Tps), "Weight: 70.5");
    const std::string map = Caption(Channel::Map);
    // The value is never shortened. The name gives way until the caption fits, so the text must
    // end in all the digits, and it still begins with the name.
    EXPECT_TRUE(map.ends_with("\u2026: 548.32")) << map << ": elided before all its digits";
    EXPECT_TRUE(map.starts_with("Exh")) << map;
    // The column logs' own channels read as logged: RPM 2500, AFR 14.70.
    EXPECT_EQ(Caption(Channel::Rpm), "RPM: 2500");
    EXPECT_EQ(Caption(Channel::Afr), "AFR: 14.70");
    // The default of a column log is its own channel, with its units.
    BindThroughMenu(Channel::Tps, "Default channels");
    EXPECT_EQ(Caption(Channel::Tps), "TPS: 20.0");
    // Units come from the channel and appear in the tooltip only. The caption above leaves them
    // out.
    EXPECT_EQ(Box(Channel::Tps)->toolTip().toStdString(), "TPS [%]: 20.0");
}

TEST_F(TraceBindingWindow, TheOverviewStripDrawsTheRpmSlotsChannel) {
    Load("probe.msl", MslText(ProbeLog()));
    ShowActive();
    // A copy, taken before the slot is bound, to compare the strip with afterwards.
    const std::vector<RpmSpan> before = form_->Overview().rpm;
    BindThroughMenu(Channel::Rpm, "Probe");
    const OverviewSpans& spans = form_->Overview();
    ASSERT_EQ(spans.rpm.size(), size_t(kOverviewColumns));
    const int32_t records = Store().RecordCount;
    // Column x holds record x * records / columns: the run of 150 is the highest.
    const int high = (3 * kRunRecords * kOverviewColumns + records - 1) / records + 1;
    EXPECT_EQ(spans.rpm[size_t(high)].high, kOverviewUnits);
    const int gap = (5 * kRunRecords * kOverviewColumns + records - 1) / records + 1;
    // An empty column has its low above its high. The same mark must keep the strip from drawing,
    // which the pixels of this column show below.
    EXPECT_GT(spans.rpm[size_t(gap)].low, spans.rpm[size_t(gap)].high) << "missing values";
    EXPECT_NE(form_->Overview().rpm[0].high, before[0].high);
    const QRgb red = ChannelOf(Channel::Rpm).color | 0xFF000000u;
    int red_in_gap = 0;
    for (int y = 1; y < 12; ++y)
        red_in_gap += (form_->overview->Image().pixel(gap, y) | 0xFF000000u) == red;
    EXPECT_EQ(red_in_gap, 0);
}

// --- Kept per set of column names -------------------------------------------------------------

TEST_F(TraceBindingWindow, BindingsComeBackForALogWithTheSameColumnsAndNotForAnother) {
    Load("first.msl", MslText(ProbeLog()));
    ShowActive();
    BindThroughMenu(Channel::Rpm, "Probe");
    ChannelMenu* menu = RightClick(Channel::Map);
    ASSERT_NE(menu, nullptr);
    AnswerScaleDialog("0", "400");
    Choose(menu, kScaleEntry);
    // A copy, because the form it comes from is replaced below.
    const TraceBindings chosen = form_->Bindings();

    // Another log of the same columns, read in another window of another run.
    ColumnLog same = ProbeLog();
    // The first three records are all of the run of 0, so the values differ from the first log and
    // only the names are the same.
    same.rows.resize(3);
    // A new form has no bindings of its own to carry over, so whatever comes back was read from
    // the settings.
    form_ = std::make_unique<TForm1>(*state_);
    Load("second.msl", MslText(same));
    EXPECT_EQ(BindingOf(Channel::Rpm).name, "Probe");
    EXPECT_EQ(BindingOf(Channel::Map).scale, (Scale{0, 400}));
    EXPECT_TRUE(BindingOf(Channel::Map).explicit_scale);
    EXPECT_EQ(form_->Bindings()[size_t(Channel::Rpm)].channel,
              chosen[size_t(Channel::Rpm)].channel);

    // A log of other columns opens with its defaults, and leaves the kept ones alone.
    ColumnLog other = ProbeLog();
    // One changed name out of all of them is enough to make another set of columns.
    other.names.back() = "Mass";
    Load("other.msl", MslText(other));
    EXPECT_EQ(form_->Bindings(), DefaultTraceBindings(Store()));
    // Loaded after a log with other columns, which shows that opening that one did not write its
    // defaults over the kept bindings.
    Load("third.msl", MslText(same));
    EXPECT_EQ(BindingOf(Channel::Rpm).name, "Probe");

    // Without remembering (snapshot mode) nothing is read.
    form_ = std::make_unique<TForm1>(*state_);
    // Has to be set before the log is loaded, since loading is when kept bindings are looked up.
    // The settings still hold the choices made above, so getting defaults means they were not
    // read.
    form_->RemembersBindings = false;
    Load("fourth.msl", MslText(same));
    EXPECT_EQ(form_->Bindings(), DefaultTraceBindings(Store()));
}

// --- Snapshot mode ---------------------------------------------------------------------------

class TraceBindingSnapshot : public ::testing::Test {
  protected:
    void SetUp() override {
        // Opened as binary so that the table is copied byte for byte.
        std::ifstream table(std::string(VELKO_TEST_DATA) + "/linear_presets.txt", std::ios::binary);
        dir_.Write("velko_afr.txt", std::string(std::istreambuf_iterator<char>(table), {}));
        dir_.Write("probe.msl", MslText(ProbeLog()));
        QSettings("velko", "velko").clear();
    }
    void TearDown() override { QSettings("velko", "velko").clear(); }
    TempDir dir_;
};

TEST_F(TraceBindingSnapshot, ChannelAndScaleOptionsBindSlotsAndTheReportListsThem) {
    // Covers each mix of options: rpmcb gets channel and scale, seclcb only a channel, whose scale
    // is then its nice range, and mapcb only a scale, put on its default channel. "weight" is
    // given in lower case and reported in the log's spelling.
    const ProcessResult r = RunViewer(dir_,
                                      "--snapshot shot.png --channel rpmcb=Probe --channel "
                                      "'seclcb=weight' --scale rpmcb=0:100 --scale mapcb=-10:300 "
                                      "probe.msl");
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t controls_end = r.out.find("control: overview");
    const size_t bindings = r.out.find("binding: pw1cb\tPW\t0\t25\n");
    ASSERT_NE(bindings, std::string::npos) << r.out;
    // If the control line were missing, find would return npos, the largest size_t, and this
    // comparison would fail as well.
    EXPECT_LT(controls_end, bindings) << "after the controls";
    for (const char* line :
         {"binding: rpmcb\tProbe\t0\t100\n", "binding: mapcb\tMAP\t-10\t300\n",
          "binding: seclcb\tWeight\t69.5\t71.5\n", "binding: o2cb\tAFR\t10\t20\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    EXPECT_NE(r.out.find("control: rpmcb\tProbe: 0.0\t"), std::string::npos) << r.out;
    size_t count = 0;
    // Goes on one character past each hit, or the same line would be found for ever. One line for
    // each slot is expected, bound or not.
    for (size_t at = r.out.find("binding: "); at != std::string::npos;
         at = r.out.find("binding: ", at + 1))
        ++count;
    EXPECT_EQ(count, size_t(kChannelCount));
}

TEST_F(TraceBindingSnapshot, ANameTheLogLacksIsAUsageErrorThatSuggestsFive) {
    const ProcessResult r = RunViewer(dir_, "--snapshot shot.png --channel rpmcb=E probe.msl");
    // A usage error ends with status 2, an empty standard output and no picture, so a script
    // cannot mistake it for a finished run.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("the log has no channel named E; channels with it in their names: "
                         "Time, SecL, Engine, EGO cor1, VE1\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "shot.png"));

    struct Case {
        const char* args;
        const char* why;
    };
    // One row for each way an option can be wrong: an unknown box, no value, low above high, ends
    // that are no numbers, an unknown channel. The last text ends in a newline right after the
    // name, so it also shows that no list follows when no name holds the text.
    const Case cases[] = {
        {"--channel nosuchcb=Probe", "no trace check box named nosuchcb"},
        {"--channel rpmcb", "--channel needs BOX=...: rpmcb"},
        {"--scale rpmcb=5:1", "--scale needs BOX=LO:HI with LO below HI: rpmcb=5:1"},
        {"--scale rpmcb=a:b", "--scale needs BOX=LO:HI"},
        {"--channel rpmcb=Nothing", "the log has no channel named Nothing\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ProcessResult bad =
            RunViewer(dir_, std::string("--snapshot shot.png ") + c.args + " probe.msl");
        EXPECT_EQ(bad.status, 2);
        EXPECT_NE(bad.err.find(c.why), std::string::npos) << bad.err;
    }
    EXPECT_EQ(RunViewer(dir_, "--channel rpmcb=Probe probe.msl").status, 2)
        << "only with --snapshot";
}

TEST_F(TraceBindingSnapshot, MegaTuneReportsListBindingsOnlyOnceASlotIsBound) {
    dir_.WriteLines("full.xls", {RecordLine(), RecordLine()});
    const ProcessResult plain = RunViewer(dir_, "--snapshot shot.png full.xls");
    ASSERT_EQ(plain.status, 0) << plain.err;
    // With every slot on its seed the report has no binding lines at all. One bound slot brings
    // out the lines of all of them, the seeds with dashes, as the next run shows.
    EXPECT_EQ(plain.out.find("binding:"), std::string::npos) << "as the report always was";
    const ProcessResult bound =
        RunViewer(dir_, "--snapshot shot.png --channel tpscb=Gair full.xls");
    ASSERT_EQ(bound.status, 0) << bound.err;
    EXPECT_NE(bound.out.find("binding: rpmcb\tseed\t-\t-\n"), std::string::npos) << bound.out;
    EXPECT_NE(bound.out.find("binding: tpscb\tGair\t0\t2\n"), std::string::npos) << bound.out;
    const ProcessResult scaled = RunViewer(dir_, "--snapshot shot.png --scale o2cb=10:20 full.xls");
    // A scale needs a channel, and this slot's ratio is derived. The option is refused with an
    // error, while the menu has its entry disabled for the same reason.
    EXPECT_EQ(scaled.status, 2) << "the ratio has no channel of its own";
    EXPECT_NE(scaled.err.find("o2cb has no channel to put on a scale"), std::string::npos);
}

TEST_F(TraceBindingSnapshot, SnapshotModeNeitherReadsNorWritesTheSettings) {
    // Kept bindings for the probe log's columns, where the child finds the user's settings.
    LogStore store;
    // Loaded in this process only to get the column names, under which the kept bindings are
    // stored.
    const LoadResult loaded =
        LoadLogFile((dir_.Path() / "probe.msl").string(), store, SampleTable(), "WB");
    ASSERT_FALSE(loaded.failure);
    KeptBindings kept;
    kept[size_t(Channel::Rpm)] = KeptSlot{"Probe", std::nullopt};
    WriteKeptBindings(store, kept);
    QSettings settings("velko", "velko");
    // Written out to the file now, so that the child could read the bindings and the bytes taken
    // below are the final ones.
    settings.sync();
    const std::filesystem::path file = settings.fileName().toStdString();
    // Without this a missing file would read as empty both times, and the comparison of before and
    // after would pass for nothing.
    ASSERT_TRUE(std::filesystem::exists(file));
    std::ifstream before_in(file, std::ios::binary);
    const std::string before(std::istreambuf_iterator<char>(before_in), {});

    const ProcessResult r = RunViewer(dir_, "--snapshot shot.png --channel tpscb=Lambda probe.msl");
    ASSERT_EQ(r.status, 0) << r.err;
    // The settings say Probe for this slot. The log's own default in the report shows that the
    // child did not read them.
    EXPECT_NE(r.out.find("binding: rpmcb\tRPM\t0\t8000\n"), std::string::npos) << r.out;
    std::ifstream after_in(file, std::ios::binary);
    // Compared byte for byte: the child did bind a slot, tpscb, and must not have stored that
    // choice.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after_in), {}), before);
    EXPECT_EQ(ReadKeptBindings(store), kept);
}

// --- The real MS2 logs -----------------------------------------------------------------------

TEST_F(TraceBindingWindow, RealBoostedPullStaysInItsBandAndReadsAsLogged) {
    const std::filesystem::path drive = kRealLogs / "ts_ms2extra333_2016-01-18_drive.msl";
    if (!std::filesystem::exists(drive)) GTEST_SKIP() << "no real logs here";
    LoadAsFirstRun(drive.string());
    ASSERT_TRUE(errors_.empty()) << errors_.front();
    ShowActive();
    TickOnly({Channel::Map});
    // The pull: MAP 199.2 kPa at record 786, 199.5 at 787, 197.5 at 788.
    form_->RenderAt(786);
    EXPECT_EQ(Caption(Channel::Map), "MAP: 199.2");
    EXPECT_EQ(Caption(Channel::Rpm), "RPM: 7684") << "every digit, not hundreds";
    const TColor fuchsia = ChannelOf(Channel::Map).color;
    // Column 400 shows the record rendered at, so column 401 is record 787. 199.5 * 100 / 250 is
    // 79.8, rounded to 80, and 200 - 80 = 120.
    EXPECT_EQ(RowsOf(fuchsia, 401), std::vector<int>{120}) << "200 - R(199.5 * 100 / 250)";
    int drawn = 0;
    for (int x = 200; x < 792; ++x) {
        for (int y : RowsOf(fuchsia, x)) {
            ++drawn;
            ASSERT_TRUE(y >= 101 && y <= 200) << x << "," << y;
        }
    }
    // Keeps the loop above from passing on an empty chart, where no row would be out of the band
    // because none was drawn.
    EXPECT_GT(drawn, 400);
    // The seed's own y function put the same pull far above its band.
    QImage seed(kClientWidth, kClientHeight, QImage::Format_RGB32);
    platform::Canvas canvas(&seed);
    TickedChannels map;
    map.set(size_t(Channel::Map));
    // Draws the same store without any bindings, so the seed's rows are used: one row for each kPa
    // up from 200, which puts 199.5 at row 0.
    RenderAt(canvas, Store(), map, 786);
    canvas.Flush();
    EXPECT_EQ(seed.pixel(401, 0) | 0xFF000000u, fuchsia | 0xFF000000u)
        << "200 - 200: above the chart's top line";
}

TEST_F(TraceBindingWindow, RealBinaryLogReadsItsChannelsAsLogged) {
    const std::filesystem::path shortlog = kRealLogs / "mlg" / "short.mlg";
    if (!std::filesystem::exists(shortlog)) GTEST_SKIP() << "no real logs here";
    LoadAsFirstRun(shortlog.string());
    ASSERT_TRUE(errors_.empty()) << errors_.front();
    ShowActive();
    // Seeds count in hundreds, on which 431 would read 400. Bound to the log's own channel, the
    // slot shows the number as it was logged.
    EXPECT_EQ(Caption(Channel::Rpm), "RPM: 431") << "not 400";
    // The slot's default channel goes by another name in this log, so defaults are not tied to a
    // single spelling.
    EXPECT_EQ(BindingOf(Channel::Mat).name, "IAT");
    BindThroughMenu(Channel::Tps, "Boost PSI");
    EXPECT_EQ(BindingOf(Channel::Tps).name, "Boost PSI");
    // Only the end is checked, because the name may be cut to fit the box. The tooltip has it
    // whole, with no brackets when the channel has no units.
    EXPECT_TRUE(Caption(Channel::Tps).ends_with(": -13.2")) << Caption(Channel::Tps);
    EXPECT_EQ(Box(Channel::Tps)->toolTip().toStdString(), "Boost PSI: -13.2") << "no units";
}

}  // namespace
}  // namespace velko::testing
