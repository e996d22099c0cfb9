#include "viewer/window/snapshot.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QByteArray>
#include <QCheckBox>
#include <QPixmap>
#include <string_view>

#include "platform/core/file_replace.h"
#include "platform/core/run_error.h"
#include "platform/widgets/error_box.h"
#include "platform/widgets/palette.h"

namespace velko {
namespace {

constexpr const char* kMarkPrefix = "marklbox:";

bool ParseIndex(const std::string& text, int& index) {
    if (text.empty() || text.size() > 9) return false;
    index = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        index = index * 10 + (c - '0');
    }
    return true;
}

QAbstractButton* ButtonNamed(const TForm1& form, const std::string& name) {
    for (QObject* control : form.Controls()) {
        auto* button = qobject_cast<QAbstractButton*>(control);
        if (button != nullptr && button->objectName().toStdString() == name) return button;
    }
    return nullptr;
}

std::string Caption(QObject* control) {
    if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->text().toStdString();
    if (auto* label = qobject_cast<QLabel*>(control)) return label->text().toStdString();
    if (auto* box = qobject_cast<QGroupBox*>(control))
        return box->title().replace("&&", "&").toStdString();
    return "";
}

std::string ColorOrDash(QObject* control, bool background) {
    auto* widget = qobject_cast<QWidget*>(control);
    if (widget == nullptr || qobject_cast<QPushButton*>(control) != nullptr ||
        qobject_cast<QListWidget*>(control) != nullptr)
        return "-";
    if (background && !widget->autoFillBackground()) return "-";
    return platform::ColorName(background ? platform::BackgroundColor(widget)
                                          : platform::FontColor(widget))
        .toStdString();
}

std::string ControlLine(QObject* control, const char* fallback_name) {
    auto* widget = qobject_cast<QWidget*>(control);
    auto* box = qobject_cast<QCheckBox*>(control);
    std::string line = "control: ";
    line += control != nullptr ? control->objectName().toStdString() : fallback_name;
    line += '\t' + Caption(control);
    line += widget != nullptr && widget->isVisible() ? "\tvisible" : "\thidden";
    line += box == nullptr ? "\t-" : box->isChecked() ? "\tchecked" : "\tunchecked";
    line += '\t' + ColorOrDash(control, true);
    line += '\t' + ColorOrDash(control, false);
    return line + '\n';
}

// The report's lines for the window as it is now, without the error and skipped lines.
std::string StateReport(TForm1& form) {
    const LogStore& store = form.State().Store;
    std::string report = "status: " + Caption(form.buttonbox) + '\n';
    report += "position: " + std::to_string(store.CurrentPos) + '\n';
    report += "records: " + std::to_string(store.RecordCount) + '\n';
    for (QObject* control : form.Controls()) report += ControlLine(control, "OpenDialog1");
    for (int i = 0; i < form.marklbox->count(); ++i)
        report += "mark: " + std::to_string(i) + '\t' +
                  form.marklbox->item(i)->text().toStdString() + '\n';
    return report;
}

}  // namespace

bool IsPressableName(const TForm1& form, const std::string& name) {
    if (name == "runtimer") return true;
    int index = 0;
    if (name.rfind(kMarkPrefix, 0) == 0) return ParseIndex(name.substr(9), index);
    return ButtonNamed(form, name) != nullptr;
}

std::string RunSnapshot(TForm1& form, const std::vector<std::string>& names,
                        const std::string& png_path) {
    std::string events;
    auto previous = platform::SetErrorBoxHook(
        [&](const std::string&, const std::string& text) { events += "error: " + text + '\n'; });
    form.FirstActivation();
    for (const std::string& name : names) {
        int index = 0;
        if (name == "runtimer") {
            if (form.runtimer->isActive()) {
                form.Handle(&TForm1::runevt);
            } else {
                events += "skipped: " + name + '\n';
            }
        } else if (name.rfind(kMarkPrefix, 0) == 0 && ParseIndex(name.substr(9), index)) {
            if (form.marklbox->isVisible() && index < form.marklbox->count()) {
                form.marklbox->setCurrentRow(index);
                form.Handle(&TForm1::marklboxClick);
            } else {
                events += "skipped: " + name + '\n';
            }
        } else if (QAbstractButton* button = ButtonNamed(form, name);
                   button != nullptr && button->isVisible()) {
            button->click();
        } else {
            events += "skipped: " + name + '\n';
        }
    }
    platform::SetErrorBoxHook(std::move(previous));
    const QPixmap picture = form.grab();
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG"))
        throw platform::RunError("Cannot write " + png_path);
    // Replaced whole: a FIFO or a device in its place is refused at once, never waited on.
    try {
        platform::ReplaceFile(png_path, std::string_view(png.constData(), size_t(png.size())));
    } catch (const platform::RunError& e) {
        throw platform::RunError("Cannot write " + png_path + ": " + e.what());
    }
    return StateReport(form) + events;
}

}  // namespace velko
