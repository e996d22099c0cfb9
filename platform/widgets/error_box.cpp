#include "platform/widgets/error_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <cstdio>
#include <memory>

#include "platform/core/run_error.h"
#include "platform/core/text_decoding.h"

namespace platform {
namespace {

// Where a word of `text` wider than `width` may break, so that the box's label wraps it instead
// of cutting it at its edge: a zero-width space between its characters.
QString BreakWordsWiderThan(const QString& text, const QFontMetrics& metrics, int width) {
    constexpr QChar kBreak(0x200B);
    QString broken;
    broken.reserve(text.size());
    const QList<QStringView> words = QStringView(text).split(u' ');
    for (qsizetype w = 0; w < words.size(); ++w) {
        if (w > 0) broken += u' ';
        const QStringView word = words[w];
        if (metrics.horizontalAdvance(word.toString()) <= width) {
            broken += word;
            continue;
        }
        for (qsizetype i = 0; i < word.size(); ++i) {
            broken += word[i];
            const bool pair = word[i].isHighSurrogate() && i + 1 < word.size();
            if (pair) broken += word[++i];
            if (i + 1 < word.size() && word[i + 1] != kBreak && word[i] != kBreak) broken += kBreak;
        }
    }
    return broken;
}

// The standard box. Ctrl+C copies its title, text and button in the layout of the system's own
// box, so that the message can be pasted elsewhere.
class ErrorMessageBox : public QMessageBox {
  public:
    ErrorMessageBox() : QMessageBox(QMessageBox::Critical, QString(), QString(), QMessageBox::Ok) {
        setTextFormat(Qt::PlainText);
    }

    void SetMessage(const QString& text) {
        message_ = text;
        setText(text);
    }

  protected:
    void showEvent(QShowEvent* e) override {
        QMessageBox::showEvent(e);
        FitWords();
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (!e->matches(QKeySequence::Copy)) {
            QMessageBox::keyPressEvent(e);
            return;
        }
        const QString rule = "---------------------------\n";
        QString copied = rule + windowTitle() + '\n' + rule + message_ + '\n' + rule;
        for (const QAbstractButton* button : buttons()) copied += button->text() + "   ";
        QGuiApplication::clipboard()->setText(copied + '\n' + rule);
    }

  private:
    // The box is as wide as the screen lets it be, and its label wraps between words only: a word
    // wider than that (a quoted field of a hundred digits) would lose its end, the closing quote
    // first. Such words break anywhere instead. Each round sizes the box anew, and its label may
    // come out narrower, so a word that fitted before may need to break too.
    void FitWords() {
        auto* label = findChild<QLabel*>("qt_msgbox_label");
        for (int round = 0;
             round < 4 && label != nullptr && label->minimumSizeHint().width() > label->width();
             ++round)
            setText(BreakWordsWiderThan(text(), label->fontMetrics(), label->width()));
    }

    QString message_;  // as given, without the breaks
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

void RunBox(ErrorMessageBox& box, const QString& title, const QString& text) {
    box.setWindowTitle(title);
    box.SetMessage(text);
    box.exec();
}

// Shows the box in the prepared one, or in one made now while that one waits for its OK.
void RunBox(const QString& title, const QString& text) {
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

}  // namespace

void ShowStopBox(const std::string& title, const std::string& text) {
    if (!HasScreen()) {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
        return;
    }
    RunBox(DecodeText(title), DecodeText(text));
}

std::unique_ptr<QMessageBox> MakeErrorBox(const std::string& message) {
    auto box = std::make_unique<ErrorMessageBox>();
    box->setWindowTitle(DecodeText(ApplicationTitle()));
    box->SetMessage(ErrorBoxText(message));
    return box;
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
    return QString::fromStdString(VisibleText(WithFullStop(message)));
}

void ShowErrorBox(const std::string& message) {
    const std::string text = WithFullStop(message);
    struct OpenCount {
        OpenCount() { ++g_boxes_open; }
        ~OpenCount() { --g_boxes_open; }
    } open;
    if (HookStore()) {
        HookStore()(ApplicationTitle(), text);
    } else if (!HasScreen()) {
        std::fprintf(stderr, "%s: %s\n", ApplicationTitle().c_str(), VisibleText(text).c_str());
    } else {
        RunBox(DecodeText(ApplicationTitle()), ErrorBoxText(message));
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
