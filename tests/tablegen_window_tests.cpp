// The generator window: its controls as laid out, its picture, and its real buttons clicked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/colors.h"
#include "platform/core/conversions.h"
#include "platform/widgets/error_box.h"
#include "platform/widgets/open_dialog.h"
#include "tablegen/command_line.h"
#include "tablegen/qq.h"
#include "tablegen_test_util.h"
#include "test_config_home.h"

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

// A fresh window per test, shown offscreen, with the error box hooked and nothing remembered
// in the settings (which the test programs keep in a folder of their own).
class GeneratorWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        QSettings("velko", "velkotab").clear();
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
    QString text;
    QString hint;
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

    const QString working_folder = QString::fromStdString("Save in: " + dir_.Path().string());
    const ControlCase cases[] = {
        {"Label3", "Form1", {72, 8, 254, 24}, "VELKO A/FR Table Generator", ""},
        {"Button2", "Form1", {320, 280, 75, 25}, "Quit", ""},
        {"GroupBox1",
         "Form1",
         {16, 40, 369, 137},
         "Innovate LM-1 && other Linear Wideband Devices ",
         ""},
        // The entries are wider than the original's 33 pixels, to show "10.295" whole; they
        // grow to the right only, short of the labels and the button.
        {"Highvolt", "GroupBox1", {24, 76, 46, 21}, "4.0", ""},
        {"Highafr", "GroupBox1", {152, 76, 46, 21}, "20.0", ""},
        {"Lowafr", "GroupBox1", {152, 44, 46, 21}, "8.0", ""},
        {"lowvolt", "GroupBox1", {24, 44, 46, 21}, "1.0", ""},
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
        // Says where a table went; below the copy buttons, left of Quit.
        {"Label4", "Form1", {8, 282, 304, 39}, "", ""},
        // The folder the buttons write in, under the group box, and the button choosing it
        // above Quit; both tool tips hold the folder whole.
        {"Label5", "Form1", {16, 184, 296, 17}, working_folder, working_folder},
        {"Button5", "Form1", {320, 180, 75, 25}, "Save in…", working_folder},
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

int CursorX(QLineEdit* edit) {
    return edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
}

// Typed values are shown whole: the text is not scrolled, so the distance the cursor moves
// from its start to its end is the text's full width.
TEST_F(GeneratorWindow, EntriesShowTypicalValuesWhole) {
    Show();
    for (QLineEdit* edit : {form_->lowvolt, form_->Lowafr, form_->Highvolt, form_->Highafr}) {
        for (const char* value : {"10.295", "14.700", "-0.250", "4.995", "100.00"}) {
            SCOPED_TRACE(edit->objectName().toStdString() + " " + value);
            edit->setFocus();
            Retype(edit, value);
            const int end = CursorX(edit);
            QTest::keyClick(edit, Qt::Key_Home);
            const int start = CursorX(edit);
            EXPECT_EQ(end - start, edit->fontMetrics().horizontalAdvance(value));
            EXPECT_GE(start, 0);
            EXPECT_LE(end, edit->width());
        }
    }
}

// A value wider than its entry shows its start once the entry is left, by Tab or by a click on
// the button: its first digits stay in view and the last ones meet the edge.
TEST_F(GeneratorWindow, EntriesShowTheStartOfALongValueOnceLeft) {
    Show();
    const char* values[] = {"0.512345", "0.5123456789", "1.0000000000000000001", "-1234567890.5"};
    for (QLineEdit* edit : {form_->lowvolt, form_->Lowafr, form_->Highvolt, form_->Highafr}) {
        for (const bool by_tab : {true, false}) {
            for (const char* value : values) {
                SCOPED_TRACE(edit->objectName().toStdString() + " " + value +
                             (by_tab ? " Tab" : " click"));
                edit->setFocus();
                Retype(edit, value);
                // While typed the text is scrolled to keep the caret at its end in view; the
                // entry scrolls as it paints.
                edit->repaint();
                ASSERT_LT(CursorX(edit), edit->fontMetrics().horizontalAdvance(value));
                ASSERT_LE(CursorX(edit), edit->width());
                if (by_tab) {
                    QTest::keyClick(edit, Qt::Key_Tab);
                } else {
                    Click(form_->Button3);  // takes the focus; no ready-made table: an error
                }
                EXPECT_NE(QApplication::focusWidget(), edit);
                edit->repaint();
                EXPECT_EQ(edit->text(), value);
                EXPECT_EQ(edit->cursorPosition(), 0);
                // The caret before the first character sits at the entry's left margin.
                EXPECT_GE(CursorX(edit), 0);
                EXPECT_LE(CursorX(edit), 6);
            }
        }
    }
}

// Where the separator is ",", entries typed with "." are taken as the command line takes them
// and written with ","; an entry that is no number either way is named as typed.
TEST_F(GeneratorWindow, EntriesTakeAPointWhereTheSeparatorIsAComma) {
    platform::SetDecimalSeparator(',');
    form_ = std::make_unique<TForm1>();
    Show();
    const struct {
        const char* lowvolt;
        const char* lowafr;
        const char* highvolt;
        const char* highafr;
        const char* box;  // "" for none
    } cases[] = {
        {"1.5", "10", "3.5", "20", ""},
        {"1,5", "10.0", "3.5", "20,0", ""},
        {"1.5", "10", "3.5 V", "20", "'3.5 V' is not a valid floating point value."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lowvolt) + " " + c.lowafr + " " + c.highvolt + " " + c.highafr);
        shown_.clear();
        std::filesystem::remove("velko_afr.txt");
        Retype(form_->lowvolt, c.lowvolt);
        Retype(form_->Lowafr, c.lowafr);
        Retype(form_->Highvolt, c.highvolt);
        Retype(form_->Highafr, c.highafr);
        Click(form_->Button1);
        if (*c.box != '\0') {
            EXPECT_EQ(ShownTexts(), std::vector<std::string>{c.box});
            EXPECT_FALSE(std::filesystem::exists("velko_afr.txt"));
            continue;
        }
        EXPECT_EQ(ShownTexts(), std::vector<std::string>{});
        const std::string table = ReadBytes("velko_afr.txt");
        std::string low_text = c.lowafr;
        std::replace(low_text.begin(), low_text.end(), '.', ',');
        EXPECT_NE(table.find("76 ;1,490;" + low_text + "\r\n"), std::string::npos);
        EXPECT_NE(table.find("77 ;1,510;10,098\r\n"), std::string::npos);
        EXPECT_NE(table.find("178;3,490;20,000\r\n"), std::string::npos);
        EXPECT_EQ(table.find('.'), std::string::npos);
    }
}

