// The main window as a user first sees it, and the snapshot mode of the program.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFileDialog>
#include <QKeySequence>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include "platform/core/colors.h"
#include "platform/core/conversions.h"
#include "platform/widgets/palette.h"
#include "viewer/chart/chart.h"
#include "viewer/core/chart_geometry.h"
#include "viewer_fixture.h"

namespace velko::testing {
namespace {

using WindowTest = ViewerTest;
using platform::TColor;

// Checks the window in two ways. The WindowTest cases build the form in this process through the
// fixture, which hands them a fresh state and collects error texts in errors_. They send it
// clicks, keys and loads, then compare controls, pixels and the stored records. The SnapshotMode
// cases share no window: they write logs into a temporary folder, run the program there with a
// command line, and judge it by exit status, report and standard error. Both groups use
// ReordersText to decide whether text from a log could disturb its surroundings.
struct ControlCase {
    const char* name;
    QRect geometry;
    const char* caption;
    bool visible;
    TColor background;
};

TEST_F(WindowTest, ControlsStartWithTheirPlacesCaptionsAndColours) {
    // A background of 0 means that the colour is not compared, so this table cannot demand a
    // colour whose value is 0.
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
        // The form has not been shown yet, so isVisible() would be false for each control.
        // isVisibleTo() asks whether the control would appear once the form does, which tells the
        // hidden buttons from the others.
        EXPECT_EQ(widget->isVisibleTo(form_.get()), c.visible);
        // Push buttons and check boxes share QAbstractButton; a row that is neither is read as a
        // QLabel. A new row must name one of these kinds, because the cast to QLabel gives null
        // for anything else.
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

TEST_F(WindowTest, GrowsFromItsDefaultSizeAndHasAccelerators) {
    EXPECT_EQ(form_->size(), QSize(792, 566));
    // The start size is also the smallest one. The snapshot tests rely on the same limits when
    // they expect 700x566 and 792x565 to be refused.
    EXPECT_EQ(form_->minimumSize(), QSize(792, 566));
    EXPECT_GT(form_->maximumSize().width(), 4000);
    EXPECT_TRUE(form_->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form_->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(form_->windowTitle().toStdString(), "VELKO 2.25 Beta 8");
    EXPECT_EQ(form_->quit->shortcut(), QKeySequence("Alt+Q"));
    EXPECT_EQ(form_->openlog->shortcut(), QKeySequence("Alt+O"));
}

TEST_F(WindowTest, AltOOpensTheDialogAndBoxesOnlyTickBeforeALoad) {
    form_->show();
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    // copy() gives the picture its own pixels, so nothing drawn afterwards can change the one kept
    // for comparison.
    const QImage before = form_->ChartImage().copy();
    int dialogs = 0;
    // The empty optional answers the dialog as a cancel, so the count shows that Alt+O reached the
    // button while no log gets loaded. The hook refers to a local variable and must be taken out
    // again before the test ends.
    auto previous = platform::SetOpenDialogHook([&](const platform::OpenDialogSettings&) {
        ++dialogs;
        return std::optional<std::string>();
    });
    // LoadAsFirstRun sets this flag to load FirstArgument, and LoadThroughOpen clears it to reach
    // the dialog. This test wants the dialog, so it clears the flag before the key press.
    state_->CommandLinePending = false;
    QTest::keyClick(form_.get(), Qt::Key_O, Qt::AltModifier);
    // An accelerator clicks the button after its press animation.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialogs == 1; }));
    // Put back only after the wait. The click comes later from the event loop, so restoring the
    // old hook straight after keyClick would remove the counting one before the button asks for
    // it.
    platform::SetOpenDialogHook(std::move(previous));

    // Anywhere on the coloured box toggles it, not only on the mark and its text.
    QTest::mouseClick(form_->seclcb, Qt::LeftButton);
    // The box is 105 by 17 pixels, so (100, 8) lies close to its right edge, well past the short
    // caption. The click on seclcb gives no point and lands in the centre of the box.
    QTest::mouseClick(form_->rpmcb, Qt::LeftButton, {}, QPoint(100, 8));
    EXPECT_TRUE(form_->seclcb->isChecked());
    EXPECT_FALSE(form_->rpmcb->isChecked());
    // With no log loaded a tick changes only the box itself: the chart keeps its pixels and the
    // caption gets no value.
    EXPECT_EQ(form_->ChartImage(), before);
    EXPECT_EQ(form_->rpmcb->text().toStdString(), "RPM");
    EXPECT_FALSE(Store().LogLoaded);
}

TEST_F(WindowTest, AltQEndsTheEventLoop) {
    form_->show();
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    bool timed_out = false;
    // A quit request ends only a loop that is already running, so the key press is queued to
    // arrive after exec() has started.
    QTimer::singleShot(0, form_.get(),
                       [&] { QTest::keyClick(form_.get(), Qt::Key_Q, Qt::AltModifier); });
    // Without this second timer a broken Quit would hang the whole test run; here it ends the loop
    // with code 1 after five seconds. The form is the timer's context object, so the timer goes
    // away with the window in TearDown and cannot fire during a later test.
    QTimer::singleShot(5000, form_.get(), [&] {
        timed_out = true;
        QCoreApplication::exit(1);
    });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(timed_out) << "Quit left the event loop running";
}

TEST_F(WindowTest, ALogNamedOnTheCommandLineLoadsWhenTheWindowFirstBecomesActive) {
    // SetUp has left CommandLinePending set, so the argument is all that is still needed. It must
    // be in place before the window is shown, because activation triggers the load.
    state_->FirstArgument = dir_.WriteLines("first.xls", {RecordLine({{3, "42"}})});
    form_->show();
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Store().LogLoaded; }));
    // The first record sits at index kMarginSlots of each data array, the second at kMarginSlots +
    // 1. Field 3 of a record line is the one stored in Rpm100.
    EXPECT_EQ(Store().Rpm100[kMarginSlots], 42);
    // The return value tells whether this call was the first activation. LoadAsFirstRun uses the
    // same answer to decide whether it must call openlogClick itself.
    EXPECT_FALSE(form_->FirstActivation()) << "the first activation already ran it";
}

TEST_F(WindowTest, RestoringFromMinimisedRedrawsTheChart) {
    LoadAsFirstRun(dir_.WriteLines("log.xls", {RecordLine(), RecordLine()}));
    form_->show();
    const QImage drawn = form_->ChartImage().copy();
    // Paints the chart black behind the window's back, so that only a real redraw can bring the
    // traces back. The clip is removed at the end so that it does not stay set for the redraw.
    form_->ChartCanvas().SetClip(0, 0, kClientWidth, kClientHeight);
    form_->ChartCanvas().SetBrushColor(platform::clBlack);
    form_->ChartCanvas().FillClip();
    form_->ChartCanvas().ClearClip();
    // Proves that the black fill changed the picture; otherwise the comparison after restoring
    // would pass without any redraw.
    ASSERT_NE(form_->ChartImage(), drawn);
    form_->setWindowState(Qt::WindowMinimized);
    form_->setWindowState(Qt::WindowNoState);
    const QImage restored = form_->ChartImage();
    // Only the columns from kTraceLeft up to kChartWidth in the top 420 rows are compared. The
    // test makes no demand on what the other pixels hold after the restore.
    EXPECT_EQ(restored.copy(kTraceLeft, 0, kChartWidth - kTraceLeft, 420),
              drawn.copy(kTraceLeft, 0, kChartWidth - kTraceLeft, 420));
}

TEST_F(WindowTest, EveryOpenReadsNumbersWithAPointWhateverTheLocale) {
    platform::SetDecimalSeparator(',');
    LoadAsFirstRun("");  // no argument: the run ends before a file is chosen
    EXPECT_EQ(platform::DecimalSeparator(), '.');
    // The first load has put the point back, so the comma must be set again for the second load to
    // prove anything.
    platform::SetDecimalSeparator(',');
    LoadThroughOpen(dir_.WriteLines("log.xls", {RecordLine({{7, "12.5"}})}));
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(errors_.empty()) << errors_.front();
    EXPECT_EQ(Store().Mat[kMarginSlots], 12.5);
    EXPECT_EQ(form_->matcb->text().toStdString(), "MAT: 12.5");
}

TEST_F(WindowTest, AnAmpersandInThePathShowsAsWritten) {
    const std::string path = dir_.WriteLines("a&b.xls", {RecordLine()});
    LoadAsFirstRun(path);
    // Reads the title itself rather than Status(), which turns "&&" back into "&" and would hide
    // the doubling under test.
    const QString title = form_->buttonbox->title();
    EXPECT_TRUE(title.startsWith(QString::fromStdString(" Log File: ")));
    EXPECT_TRUE(title.contains("a&&b.xls")) << title.toStdString();
    EXPECT_FALSE(title.contains("a&b.xls")) << "a lone & would be an accelerator";
}

TEST_F(WindowTest, AFieldOfControlBytesShowsWholeInTheErrorBox) {
    // The length of 10 is needed because a string built from the literal alone would end at the
    // zero byte and hold just "1". The literal is split before the 2 because "\x7F2" would be read
    // as one longer hexadecimal escape.
    const std::string field(
        "1\0\x02\x1B[31m\x7F"
        "2",
        10);
    // The first record is good and the second carries the bytes in a whole-number field, so the
    // load gets as far as quoting them in its error.
    LoadAsFirstRun(dir_.WriteLines("binary.xls", {RecordLine(), RecordLine({{2, field}})}));
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0], "'1\\x00\\x02\\x1B[31m\\x7F2' is not a valid integer value.");
    const QString shown = platform::ErrorBoxText(errors_[0]);
    // The tail of the message follows the zero byte, so finding it here shows that the text was
    // not cut there on its way to the box.
    EXPECT_TRUE(shown.endsWith("2' is not a valid integer value.")) << shown.toStdString();
    EXPECT_FALSE(std::any_of(shown.begin(), shown.end(),
                             [](QChar c) { return c.category() == QChar::Other_Control; }));
}

