// The generator window: its controls as laid out, its picture, and its real buttons clicked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/colors.h"
#include "platform/core/conversions.h"
#include "platform/widgets/error_box.h"
#include "tablegen/command_line.h"
#include "tablegen/qq.h"
#include "tablegen_test_util.h"

using velkotab_test::CommaGoldenTable;
using velkotab_test::GoldenPresetTable;
using velkotab_test::ReadBytes;
using velkotab_test::ScratchDir;
using velkotab_test::WriteBytes;

namespace {

struct Shown {
    std::string title;
    std::string text;
};

// A fresh window per test, shown offscreen, with the error box hooked.
class GeneratorWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        tablegen::InitGenerator();
        platform::SetDecimalSeparator('.');
        previous_hook_ =
            platform::SetErrorBoxHook([this](const std::string& title, const std::string& text) {
                shown_.push_back({title, text});
            });
        form_ = std::make_unique<TForm1>();
    }
    void TearDown() override {
        form_.reset();
        platform::SetDecimalSeparator('.');
        platform::SetErrorBoxHook(previous_hook_);
    }

    void Show() {
        form_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    }

    void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    static void Retype(QLineEdit* edit, const QString& text) {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    std::vector<std::string> ShownTexts() const {
        std::vector<std::string> texts;
        for (const Shown& s : shown_) texts.push_back(s.text);
        return texts;
    }

    ScratchDir dir_;
    std::unique_ptr<TForm1> form_;
    std::vector<Shown> shown_;
    platform::ErrorBoxHook previous_hook_;
};

struct ControlCase {
    const char* name;
    const char* parent;
    QRect geometry;
    const char* text;
    const char* hint;
};

QString TextOf(QWidget* w) {
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
    if (auto* button = qobject_cast<QPushButton*>(w)) return button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
    if (auto* box = qobject_cast<QGroupBox*>(w)) return box->title();
    return "?";
}

TEST_F(GeneratorWindow, ControlsSitWhereTheyBelong) {
    EXPECT_EQ(form_->objectName(), "Form1");
    EXPECT_EQ(form_->windowTitle(), "VELKO NB/WB O2 Sensor Table Generator 2.25b8");
    EXPECT_EQ(form_->pos(), QPoint(192, 114));
    EXPECT_EQ(form_->size(), QSize(401, 322));
    EXPECT_EQ(platform::ApplicationTitle(), "VELKO - Innovate LM-1 A/FR File Generator");

    const ControlCase cases[] = {
        {"Label3", "Form1", {72, 8, 254, 24}, "VELKO A/FR Table Generator", ""},
        {"Button2", "Form1", {320, 280, 75, 25}, "Quit", ""},
        {"GroupBox1",
         "Form1",
         {16, 40, 369, 137},
         "Innovate LM-1 && other Linear Wideband Devices ",
         ""},
        {"Highvolt", "GroupBox1", {24, 76, 33, 21}, "4.0", ""},
        {"Highafr", "GroupBox1", {152, 76, 33, 21}, "20.0", ""},
        {"Lowafr", "GroupBox1", {152, 44, 33, 21}, "8.0", ""},
        {"lowvolt", "GroupBox1", {24, 44, 33, 21}, "1.0", ""},
        {"Label1", "GroupBox1", {72, 52, 71, 13}, "Volt at AF/R of", ""},
        {"Label2", "GroupBox1", {72, 84, 71, 13}, "Volt at A/FR of", ""},
        {"Button1",
         "GroupBox1",
         {216, 56, 137, 25},
         "Generate Linear WB Table",
         "For linear output wideband equipment"},
        {"Button3",
         "Form1",
         {144, 200, 121, 25},
         "Generate WBO2 Table",
         "For Techedge sVout, DIYWB, etc."},
        {"Button4",
         "Form1",
         {144, 248, 121, 25},
         "Generate NB Table",
         "For all Narrowband sensors"},
    };
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto* w = form_->findChild<QWidget*>(c.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->parentWidget()->objectName(), c.parent);
        EXPECT_EQ(w->geometry(), c.geometry);
        EXPECT_EQ(TextOf(w), c.text);
        EXPECT_EQ(w->toolTip(), c.hint);
    }
    EXPECT_EQ(form_->findChildren<QWidget*>().size(), qsizetype(std::size(cases)));
}