TEST_F(GeneratorWindow, TabOrderFollowsTheParentsOrder) {
    Show();
    EXPECT_EQ(QApplication::focusWidget(), form_->Button2);
    const std::vector<QString> expected = {"Button2", "Highvolt", "Highafr", "Lowafr",  "lowvolt",
                                           "Button1", "Button3",  "Button4", "Button5", "Button2"};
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

// kShipped: the ready-made table of packaging/, which the build tree keeps in share/velko, the
// folder beside this test program's as beside velkotab's.
enum class Table { kOld, kGolden, kReady, kShipped, kNone };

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
    int lines;  // said by Label4 after the click; 0 for an empty label
};

TEST_F(GeneratorWindow, ButtonsWriteTheTableOrShowTheError) {
    const std::string old_table = "old table\r\n";
    const std::string ready = "0  ;0.000;9.9\r\nready-made\r\n";
    const ClickCase cases[] = {
        {"presets", "Button1", "1.0", "8.0", "4.0", "20.0", false, true, "", Table::kGolden, 257},
        {"presets, no table yet", "Button1", "1.0", "8.0", "4.0", "20.0", false, false, "",
         Table::kGolden, 257},
        {"reversed points", "Button1", "4.0", "20.0", "1.0", "8.0", false, true, "", Table::kGolden,
         257},
        {"equal voltages", "Button1", "4", "8.0", "4.0", "20.0", false, true,
         "Floating point division by zero.", Table::kOld, 0},
        {"equal voltages and ratios", "Button1", "4", "8.0", "4.0", "8", false, false,
         "Invalid floating point operation.", Table::kNone, 0},
        {"lower volts fails before the higher ratio", "Button1", "x", "8.0", "4.0", "2O.0", false,
         true, "'x' is not a valid floating point value.", Table::kOld, 0},
        {"wideband copy", "Button3", "x", "x", "x", "x", true, true, "", Table::kReady, 2},
        {"wideband not in the working folder", "Button3", "1.0", "8.0", "4.0", "20.0", false, true,
         "", Table::kShipped, 257},
        {"narrowband copy", "Button4", "1.0", "8.0", "4.0", "20.0", true, false, "", Table::kReady,
         2},
        {"narrowband not in the working folder", "Button4", "1.0", "8.0", "4.0", "20.0", false,
         false, "", Table::kShipped, 257},
    };
    const std::string table_path = (dir_.Path() / "velko_afr.txt").string();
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
            case Table::kShipped:
                EXPECT_EQ(
                    ReadBytes("velko_afr.txt"),
                    ReadBytes(std::filesystem::path(VELKO_SOURCE_DIR) / "packaging" / source));
                break;
            case Table::kNone:
                EXPECT_FALSE(std::filesystem::exists("velko_afr.txt"));
                break;
        }
        // A failure clears what the last write said.
        const std::string said =
            c.lines == 0 ? "" : "Wrote " + std::to_string(c.lines) + " lines to " + table_path;
        EXPECT_EQ(form_->Label4->text().toStdString(), said);
        EXPECT_EQ(form_->Label4->toolTip().toStdString(), said);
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