TEST_F(WindowTest, MarksAndCaptionDecodeUtf8AndLatin1AlikeByOneRule) {
    // The lone byte E9 is not valid UTF-8 and must be read as Latin-1, while C3 A9 is the UTF-8
    // form of the same letter. The plain spelling serves as the contrast for the pictures compared
    // at the end.
    const std::string spellings[] = {"caf\xE9", "caf\xC3\xA9", "cafe"};
    std::vector<QImage> captions;
    for (const std::string& text : spellings) {
        SCOPED_TRACE(text);
        LoadThroughOpen(
            dir_.WriteLines("enc.xls", {RecordLine({{1, text}}), "\"MARK " + text + "\""}));
        ASSERT_TRUE(errors_.empty()) << errors_.front();
        // One entry after each of the three loads also shows that a load replaces the marks of the
        // log before it instead of adding to them.
        ASSERT_EQ(form_->marklbox->Count(), 1);
        const QString word = text == "cafe" ? "cafe" : QString::fromUtf8("caf\u00E9");
        EXPECT_EQ(form_->marklbox->EntryText(0),
                  "MARK " + word + " at " + word + " Seconds Elapsed Time ");
        captions.push_back(form_->ChartImage().copy(200, 402, 592, 22));
    }
    EXPECT_EQ(captions[0], captions[1]);
    EXPECT_NE(captions[0], captions[2]) << "the caption band shows the time text";
}

