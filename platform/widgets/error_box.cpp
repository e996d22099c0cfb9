#include "platform/widgets/error_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMessageBox>
#include <cstdio>
#include <memory>

#include "platform/core/run_error.h"
#include "platform/core/text_decoding.h"

namespace platform {
namespace {

// The standard box. Ctrl+C copies its title, text and button in the layout of the system's own
// box, so that the message can be pasted elsewhere.
class ErrorMessageBox : public QMessageBox {
  public:
    ErrorMessageBox() : QMessageBox(QMessageBox::Critical, QString(), QString(), QMessageBox::Ok) {
        setTextFormat(Qt::PlainText);
    }

  protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (!e->matches(QKeySequence::Copy)) {
            QMessageBox::keyPressEvent(e);
            return;
        }
        const QString rule = "---------------------------\n";
        QString copied = rule + windowTitle() + '\n' + rule + text() + '\n' + rule;
        for (const QAbstractButton* button : buttons()) copied += button->text() + "   ";
        QGuiApplication::clipboard()->setText(copied + '\n' + rule);
    }
};

struct Prepared {
    ErrorMessageBox box;
    bool in_use = false;  // a box shown from inside the prepared one's wait is made anew
};

Prepared* g_prepared = nullptr;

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

void RunBox(ErrorMessageBox& box, const std::string& title, const std::string& text) {
    box.setWindowTitle(DecodeText(title));
    box.setText(DecodeText(text));
    box.exec();
}

}  // namespace

void ShowStopBox(const std::string& title, const std::string& text) {
    if (!HasScreen()) {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
        return;
    }
    if (g_prepared == nullptr || g_prepared->in_use) {
        ErrorMessageBox box;
        RunBox(box, title, text);
        return;
    }
    struct InUse {
        explicit InUse(Prepared& p) : prepared(p) { prepared.in_use = true; }
        ~InUse() { prepared.in_use = false; }
        Prepared& prepared;
    } in_use(*g_prepared);
    RunBox(in_use.prepared.box, title, text);
}

PreparedErrorBox::PreparedErrorBox() {
    if (!HasScreen() || g_prepared != nullptr) return;
    auto prepared = std::make_unique<Prepared>();
    // Laid out and drawn once now: the style's icon, the fonts and their glyphs are looked up
    // here rather than when memory has run out.
    prepared->box.setWindowTitle(QString::fromStdString(ApplicationTitle()));
    prepared->box.setText("Out of memory.");
    prepared->box.ensurePolished();
    (void)prepared->box.grab();
    (void)prepared->box.winId();
    g_prepared = prepared.release();
    made_ = true;
}

PreparedErrorBox::~PreparedErrorBox() {
    if (!made_) return;
    delete g_prepared;
    g_prepared = nullptr;
}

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
        ShowStopBox(ApplicationTitle(), text);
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