// A path wider than the label loses its middle, keeping the folder's start and the file's
// name; the tool tip holds it whole, and the text stays within the label's three lines.
TEST_F(GeneratorWindow, LongPathIsShortenedInTheMiddle) {
    const std::filesystem::path deep =
        dir_.Path() / std::string(80, 'a') / std::string(80, 'b') / std::string(80, 'c');
    std::filesystem::create_directories(deep);
    std::filesystem::current_path(deep);
    Show();
    Click(form_->Button1);
    const std::string whole = "Wrote 257 lines to " + (deep / "velko_afr.txt").string();
    EXPECT_EQ(form_->Label4->toolTip().toStdString(), whole);
    // The shown text is the whole one with a run from the middle of the path put as "…".
    const QString shown = form_->Label4->text();
    const QString path = QString::fromStdString((deep / "velko_afr.txt").string());
    const QString prefix = "Wrote 257 lines to ";
    const qsizetype dots = shown.indexOf(QChar(0x2026));
    ASSERT_GT(dots, prefix.size()) << shown.toStdString();
    const QString head = shown.mid(prefix.size(), dots - prefix.size());
    const QString tail = shown.mid(dots + 1);
    EXPECT_TRUE(shown.startsWith(prefix + "/")) << shown.toStdString();
    EXPECT_TRUE(path.startsWith(head)) << shown.toStdString();
    EXPECT_TRUE(tail.endsWith("/velko_afr.txt") && path.endsWith(tail)) << shown.toStdString();
    EXPECT_LT(head.size() + tail.size(), path.size());
    const QRect needed =
        form_->Label4->fontMetrics().boundingRect(form_->Label4->rect(), Qt::TextWordWrap, shown);
    EXPECT_LE(needed.height(), form_->Label4->height());
    EXPECT_LE(needed.width(), form_->Label4->width());
    std::filesystem::current_path(dir_.Path());
}

