/*
 * Decides whether bytes are UTF-8 or Latin-1 and makes them fit to show. Utf8SequenceAt is the
 * base: the validity check, the prefix cut and the loop in VisibleText all advance by the length
 * it returns, and CodePointAt relies on its checks. VisibleText copies the plain start as it is,
 * then decodes, classifies and copies or escapes one character at a time. QuotedFieldText cuts
 * with TextPrefix first and escapes afterwards. No state is kept between calls.
 */
#include "platform/core/text_decoding.h"

#include <QChar>
#include <algorithm>
#include <cstdint>

namespace platform {
namespace {

// The length of the valid UTF-8 sequence that starts at `at`, or 0 for none there.
size_t Utf8SequenceAt(std::string_view bytes, size_t at) {
    // Through uint8_t because char may be signed: the byte E9 would otherwise be negative and pass
    // the test for ASCII below.
    const auto byte = [&](size_t i) { return uint8_t(bytes[i]); };
    const uint8_t lead = byte(at);
    if (lead < 0x80) return 1;
    size_t length = 0;
    uint8_t low = 0x80;  // the range of the second byte, narrower after some leads
    uint8_t high = 0xBF;
    // C0 and C1 could begin only overlong forms of ASCII, so they end in the last branch with F5
    // to FF and stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the bytes is invalid. `at` must lie inside `bytes`, so the
    // subtraction cannot wrap.
    if (bytes.size() - at < length) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    return length;
}

// Empty input is valid, and one bad sequence makes the whole input invalid.
bool IsValidUtf8(std::string_view bytes) {
    for (size_t at = 0; at < bytes.size();) {
        const size_t length = Utf8SequenceAt(bytes, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

// The code point of the valid sequence of `length` bytes at `at`.
char32_t CodePointAt(std::string_view bytes, size_t at, size_t length) {
    // Nothing is checked here: `length` must be what Utf8SequenceAt returned for `at`, and not 0.
    const auto byte = [&](size_t i) { return char32_t(uint8_t(bytes[at + i])); };
    switch (length) {
        case 1:
            return byte(0);
        case 2:
            return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
        case 3:
            // E2 82 AC gives 0x2000 | 0x80 | 0x2C = U+20AC.
            return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
        default:
            return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 |
                   (byte(3) & 0x3F);
    }
}

bool IsBidiControl(char32_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
           c == 0x200F || c == 0x061C;
}

// Characters that would end, break or reorder the text around them, or act on a terminal.
bool HidesInText(char32_t c) {
    if (c == U'\t') return false;
    if (c < 0x20 || c == 0x7F) return true;
    // What is left below A0 is printable ASCII or a control from 80 to 9F, so no category lookup
    // is needed.
    if (c < 0xA0) return c >= 0x80;
    switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return true;
        default:
            return false;
    }
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendByteEscapes(std::string& out, std::string_view source) {
    for (const char byte : source) {
        const auto b = uint8_t(byte);
        out += {'\\', 'x', kHexDigits[b >> 4], kHexDigits[b & 15]};
    }
}

// Four digits hold code points up to U+FFFF, which covers all that IsBidiControl accepts; a larger
// one would lose its upper bits.
void AppendCodePointEscape(std::string& out, char32_t c) {
    out += {'\\',
            'u',
            kHexDigits[c >> 12 & 15],
            kHexDigits[c >> 8 & 15],
            kHexDigits[c >> 4 & 15],
            kHexDigits[c & 15]};
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        // The shifts bind tighter than the |, so E9 gives C0 | 3 and 80 | 29, the bytes C3 A9.
        out += {char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))};
    } else if (c < 0x10000) {
        out += {char(0xE0 | c >> 12), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
    } else {
        out += {char(0xF0 | c >> 18), char(0x80 | (c >> 12 & 0x3F)), char(0x80 | (c >> 6 & 0x3F)),
                char(0x80 | (c & 0x3F))};
    }
}

}  // namespace

QString DecodeText(std::string_view bytes) {
    const auto size = qsizetype(bytes.size());
    // The choice is made for the whole input: a single bad byte turns valid sequences elsewhere
    // into several Latin-1 characters each.
    if (IsValidUtf8(bytes)) return QString::fromUtf8(bytes.data(), size);
    return QString::fromLatin1(bytes.data(), size);
}

std::string_view TextPrefix(std::string_view bytes, size_t max_chars) {
    // A character takes at least one byte, so this few bytes cannot hold too many characters.
    if (bytes.size() <= max_chars) return bytes;
    size_t at = 0;
    // Fewer characters than the limit in more bytes than it end the bytes first.
    for (size_t chars = 0; chars < max_chars && at < bytes.size(); ++chars) {
        const size_t length = Utf8SequenceAt(bytes, at);
        // The characters counted so far are dropped and the cut is made by bytes, since in Latin-1
        // each byte is a character.
        if (length == 0) return bytes.substr(0, max_chars);
        at += length;
    }
    return bytes.substr(0, at);
}

std::string VisibleText(std::string_view bytes) {
    // Printable ASCII and the tab, most texts of a log whole, are as they are.
    const auto plain = [](char c) { return (c >= 0x20 && c < 0x7F) || c == '\t'; };
    const size_t first =
        size_t(std::find_if_not(bytes.begin(), bytes.end(), plain) - bytes.begin());
    if (first == bytes.size()) return std::string(bytes);
    // The skipped start is ASCII, so checking the rest gives the same answer as checking
    // everything.
    const bool utf8 = IsValidUtf8(bytes.substr(first));
    std::string shown(bytes.substr(0, first));
    shown.reserve(bytes.size());
    for (size_t at = first; at < bytes.size();) {
        const size_t length = utf8 ? Utf8SequenceAt(bytes, at) : 1;
        const std::string_view source = bytes.substr(at, length);
        const char32_t c = utf8 ? CodePointAt(bytes, at, length) : char32_t(uint8_t(bytes[at]));
        at += length;
        // Tested before HidesInText, which would also catch these format characters and write them
        // as bytes.
        if (IsBidiControl(c)) {
            AppendCodePointEscape(shown, c);
        } else if (HidesInText(c)) {
            // The source bytes are escaped, not the code point: U+200B in UTF-8 becomes
            // \xE2\x80\x8B.
            AppendByteEscapes(shown, source);
        } else if (utf8) {
            shown.append(source);
        } else {
            AppendUtf8(shown, c);
        }
    }
    return shown;
}

std::string QuotedFieldText(std::string_view field, size_t max_chars) {
    const std::string_view piece = TextPrefix(field, max_chars);
    // Cutting before escaping makes the limit count characters of the field; the result can be
    // longer, as one control character shows as four.
    std::string quoted = VisibleText(piece);
    if (piece.size() < field.size()) quoted += "\u2026";
    return quoted;
}

}  // namespace platform
