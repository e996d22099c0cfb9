// How bytes from files and the command line become the text the user sees: one rule for the
// mark list, the status line, the chart's caption and the fields quoted in error messages.
#pragma once

#include <QString>
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// `bytes` as UTF-8 when they are valid UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF; a leading byte order mark is kept), otherwise as Latin-1, one character a byte.
QString DecodeText(std::string_view bytes);

// The bytes of at most the first `max_chars` characters of `bytes`, for a text too long to be
// seen whole: whole when it has no more bytes than that; else its first `max_chars` UTF-8
// characters when it begins with that many valid ones, otherwise its first `max_chars` bytes.
// Looks at no more than 4 * `max_chars` bytes, so a huge text costs no more than a short one.
std::string_view TextPrefix(std::string_view bytes, size_t max_chars);

// A field quoted in a run-time message, as UTF-8: its first `max_chars` characters (TextPrefix,
// then DecodeText), followed by "…" when there were more. Every control or format character but
// the tab (a misplaced tab is what a wrong field holds, and it breaks no text) is written as the
// bytes it came from, each as \xNN with upper-case digits, so the message never ends or breaks
// inside the field.
std::string QuotedFieldText(std::string_view field, size_t max_chars = 100);

}  // namespace platform