TEST_F(GeneratorWindow, TabOrderFollowsTheParentsOrder) {
    Show();
    EXPECT_EQ(QApplication::focusWidget(), form_->Button2);
    const std::vector<QString> expected = {"Button2", "Highvolt", "Highafr", "Lowafr", "lowvolt",
                                           "Button1", "Button3",  "Button4", "Button2"};
    std::vector<QString> seen = {QApplication::focusWidget()->objectName()};
    for (size_t i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        seen.push_back(QApplication::focusWidget()->objectName());
    }
    EXPECT_EQ(seen, expected);
}

TEST_F(GeneratorWindow, ColoursAndFonts) {
    EXPECT_EQ(form_->palette().color(QPalette::Window).rgb(), platform::clBackground);
    EXPECT_EQ(form_->font().pixelSize(), 11);
    EXPECT_EQ(form_->Label3->font().pixelSize(), 19);
    EXPECT_EQ(form_->Label1->font().pixelSize(), 11);
    EXPECT_EQ(form_->Button1->font().pixelSize(), 11);
    EXPECT_EQ(form_->Label3->palette().color(QPalette::WindowText).rgb(), platform::clWhite);
    EXPECT_EQ(form_->GroupBox1->palette().color(QPalette::Window).rgb(), platform::clTeal);

    // The picture: desktop colour around, teal inside the group box, white title letters.
    Show();
    const QImage picture = form_->grab().toImage();
    picture.save(QString(VELKO_BINARY_DIR) + "/velkotab_window.png");
    ASSERT_EQ(picture.size(), QSize(401, 322));
    EXPECT_EQ(picture.pixel(4, 4), platform::clBackground);
    EXPECT_EQ(picture.pixel(200, 190), platform::clBackground);
    // The title strip is the box's own colour; the style tints its frame panel a little.
    EXPECT_EQ(picture.pixel(16 + 360, 40 + 4), platform::clTeal);
    for (QPoint p : {QPoint(16 + 190, 40 + 120), QPoint(16 + 8, 40 + 110)}) {
        const QColor c = picture.pixelColor(p);
        EXPECT_LE(std::abs(c.red() - 0) + std::abs(c.green() - 128) + std::abs(c.blue() - 128), 8)
            << c.name().toStdString();
    }
    int white = 0;
    for (int y = 8; y < 32; ++y)
        for (int x = 72; x < 326; ++x) white += picture.pixel(x, y) == platform::clWhite;
    EXPECT_GT(white, 100);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 401; ++x) ASSERT_EQ(picture.pixel(x, y), platform::clBackground);
}

enum class Table { kOld, kGolden, kReady, kNone };

struct ClickCase {
    const char* what;
    const char* button;
    // The four entries, typed over the presets.
    const char* lowvolt;
    const char* lowafr;
    const char* highvolt;
    const char* highafr;
    bool ready_made_present;
    bool table_present;
    const char* box;  // "" for none
    Table table;
};

