// Test entry point: one QApplication on the offscreen platform for every suite.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <cstdlib>
#include <optional>

#include "platform/widgets/open_dialog.h"
#include "test_config_home.h"
#include "platform/widgets/save_dialog.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Listing the cases at build time runs outside ctest's environment.
    setenv("XDG_RUNTIME_DIR", VELKO_TEST_RUNTIME_DIR, 0);
    velko_test::UsePrivateConfigHome();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromLocal8Bit(velko_test::PrivateConfigHome()));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // A test that reaches the real dialog would block; it fails instead.
    platform::SetOpenDialogHook([](const platform::OpenDialogSettings&) {
        ADD_FAILURE() << "the open dialog was shown without a test answering it";
        return std::optional<std::string>();
    });
    platform::SetSaveDialogHook([](const platform::SaveDialogSettings&) {
        ADD_FAILURE() << "the save dialog was shown without a test answering it";
        return std::optional<std::string>();
    });
    return RUN_ALL_TESTS();
}
