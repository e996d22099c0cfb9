// Shared test scaffolding for the viewer's window: a fresh window and state.
#pragma once

#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "platform/widgets/error_box.h"
#include "viewer/core/viewer_state.h"
#include "viewer/window/velko_u1.h"

namespace velko::testing {

// A window on its own state, error boxes captured instead of shown.
class ViewerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        state_ = std::make_unique<ViewerState>();
        state_->Table = SampleTable();
        state_->CommandLinePending = true;  // as start-up leaves it
        previous_hook_ = platform::SetErrorBoxHook(
            [this](const std::string&, const std::string& text) { errors_.push_back(text); });
        form_ = std::make_unique<TForm1>(*state_);
    }
    void TearDown() override {
        form_.reset();
        platform::SetErrorBoxHook(std::move(previous_hook_));
    }

    // Loads `path` as the first run with a command-line argument does.
    void LoadAsFirstRun(const std::string& path) {
        state_->CommandLinePending = true;
        state_->FirstArgument = path;
        if (!form_->FirstActivation()) form_->Handle(&TForm1::openlogClick);
    }
    // Loads `path` through the Open button with the dialog answering `path`.
    void LoadThroughOpen(const std::optional<std::string>& path) {
        auto previous =
            platform::SetOpenDialogHook([&](const platform::OpenDialogSettings&) { return path; });
        state_->CommandLinePending = false;
        form_->openlog->click();
        platform::SetOpenDialogHook(std::move(previous));
    }
    // Shows the window and waits until it is the active one.
    void ShowActive() {
        form_->show();
        form_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    }
    LogStore& Store() { return state_->Store; }
    std::string Status() const {
        return form_->buttonbox->title().replace("&&", "&").toStdString();
    }

    TempDir dir_;
    std::unique_ptr<ViewerState> state_;
    std::unique_ptr<TForm1> form_;
    std::vector<std::string> errors_;
    platform::ErrorBoxHook previous_hook_;
};

}  // namespace velko::testing