// Characters that would reorder the text around them.
bool ReordersText(QChar c) {
    // Qt reports the Unicode direction class here. Explicit embeddings, overrides, isolates and
    // the characters that end them have classes of their own, whereas ordinary right-to-left
    // letters are classed as plain right-to-left text and are not matched.
    switch (c.direction()) {
        case QChar::DirLRE:
        case QChar::DirRLE:
        case QChar::DirLRO:
        case QChar::DirRLO:
        case QChar::DirPDF:
        case QChar::DirLRI:
        case QChar::DirRLI:
        case QChar::DirFSI:
        case QChar::DirPDI:
            return true;
        default:
            return false;
    }
}

bool ShowsVisibly(const QString& text) {
    // The control category takes in DEL and the range 0x80 to 0x9F besides the codes below 0x20.
    // Tab is let through.
    return std::none_of(text.begin(), text.end(), [](QChar c) {
        return ReordersText(c) || (c.category() == QChar::Other_Control && c != '\t');
    });
}

// A right-to-left override reorders nothing and ESC or BEL reach no terminal: the mark list, the
// status line and the caption under the chart show them as \u202E and \x1B.
TEST_F(WindowTest, BidirectionalAndControlCharactersShowVisibly) {
    // These three bytes are the UTF-8 form of U+202E. The test puts it into a real folder name,
    // the time field and a mark, so that each of these routes to the screen is tried by one load.
    const std::string rlo = "\xE2\x80\xAE";
    const std::string folder = "a" + rlo + "b";
    std::filesystem::create_directories(dir_.Path() / folder);
    const std::string log =
        dir_.WriteLines(folder + "/log.xls", {RecordLine({{1, "1" + rlo + "5"}}),
                                              "\"MARK 0000 " + rlo + "evil\xE2\x80\xAC ok\"",
                                              "\"MARK 1 \x1B]0;owned\x07 \xE2\x81\xA7x\""});
    LoadThroughOpen(log);
    ASSERT_TRUE(errors_.empty()) << errors_.front();
    ASSERT_EQ(form_->marklbox->Count(), 2);
    EXPECT_EQ(form_->marklbox->EntryText(0).toStdString(),
              "MARK 0000 \\u202Eevil\\u202C ok at 1\\u202E5 Seconds Elapsed Time ");
    // E2 81 A7 is U+2067, hence the escape in the middle. Both marks end in the same time because
    // both follow the log's single record.
    EXPECT_EQ(form_->marklbox->EntryText(1).toStdString(),
              "MARK 1 \\x1B]0;owned\\x07 \\u2067x at 1\\u202E5 Seconds Elapsed Time ");
    const QString title = form_->buttonbox->title();
    EXPECT_TRUE(title.contains("a\\u202Eb/log.xls")) << title.toStdString();
    EXPECT_TRUE(ShowsVisibly(title)) << title.toStdString();
    // The tooltip is empty when the title fits, and an empty text passes, so this holds whether or
    // not the long path was shortened.
    EXPECT_TRUE(ShowsVisibly(form_->buttonbox->toolTip()));
    const QImage caption = form_->ChartImage().copy(200, 402, 592, 22);

    // The caption as it would be drawn for the time written out: the same pixels.
    LoadThroughOpen(dir_.WriteLines("plain.xls", {RecordLine({{1, "1\\u202E5"}})}));
    ASSERT_TRUE(errors_.empty()) << errors_.front();
    EXPECT_EQ(form_->ChartImage().copy(200, 402, 592, 22), caption);
}

