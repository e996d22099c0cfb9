// The window with TunerStudio logs: the status line, the Open dialog's filters, and a log
// dropped on the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/widgets/error_box.h"
#include "platform/widgets/open_dialog.h"
#include "viewer/core/viewer_state.h"
#include "viewer/window/velko_u1.h"

#include "seed_view.h"
#include "viewer_fixture.h"

namespace velko {
namespace {

// Drives a real viewer window through its Open button and through synthetic drag and drop events,
// then checks the group box title, the log store and the mark list. The fixture swaps two global
// hooks for recorders, so error texts and dialog settings land in vectors and a preset answer
// stands in for the user's file choice. A test sets that answer or builds the mime data first,
// triggers the load, and then reads the results from the window and the shared state. Several
// tests load one log after another in the same window, so the order of their cases matters.
const std::string kSmallMsl = std::string(VELKO_TEST_DATA) + "/small.msl";

// Tab-separated with CRLF line ends: a quoted format line, one header line and two data rows,
// which is why the tests expect 2 records. It holds no MARK line.
const std::string kMegaTuneLog =
    "\"MSnS-extra format 029y3\"\r\nTime\tSecL\tRPM\tMAP\tTP\tO2\tMAT\tCLT\tEngine\tGego\tGair\t"
    "Gwarm\tGbaro\tGammae\tTPSacc\tGve\tPW\tGve2\tPW2\r\n"
    "0.000\t7\t25\t99\t2\t2.765\t51.8\t48.5\t2\t100\t1\t1\t1\t1\t0\t84\t12.0\t85\t11.5\r\n"
    "0.200\t7\t26\t98\t2\t2.765\t51.8\t48.5\t2\t100\t1\t1\t1\t1\t0\t84\t12.0\t85\t11.5\r\n";

// A fresh window per test, with the dialog and the error box replaced by recorders.
class MslWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        // Set before the window is built on this state, so each test begins with no command line
        // log pending and an empty store.
        state_.CommandLinePending = false;
        form_ = std::make_unique<TForm1>(state_);
        // The hooks are global and these lambdas capture the fixture, so the earlier hooks are
        // kept and must be put back before the fixture goes away.
        previous_box_ = platform::SetErrorBoxHook(
            [this](const std::string&, const std::string& text) { errors_.push_back(text); });
        previous_dialog_ =
            platform::SetOpenDialogHook([this](const platform::OpenDialogSettings& settings) {
                dialogs_.push_back(settings);
                // While this is empty the dialog hands back no path, which lets a test look at the
                // dialog's settings without naming a file.
                return dialog_answer_;
            });
    }
    void TearDown() override {
        platform::SetErrorBoxHook(previous_box_);
        platform::SetOpenDialogHook(previous_dialog_);
        form_.reset();
    }

    std::string Write(const std::string& name, const std::string& text) {
        return dir_.Write(name, text);
    }

    // The status line is the title of the buttonbox group, so there is no separate label to read.
    std::string Status() const { return form_->buttonbox->title().toStdString(); }

    std::vector<std::string> MarkList() const {
        std::vector<std::string> items;
        for (int i = 0; i < form_->marklbox->Count(); ++i)
            items.push_back(form_->marklbox->EntryText(i).toStdString());
        return items;
    }