// A folder name that looks like markup is shown as it is.
TEST_F(GeneratorWindow, WrittenPathIsPlainText) {
    const std::filesystem::path odd = dir_.Path() / "<b>bold<br>";
    std::filesystem::create_directory(odd);
    std::filesystem::current_path(odd);
    Show();
    Click(form_->Button1);
    EXPECT_EQ(form_->Label4->textFormat(), Qt::PlainText);
    EXPECT_EQ(form_->Label4->text().toStdString(),
              "Wrote 257 lines to " + (odd / "velko_afr.txt").string());
    std::filesystem::current_path(dir_.Path());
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

// A ready-made table that cannot be copied shows the error and clears what the last write said.
TEST_F(GeneratorWindow, FailedCopyShowsTheErrorAndClearsTheLine) {
    Show();
    Click(form_->Button1);
    ASSERT_FALSE(form_->Label4->text().isEmpty());
    std::filesystem::create_directory("wbo2.tbl");
    Click(form_->Button3);
    EXPECT_EQ(ShownTexts(), std::vector<std::string>{"File access denied."});
    EXPECT_EQ(form_->Label4->text(), "");
    EXPECT_EQ(ReadBytes("velko_afr.txt"), GoldenPresetTable());
}

// "Save in…" answers the folder dialog with `answer` (nothing: a cancel) and records where the
// dialog opened.
class SaveIn : public GeneratorWindow {
  protected:
    void SetUp() override {
        GeneratorWindow::SetUp();
        previous_dialog_ =
            platform::SetOpenDialogHook([this](const platform::OpenDialogSettings& s) {
                dialogs_.push_back(s);
                return answer_;
            });
    }
    void TearDown() override {
        platform::SetOpenDialogHook(previous_dialog_);
        GeneratorWindow::TearDown();
    }

    std::string Remembered() const {
        return QSettings("velko", "velkotab").value("SaveFolder").toString().toStdString();
    }

    std::optional<std::string> answer_;
    std::vector<platform::OpenDialogSettings> dialogs_;
    platform::OpenDialogHook previous_dialog_;
};

TEST_F(SaveIn, ChosenFolderTakesEveryTableAndIsRememberedForTheNextStart) {
    const std::filesystem::path chosen = dir_.Path() / "tables";
    std::filesystem::create_directory(chosen);
    const std::string chosen_table = (chosen / "velko_afr.txt").string();
    Show();
    answer_ = chosen.string();
    Click(form_->Button5);
    ASSERT_EQ(dialogs_.size(), 1u);
    EXPECT_TRUE(dialogs_[0].choose_folder);
    EXPECT_EQ(dialogs_[0].title, "Save in");
    EXPECT_EQ(dialogs_[0].folder, ".");
    EXPECT_EQ(form_->Label5->text().toStdString(), "Save in: " + chosen.string());
    EXPECT_EQ(form_->Button5->toolTip().toStdString(), "Save in: " + chosen.string());
    EXPECT_EQ(Remembered(), chosen.string());

    Click(form_->Button1);
    EXPECT_EQ(ReadBytes(chosen_table), GoldenPresetTable());
    EXPECT_EQ(form_->Label4->text().toStdString(), "Wrote 257 lines to " + chosen_table);
    WriteBytes("wbo2.tbl", "working folder's\r\n");
    Click(form_->Button3);
    EXPECT_EQ(ReadBytes(chosen_table), "working folder's\r\n");
    EXPECT_FALSE(std::filesystem::exists("velko_afr.txt"));

    // The next start writes there again, and the dialog opens there.
    form_ = std::make_unique<TForm1>();
    Show();
    EXPECT_EQ(form_->Label5->text().toStdString(), "Save in: " + chosen.string());
    Click(form_->Button4);
    EXPECT_EQ(ReadBytes(chosen_table),
              ReadBytes(std::filesystem::path(VELKO_SOURCE_DIR) / "packaging" / "nbo2.tbl"));
    answer_.reset();
    Click(form_->Button5);
    ASSERT_EQ(dialogs_.size(), 2u);
    EXPECT_EQ(dialogs_[1].folder, chosen.string());
    EXPECT_EQ(ShownTexts(), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists("velko_afr.txt"));
}

TEST_F(SaveIn, CancelKeepsTheFolder) {
    Show();
    Click(form_->Button5);
    ASSERT_EQ(dialogs_.size(), 1u);
    EXPECT_EQ(form_->Label5->text().toStdString(), "Save in: " + dir_.Path().string());
    EXPECT_EQ(Remembered(), "");
    Click(form_->Button1);
    EXPECT_EQ(ReadBytes("velko_afr.txt"), GoldenPresetTable());
}

// A remembered folder that is gone (a removed stick, a renamed folder) gives the working folder
// back.
TEST_F(SaveIn, RememberedFolderThatIsGoneMeansTheWorkingFolder) {
    QSettings("velko", "velkotab")
        .setValue("SaveFolder", QString::fromStdString((dir_.Path() / "gone").string()));
    form_ = std::make_unique<TForm1>();
    Show();
    EXPECT_EQ(form_->Label5->text().toStdString(), "Save in: " + dir_.Path().string());
    Click(form_->Button1);
    EXPECT_EQ(ReadBytes("velko_afr.txt"), GoldenPresetTable());
    EXPECT_EQ(dialogs_.size(), 0u);
}

// The settings live in the test program's own folder, never the user's.
TEST_F(SaveIn, SettingsStayInTheTestsOwnFolder) {
    const std::string file = QSettings("velko", "velkotab").fileName().toStdString();
    EXPECT_EQ(file.rfind(std::string(velko_test::PrivateConfigHome()) + "/", 0), 0u) << file;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(std::string(config), velko_test::PrivateConfigHome());
}

}  // namespace
