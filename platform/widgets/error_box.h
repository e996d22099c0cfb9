// The application's standard error box, and the guard that every event handler runs through.
#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>
#include <memory>
#include <string>

namespace platform {

void SetApplicationTitle(const std::string& title);
const std::string& ApplicationTitle();

// The text the box shows for `message`: a full stop added when it has none, as VisibleText
// writes it.
QString ErrorBoxText(const std::string& message);

// Shows ErrorBoxText(message) under the application title, with a stop icon and OK. The text is
// always plain text, and a word too wide for the box (a long quoted field) wraps at any
// character rather than losing its end; Ctrl+C copies the box as text, the message as given.
// Without a screen (offscreen or minimal platform, or no application object) the line goes to
// standard error instead, written as VisibleText writes it.
void ShowErrorBox(const std::string& message);

// The box that ShowErrorBox shows for `message`, not yet shown: tests show it to see its layout.
std::unique_ptr<QMessageBox> MakeErrorBox(const std::string& message);

// Makes the box while memory is plentiful, so that showing it later needs next to none: the
// box with its stop icon from the style, its window, laid out and drawn once with its fonts.
// Does nothing without a screen. Lives inside the application object's lifetime; while there is
// none, each box is made when it is needed.
class PreparedErrorBox {
  public:
    PreparedErrorBox();
    ~PreparedErrorBox();
    PreparedErrorBox(const PreparedErrorBox&) = delete;
    PreparedErrorBox& operator=(const PreparedErrorBox&) = delete;

  private:
    bool made_ = false;  // this one made the box in use
};

// Shows `text` as it is under `title` in the box that ShowErrorBox uses, without the test hook:
// for the fatal error before the window exists. Without a screen the line "TITLE: TEXT" goes
// to standard error instead.
void ShowStopBox(const std::string& title, const std::string& text);

// True while an error box, or the test hook that stands in for it, waits for its OK.
bool ErrorBoxOpen();

// Test seam: replaces how the box is shown; receives title and the finished text (full stop
// added). Returns the previous hook; an empty hook restores the real box.
using ErrorBoxHook = std::function<void(const std::string& title, const std::string& text)>;
ErrorBoxHook SetErrorBoxHook(ErrorBoxHook hook);

// Runs `handler`; a failure ends it and is shown in the error box. Nothing crosses into Qt.
template <class Handler>
void Guarded(Handler&& handler) noexcept;

void ShowCurrentError() noexcept;

template <class Handler>
void Guarded(Handler&& handler) noexcept {
    try {
        handler();
    } catch (...) {
        ShowCurrentError();
    }
}

}  // namespace platform
