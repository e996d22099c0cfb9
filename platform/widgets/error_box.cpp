#include "platform/widgets/error_box.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

#include "platform/core/run_error.h"
#include "platform/core/text_decoding.h"

namespace platform {
namespace {

std::string& TitleStore() {
    static std::string title;
    return title;
}

ErrorBoxHook& HookStore() {
    static ErrorBoxHook hook;
    return hook;
}

bool HasScreen() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return false;
    const QString name = QGuiApplication::platformName();
    return name != "offscreen" && name != "minimal";
}

std::string WithFullStop(const std::string& message) {
    std::string text = message;
    if (text.empty() || text.back() != '.') text += '.';
    return text;
}

int g_boxes_open = 0;  // nested boxes count each

void ShowRealBox(const std::string& title, const std::string& message) {
    if (!HasScreen()) {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
        return;
    }
    QMessageBox box(QMessageBox::Critical, DecodeText(title), ErrorBoxText(message),
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace

bool ErrorBoxOpen() {
    return g_boxes_open > 0;
}

void SetApplicationTitle(const std::string& title) {
    TitleStore() = title;
}
const std::string& ApplicationTitle() {
    return TitleStore();
}

QString ErrorBoxText(const std::string& message) {
    return DecodeText(WithFullStop(message));
}

void ShowErrorBox(const std::string& message) {
    const std::string text = WithFullStop(message);
    struct OpenCount {
        OpenCount() { ++g_boxes_open; }
        ~OpenCount() { --g_boxes_open; }
    } open;
    if (HookStore()) {
        HookStore()(ApplicationTitle(), text);
    } else {
        ShowRealBox(ApplicationTitle(), text);
    }
}

ErrorBoxHook SetErrorBoxHook(ErrorBoxHook hook) {
    ErrorBoxHook previous = std::move(HookStore());
    HookStore() = std::move(hook);
    return previous;
}

void ShowCurrentError() noexcept {
    try {
        ShowErrorBox(CurrentErrorMessage());
    } catch (...) {
        std::fputs("error box failed\n", stderr);
    }
}

}  // namespace platform
