#include "platform/core/text_decoding.h"

#include <QChar>
#include <QList>
#include <cstdio>

namespace platform {
namespace {

// The length of the valid UTF-8 sequence that starts at `at`, or 0 for none there.
size_t Utf8SequenceAt(std::string_view bytes, size_t at) {
    const auto byte = [&](size_t i) { return uint8_t(bytes[i]); };
    const uint8_t lead = byte(at);
    if (lead < 0x80) return 1;
    size_t length = 0;
    uint8_t low = 0x80;  // the range of the second byte, narrower after some leads
    uint8_t high = 0xBF;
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
    if (bytes.size() - at < length) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    return length;
}

bool IsValidUtf8(std::string_view bytes) {
    for (size_t at = 0; at < bytes.size();) {
        const size_t length = Utf8SequenceAt(bytes, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

// Characters that would end, break or reorder the message around them.
bool HidesInMessage(char32_t c) {
    if (c == U'\t') return false;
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

}  // namespace

QString DecodeText(std::string_view bytes) {
    const auto size = qsizetype(bytes.size());
    if (IsValidUtf8(bytes)) return QString::fromUtf8(bytes.data(), size);
    return QString::fromLatin1(bytes.data(), size);
}

std::string_view TextPrefix(std::string_view bytes, size_t max_chars) {
    if (bytes.size() <= max_chars) return bytes;
    size_t at = 0;
    // Fewer characters than the limit in more bytes than it end the bytes first.
    for (size_t chars = 0; chars < max_chars && at < bytes.size(); ++chars) {
        const size_t length = Utf8SequenceAt(bytes, at);
        if (length == 0) return bytes.substr(0, max_chars);
        at += length;
    }
    return bytes.substr(0, at);
}

std::string QuotedFieldText(std::string_view field, size_t max_chars) {
    const std::string_view piece = TextPrefix(field, max_chars);
    const bool utf8 = IsValidUtf8(piece);
    const QString text = utf8 ? QString::fromUtf8(piece.data(), qsizetype(piece.size()))
                              : QString::fromLatin1(piece.data(), qsizetype(piece.size()));
    std::string quoted;
    for (const uint code : text.toUcs4()) {
        const char32_t c = code;
        const QByteArray shown = QString::fromUcs4(&c, 1).toUtf8();
        if (!HidesInMessage(c)) {
            quoted.append(shown.constData(), size_t(shown.size()));
            continue;
        }
        const QByteArray source = utf8 ? shown : QByteArray(1, char(c));
        for (const char byte : source) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", unsigned(uint8_t(byte)));
            quoted += escape;
        }
    }
    if (piece.size() < field.size()) quoted += "\u2026";
    return quoted;
}

}  // namespace platform
