// "Export CSV…" on the chart's menu: a right-click on the chart offers it, the save dialog asks
// where, and the file holds what `velko --export` writes of the same log.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/widgets/save_dialog.h"
#include "viewer/core/export_commands.h"
#include "viewer/window/export_action.h"

#include "viewer_fixture.h"

namespace velko {
namespace {

namespace fs = std::filesystem;

const std::string kSampleLog = std::string(VELKO_TEST_DATA) + "/small.msl";

std::string FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ExportWindow : public testing::ViewerTest {
  protected:
    void SetUp() override {
        ViewerTest::SetUp();
        previous_dialog_ =
            platform::SetSaveDialogHook([this](const platform::SaveDialogSettings& settings) {
                dialogs_.push_back(settings);
                return answer_;
            });
        ShowActive();
    }
    void TearDown() override {
        for (QMenu* menu : form_->findChildren<QMenu*>()) delete menu;
        platform::SetSaveDialogHook(std::move(previous_dialog_));
        ViewerTest::TearDown();
    }

    // The window's context menu event of a right-click at (x, y), as Qt sends it for the press
    // (QTest's clicks go to the widget straight, without it); the menu that opened, or null.
    QMenu* RightClick(int x, int y) {
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(x, y),
                                form_->mapToGlobal(QPoint(x, y)));
        QApplication::sendEvent(form_.get(), &click);
        QApplication::processEvents();
        return form_->findChild<QMenu*>();
    }
    QAction* ExportAction(QMenu* menu) {
        for (QAction* action : menu->actions())
            if (action->text() == QString::fromUtf8(kExportCsvCaption)) return action;
        return nullptr;
    }
    // What the command line writes of `log`.
    std::string CommandLineCsv(const std::string& log) {
        const fs::path csv = dir_.Path() / "command-line.csv";
        std::ostringstream err;
        EXPECT_EQ(RunExportCommand(csv.string(), log, err), 0) << err.str();
        return FileBytes(csv);
    }

    std::optional<std::string> answer_;
    std::vector<platform::SaveDialogSettings> dialogs_;
    platform::SaveDialogHook previous_dialog_;
};

TEST_F(ExportWindow, RightClickOnTheChartExportsTheLoadedLog) {
    const std::string log = dir_.Write("drive.msl", FileBytes(kSampleLog));
    LoadAsFirstRun(log);
    ASSERT_TRUE(Store().LogLoaded);
    QMenu* menu = RightClick(400, 150);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    QAction* action = ExportAction(menu);
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(action->isEnabled());

    answer_ = (dir_.Path() / "exported.csv").string();
    action->trigger();
    ASSERT_EQ(dialogs_.size(), 1u);
    EXPECT_EQ(dialogs_[0].title, kExportCsvCaption);
    EXPECT_EQ(fs::path(dialogs_[0].folder), fs::absolute(dir_.Path()));
    EXPECT_EQ(dialogs_[0].file_name, "drive.csv");
    EXPECT_EQ(dialogs_[0].suffix, "csv");
    ASSERT_FALSE(dialogs_[0].filters.empty());
    EXPECT_EQ(dialogs_[0].filters[0].pattern, "*.csv");
    EXPECT_TRUE(errors_.empty()) << errors_.front();
    EXPECT_EQ(FileBytes(*answer_), CommandLineCsv(log));
}

TEST_F(ExportWindow, ACancelledDialogWritesNothing) {
    LoadAsFirstRun(kSampleLog);
    QMenu* menu = RightClick(250, 50);
    ASSERT_NE(menu, nullptr);
    ExportAction(menu)->trigger();
    EXPECT_EQ(dialogs_.size(), 1u);
    EXPECT_TRUE(errors_.empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.Path()), {}), 0);
}

TEST_F(ExportWindow, AFileThatCannotBeWrittenIsAnErrorBox) {
    LoadAsFirstRun(kSampleLog);
    fs::create_directory(dir_.Path() / "folder.csv");
    answer_ = (dir_.Path() / "folder.csv").string();
    QMenu* menu = RightClick(600, 300);
    ASSERT_NE(menu, nullptr);
    ExportAction(menu)->trigger();
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_TRUE(fs::is_directory(dir_.Path() / "folder.csv"));
}

TEST_F(ExportWindow, TheMenuIsTheChartsAndOffersNothingBeforeALog) {
    QMenu* menu = RightClick(400, 150);
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(ExportAction(menu), nullptr);
    EXPECT_FALSE(ExportAction(menu)->isEnabled()) << "no log is loaded";
    delete menu;
    LoadAsFirstRun(kSampleLog);
    EXPECT_EQ(RightClick(400, form_->buttonbox->y() + 10), nullptr) << "the control panel";
    EXPECT_TRUE(dialogs_.empty());
}

}  // namespace
}  // namespace velko
