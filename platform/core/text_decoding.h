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

// `bytes` decoded as DecodeText does, as UTF-8, with every character that would act on the text
// around it or on a terminal written out where it stands: a control or format character and a
// line or paragraph separator as the bytes it came from, each as \xNN with upper-case digits
// (ESC is \x1B, the Latin-1 byte E9 stays "é"); a bidirectional control (U+202A to U+202E,
// U+2066 to U+2069, U+200E, U+200F, U+061C) as \uXXXX, so a right-to-left override reads
// \u202E and reorders nothing. The tab stays: it breaks no text and hides nothing. Every text
// from a file or the command line that the user sees or the program prints goes through here.
std::string VisibleText(std::string_view bytes);

// A field quoted in a run-time message: VisibleText of its first `max_chars` characters
// (TextPrefix), followed by "…" when there were more, so the message never ends or breaks
// inside the field.
std::string QuotedFieldText(std::string_view field, size_t max_chars = 100);

}  // namespace platform
