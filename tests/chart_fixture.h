// A fresh main window per test that loads small logs written to a temporary folder, with the
// error box replaced by a list of the texts it would show.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/widgets/error_box.h"
#include "viewer/core/channels.h"
#include "viewer/core/viewer_state.h"
#include "viewer/window/velko_u1.h"

namespace velko_test {

// One record line of the "Full" format (21 tabs), every field "0" unless set.
struct Rec {
    std::string time = "0.000", secl = "0", rpm = "0", map = "0", tps = "0", o2 = "0", mat = "0",
                clt = "0", bits = "0", gego = "0", ve1 = "0", pw1 = "0", ve2 = "0", pw2 = "0",
                dc1 = "0", dc2 = "0";

    std::string Line() const {
        const std::string fields[] = {time, secl, rpm, map, tps, o2,  mat, clt, bits, gego, "0",
                                      "0",  "0",  "0", "0", ve1, pw1, ve2, pw2, dc1,  dc2,  "0"};
        std::string line;
        for (const std::string& f : fields) line += (line.empty() ? "" : "\t") + f;
        return line;
    }
};

// The log field that feeds a channel. For the air/fuel ratio this is the oxygen reading, which
// the table turns into Afr10 (see ChartWindow::AfrRecord).
inline std::string Rec::*FieldOf(velko::Channel channel) {
    using velko::Channel;
    switch (channel) {
        case Channel::Pw1:
            return &Rec::pw1;
        case Channel::Pw2:
            return &Rec::pw2;
        case Channel::Ve1:
            return &Rec::ve1;
        case Channel::Ve2:
            return &Rec::ve2;
        case Channel::Dc1:
            return &Rec::dc1;
        case Channel::Dc2:
            return &Rec::dc2;
        case Channel::Rpm:
            return &Rec::rpm;
        case Channel::Map:
            return &Rec::map;
        case Channel::Tps:
            return &Rec::tps;
        case Channel::Afr:
            return &Rec::o2;
        case Channel::Clt:
            return &Rec::clt;
        case Channel::Mat:
            return &Rec::mat;
        case Channel::Gego:
            return &Rec::gego;
        case Channel::Secl:
            return &Rec::secl;
    }
    return nullptr;
}

class ChartWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("velko_chart_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        previous_hook_ = platform::SetErrorBoxHook(
            [this](const std::string&, const std::string& text) { errors_.push_back(text); });
        NewWindow();
    }

    void TearDown() override {
        form_.reset();
        platform::SetErrorBoxHook(std::move(previous_hook_));
        std::filesystem::remove_all(dir_);
    }

    // A fresh state (no log, the table rows unmatched by any reading in these logs) and window.
    void NewWindow() {
        form_.reset();
        state_ = std::make_unique<velko::ViewerState>();
        for (int i = 0; i < velko::kAfrRows; ++i) {
            state_->Table.Volts[size_t(i)] = 1000.0 + i;
            state_->Table.Ratio[size_t(i)] = 0;
        }
        next_afr_row_ = 0;
        state_->Table.Index();
        form_ = std::make_unique<velko::TForm1>(*state_);
        errors_.clear();
    }

    // Sets the oxygen reading of `rec` to a new table row whose ratio is afr10 / 10. Call before
    // Load.
    void SetAfr(Rec& rec, double afr10) {
        const double volts = 10.0 + next_afr_row_;
        state_->Table.Volts[size_t(next_afr_row_)] = volts;
        state_->Table.Ratio[size_t(next_afr_row_)] = afr10 / 10;
        ++next_afr_row_;
        state_->Table.Index();
        rec.o2 = std::to_string(int(volts));
    }

    // Writes the lines as a log and loads it the way the command line does.
    void LoadLines(const std::vector<std::string>& lines) {
        const std::filesystem::path path = dir_ / ("log" + std::to_string(++logs_) + ".xls");
        std::ofstream out(path, std::ios::binary);
        for (const std::string& line : lines) out << line << "\r\n";
        out.close();
        ASSERT_TRUE(out) << path;
        state_->CommandLinePending = true;
        state_->FirstArgument = path.string();
        form_->Handle(&velko::TForm1::openlogClick);
    }

    void Load(const std::vector<Rec>& records) {
        std::vector<std::string> lines;
        for (const Rec& r : records) lines.push_back(r.Line());
        LoadLines(lines);
    }

    // Clicks the box when its tick differs from `ticked`.
    void Tick(velko::Channel channel, bool ticked) {
        QCheckBox* box = form_->ChannelBox(channel);
        if (box->isChecked() != ticked) box->click();
    }

    // Unticks every box by clicking it.
    void UntickAll() {
        for (const velko::ChannelSpec& spec : velko::kChannels) Tick(spec.id, false);
    }

    QRgb Pixel(int x, int y) { return form_->ChartImage().pixel(x, y); }

    velko::LogStore& Store() { return state_->Store; }

    std::filesystem::path dir_;
    std::unique_ptr<velko::ViewerState> state_;
    std::unique_ptr<velko::TForm1> form_;
    std::vector<std::string> errors_;
    platform::ErrorBoxHook previous_hook_;
    int next_afr_row_ = 0;
    int logs_ = 0;
};

}  // namespace velko_test