TEST_F(WindowTest, TextsOfTenMegabytesAreCutToWhatCanShow) {
    const std::string huge(10'000'000, '7');
    // A huge number field: the message quotes its start.
    LoadAsFirstRun(dir_.WriteLines("number.xls", {RecordLine(), RecordLine({{3, huge}})}));
    ASSERT_EQ(errors_.size(), 1u);
    // The message keeps the first 100 characters of the field and an ellipsis, then its usual
    // ending, so the reader still learns what was wrong.
    EXPECT_EQ(errors_[0], "'" + huge.substr(0, 100) + "\u2026' is not a valid integer value.");

    // A huge time field and a huge MARK line: the load completes, the caption and the entries
    // are cut before they are laid out.
    errors_.clear();
    const std::string mark = "\"MARK " + std::string(10'000'000, 'x') + "\"";
    // Both marks follow the record with the huge time. Entry 0 is therefore long in its own text
    // and gets cut before its time, while entry 1 is short and gets cut inside the time.
    LoadThroughOpen(
        dir_.WriteLines("time.xls", {RecordLine(), RecordLine({{1, huge}}), mark, "\"MARK 2\""}));
    ASSERT_TRUE(errors_.empty()) << errors_.front();
    ASSERT_EQ(Store().RecordCount, 2);
    // Steps to the second record, the one with the huge time, so that the paints that follow have
    // to lay out a caption made from it.
    form_->Handle(&TForm1::SSForwardClick);
    for (int i = 0; i < 3; ++i) form_->Handle(&TForm1::FormPaint);
    EXPECT_EQ(Store().CurrentPos, 1);
    EXPECT_TRUE(errors_.empty());
    const std::string caption = CaptionText(Store().TimeText[kMarginSlots + 1]);
    // The limit is one byte for each pixel column of the chart, and the mark entries below are
    // held to one character per column of the window in the same way.
    EXPECT_LE(caption.size(), size_t(kChartWidth));
    EXPECT_TRUE(caption.starts_with("7777")) << caption.substr(0, 20);
    ASSERT_EQ(form_->marklbox->Count(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const QString entry = form_->marklbox->EntryText(i);
        EXPECT_LE(entry.size(), kClientWidth);
        EXPECT_TRUE(entry.startsWith(i == 0 ? "MARK xxx" : "MARK 2 at 7777"))
            << entry.left(20).toStdString();
    }
}

// The rectangle of the title `title` (with "&&" for "&") as the group box's style lays it out.
QRect TitleRect(const QGroupBox* box, const QString& title) {
    // QGroupBox fills such an option in a protected method, so the fields are set by hand here.
    // Passing the title in also allows measuring a text that the box does not show, such as the
    // path before it is shortened.
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = title;
    option.lineWidth = 1;
    option.textAlignment = box->alignment();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    return box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel,
                                        box);
}

TEST_F(WindowTest, ALongPathIsElidedInTheMiddleAndTheFiguresStayInView) {
    // One folder name of 200 letters makes the path too wide for the window and still stays under
    // the 255 bytes that common Linux file systems allow for a name.
    const std::filesystem::path folder = dir_.Path() / std::string(200, 'd');
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "drive&back.xls").string();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the load opens it.
    std::ofstream(path, std::ios::binary) << RecordLine() << "\r\n" << RecordLine() << "\r\n";
    LoadAsFirstRun(path);
    ASSERT_TRUE(errors_.empty()) << errors_.front();
    const std::string full = form_->StatusText();
    ASSERT_EQ(full.rfind(" Log File: " + path + "; 2 Records; WB A/FR Table Used; ", 0), 0u);
    // Everything from the record count to the end of the line; shortening must leave this part
    // untouched.
    const std::string figures = full.substr(full.find("; 2 Records"));
    const std::string shown = Status();
    EXPECT_NE(shown, full);
    EXPECT_TRUE(shown.ends_with(figures)) << shown;
    EXPECT_TRUE(shown.starts_with(" Log File: " + path.substr(0, 20))) << shown;
    EXPECT_TRUE(shown.find("\u2026") != std::string::npos) << shown;
    EXPECT_TRUE(shown.find("drive&back.xls; 2 Records") != std::string::npos) << "the name stays";
    const QString whole = QString::fromStdString(full).replace("&", "&&");
    // Shows that the test is real: laid out whole, with each "&" doubled as in a title, the text
    // would run past the window's right edge.
    EXPECT_GT(TitleRect(form_->buttonbox, whole).right(), form_->width()) << "it would not fit";
    const QRect title = TitleRect(form_->buttonbox, form_->buttonbox->title());
    // right() is the last pixel inside the rectangle, so this demands at least as many free pixels
    // on the right as the title has on its left.
    EXPECT_LT(title.right(), form_->buttonbox->width() - title.left()) << "the margins match";
    EXPECT_EQ(form_->buttonbox->toolTip().toStdString(), full);
    // The tooltip shows over the title, not over the controls and gaps below it.
    form_->show();
    // Sends the help event directly instead of hovering with the mouse. The tip of an earlier call
    // must be gone first, or its text would be taken as the answer for this point.
    auto tip_at = [&](QPoint at) {
        QToolTip::hideText();  // it fades out after a while
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
        QHelpEvent e(QEvent::ToolTip, at, form_->buttonbox->mapToGlobal(at));
        QApplication::sendEvent(form_->buttonbox, &e);
        return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
    };
    EXPECT_EQ(tip_at(QPoint(100, 4)), full);
    EXPECT_EQ(tip_at(QPoint(110, 90)), "") << "a gap between the buttons";
    QToolTip::hideText();

    LoadThroughOpen(dir_.WriteLines("short.xls", {RecordLine()}));
    EXPECT_EQ(Status(), form_->StatusText()) << "a path that fits is shown whole";
    // The tooltip exists only to give what the title leaves out, so a title shown whole clears it.
    EXPECT_EQ(form_->buttonbox->toolTip(), "");
}

