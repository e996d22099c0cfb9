/*
 * Drives the window without a user: it loads the log, binds the requested traces, presses controls
 * by name, then saves a picture and prints a report. Presses go through the window's own handlers,
 * buttons and mouse events, each under a condition on what is shown or loaded, and a press that
 * does not apply is noted as skipped. Hooks on the error box and the open dialog turn both into
 * report text while the presses run. Requests are parsed beforehand by the two Add functions and
 * checked against the log only after the load.
 */
#include "viewer/window/snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QCheckBox>
#include <QFile>
#include <QImageWriter>
#include <QListView>
#include <QMouseEvent>
#include <QPixmap>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string_view>

#include "platform/core/conversions.h"
#include "platform/core/file_replace.h"
#include "platform/core/run_error.h"
#include "platform/core/text_decoding.h"
#include "platform/widgets/error_box.h"
#include "platform/widgets/open_dialog.h"
#include "platform/widgets/palette.h"

namespace velko {
namespace {

constexpr const char* kMarkPrefix = "marklbox:";
constexpr const char* kOverviewPrefix = "overview:";
constexpr size_t kOverviewPrefixLength = 9;
constexpr const char* kCursorBPrefix = "cursorb:";
constexpr size_t kCursorBPrefixLength = 8;
constexpr int kShiftClickY = 100;  // a row of the chart at every size

// Takes digits only, at most nine of them, so the result stays at or below 999999999 and cannot
// overflow an int. An empty text, a sign or a blank is refused.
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
    // The list of controls holds a null entry for the open dialog; qobject_cast turns null into
    // null, so the loop passes over it.
    for (QObject* control : form.Controls()) {
        auto* button = qobject_cast<QAbstractButton*>(control);
        if (button != nullptr && button->objectName().toStdString() == name) return button;
    }
    return nullptr;
}

// Only doubled ampersands are undone, so a button made with the caption "&Quit" is still reported
// as "&Quit". Controls of other kinds, the timer and the null entry give an empty caption.
QString CaptionOf(QObject* control) {
    // A bound slot's caption doubles "&" so that it shows.
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        return button->text().replace("&&", "&");
    if (auto* label = qobject_cast<QLabel*>(control)) return label->text();
    if (auto* box = qobject_cast<QGroupBox*>(control)) return box->title().replace("&&", "&");
    if (auto* strip = qobject_cast<OverviewWidget*>(control)) return strip->Caption();
    return "";
}

// A control's caption as the report prints it: the window shows texts from the log visibly
// already, and nothing else may reach the terminal either.
std::string Caption(QObject* control) {
    return platform::VisibleText(CaptionOf(control).toStdString());
}

// A dash stands for a colour that is not reported: for objects that are no widgets, for push
// buttons and lists, and for the background of a widget that does not fill its own.
std::string ColorOrDash(QObject* control, bool background) {
    auto* widget = qobject_cast<QWidget*>(control);
    if (widget == nullptr || qobject_cast<QPushButton*>(control) != nullptr ||
        qobject_cast<QListView*>(control) != nullptr)
        return "-";
    if (background && !widget->autoFillBackground()) return "-";
    return platform::ColorName(background ? platform::BackgroundColor(widget)
                                          : platform::FontColor(widget))
        .toStdString();
}

// Builds one line with tabs between name, caption, visibility, tick, background and font colour. A
// widget counts as visible only when its parents are too, and a control that is no check box has a
// dash for its tick.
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

// The report's lines for the window as it is now, without the error and skipped lines, one line
// at a time.
void WriteStateReport(TForm1& form, std::ostream& report) {
    const LogStore& store = form.State().Store;
    report << "status: " << platform::VisibleText(form.StatusText()) << '\n';
    report << "position: " << store.CurrentPos << '\n';
    report << "records: " << store.RecordCount << '\n';
    if (form.View().zoom > 1) report << "zoom: " << form.View().zoom << '\n';
    if (form.CursorB()) report << "cursor b: " << *form.CursorB() << '\n';
    for (QObject* control : form.Controls()) report << ControlLine(control, "OpenDialog1");
    if (!AllSeed(form.Bindings()))
        for (const ChannelSpec& spec : kChannels)
            report << platform::VisibleText(
                          BindingReportLine(spec.id, form.Bindings()[size_t(spec.id)]))
                   << '\n';
    const MarkListModel& marks = *form.marklbox->Marks();
    // One string is reused for every mark, so its memory is kept from line to line instead of
    // being allocated anew for each of them.
    std::string line;
    for (int i = 0; i < marks.rowCount(); ++i) {
        line.assign("mark: ").append(std::to_string(i)).append(1, '\t');
        line.append(marks.EntryShown(i)).append(1, '\n');
        report.write(line.data(), std::streamsize(line.size()));
    }
}

// Writes `picture` to `path` as PNG; the reason it could not, naming the file, or empty.
std::string WritePicture(const QImage& picture, const std::string& path) {
    if (std::string problem = PicturePathProblem(path); !problem.empty()) return problem;
    // Without blocking: a FIFO put there since the check fails at once instead of waiting.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return "Cannot write " + path + ": " + std::strerror(errno);
    struct stat info {};
    // The earlier check went by name, and the path may lead elsewhere by now. This one asks about
    // the file that was really opened, before any byte goes into it.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return path + " is not a regular file";
    }
    QFile file;
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return "Cannot write " + path + ": " + file.errorString().toStdString();
    }
    QImageWriter writer(&file, "PNG");
    // The writer can succeed while bytes still wait in the file's buffer, so a full disk may show
    // only in the flush. The writer then has no error of its own, and the reason is taken from the
    // file.
    if (!writer.write(picture) || !file.flush())
        return "Cannot write " + path + ": " +
               (writer.error() != QImageWriter::UnknownError ? writer.errorString()
                                                             : file.errorString())
                   .toStdString();
    return {};
}