    // Sends a drag entering the window and then the drop; true when the window took the drag.
    bool DragAndDrop(const QMimeData& mime) {
        QDragEnterEvent enter(QPoint(300, 200), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        // Both events start out ignored, so isAccepted() turns true only when a handler accepts
        // them.
        enter.ignore();
        QApplication::sendEvent(form_.get(), &enter);
        // The drop is sent even after a refused drag, so the drop handler has to make the same
        // decision by itself.
        QDropEvent drop(QPointF(300, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        drop.ignore();
        QApplication::sendEvent(form_.get(), &drop);
        EXPECT_EQ(enter.isAccepted(), drop.isAccepted());
        return enter.isAccepted();
    }

    testing::TempDir dir_;
    ViewerState state_;
    std::unique_ptr<TForm1> form_;
    std::vector<std::string> errors_;
    std::vector<platform::OpenDialogSettings> dialogs_;
    std::optional<std::string> dialog_answer_;
    platform::ErrorBoxHook previous_box_;
    platform::OpenDialogHook previous_dialog_;
};

TEST_F(MslWindow, OpenDialogOffersTunerStudioLogsSecondAndAllFilesLast) {
    form_->openlog->click();
    ASSERT_EQ(dialogs_.size(), 1u);
    const std::vector<platform::FileFilter>& filters = dialogs_[0].filters;
    ASSERT_EQ(filters.size(), 4u);
    EXPECT_EQ(filters[0].description, "MS Log Files");
    EXPECT_EQ(filters[0].pattern, "*.XLS");
    EXPECT_EQ(filters[1].description, "TunerStudio Logs");
    EXPECT_EQ(filters[1].pattern, "*.msl");
    EXPECT_EQ(filters[2].description, "Binary Logs");
    EXPECT_EQ(filters[2].pattern, "*.mlg");
    EXPECT_EQ(filters[3].description, "All files");
    EXPECT_EQ(filters[3].pattern, "*");
    EXPECT_TRUE(dialogs_[0].hide_side_bar);
    EXPECT_FALSE(dialogs_[0].must_exist);
}

struct StatusCase {
    const char* why;
    std::string path;
    const char* phrase;
    int records;
};

TEST_F(MslWindow, StatusLineSaysWhereTheAirFuelRatioComesFrom) {
    // The MegaTune header, then an empty line and a text line that looks like a units line.
    std::string text_after_header = kMegaTuneLog;
    // The 5 skips "PW2" and its CRLF, putting the new text right after the header line. The result
    // is an empty line, then "Test drive", then the two data rows, and the count must stay 2.
    text_after_header.insert(text_after_header.find("PW2\r\n") + 5, "\r\nTest drive\r\n");
    const StatusCase cases[] = {
        {"TunerStudio log", kSmallMsl, "; A/FR From Log; ", 3},
        {"MegaTune log", Write("full.xls", kMegaTuneLog), "; WB A/FR Table Used; ", 2},
        {"MegaTune log with a text line after its header", Write("text.xls", text_after_header),
         "; WB A/FR Table Used; ", 2},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string& path = c.path;
        // The hook reads the answer during the click, so it has to be set first.
        dialog_answer_ = path;
        form_->openlog->click();
        EXPECT_TRUE(errors_.empty());
        // regex_match must cover the whole title; the memory figure is the one part left open, as
        // any run of digits.
        const std::regex status(" Log File: " + path + "; " + std::to_string(c.records) +
                                " Records" + c.phrase + "[0-9]+ Mem Used ");
        EXPECT_TRUE(std::regex_match(Status(), status)) << Status();
        EXPECT_EQ(state_.Store.RecordCount, c.records);
        // isHidden() tells whether the button itself was hidden, so it works here although the
        // test never shows the window; isVisible() would also depend on the window.
        EXPECT_FALSE(form_->runbtn->isHidden());
    }
}

TEST_F(MslWindow, TunerStudioLogFillsTheStoreAndTheMarkList) {
    dialog_answer_ = kSmallMsl;
    form_->openlog->click();
    // The streamed errors_[0] is evaluated only when the assertion fails, and then the vector has
    // an entry.
    ASSERT_TRUE(errors_.empty()) << errors_[0];
    ASSERT_EQ(state_.Store.RecordCount, 3);
    LogStore store;
    testing::MaterialiseSeed(state_.Store, store);
    // The per-record arrays are read from an offset of kMarginSlots, so first + 1 is one slot past
    // that offset.
    const int64_t first = kMarginSlots;
    EXPECT_EQ(store.TimeText[first + 1], "10.100");
    EXPECT_EQ(store.Rpm100[first + 1], 14);
    EXPECT_EQ(store.MapKpa[first + 1], 42);
    EXPECT_EQ(store.Tps[first + 1], 10);
    EXPECT_DOUBLE_EQ(store.Afr10[first + 1], 129.0);
    EXPECT_EQ(store.Clt[first + 1], 80);
    EXPECT_EQ(store.EngineBits[first + 1], "1");
    EXPECT_EQ(store.Rpm100[first + 2], 78);
    // The first mark has no time between "at" and "Seconds", while the second carries 10.100, the
    // same text as TimeText in slot first + 1.
    const std::vector<std::string> marks = {
        "MARK 001 - before at  Seconds Elapsed Time ",
        "MARK  002 - manual - 2016-01-18 at 10.100 Seconds Elapsed Time "};
    EXPECT_EQ(MarkList(), marks);
    EXPECT_EQ(store.MarkCount, 2);
}

struct DropCase {
    const char* why;
    std::vector<QUrl> urls;
    const char* text;  // plain text instead of urls when set
    bool taken;
};

TEST_F(MslWindow, DropOpensExactlyOneLocalFile) {
    // This file exists on disk, so the two-file case cannot be refused because a file is missing.
    const std::string other = Write("other.msl", "Time\tRPM\ns\tRPM\n1.0\t1000\n");
    // The accepted drop comes last: the refused ones expect an unloaded store with 0 records,
    // which would fail once a log had been loaded.
    const DropCase cases[] = {
        {"two files",
         {QUrl::fromLocalFile(QString::fromStdString(kSmallMsl)),
          QUrl::fromLocalFile(QString::fromStdString(other))},
         nullptr,
         false},
        {"a web address", {QUrl("http://example.com/log.msl")}, nullptr, false},
        {"text, no address", {}, "/tmp/log.msl", false},
        {"no data at all", {}, nullptr, false},
        {"one log file", {QUrl::fromLocalFile(QString::fromStdString(kSmallMsl))}, nullptr, true},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.why);
        QMimeData mime;
        // Without urls setUrls is not called, so the mime data carries no url list at all instead
        // of an empty one.
        if (!c.urls.empty()) mime.setUrls(QList<QUrl>(c.urls.begin(), c.urls.end()));
        if (c.text != nullptr) mime.setText(c.text);
        EXPECT_EQ(DragAndDrop(mime), c.taken);
        EXPECT_EQ(state_.Store.LogLoaded, c.taken);
        EXPECT_EQ(state_.Store.RecordCount, c.taken ? 3 : 0);
    }
    EXPECT_TRUE(form_->acceptDrops());
    EXPECT_TRUE(dialogs_.empty()) << "a drop never shows the dialog";
    EXPECT_TRUE(errors_.empty());
    // rfind with position 0 is a prefix test, which leaves the memory figure after it unchecked.
    EXPECT_EQ(Status().rfind(" Log File: " + kSmallMsl + "; 3 Records; A/FR From Log; ", 0), 0u)
        << Status();
    EXPECT_EQ(MarkList().size(), 2u);
}

TEST_F(MslWindow, DropStartsAFreshLoadAndShowsFailuresInTheErrorBox) {
    QMimeData small;
    small.setUrls({QUrl::fromLocalFile(QString::fromStdString(kSmallMsl))});
    ASSERT_TRUE(DragAndDrop(small));
    // Moved off 0 so that the first case can show that a new load resets the position.
    state_.Store.CurrentPos = 2;

    struct Case {
        const char* why;
        std::string path;
        const char* error;
        int32_t records;
    };
    // The cases build on each other. The MegaTune log leaves 2 records, and both failing drops
    // still expect 2, although bad.msl has a single data row.
    const Case cases[] = {
        {"a MegaTune log", Write("full.xls", kMegaTuneLog), nullptr, 2},
        {"a cell that is no number", Write("bad.msl", "Time\tRPM\ns\tRPM\n1.0\tfast\n"),
         "'fast' is not a valid floating point value.", 2},
        {"a file that is gone", (dir_.Path() / "gone.msl").string(), "File not found.", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Cleared for each case, so the count of one error below belongs to this drop alone.
        errors_.clear();
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(c.path))});
        // The drag is taken even for gone.msl: a single local file url is enough, and the failure
        // shows up later in the error box.
        EXPECT_TRUE(DragAndDrop(mime));
        if (c.error == nullptr) {
            EXPECT_TRUE(errors_.empty());
        } else {
            ASSERT_EQ(errors_.size(), 1u);
            EXPECT_EQ(errors_[0], c.error);
        }
        EXPECT_EQ(state_.Store.RecordCount, c.records);
        EXPECT_EQ(state_.Store.CurrentPos, 0);
        // The small log loaded at the start fills the list with two marks, so 0 after the MegaTune
        // log shows that the old entries were removed.
        EXPECT_EQ(form_->marklbox->Count(), 0);
    }
}

}  // namespace
}  // namespace velko