TEST_F(WindowTest, OpenDialogListsAllFilesLastAndStartsWhereTheLastLogWas) {
    struct Seen {
        QStringList filters;
        QString folder;
    };
    // Opens the real dialog through the Open button, reads it and cancels it.
    auto open = [&] {
        Seen seen;
        // An empty hook lets the real dialog open; the hook that was there before is put back
        // after the click.
        auto previous = platform::SetOpenDialogHook({});
        // click() does not return while the modal dialog is open, so the answer has to be queued
        // beforehand. It looks for the dialog and tries again every 10 ms until it is up. A named
        // std::function is needed because the lambda passes itself to the next timer.
        std::function<void()> answer = [&] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                // The canonical path resolves symbolic links, so a temporary folder reached
                // through a link still compares equal to the expected one.
                seen = {dialog->nameFilters(), QDir(dialog->directory()).canonicalPath()};
                dialog->reject();
            } else {
                QTimer::singleShot(10, answer);
            }
        };
        QTimer::singleShot(0, answer);
        state_->CommandLinePending = false;
        form_->openlog->click();
        platform::SetOpenDialogHook(std::move(previous));
        return seen;
    };
    const Seen first = open();
    EXPECT_EQ(first.filters, (QStringList{"MS Log Files (*.XLS)", "TunerStudio Logs (*.msl)",
                                          "Binary Logs (*.mlg)", "All files (*)"}));
    // With no log loaded so far the dialog starts in the current folder.
    EXPECT_EQ(first.folder, QDir::current().canonicalPath());

    const QString logs = QDir(QString::fromStdString(dir_.Path().string())).canonicalPath();
    std::filesystem::create_directories(dir_.Path() / "other");
    std::filesystem::create_directories(dir_.Path() / "third");
    LoadAsFirstRun(dir_.WriteLines("log.xls", {RecordLine()}));
    EXPECT_EQ(open().folder, logs);
    // A load that failed at a line past the first record shows its log: the dialog starts in
    // its folder.
    LoadThroughOpen(
        dir_.WriteLines("other/bad.xls", {"\"title\"", RecordLine(), RecordLine({{2, "x"}})}));
    // The title line and the first record are good and the second record is bad, so one error is
    // reported while the log still takes over the window and, with it, the folder.
    EXPECT_EQ(errors_.size(), 1u);
    EXPECT_NE(Status().find("other/bad.xls"), std::string::npos) << Status();
    EXPECT_EQ(open().folder, logs + "/other");
    // Loads that leave the log before on the screen leave the folder too: a missing file, and
    // one whose first record fails.
    LoadThroughOpen((dir_.Path() / "third/missing.xls").string());
    LoadThroughOpen(dir_.WriteLines("third/first_bad.xls", {RecordLine({{2, "x"}})}));
    // One error from the earlier bad.xls and one from each of the two loads just above. Both of
    // those files are in "third", so a folder that had moved would show in the next check.
    EXPECT_EQ(errors_.size(), 3u);
    EXPECT_EQ(open().folder, logs + "/other");
    LoadThroughOpen(dir_.WriteLines("third/good.xls", {RecordLine()}));
    EXPECT_EQ(open().folder, logs + "/third");
}