// The slot of check box `box`.
std::optional<Channel> SlotNamed(std::string_view box) {
    for (const ChannelSpec& spec : kChannels)
        if (box == spec.box) return spec.id;
    return std::nullopt;
}

// BOX and what follows its "=", or why `value` is not of that form.
std::string SplitRequest(const std::string& value, const char* option, Channel& slot,
                         std::string& rest) {
    // Splits at the first "=", so a channel name may hold one itself: "BOX=A=B" gives the box BOX
    // and the rest "A=B".
    const size_t equals = value.find('=');
    if (equals == std::string::npos) return std::string(option) + " needs BOX=...: " + value;
    const std::optional<Channel> found = SlotNamed(std::string_view(value).substr(0, equals));
    if (!found) return "no trace check box named " + value.substr(0, equals);
    slot = *found;
    rest = value.substr(equals + 1);
    return {};
}

// Only "." is a decimal point here, unlike in the scale dialog, which also reads a comma.
std::optional<double> RequestNumber(std::string_view text) {
    double value = 0;
    if (!platform::TryStrToFloat(text, value, '.') || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Meets `requests` on the loaded log; why it cannot, or empty.
std::string ApplyBindingRequests(TForm1& form, const BindingRequests& requests) {
    const LogStore& store = form.State().Store;
    // Works on a copy that reaches the form only at the end, so a request that fails halfway
    // leaves the form's bindings as they were.
    TraceBindings bindings = form.Bindings();
    for (const auto& [slot, name] : requests.channels) {
        const int32_t channel = FindChannel(store, name);
        if (channel < 0) {
            std::string why = "the log has no channel named " + name;
            const std::vector<std::string> near = ChannelsHolding(store, name, 5);
            for (size_t i = 0; i < near.size(); ++i)
                why += (i == 0 ? "; channels with it in their names: " : ", ") + near[i];
            return why;
        }
        // A later request for the same slot overwrites an earlier one.
        bindings[size_t(slot)] = BoundTo(store, channel);
    }
    // Scales come after channels because BoundTo makes a whole new binding: in the other order a
    // requested channel would wipe the scale asked for on its slot.
    for (const auto& [slot, scale] : requests.scales) {
        TraceBinding& binding = bindings[size_t(slot)];
        if (binding.seed) binding = BoundTo(store, DefaultChannel(store, slot));
        if (binding.channel < 0)
            return std::string(ChannelOf(slot).box) + " has no channel to put on a scale";
        binding.scale = scale;
        binding.explicit_scale = true;
    }
    if (bindings != form.Bindings()) form.SetBindings(bindings);
    return {};
}

// A Shift + click on the chart at x = `x`, as the mouse would give it.
void ShiftClick(TForm1& form, int x) {
    const QPointF at(x, kShiftClickY);
    // The press reports the left button as held and the release reports none, as Qt does for a
    // real click. sendEvent returns once the event is handled, so the click is complete before the
    // next name is pressed.
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, form.mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::ShiftModifier);
        QApplication::sendEvent(&form, &event);
    }
}

}  // namespace

std::string AddChannelRequest(const std::string& value, BindingRequests& requests) {
    Channel slot{};
    std::string name;
    if (std::string problem = SplitRequest(value, "--channel", slot, name); !problem.empty())
        return problem;
    if (name.empty()) return "--channel needs a channel name: " + value;
    requests.channels.emplace_back(slot, name);
    return {};
}

std::string AddScaleRequest(const std::string& value, BindingRequests& requests) {
    Channel slot{};
    std::string range;
    if (std::string problem = SplitRequest(value, "--scale", slot, range); !problem.empty())
        return problem;
    // Without a colon both numbers stay empty and the request is refused, as are "100:0" and
    // "5:5"; "0:100" is taken.
    const size_t colon = range.find(':');
    const std::optional<double> lo =
        colon == std::string::npos ? std::nullopt : RequestNumber(range.substr(0, colon));
    const std::optional<double> hi =
        colon == std::string::npos ? std::nullopt : RequestNumber(range.substr(colon + 1));
    if (!lo || !hi || !(*lo < *hi)) return "--scale needs BOX=LO:HI with LO below HI: " + value;
    requests.scales.emplace_back(slot, Scale{*lo, *hi});
    return {};
}