TEST_F(GeneratorWindow, ButtonsWriteTheTableOrShowTheError) {
    const std::string old_table = "old table\r\n";
    const std::string ready = "0  ;0.000;9.9\r\nready-made\r\n";
    const ClickCase cases[] = {
        {"presets", "Button1", "1.0", "8.0", "4.0", "20.0", false, true, "", Table::kGolden},
        {"presets, no table yet", "Button1", "1.0", "8.0", "4.0", "20.0", false, false, "",
         Table::kGolden},
        {"reversed points", "Button1", "4.0", "20.0", "1.0", "8.0", false, true, "",
         Table::kGolden},
        {"equal voltages", "Button1", "4", "8.0", "4.0", "20.0", false, true,
         "Floating point division by zero.", Table::kOld},
        {"equal voltages and ratios", "Button1", "4", "8.0", "4.0", "8", false, false,
         "Invalid floating point operation.", Table::kNone},
        {"lower volts fails before the higher ratio", "Button1", "x", "8.0", "4.0", "2O.0", false,
         true, "'x' is not a valid floating point value.", Table::kOld},
        {"wideband copy", "Button3", "x", "x", "x", "x", true, true, "", Table::kReady},
        {"wideband missing", "Button3", "1.0", "8.0", "4.0", "20.0", false, true, "File not found.",
         Table::kOld},
        {"narrowband copy", "Button4", "1.0", "8.0", "4.0", "20.0", true, false, "", Table::kReady},
        {"narrowband missing", "Button4", "1.0", "8.0", "4.0", "20.0", false, false,
         "File not found.", Table::kNone},
    };
    Show();
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& name : dir_.Names()) std::filesystem::remove(name);
        if (c.table_present) WriteBytes("velko_afr.txt", old_table);
        const std::string source = std::string(c.button) == "Button3" ? "wbo2.tbl" : "nbo2.tbl";
        if (c.ready_made_present) WriteBytes(source, ready);
        // The other ready-made table is always there, to catch a swapped name.
        WriteBytes(source == "wbo2.tbl" ? "nbo2.tbl" : "wbo2.tbl", "other\r\n");
        Retype(form_->lowvolt, c.lowvolt);
        Retype(form_->Lowafr, c.lowafr);
        Retype(form_->Highvolt, c.highvolt);
        Retype(form_->Highafr, c.highafr);
        shown_.clear();

        Click(form_->findChild<QPushButton*>(c.button));

        if (*c.box == '\0') {
            EXPECT_TRUE(shown_.empty()) << shown_.front().text;
        } else {
            ASSERT_EQ(shown_.size(), 1u);
            EXPECT_EQ(shown_[0].title, "VELKO - Innovate LM-1 A/FR File Generator");
            EXPECT_EQ(shown_[0].text, c.box);
        }
        switch (c.table) {
            case Table::kOld:
                EXPECT_EQ(ReadBytes("velko_afr.txt"), old_table);
                break;
            case Table::kGolden:
                EXPECT_EQ(ReadBytes("velko_afr.txt"), GoldenPresetTable());
                break;
            case Table::kReady:
                EXPECT_EQ(ReadBytes("velko_afr.txt"), ready);
                break;
            case Table::kNone:
                EXPECT_FALSE(std::filesystem::exists("velko_afr.txt"));
                break;
        }
        EXPECT_TRUE(form_->isVisible());
    }
}

// Where the separator is ",", the presets are spelt with it and give the table spelt with it.
TEST_F(GeneratorWindow, PresetsFollowTheSeparator) {
    platform::SetDecimalSeparator(',');
    form_ = std::make_unique<TForm1>();
    Show();
    EXPECT_EQ(form_->lowvolt->text(), "1,0");
    EXPECT_EQ(form_->Lowafr->text(), "8,0");
    EXPECT_EQ(form_->Highvolt->text(), "4,0");
    EXPECT_EQ(form_->Highafr->text(), "20,0");
    Click(form_->Button1);
    platform::SetDecimalSeparator('.');
    EXPECT_EQ(ShownTexts(), std::vector<std::string>{});
    EXPECT_EQ(ReadBytes("velko_afr.txt"), CommaGoldenTable());
}

TEST_F(GeneratorWindow, QuitAndCloseEndTheEventLoop) {
    const std::pair<const char*, std::function<void(TForm1&)>> ways[] = {
        {"Quit", [](TForm1& f) { QTest::mouseClick(f.Button2, Qt::LeftButton); }},
        {"close", [](TForm1& f) { f.close(); }},
    };
    for (const auto& [what, end] : ways) {
        SCOPED_TRACE(what);
        form_ = std::make_unique<TForm1>();
        Show();
        TForm1& form = *form_;
        QTimer::singleShot(0, &form, [&form, end = end] { end(form); });
        // Only a loop that never ends reaches this; it fails the check below.
        QTimer::singleShot(60000, &form, [] { QCoreApplication::exit(99); });
        EXPECT_EQ(QApplication::exec(), 0);
        EXPECT_FALSE(form.isVisible());
    }
}

}  // namespace