// Threads of Qt's image pool that this process has now.
int PooledThreads() {
    int count = 0;
    // Linux lists each thread of the process as a folder here, and its comm file holds the
    // thread's name.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        // The comparison adds 1 for a match and 0 otherwise. The name is exactly 15 characters
        // long, the most the kernel keeps, so it is not cut.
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
    // Drawing the window and its frame whole must start no pooled thread either; this also gives
    // the count after render() a starting point of zero.
    EXPECT_EQ(PooledThreads(), 0);

    const QImage whole = form_->grab().toImage();
    QRegion stripes;  // every other band of 20 rows, across the chart and the status frame
    // Bands start at rows 0, 40, 80 and so on, each 20 rows high. The status frame begins at row
    // 424, so the bands from 440 down cross it while the earlier ones cross the chart.
    for (int y = 0; y < whole.height(); y += 40) stripes += QRect(0, y, whole.width(), 20);
    QImage pieces(whole.size(), whole.format());
    // A colour to stand out from the window's own: a band that render() failed to draw keeps it
    // and is counted as differing.
    pieces.fill(Qt::magenta);
    // The region starts at the top left corner, so each band lands at the same coordinates as in
    // the whole picture and pixels can be compared one to one.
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
    WriteLinearTable(dir);
    dir.WriteLines("log.xls", {"\"MARK 001 manual\"", RecordLine({{1, "0.500"}, {9, "1"}}),
                               RecordLine({{1, "0.600"}})});
    // Presses run in the order given. The first marklbox:0 meets a hidden list and is skipped;
    // MARKList then opens the list, so the second one can choose the entry. runtimer is a known
    // name but nothing that can be pressed, so it is skipped too.
    ProcessResult r = RunViewer(dir,
                                "--snapshot shot.png --press rpmcb,runtimer,marklbox:0,"
                                "SSForward,MARKList,marklbox:0 log.xls");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "shot.png"));
    const std::string& out = r.out;
    EXPECT_EQ(out.rfind("status:  Log File: log.xls; 2 Records; WB A/FR Table Used; ", 0), 0u)
        << out;
    // The chosen mark stands before the first record, which is position -1. SSForward had moved
    // the log before that, so the value comes from the mark.
    EXPECT_NE(out.find("\nposition: -1\nrecords: 2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("control: rpmcb\t"), std::string::npos);
    // rpmcb starts ticked, so "unchecked" shows that the press took effect; ff0000 is its red
    // background.
    EXPECT_NE(out.find("\tvisible\tunchecked\t#ff0000\t"), std::string::npos) << out;
    EXPECT_NE(out.find("control: marklbox\t\thidden\t-\t-\t-\n"), std::string::npos) << out;
    // The mark comes before any record and has no time to show, which leaves two spaces after
    // "at".
    EXPECT_NE(out.find("mark: 0\tMARK 001 manual at  Seconds Elapsed Time \n"), std::string::npos);
    EXPECT_NE(out.find("skipped: runtimer\nskipped: marklbox:0\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("error:"), std::string::npos);
    const size_t buttonbox = out.find("control: buttonbox");
    const size_t running = out.find("control: RUNNING");
    const size_t timer = out.find("control: runtimer");
    EXPECT_TRUE(buttonbox < running && running < timer);

    // A name that no control has is an error in the arguments and gives status 2, unlike a known
    // control that cannot be pressed at that moment, which is only reported as skipped.
    EXPECT_EQ(RunViewer(dir, "--snapshot shot.png --press nosuch log.xls").status, 2);
    EXPECT_EQ(RunViewer(dir, "--bogus").status, 2);
    dir.WriteLines("bad.xls", {RecordLine({{2, "x"}})});
    ProcessResult bad = RunViewer(dir, "--snapshot shot.png bad.xls");
    // A log that fails to load does not fail the run: the status stays 0 and the report carries
    // the error.
    EXPECT_EQ(bad.status, 0);
    EXPECT_NE(bad.out.find("\nerror: 'x' is not a valid integer value.\n"), std::string::npos)
        << bad.out;
}

TEST(SnapshotMode, SizeZoomAndTheSecondCursor) {
    TempDir dir;
    WriteLinearTable(dir);
    std::vector<std::string> lines;
    for (int r = 0; r < 1500; ++r) lines.push_back(RecordLine({{1, std::to_string(r)}}));
    dir.WriteLines("log.xls", lines);
    const ProcessResult r = RunViewer(
        dir, "--snapshot shot.png --size 1000x700 --press zoomout,cursorb:500,cursorb:150 log.xls");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(QImage(QString::fromStdString((dir.Path() / "shot.png").string())).size(),
              QSize(1000, 700));
    // 1500 records in 808 columns: two a column; the cursor column at 469, so x = 500 is
    // column 31 right of it.
    EXPECT_NE(r.out.find("\nrecords: 1500\nzoom: 2\ncursor b: 62\ncontrol: "), std::string::npos)
        << r.out;
    // Column 150 is 319 columns left of the cursor column, which with the log at its start is
    // before the first record, so there is nothing to place the cursor on.
    EXPECT_NE(r.out.find("skipped: cursorb:150\n"), std::string::npos) << r.out;

    const ProcessResult plain = RunViewer(dir, "--snapshot shot.png log.xls");
    EXPECT_EQ(plain.out.find("zoom:"), std::string::npos);
    EXPECT_EQ(plain.out.find("cursor b:"), std::string::npos);
    // In turn: too narrow, one row too low, no height, a width that is no number, and a width far
    // too large. The message must name the text that was refused.
    for (const char* size : {"700x566", "792x565", "800", "ax600", "100000x600"}) {
        const ProcessResult bad =
            RunViewer(dir, std::string("--snapshot shot.png --size ") + size + " log.xls");
        EXPECT_EQ(bad.status, 2) << size;
        EXPECT_NE(bad.err.find(size), std::string::npos) << bad.err;
    }
    // The size itself is acceptable here; it is refused because --size is given without
    // --snapshot.
    EXPECT_EQ(RunViewer(dir, "--size 800x600 log.xls").status, 2);
}

TEST(SnapshotMode, ArgumentsAndPicturesThatCannotBeWritten) {
    TempDir dir;
    WriteLinearTable(dir);
    dir.WriteLines("log.xls", {RecordLine(), RecordLine()});

    const ProcessResult help = RunViewer(dir, "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: velko [LOG]\n", 0), 0u) << help.out;
    // Help that was asked for goes to standard output with status 0, while the usage text after a
    // mistake goes to standard error with status 2.
    EXPECT_EQ(help.err, "");
    const ProcessResult twice = RunViewer(dir, "--snapshot a.png --snapshot b.png log.xls");
    EXPECT_EQ(twice.status, 2);
    EXPECT_NE(twice.err.find("usage:"), std::string::npos) << twice.err;

    // Open in snapshot mode: no one can answer the dialog, it is answered as a cancel.
    const ProcessResult open = RunViewer(dir, "--snapshot shot.png --press openlog log.xls");
    EXPECT_EQ(open.status, 0) << open.err;
    EXPECT_NE(open.out.find("\ndialog: cancelled\n"), std::string::npos) << open.out;
    EXPECT_NE(open.out.find("\nrecords: 2\n"), std::string::npos) << "the loaded log stays";

    // A folder that is not there: the report comes whole, then the failure naming the file.
    const ProcessResult lost = RunViewer(dir, "--snapshot nowhere/shot.png log.xls");
    EXPECT_EQ(lost.status, 1);
    EXPECT_EQ(lost.out.rfind("status:  Log File: log.xls; 2 Records; ", 0), 0u) << lost.out;
    EXPECT_NE(lost.out.find("\ncontrol: runtimer\t"), std::string::npos) << lost.out;
    EXPECT_NE(lost.err.find("nowhere/shot.png"), std::string::npos) << lost.err;

    // A FIFO would wait for a reader forever, a folder cannot take it: refused unopened.
    ASSERT_EQ(::mkfifo((dir.Path() / "fifo.png").c_str(), 0600), 0);
    std::filesystem::create_directories(dir.Path() / "folder.png");
    for (const char* target : {"fifo.png", "folder.png"}) {
        SCOPED_TRACE(target);
        const ProcessResult refused =
            RunViewer(dir, std::string("--snapshot ") + target + " log.xls");
        EXPECT_EQ(refused.status, 1);
        // Unlike the missing folder above, where the report comes first, a target that is not a
        // regular file stops the run before anything is reported.
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err, std::string("velko: ") + target + " is not a regular file\n");
    }
}

// Standard error holds only the program's own lines, whatever run-time folder the session has:
// none, one open to others, one that is no folder. A folder fit for use is used as it is; a
// private one taken in its place is gone after the run.
TEST(SnapshotMode, StandardErrorHoldsOnlyTheProgramsOwnLines) {
    TempDir dir;
    WriteLinearTable(dir);
    dir.WriteLines("log.xls", {RecordLine(), RecordLine()});
    const std::filesystem::path temp = dir.Path() / "temp";
    const std::filesystem::path open_folder = dir.Path() / "open";
    const std::filesystem::path own_folder = dir.Path() / "own";
    for (const auto& folder : {temp, open_folder, own_folder})
        std::filesystem::create_directories(folder);
    // Set explicitly because the mode that create_directories leaves depends on the umask of the
    // session running the tests.
    std::filesystem::permissions(open_folder, std::filesystem::perms(0755));
    std::filesystem::permissions(own_folder, std::filesystem::perms(0700));
    // Sends temporary folders into an empty one that belongs to this test, so that a private
    // run-time folder left behind is found by the emptiness check after each run.
    const std::string tmpdir = "TMPDIR='" + temp.string() + "'";
    const struct {
        const char* what;
        std::string environment;
        std::string args;
        int status;
        std::string err;
    } cases[] = {
        {"no run-time folder", "env -u XDG_RUNTIME_DIR " + tmpdir, "shot.png log.xls", 0, ""},
        {"an empty one", "env XDG_RUNTIME_DIR= " + tmpdir, "shot.png log.xls", 0, ""},
        {"one open to others", "env XDG_RUNTIME_DIR='" + open_folder.string() + "' " + tmpdir,
         "shot.png log.xls", 0, ""},
        {"a file", "env XDG_RUNTIME_DIR='" + (dir.Path() / "log.xls").string() + "' " + tmpdir,
         "shot.png log.xls", 0, ""},
        {"the user's own", "env XDG_RUNTIME_DIR='" + own_folder.string() + "' " + tmpdir,
         "shot.png log.xls", 0, ""},
        {"no run-time folder and a picture that cannot be written",
         "env -u XDG_RUNTIME_DIR " + tmpdir, "nowhere/shot.png log.xls", 1,
         "velko: Cannot write nowhere/shot.png: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProcessResult r = RunViewer(dir, "--snapshot " + c.args, c.environment);
        EXPECT_EQ(r.status, c.status);
        // Only the start is compared, since the rest of the message gives a reason that the table
        // does not spell out. An empty expectation matches any text here, so the count of line
        // ends below is what catches stray lines.
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.err.empty() ? 0 : 1) << r.err;
        EXPECT_NE(r.out.find("\nrecords: 2\n"), std::string::npos) << r.out;
        EXPECT_TRUE(std::filesystem::is_empty(temp)) << "the private folder is removed";
    }
    // The program must not tighten a folder that it declined to use: its mode is the same after
    // the runs as before.
    EXPECT_EQ(std::filesystem::status(open_folder).permissions(), std::filesystem::perms(0755));
}

// A log's bytes reach the terminal only as text: the report and the messages on standard error
// write control bytes as \\xNN and bidirectional controls as \\uXXXX, in mark texts, the path
// and the picture's name alike.
TEST(SnapshotMode, NothingFromTheLogActsOnTheTerminal) {
    TempDir dir;
    WriteLinearTable(dir);
    const std::string name = "log\x1B[2J\xE2\x80\xAE.xls";
    // The literal is split before "evil" because the e would otherwise be read as one more
    // hexadecimal digit. C2 9B is the UTF-8 form of U+009B, a control character above the ASCII
    // range.
    dir.WriteLines(name, {RecordLine({{1, "0.5\x07"}}), "\"MARK 1 \x1B]0;owned\x07\"",
                          "\"MARK 2 \xE2\x80\xAE"
                          "evil\xC2\x9B\"",
                          RecordLine({{2, "\x1B[31m"}})});
    // The picture's folder does not exist, which forces an error message that has to quote a name
    // with an escape byte in it.
    const ProcessResult r =
        RunViewer(dir, "--snapshot 'no\x1B/shot.png' --press MARKList '" + name + "'");
    EXPECT_EQ(r.status, 1) << "the picture's folder is not there";
    for (const std::string* text : {&r.out, &r.err}) {
        // The cast matters where char is signed: bytes from 0x80 up would otherwise be negative
        // and count as control codes. Tab and line feed are the report's own separators.
        for (const char c : *text) EXPECT_FALSE(uint8_t(c) < 0x20 && c != '\t' && c != '\n');
        const QString decoded = QString::fromUtf8(*text);
        EXPECT_TRUE(std::none_of(decoded.begin(), decoded.end(), ReordersText)) << *text;
    }
    EXPECT_NE(
        r.out.find("status:  Log File: log\\x1B[2J\\u202E.xls; 1 Records; 1 damaged lines skipped, "
                   "first at line 4;"),
        std::string::npos)
        << r.out;
    EXPECT_NE(
        r.out.find("\nmark: 0\tMARK 1 \\x1B]0;owned\\x07 at 0.5\\x07 Seconds Elapsed Time \n"),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\nmark: 1\tMARK 2 \\u202Eevil\\xC2\\x9B at 0.5\\x07 Seconds"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\nerror: '\\x1B[31m' is not a valid integer value.\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("no\\x1B/shot.png"), std::string::npos) << r.err;
    // The refused name comes from the command line, and its BEL byte must not reach standard error
    // either.
    EXPECT_EQ(RunViewer(dir, "--snapshot shot.png --press 'no\x07such' log.xls").err.find('\x07'),
              std::string::npos);
}

TEST(SnapshotMode, TheReportKeepsALongStatusLineWhole) {
    TempDir dir;
    WriteLinearTable(dir);
    const std::string folder(200, 'f');
    std::filesystem::create_directories(dir.Path() / folder);
    dir.WriteLines(folder + "/log.xls", {RecordLine()});
    const ProcessResult r = RunViewer(dir, "--snapshot shot.png " + folder + "/log.xls");
    ASSERT_EQ(r.status, 0) << r.err;
    // The status line carries the full text, with all 200 letters of the folder, so a script
    // reading the report gets a usable path even when the window has to shorten it.
    EXPECT_EQ(r.out.rfind("status:  Log File: " + folder + "/log.xls; 1 Records; WB A/FR ", 0), 0u)
        << r.out;
    // The control line gives the group box's title as the window shows it, which is where the
    // ellipsis appears.
    EXPECT_NE(r.out.find("\ncontrol: buttonbox\t Log File: fff"), std::string::npos);
    EXPECT_NE(r.out.find("\u2026"), std::string::npos) << "the title itself is elided";
}

}  // namespace
}  // namespace velko::testing