std::string PicturePathProblem(const std::string& path) {
    // The overload with an error code does not throw. A path that does not exist or cannot be
    // looked up passes here, and opening it later gives the reason.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        return path + " is not a regular file";
    return {};
}

// Judges the name and its number's form alone, not the window's state. A name that passes can
// still be skipped in RunSnapshot, for example a mark past the end of the list.
bool IsPressableName(const TForm1& form, const std::string& name) {
    if (name == "runtimer") return true;
    int index = 0;
    if (name.rfind(kMarkPrefix, 0) == 0) return ParseIndex(name.substr(9), index);
    if (name == "speedup" || name == "speeddown" || name == "zoomin" || name == "zoomout")
        return true;
    if (name.rfind(kCursorBPrefix, 0) == 0)
        return ParseIndex(name.substr(kCursorBPrefixLength), index);
    if (name.rfind(kOverviewPrefix, 0) == 0)
        return ParseIndex(name.substr(kOverviewPrefixLength), index);
    return ButtonNamed(form, name) != nullptr;
}

std::string RunSnapshot(TForm1& form, const std::vector<std::string>& names,
                        const std::string& png_path, std::ostream& report,
                        const BindingRequests& requests) {
    // Has to come before the load, which otherwise reads the kept bindings of the log.
    form.RemembersBindings = false;
    std::string events;
    auto previous = platform::SetErrorBoxHook([&](const std::string&, const std::string& text) {
        events += "error: " + platform::VisibleText(text) + '\n';
    });
    // No one is there to answer a dialog: it is answered as a cancel.
    auto previous_dialog = platform::SetOpenDialogHook([&](const platform::OpenDialogSettings&) {
        events += "dialog: cancelled\n";
        return std::optional<std::string>();
    });
    form.FirstActivation();
    if (std::string problem = ApplyBindingRequests(form, requests); !problem.empty()) {
        // Both hooks refer to the local event text, so they must be taken out before this function
        // is left by the throw as well as by the return.
        platform::SetOpenDialogHook(std::move(previous_dialog));
        platform::SetErrorBoxHook(std::move(previous));
        throw SnapshotUsageError(problem);
    }
    for (const std::string& name : names) {
        int index = 0;
        if (name == "runtimer") {
            if (form.runtimer->isActive()) {
                // Runs one playback step at once instead of waiting for the timer, so the number
                // of steps depends only on the names given.
                form.Handle(&TForm1::runevt);
            } else {
                events += "skipped: " + name + '\n';
            }
        } else if (name.rfind(kMarkPrefix, 0) == 0 && ParseIndex(name.substr(9), index)) {
            if (form.marklbox->isVisible() && index < form.marklbox->Count()) {
                // The handler reads the current row of the list, so the row is set first.
                form.marklbox->SetCurrentRow(index);
                form.Handle(&TForm1::marklboxClick);
            } else {
                events += "skipped: " + name + '\n';
            }
        } else if (name == "speedup" || name == "speeddown") {
            if (form.runbtn->isVisible()) {
                form.Handle(name == "speedup" ? &TForm1::SpeedUpKey : &TForm1::SpeedDownKey);
            } else {
                events += "skipped: " + name + '\n';
            }
        } else if (name == "zoomin" || name == "zoomout") {
            // The same condition as for the real keys: nothing zooms while the mark list covers
            // the chart.
            if (form.State().Store.LogLoaded && !form.marklbox->isVisible()) {
                form.Handle(name == "zoomin" ? &TForm1::ZoomInKey : &TForm1::ZoomOutKey);
            } else {
                events += "skipped: " + name + '\n';
            }
        } else if (name.rfind(kCursorBPrefix, 0) == 0 &&
                   ParseIndex(name.substr(kCursorBPrefixLength), index)) {
            if (form.State().Store.LogLoaded && index >= kTraceLeft && index < form.width()) {
                ShiftClick(form, index);
            } else {
                events += "skipped: " + name + '\n';
            }
        } else if (name.rfind(kOverviewPrefix, 0) == 0 &&
                   ParseIndex(name.substr(kOverviewPrefixLength), index)) {
            if (form.overview->isVisible() && index < form.overview->width()) {
                form.OverviewPress(index);
            } else {
                events += "skipped: " + name + '\n';
            }
        } else if (QAbstractButton* button = ButtonNamed(form, name);
                   button != nullptr && button->isVisible()) {
            // click() toggles a check box and runs the connected handler before it returns, so the
            // next name finds the new state.
            button->click();
        } else {
            events += "skipped: " + name + '\n';
        }
    }
    platform::SetOpenDialogHook(std::move(previous_dialog));
    platform::SetErrorBoxHook(std::move(previous));
    // A failed picture does not end the run: its reason is kept, the report is written in full,
    // and the reason is returned after that. The events follow the state lines in the order they
    // happened.
    const std::string failure = WritePicture(form.grab().toImage(), png_path);
    WriteStateReport(form, report);
    report << events;
    return platform::VisibleText(failure);
}

}  // namespace velko
