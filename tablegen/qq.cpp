#include "tablegen/qq.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/core/colors.h"
#include "platform/widgets/error_box.h"
#include "platform/widgets/fonts.h"
#include "platform/widgets/open_dialog.h"
#include "platform/widgets/palette.h"
#include "tablegen/entry_presets.h"
#include "tablegen/save_folder.h"
#include "tablegen/table_file.h"

namespace {

// Outer size 409 x 349 less the classic sizeable frame (4 px each side, 19 px caption).
constexpr int kClientWidth = 401;
constexpr int kClientHeight = 322;

// Wide enough for "10.295" and "14.700" in full, and still clear of the labels and the button
// to their right.
constexpr int kEntryWidth = 46;
constexpr int kEntryHeight = 21;

void SetColors(QWidget* widget, platform::TColor background, platform::TColor text) {
    platform::SetBackgroundColor(widget, background);
    platform::SetFontColor(widget, text);
}

template <class Widget>
Widget* Place(Widget* widget, const char* name, int left, int top, int width, int height) {
    widget->setObjectName(name);
    widget->setGeometry(left, top, width, height);
    return widget;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, int left, int top, int width,
                  int height) {
    auto* label = Place(new QLabel(text, parent), name, left, top, width, height);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// An entry that shows the start of its text whenever it is left, however long the text: a
// value wider than the entry loses its last digits to the edge, never its first.
class Entry : public QLineEdit {
  public:
    using QLineEdit::QLineEdit;

  protected:
    void focusOutEvent(QFocusEvent* e) override {
        QLineEdit::focusOutEvent(e);
        // A menu of the entry's own, or another window, leaves the caret where it was.
        if (e->reason() != Qt::PopupFocusReason && e->reason() != Qt::ActiveWindowFocusReason)
            setCursorPosition(0);
    }
};

QLineEdit* MakeEdit(QWidget* parent, const char* name, const char* preset, int left, int top) {
    const QString text = QString::fromStdString(tablegen::LocalPreset(preset));
    auto* edit = Place(new Entry(text, parent), name, left, top, kEntryWidth, kEntryHeight);
    edit->setCursorPosition(0);
    return edit;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* text, const char* hint,
                        int left, int top, int width, int height) {
    auto* button = Place(new QPushButton(text, parent), name, left, top, width, height);
    if (hint != nullptr) button->setToolTip(hint);
    return button;
}

// The entry's number as the table takes it: "." reads as the decimal point in every locale.
std::string EntryText(const QLineEdit* edit) {
    return tablegen::TypedEntry(edit->text().toLocal8Bit().toStdString());
}

// The written message, its path shortened in the middle when it is wider than the label; the
// tool tip keeps it whole. The label wraps after "to", so the path has a line of its own.
void ShowWritten(QLabel* label, const tablegen::WrittenTable& table) {
    const QString before_path = QString::fromStdString(tablegen::WrittenMessage({{}, table.lines}));
    const QString path = QString::fromStdString(table.path);
    label->setText(before_path +
                   label->fontMetrics().elidedText(path, Qt::ElideMiddle, label->width()));
    label->setToolTip(QString::fromStdString(tablegen::WrittenMessage(table)));
}

void ClearWritten(QLabel* label) {
    label->clear();
    label->setToolTip({});
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    setObjectName("Form1");
    setWindowTitle("VELKO NB/WB O2 Sensor Table Generator 2.25b8");
    move(192, 114);
    resize(kClientWidth, kClientHeight);
    setFont(platform::SansFont(11));
    SetColors(this, platform::clBackground, platform::clWindowText);

    Label3 = MakeLabel(this, "Label3", "VELKO A/FR Table Generator", 72, 8, 254, 24);
    Label3->setFont(platform::SansFont(19));
    SetColors(Label3, platform::clBackground, platform::clWhite);

    Button2 = MakeButton(this, "Button2", "Quit", nullptr, 320, 280, 75, 25);

    GroupBox1 = Place(new QGroupBox("Innovate LM-1 && other Linear Wideband Devices ", this),
                      "GroupBox1", 16, 40, 369, 137);
    SetColors(GroupBox1, platform::clTeal, platform::clWindowText);

    Highvolt = MakeEdit(GroupBox1, "Highvolt", tablegen::kPresetHighvolt, 24, 76);
    Highafr = MakeEdit(GroupBox1, "Highafr", tablegen::kPresetHighafr, 152, 76);
    Lowafr = MakeEdit(GroupBox1, "Lowafr", tablegen::kPresetLowafr, 152, 44);
    lowvolt = MakeEdit(GroupBox1, "lowvolt", tablegen::kPresetLowvolt, 24, 44);
    Label1 = MakeLabel(GroupBox1, "Label1", "Volt at AF/R of", 72, 52, 71, 13);
    Label2 = MakeLabel(GroupBox1, "Label2", "Volt at A/FR of", 72, 84, 71, 13);
    Button1 = MakeButton(GroupBox1, "Button1", "Generate Linear WB Table",
                         "For linear output wideband equipment", 216, 56, 137, 25);

    Button3 = MakeButton(this, "Button3", "Generate WBO2 Table", "For Techedge sVout, DIYWB, etc.",
                         144, 200, 121, 25);
    Button4 = MakeButton(this, "Button4", "Generate NB Table", "For all Narrowband sensors", 144,
                         248, 121, 25);

    Label4 = MakeLabel(this, "Label4", "", 8, 282, 304, 39);
    Label4->setTextFormat(Qt::PlainText);  // a folder's name is never markup
    Label4->setWordWrap(true);
    SetColors(Label4, platform::clBackground, platform::clWhite);

    Label5 = MakeLabel(this, "Label5", "", 16, 184, 296, 17);
    Label5->setTextFormat(Qt::PlainText);
    SetColors(Label5, platform::clBackground, platform::clWhite);
    Button5 = MakeButton(this, "Button5", "Save in…", nullptr, 320, 180, 75, 25);

    // The window's order is Quit, the group box, the two copy buttons, the folder; inside the
    // group box the entries come first, the lower-point pair reversed, then its button.
    QWidget* const order[] = {Button2, Highvolt, Highafr, Lowafr, lowvolt,
                              Button1, Button3,  Button4, Button5};
    for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
    Button2->setFocus();

    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    SetSaveFolder(tablegen::RememberedSaveFolder());
}

void TForm1::Button1Click() {
    ClearWritten(Label4);
    platform::Guarded([this] {
        ShowWritten(Label4, tablegen::WriteLinearTable(EntryText(lowvolt), EntryText(Lowafr),
                                                       EntryText(Highvolt), EntryText(Highafr),
                                                       tablegen::TablePathIn(save_folder_)));
    });
}

void TForm1::Button2Click() {
    close();
    QCoreApplication::quit();
}

void TForm1::Button3Click() {
    CopyClick(tablegen::kWidebandTable);
}

void TForm1::Button4Click() {
    CopyClick(tablegen::kNarrowbandTable);
}

void TForm1::Button5Click() {
    platform::OpenDialogSettings dialog;
    dialog.choose_folder = true;
    dialog.title = "Save in";
    dialog.folder = save_folder_.empty() ? "." : save_folder_;
    dialog.hide_side_bar = false;
    const std::optional<std::string> chosen = platform::RunOpenDialog(dialog);
    if (!chosen) return;
    tablegen::RememberSaveFolder(*chosen);
    SetSaveFolder(*chosen);
}

void TForm1::CopyClick(const char* name) {
    ClearWritten(Label4);
    platform::Guarded([this, name] {
        ShowWritten(Label4,
                    tablegen::CopyFoundReadyMadeTable(name, tablegen::TablePathIn(save_folder_)));
    });
}

void TForm1::SetSaveFolder(const std::string& folder) {
    save_folder_ = folder;
    if (!folder.empty()) tablegen::RemoveStaleTemporaryTables(tablegen::TablePathIn(folder));
    const QString text = QString::fromLocal8Bit(tablegen::SaveFolderText(folder).c_str());
    Label5->setText(Label5->fontMetrics().elidedText(text, Qt::ElideMiddle, Label5->width()));
    Label5->setToolTip(text);
    Button5->setToolTip(text);
}
