// The run-time stand-ins: number conversions, formatting, checked arithmetic, line reading.
#include <gtest/gtest.h>

#include "error_message.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/checked_array.h"
#include "platform/core/conversions.h"
#include "platform/core/run_error.h"
#include "platform/core/text_decoding.h"
#include "platform/core/text_file.h"
#include "platform/gui/canvas.h"
#include "platform/widgets/error_box.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

using namespace platform;

namespace {

using platform::testing::MessageOf;

// Checks the platform layer from the bottom up: text to numbers and back, checked arithmetic and
// arrays, decoding and escaping of text, the error box, line reading and thin lines on the canvas.
// Most tests walk a table of inputs and expected results, with a trace that names the failing row.
// Failures are expected as exceptions, and MessageOf turns one into its text for comparison. The
// decimal separator and the error box hook are shared by the whole process, so a test that needs a
// certain separator sets it first, and one that switches to the comma or installs a hook puts the
// earlier state back.
struct IntCase {
    const char* text;
    bool ok;
    // Not looked at when ok is false.
    int32_t value;
};

TEST(StrToInt, AcceptsOnlySignedDecimal32) {
    // Blanks may lead but not trail. Both ends of the 32-bit range are accepted, and 2147483648,
    // one past the upper end, is refused instead of wrapping to a negative number. Hexadecimal and
    // exponent spellings are refused as well.
    const IntCase cases[] = {
        {"0", true, 0},
        {"  42", true, 42},
        {"-17", true, -17},
        {"+5", true, 5},
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"", false, 0},
        {" ", false, 0},
        {"-", false, 0},
        {"12 ", false, 0},
        {"1.0", false, 0},
        {"0x10", false, 0},
        {"$10", false, 0},
        {"1e3", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.text);
        // None of the accepted values is -1, so a call that reports success without storing a
        // result fails the comparison.
        int32_t v = -1;
        EXPECT_EQ(TryStrToInt(c.text, v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
    // StrToInt throws where TryStrToInt returns false, and quotes the text it was given.
    EXPECT_EQ(MessageOf([] { StrToInt("abc"); }), "'abc' is not a valid integer value");
}

struct FloatCase {
    const char* text;
    // Handed to each call, so these rows do not depend on the separator set for the process.
    char separator;
    bool ok;
    double value;
};

TEST(StrToFloat, SyntaxWithSeparatorAndExponent) {
    // Unlike integers, these may have blanks on both sides. A digit may be missing before or after
    // the separator but not on both sides, and the other separator is refused. Too large a value
    // is refused, while too small a one becomes 0.
    const FloatCase cases[] = {
        {"0.451", '.', true, 0.451},
        {" 8 ", '.', true, 8.0},
        {"-5.25", '.', true, -5.25},
        {"1e3", '.', true, 1000.0},
        {"2.5E-2", '.', true, 0.025},
        {".5", '.', true, 0.5},
        {"3.", '.', true, 3.0},
        {"+7", '.', true, 7.0},
        {"0,020", ',', true, 0.02},
        {"0.020", ',', false, 0},
        {"", '.', false, 0},
        {"  ", '.', false, 0},
        {".", '.', false, 0},
        {"1e", '.', false, 0},
        {"NaN", '.', false, 0},
        {"INF", '.', false, 0},
        {"1.2.3", '.', false, 0},
        {"1\t2", '.', false, 0},
        {"1e999", '.', false, 0},
        {"1e-999", '.', true, 0.0},
        {"123456789012345678901234", '.', true, 123456789012345678901234.0},
        {"0.1000000000000000055511151231257827", '.', true, 0.1},
    };
    for (const FloatCase& c : cases) {
        SCOPED_TRACE(c.text);
        double v = -1;
        EXPECT_EQ(TryStrToFloat(c.text, v, c.separator), c.ok);
        if (c.ok) {
            // The comparison is exact on purpose: the result must be the double nearest to the
            // text. The 34-decimal row spells out the double that 0.1 is stored as, so both
            // spellings must meet in the same value.
            EXPECT_EQ(v, c.value);
        }
    }
    double v = 0;
    ASSERT_TRUE(TryStrToFloat("-0.0", v, '.'));
    // -0.0 == 0.0 holds, so a comparison would not notice a lost sign.
    EXPECT_TRUE(std::signbit(v));
    // StrToFloat takes no separator of its own, so the one of the process is set first.
    SetDecimalSeparator('.');
    EXPECT_EQ(MessageOf([] { StrToFloat("x1"); }), "'x1' is not a valid floating point value");
}

// A number spelt with hundreds of digits is still a number; the value decides, not the length.
TEST(StrToFloat, LongSpellingsAreNumbers) {
    struct LongCase {
        // Used for the trace in place of the text, which is hundreds of characters long.
        const char* what;
        std::string text;
        bool ok;
        double value;
    };
    // 420 zeros exceed the range of a double, which ends near 1e308 and 5e-324. A 1 followed by
    // them is too large, and a 1 after that many decimals is too small.
    const std::string zeros(420, '0');
    // Digits and exponent must be weighed together: 420 zeros and then a 5 after the point make
    // 5e-421, and the exponent 421 brings that back to 5. An exponent that does not fit 64 bits
    // must not wrap: its sign alone decides between 0 and a refusal.
    const LongCase cases[] = {
        {"trailing zeros of a fraction", "1." + zeros, true, 1.0},
        {"leading zeros", zeros + "25", true, 25.0},
        {"leading zeros of a fraction, then an exponent", "0." + zeros + "5e421", true, 5.0},
        {"a tiny value underflows to zero", "0." + zeros + "1", true, 0.0},
        {"a huge value is no number", "1" + zeros, false, 0},
        {"an exponent past 64 bits, downwards", "1e-" + zeros + "99999999999999999999", true, 0.0},
        {"an exponent past 64 bits, upwards", "1e" + zeros + "99999999999999999999", false, 0},
        {"the largest 64-bit exponent",
         "1.00000000000004740900000e" + zeros + "9223372036854775807", false, 0},
        {"a long text that is no number", zeros + "x", false, 0},
    };
    for (const LongCase& c : cases) {
        SCOPED_TRACE(c.what);
        double v = -1;
        EXPECT_EQ(TryStrToFloat(c.text, v, '.'), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
}

TEST(StrToFloat, FastPathMatchesCorrectRounding) {
    // Every three-decimal voltage the table writes, and typical log values.
    for (int n = 0; n <= 5000; ++n) {
        char text[32];
        // Built from whole numbers, so the text is exact: n = 4321 gives "4.321".
        std::snprintf(text, sizeof text, "%d.%03d", n / 1000, n % 1000);
        double v = 0;
        ASSERT_TRUE(TryStrToFloat(text, v, '.'));
        // The C library's conversion is the reference, and the two must agree to the last bit.
        EXPECT_EQ(v, std::strtod(text, nullptr)) << text;
    }
}

TEST(RoundHalfEven, TiesGoToEven) {
    // A tie goes to the even neighbour, so 12.5 goes down and 13.5 up. 2.5000001 is no tie and
    // goes to the nearer 3.
    const std::pair<double, int64_t> cases[] = {{12.5, 12}, {13.5, 14},    {-12.5, -12},
                                                {85.5, 86}, {84.5, 84},    {0.49, 0},
                                                {-0.5, 0},  {2.5000001, 3}};
    for (auto [in, out] : cases) EXPECT_EQ(RoundHalfEven(in), out) << in;
    // A value outside 64 bits and a NaN have no integer result, and converting them directly would
    // be undefined behaviour, so they must raise an error.
    EXPECT_EQ(MessageOf([] { RoundHalfEven(1e300); }), "Invalid floating point operation");
    EXPECT_EQ(MessageOf([] { RoundHalfEven(NAN); }), "Invalid floating point operation");
}

struct FixedCase {
    double value;
    // Digits after the separator, filled up with zeros where needed.
    int decimals;
    // The value is rounded to this many digits before the decimals are laid out.
    int significant;
    const char* text;
};

TEST(FormatFixed, FourSignificantDigitsHalvesAwayFromZero) {
    SetDecimalSeparator('.');
    // Rounding takes two steps. 123.456 with four digits becomes 123.5 and then "123.50"; 1234.56
    // becomes 1235 and then "1235.0". The first step also settles halves that binary cannot hold:
    // 2.675 is stored slightly lower, but four digits make it 2.675 again and two decimals 2.68. A
    // whole part longer than the digits allowed switches to an exponent: 12345 gives "1.235E4",
    // and 9999.6 first rounds to 10000 and gives "1E4". A result of zero has no minus sign.
    const FixedCase cases[] = {
        {7.25, 1, 4, "7.3"},
        {12.34, 1, 4, "12.3"},
        {0, 1, 4, "0.0"},
        {-5.25, 1, 4, "-5.3"},
        {-0.04, 1, 4, "0.0"},
        {0.15, 1, 4, "0.2"},
        {2.675, 2, 4, "2.68"},
        {0.05, 1, 4, "0.1"},
        {99.95, 1, 4, "100.0"},
        {1234.56, 1, 4, "1235.0"},
        {14.7, 2, 4, "14.70"},
        {3500, 0, 4, "3500"},
        {12000, 0, 4, "1.2E4"},
        {12345, 0, 4, "1.235E4"},
        {10000, 0, 4, "1E4"},
        {9999.6, 0, 4, "1E4"},
        {-0.0, 1, 4, "0.0"},
        {123.456, 2, 4, "123.50"},
        {1.0 / 51, 3, 7, "0.020"},
        {8.0784313725, 3, 7, "8.078"},
        {19.92156862745, 3, 7, "19.922"},
        {5.0, 3, 7, "5.000"},
        {12345.6789, 3, 7, "12345.680"},
        {1e7, 3, 7, "1E7"},
    };
    for (const FixedCase& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(FormatFixed(c.value, c.decimals, c.significant), c.text);
    }
    SetDecimalSeparator(',');
    EXPECT_EQ(FormatFixed(0.02, 3, 7), "0,020");
    // Later tests in this process would otherwise read and write numbers with a comma.
    SetDecimalSeparator('.');
}

TEST(CheckedArithmetic, OverflowAndRange) {
    EXPECT_EQ(CheckedAdd(2, 3), 5);
    EXPECT_EQ(MessageOf([] { CheckedAdd(INT32_MAX, 1); }), "Integer overflow");
    EXPECT_EQ(MessageOf([] { CheckedSub(INT32_MIN, 1); }), "Integer overflow");
    // The product is 2 to the 32nd, whose low 32 bits are all zero: unchecked it would pass for 0.
    EXPECT_EQ(MessageOf([] { CheckedMul(65536, 65536); }), "Integer overflow");
    // 2147483648 is the first value past the range. The 64-bit operand keeps the shift itself from
    // overflowing.
    EXPECT_EQ(MessageOf([] { CheckedToInt32(int64_t(1) << 31); }), "Range check error");
    CheckedArray<int> a;
    a.Reset(3);
    // New elements start at zero.
    EXPECT_EQ(a[2], 0);
    EXPECT_EQ(MessageOf([&] { (void)a[3]; }), "Range check error");
    // A negative index is refused like one past the end.
    EXPECT_EQ(MessageOf([&] { (void)a[-1]; }), "Range check error");
}

// A reserved array keeps what was written below the size it shrinks to, gives the rest back, and
// ends in the form an array of that size is given: heap below a megabyte, whole huge pages above.
TEST(CheckedArray, ReservedShrinksToWhatItKeeps) {
    constexpr int64_t kMegabyte = 1 << 20;
    // The count covers the whole process, so the checks below look at the difference from this
    // start.
    const int64_t mapped_before = MappedBlockBytes();
    CheckedArray<char> a;
    a.Reserve(64 * kMegabyte);
    EXPECT_EQ(MappedBlockBytes() - mapped_before, 64 * kMegabyte);
    // One byte at the start, one in the last place that is kept and one far beyond it, in the part
    // that is given back.
    for (const int64_t at : {int64_t(0), 3 * kMegabyte - 1, 40 * kMegabyte}) a[at] = 'x';
    a.ShrinkTo(3 * kMegabyte);
    EXPECT_EQ(a.Size(), 3 * kMegabyte);
    // Huge pages are 2 MB, so 3 MB kept take two of them, 4 MB.
    EXPECT_EQ(MappedBlockBytes() - mapped_before, 4 * kMegabyte);
    EXPECT_EQ(a[3 * kMegabyte - 1], 'x');
    // A neighbour that was not written still reads zero after the shrink.
    EXPECT_EQ(a[3 * kMegabyte - 2], 0);
    // The bound follows the new size, not the memory that is still mapped.
    EXPECT_EQ(MessageOf([&] { (void)a[3 * kMegabyte]; }), "Range check error");
    a.ShrinkTo(5 * kMegabyte);  // no growing
    EXPECT_EQ(a.Size(), 3 * kMegabyte);
    a.ShrinkTo(100);
    // At 100 bytes the contents have moved to the heap and the mapping is gone entirely.
    EXPECT_EQ(MappedBlockBytes(), mapped_before);
    EXPECT_EQ(a[0], 'x');
    EXPECT_EQ(a[99], 0);
    a.ShrinkTo(10);
    EXPECT_EQ(a[0], 'x');
    a.ShrinkTo(0);
    // With no elements left even index 0 is out of range.
    EXPECT_EQ(MessageOf([&] { (void)a[0]; }), "Range check error");

    EXPECT_TRUE(CanReserve({size_t(kMegabyte), size_t(64 * kMegabyte)}));
    // The two sizes add up to 2 to the 63rd, which still fits size_t but no address space, so this
    // is a refusal and not an overflow.
    EXPECT_FALSE(CanReserve({size_t(1) << 62, size_t(1) << 62}));
    // Asking whether memory can be reserved leaves nothing mapped behind.
    EXPECT_EQ(MappedBlockBytes(), mapped_before);
}

TEST(ErrorBox, AddsFullStopOnceAndGuardCatches) {
    std::vector<std::string> shown;
    // The hook gets the text in place of a box on the screen. It refers to the local list, so it
    // has to be taken out again before the test returns.
    auto previous =
        SetErrorBoxHook([&](const std::string&, const std::string& t) { shown.push_back(t); });
    // Guarded ends the exception here and shows its text, so the test goes on to the next call.
    Guarded([] { throw RunError("File not found"); });
    Guarded([] { throw RunError("Ends."); });
    // An allocation failure is not a RunError and has a text of its own.
    Guarded([] { throw std::bad_alloc(); });
    SetErrorBoxHook(previous);
    EXPECT_EQ(shown, (std::vector<std::string>{"File not found.", "Ends.", "Out of memory."}));
}

struct DecodeCase {
    const char* why;
    // A string and not a character pointer, so that a row can hold a NUL.
    std::string bytes;
    QString text;
};

TEST(DecodeText, Utf8WhenValidOtherwiseLatin1) {
    // The text is judged as a whole: it is UTF-8 if all of it is valid, and otherwise each byte is
    // one Latin-1 character. That second reading cannot fail, so there is no error case. Overlong
    // forms, surrogates, values past U+10FFFF and cut sequences count as invalid. The literal
    // after the byte order mark is split because A would be read as another hexadecimal digit.
    const DecodeCase cases[] = {
        {"ASCII", "MARK 1", "MARK 1"},
        {"UTF-8", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
         QString::fromUtf8("caf\u00E9 \u20AC \U0001F600")},
        {"a Latin-1 byte", "caf\xE9", QString::fromUtf8("caf\u00E9")},
        {"one bad byte makes it all Latin-1", "\xC3\xA9\xE9",
         QString::fromUtf8("\u00C3\u00A9\u00E9")},
        {"overlong slash", "\xC0\xAF", QString::fromUtf8("\u00C0\u00AF")},
        {"overlong three bytes", "\xE0\x80\xAF", QString::fromUtf8("\u00E0\u0080\u00AF")},
        {"surrogate", "\xED\xA0\x80", QString::fromUtf8("\u00ED\u00A0\u0080")},
        {"past U+10FFFF", "\xF4\x90\x80\x80", QString::fromUtf8("\u00F4\u0090\u0080\u0080")},
        {"cut sequence", "ab\xE2\x82", QString::fromUtf8("ab\u00E2\u0082")},
        {"byte order mark kept",
         "\xEF\xBB\xBF"
         "A",
         QString::fromUtf8("\uFEFFA")},
        {"NUL inside", std::string("a\0b", 3), QString::fromUtf8("a\0b", 3)},
        {"empty", "", ""},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(DecodeText(c.bytes), c.text);
    }
}

struct PrefixCase {
    const char* why;
    std::string bytes;
    // Counts characters of the decoding, not bytes.
    size_t max_chars;
    std::string prefix;
};

TEST(TextPrefix, CutsWholeCharactersOfTheDecoding) {
    std::string utf8_e;  // "é" 300 times, 600 bytes
    for (int i = 0; i < 300; ++i) utf8_e += "\xC3\xA9";
    // How the text decodes decides what a character is: 200 of the two-byte letters are 400 bytes,
    // but 200 Latin-1 letters are 200. In the row with a bad byte the text is Latin-1, so four
    // characters are four bytes, even though the last one looks like the start of a UTF-8 letter.
    const PrefixCase cases[] = {
        {"short stays whole", "caf\xC3\xA9", 5, "caf\xC3\xA9"},
        {"no longer than the limit in bytes", "caf\xE9!", 5, "caf\xE9!"},
        {"ASCII cut", "abcdefgh", 3, "abc"},
        {"UTF-8 cut after whole characters", utf8_e, 200, utf8_e.substr(0, 400)},
        {"Latin-1 cut in bytes", std::string(300, '\xE9'), 200, std::string(200, '\xE9')},
        {"a bad byte inside the limit", "\xC3\xA9\xE9" + utf8_e, 4, "\xC3\xA9\xE9\xC3"},
        {"fewer characters than the limit in more bytes", "\xC3\xA9\xC3\xA9\xC3\xA9", 4,
         "\xC3\xA9\xC3\xA9\xC3\xA9"},
    };
    for (const PrefixCase& c : cases) {
        SCOPED_TRACE(c.why);
        // From a copy of exactly its bytes, so that the sanitizers see a read past their end.
        const std::vector<char> exact(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(TextPrefix(std::string_view(exact.data(), exact.size()), c.max_chars), c.prefix);
    }
    // Just the beginning of a ten-megabyte text is wanted.
    const std::string huge(10'000'000, 'x');
    EXPECT_EQ(TextPrefix(huge, 100).size(), 100u);
}

struct QuoteCase {
    const char* why;
    std::string field;
    // UTF-8, whatever the field was. An escape is spelt out with a real backslash.
    std::string quoted;
};

// Tells the characters that open or close a stretch of reordered text from all others. The three
// direction marks have the class of an ordinary letter and are not recognised here; the table
// below has a row for them.
bool IsEmbeddingOrIsolate(QChar::Direction d) {
    switch (d) {
        case QChar::DirLRE:
        case QChar::DirRLE:
        case QChar::DirLRO:
        case QChar::DirRLO:
        case QChar::DirPDF:
        case QChar::DirLRI:
        case QChar::DirRLI:
        case QChar::DirFSI:
        case QChar::DirPDI:
            return true;
        default:
            return false;
    }
}

// Each character that would act on the text around it or on a terminal, and its neighbours that
// must stay as they are.
TEST(VisibleText, ControlsAsTheirBytesAndBidirectionalControlsAsCodePoints) {
    const QuoteCase cases[] = {
        {"plain", "MARK 1", "MARK 1"},
        {"empty", "", ""},
        {"ESC, BEL and an OSC title sequence", "\x1B]0;owned\x07x", "\\x1B]0;owned\\x07x"},
        {"NUL, CR, LF and DEL", std::string("a\0\r\n\x7F", 5), "a\\x00\\x0D\\x0A\\x7F"},
        {"the tab stays", "a\tb", "a\tb"},
        {"Latin-1 letters become UTF-8", "caf\xE9", "caf\xC3\xA9"},
        {"a Latin-1 C1 byte, the terminal's CSI",
         "a\x9B"
         "2J\xE9",
         "a\\x9B2J\xC3\xA9"},
        {"a UTF-8 C1 control",
         "a\xC2\x9B"
         "b",
         "a\\xC2\\x9Bb"},
        {"UTF-8 letters and emoji stay", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"right-to-left override and pop",
         "MARK 0000 \xE2\x80\xAE"
         "evil\xE2\x80\xAC ok",
         "MARK 0000 \\u202Eevil\\u202C ok"},
        {"left-to-right and right-to-left embeddings and override",
         "\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAD", "\\u202A\\u202B\\u202D"},
        {"the isolates", "\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9",
         "\\u2066\\u2067\\u2068\\u2069"},
        {"the marks", "\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", "\\u200E\\u200F\\u061C"},
        {"a line separator, another format character",
         "1\xE2\x80\xA8"
         "2\xE2\x80\x8B",
         "1\\xE2\\x80\\xA82\\xE2\\x80\\x8B"},
        {"in Latin-1 a bidirectional control's bytes are letters and C1 bytes", "\xE2\x80\xAE\xE9",
         "\xC3\xA2\\x80\xC2\xAE\xC3\xA9"},
    };
    for (const QuoteCase& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(VisibleText(c.field), c.quoted);
    }
    // Every single byte and every code point up to U+FFFF: nothing that acts on a terminal or
    // reorders text gets through, and what is shown is what DecodeText reads.
    for (int b = 0; b < 256; ++b) {
        // A byte from 0x80 up is not valid UTF-8 by itself, so this loop walks through the Latin-1
        // reading.
        const std::string shown = VisibleText(std::string(1, char(b)));
        for (const unsigned char c : shown) EXPECT_FALSE(c < 0x20 && c != '\t') << b;
        const bool printable = (b >= 0x20 && b < 0x7F) || b >= 0xA0;
        // 0xAD is the soft hyphen, an invisible format character, so it is not expected to come
        // through unchanged.
        if (printable && b != 0xAD) {
            EXPECT_EQ(QString::fromUtf8(shown), DecodeText(std::string(1, char(b)))) << b;
        }
    }
    // Lower code points are single bytes and were covered by the loop above.
    for (char32_t c = 0x80; c < 0x10000; ++c) {
        // Surrogates are halves of a pair and have no UTF-8 form of their own.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const QByteArray utf8 = QString::fromUcs4(&c, 1).toUtf8();
        const QString shown =
            QString::fromUtf8(VisibleText(std::string_view(utf8.data(), size_t(utf8.size()))));
        for (const QChar q : shown) {
            EXPECT_FALSE(IsEmbeddingOrIsolate(q.direction())) << std::hex << unsigned(c);
            // Catches the C1 controls from U+0080 to U+009F, which a terminal could act on.
            EXPECT_NE(q.category(), QChar::Other_Control) << std::hex << unsigned(c);
        }
    }
}

TEST(QuotedFieldText, ControlBytesAsHexAndAtMostAHundredCharacters) {
    // The limit counts characters of the field, not of the result: a hundred NULs become 400
    // characters. The ellipsis appears when something was cut, so 100 digits stay as they are and
    // 101 get it. Literals with a NUL before a digit are split, since \0 followed by 2 would be
    // read as one octal escape.
    const QuoteCase cases[] = {
        {"plain", "12x", "12x"},
        {"NUL and other C0 bytes",
         std::string("1\0"
                     "2\x01\x1F\r\n",
                     7),
         "1\\x002\\x01\\x1F\\x0D\\x0A"},
        {"DEL", "a\x7F", "a\\x7F"},
        {"a tab stays", "2.5\t40.5", "2.5\t40.5"},
        {"Latin-1 letters become UTF-8", "caf\xE9", "caf\xC3\xA9"},
        {"a Latin-1 C1 control byte", "a\x85\xE9", "a\\x85\xC3\xA9"},
        {"a UTF-8 C1 control", "a\xC2\x85", "a\\xC2\\x85"},
        {"a right-to-left override shows as its code point",
         "1\xE2\x80\xAE"
         "2",
         "1\\u202E2"},
        {"a line separator",
         "1\xE2\x80\xA8"
         "2",
         "1\\xE2\\x80\\xA82"},
        {"a hundred characters whole", std::string(100, '7'), std::string(100, '7')},
        {"the hundred and first cut", std::string(101, '7'), std::string(100, '7') + "\u2026"},
        {"ten megabytes", std::string(10'000'000, '\0'),
         [] {
             // The expected text is built in place by a function that is called at once.
             std::string escaped;
             for (int i = 0; i < 100; ++i) escaped += "\\x00";
             return escaped + "\u2026";
         }()},
    };
    for (const QuoteCase& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(QuotedFieldText(c.field), c.quoted);
    }
    // The length is given because a plain literal would end at the NUL and the conversion would
    // see just 4.
    EXPECT_EQ(MessageOf([] {
                  StrToInt(
                      std::string("4\0"
                                  "2",
                                  3));
              }),
              "'4\\x002' is not a valid integer value");
    // 200 control bytes are cut to 100 before they are escaped, so the message stays short.
    std::string ones;
    for (int i = 0; i < 100; ++i) ones += "\\x01";
    EXPECT_EQ(MessageOf([] { StrToFloat(std::string(200, '\x01')); }),
              "'" + ones + "\u2026' is not a valid floating point value");
}

TEST(ErrorBox, ShowsTheTextByTheOneDecodingRule) {
    // The raw Latin-1 byte is decoded here, and the missing full stop is added.
    EXPECT_EQ(ErrorBoxText("'caf\xE9' is not a valid integer value"),
              QString::fromUtf8("'caf\u00E9' is not a valid integer value."));
    EXPECT_EQ(ErrorBoxText("'caf\xC3\xA9' x."), QString::fromUtf8("'caf\u00E9' x."));
    // StrToInt has already turned the letter into UTF-8 in its message, so decoding it once more
    // must show the same letter and not two wrong ones.
    std::string message;
    try {
        StrToInt("caf\xE9");
    } catch (const RunError& e) {
        message = e.what();
    }
    EXPECT_EQ(ErrorBoxText(message),
              QString::fromUtf8("'caf\u00E9' is not a valid integer value."));
    // A message that did not quote its text through QuotedFieldText shows it visibly all the same.
    EXPECT_EQ(ErrorBoxText("field (\xE2\x80\xAE"
                           "evil\x1B[2J)"),
              QString::fromUtf8("field (\\u202Eevil\\x1B[2J)."));
}

struct BoxCase {
    const char* why;
    std::string message;
    // Left empty, the row does not check for breaks.
    std::optional<bool> breaks;  // whether a word must break, where the screen's size decides
};

// Every word of the box's text fits its label, so nothing is cut at the box's edge: the closing
// quote of a long field shows. Ctrl+C copies the message as given, without the breaks the label
// was given to fit it.
TEST(ErrorBox, ShowsEveryWordWholeAndCopiesTheMessage) {
    std::string escapes;
    for (int i = 0; i < 100; ++i) escapes += "\\x00";
    // A hundred digits may or may not fit on one line, depending on the screen, but a hundred wide
    // letters or 400 characters of escapes do not and have to be broken.
    const BoxCase cases[] = {
        {"a short message", "File not found", false},
        {"a field of 100 digits", "'" + std::string(100, '8') + "' is not a valid integer value",
         std::nullopt},
        {"a field of 100 wide letters",
         "'" + std::string(100, 'W') + "' is not a valid integer value", true},
        {"a field cut after 100 characters",
         "'" + std::string(100, '8') + "\u2026' is not a valid floating point value", std::nullopt},
        {"a field of 100 control bytes", "'" + escapes + "\u2026' is not a valid integer value",
         true},
        {"a field that ends the message", "Binary log: field 3 (" + std::string(100, 'W') + ")",
         true},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.why);
        std::unique_ptr<QMessageBox> box = MakeErrorBox(c.message);
        box->show();
        // The label gets its real size when the box is laid out and shown, so the measurements
        // have to wait for these events.
        QCoreApplication::processEvents();
        // The name Qt gives the text label inside a QMessageBox.
        const auto* label = box->findChild<QLabel*>("qt_msgbox_label");
        ASSERT_NE(label, nullptr);
        // For a label that wraps, the minimum width is that of its longest unbreakable piece.
        EXPECT_LE(label->minimumSizeHint().width(), label->width())
            << "a word is wider than the box";
        EXPECT_LE(label->geometry().right(), box->width());
        QString shown = label->text();
        // U+200B is a zero-width space, the invisible place where a long word may break. Without
        // these the label must hold exactly the text of the message.
        shown.remove(QChar(0x200B));
        EXPECT_EQ(shown, ErrorBoxText(c.message));
        if (c.breaks) {
            EXPECT_EQ(label->text().contains(QChar(0x200B)), *c.breaks);
        }
        QTest::keyClick(box.get(), Qt::Key_C, Qt::ControlModifier);
        const QString copied = QGuiApplication::clipboard()->text();
        // Qt copies the title, the text and the buttons as sections on lines of their own, so the
        // message is looked for between two line ends.
        EXPECT_TRUE(copied.contains("\n" + ErrorBoxText(c.message) + "\n")) << copied.toStdString();
        EXPECT_FALSE(copied.contains(QChar(0x200B)));
    }
}

class LineReaderTest : public ::testing::Test {
  protected:
    // The process number keeps test programs that run at the same time out of each other's folder.
    std::filesystem::path dir_ =
        std::filesystem::temp_directory_path() / ("velko_lines_" + std::to_string(::getpid()));
    void SetUp() override { std::filesystem::create_directories(dir_); }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Write(const std::string& name, const std::string& bytes) {
        // Binary mode keeps the line ends as given. The temporary stream closes at the end of the
        // statement, so the file is complete before its path is returned.
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
        return (dir_ / name).string();
    }
    static std::vector<std::string> ReadAll(TextFileReader& r) {
        std::vector<std::string> lines;
        // A view owns no characters, so each line is copied into the list before the next one is
        // read.
        std::string_view line;
        while (r.ReadLine(line)) lines.emplace_back(line);
        return lines;
    }
};

TEST_F(LineReaderTest, CrLfLfCtrlZAndRewind) {
    TextFileReader r;
    r.Open(Write("a.txt", "one\r\ntwo\n\nthree\r\n\x1aignored\n"));
    // Both kinds of line end are removed, the empty line counts, and the last line end does not
    // start another line. Without the second argument of Open, Ctrl+Z is an ordinary character.
    EXPECT_EQ(ReadAll(r), (std::vector<std::string>{"one", "two", "", "three", "\x1aignored"}));
    r.Rewind();
    // Reading had reached the end, so five lines again means that Rewind went back to the first.
    EXPECT_EQ(ReadAll(r).size(), 5u);
    // With true the text ends at Ctrl+Z. The part of the line before it is still delivered and
    // "three" is not.
    r.Open(Write("b.txt", "one\r\ntwo\x1a\r\nthree"), true);
    EXPECT_EQ(ReadAll(r), (std::vector<std::string>{"one", "two"}));
    // A line of 3 MB must come as one line, and the text after it is a line although no line end
    // follows. Open is called on a reader that already had a file.
    r.Open(Write("c.txt", std::string(3 << 20, 'x') + "\nlast"));
    EXPECT_EQ(ReadAll(r).back(), "last");
}

TEST_F(LineReaderTest, OpenFailuresCarryTheRunTimeMessages) {
    TextFileReader r;
    EXPECT_EQ(MessageOf([&] { r.Open((dir_ / "missing.xls").string()); }), "File not found");
    // A missing folder is told apart from a missing file in an existing folder.
    EXPECT_EQ(MessageOf([&] { r.Open((dir_ / "nofolder" / "x.xls").string()); }),
              "Invalid filename");
    EXPECT_EQ(MessageOf([&] { r.Open(dir_.string()); }), "File access denied");
    // Root may read a file whatever its mode, so the refusal cannot be provoked there.
    if (::geteuid() != 0) {
        const std::string path = Write("locked.xls", "x");
        ::chmod(path.c_str(), 0);
        EXPECT_EQ(MessageOf([&] { r.Open(path); }), "File access denied");
    }
}

// Opens a FIFO for writing after a while unless told the test is done, so that a reader that
// waits for a writer fails its test instead of hanging the run.
class FifoRescue {
  public:
    explicit FifoRescue(std::string path)
        : thread_([this, path = std::move(path)] {
              std::unique_lock lock(mutex_);
              // The wait gives up the mutex while it sleeps and looks at the flag first, so a test
              // that ended before the thread got here is noticed at once.
              if (done_cv_.wait_for(lock, std::chrono::seconds(5), [this] { return done_; }))
                  return;
              // Opening the write end releases a reader stuck in its own open. Without O_NONBLOCK
              // this call would itself wait for a reader; with it, it fails when there is none.
              const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
              if (fd >= 0) ::close(fd);
          }) {}
    ~FifoRescue() {
        {
            // The flag changes under the mutex, so the thread cannot miss it between its check and
            // its sleep. The block ends before the join because the thread needs the mutex to wake
            // up.
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_cv_.notify_all();
        // Destroying a thread that was not joined would end the program.
        thread_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    // Declared last because members are built in this order: the thread uses the other three from
    // its first moment.
    std::thread thread_;
};

// Only regular files are read: a FIFO without a writer or an endless device is refused at
// once instead of blocking or reading forever.
TEST_F(LineReaderTest, OnlyRegularFilesOpen) {
    const std::string fifo = (dir_ / "log.fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string link = (dir_ / "zero.xls").string();
    // A link with a harmless name: what it points to has to be judged, not the link.
    std::filesystem::create_symlink("/dev/zero", link);
    const std::string paths[] = {fifo, "/dev/zero", link, "/dev/null"};
    TextFileReader r;
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        // One for each path, gone at the end of the round, so that each attempt gets the full five
        // seconds.
        FifoRescue rescue(fifo);
        EXPECT_EQ(MessageOf([&] { r.Open(path); }), "File access denied");
        // A refused file must not stay open behind the error.
        EXPECT_EQ(r.Descriptor(), -1);
    }
    // A regular file reads with an ordinary blocking descriptor.
    r.Open(Write("a.txt", "one\n"), true);
    ASSERT_GE(r.Descriptor(), 0);
    // The flag would keep an open from hanging on a FIFO, but a regular file must end up without
    // it.
    EXPECT_EQ(::fcntl(r.Descriptor(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(ReadAll(r), std::vector<std::string>{"one"});
}

}  // namespace

namespace {

TEST(CanvasThinLines, EveryRowOfASteepLineAndOnlyInsideTheClip) {
    QImage image(100, 50, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        // The canvas lives in a block of its own, so it is finished with the image before pixels
        // are read.
        platform::Canvas canvas(&image);
        // The right and bottom edges are exclusive: columns 10 to 89 and rows 0 to 39 can be
        // painted.
        canvas.SetClip(10, 0, 90, 40);
        canvas.SetPenColor(platform::clRed);
        canvas.MoveTo(20, 5);
        canvas.LineTo(21, 2000000000);  // far below: only the visible rows are walked
        canvas.MoveTo(5, 45);
        canvas.LineTo(95, 45);  // below the clip: nothing
        canvas.MoveTo(0, 20);
        canvas.LineTo(99, 30);
    }
    for (int y = 5; y < 40; ++y) {
        SCOPED_TRACE(y);
        // The steep line moves one column over two billion rows, so each visible row must hold
        // exactly one of its pixels, without gaps or doubles.
        const bool left = image.pixel(20, y) == platform::clRed;
        const bool right = image.pixel(21, y) == platform::clRed;
        EXPECT_TRUE(left != right || (left && y == 22));  // 22: where the shallow line crosses
    }
    // The line begins in row 5 and not a row earlier.
    EXPECT_NE(image.pixel(20, 5), image.pixel(20, 4));
    // Row 40 is the first below the clip, although the line goes on far beyond it.
    EXPECT_EQ(image.pixel(20, 40), platform::clBlack);
    for (int x = 0; x < 100; ++x) EXPECT_EQ(image.pixel(x, 45), platform::clBlack) << x;
    // Unclipped, the shallow line would pass here: 20 + 9 * 10 / 99 = 20.9 rounds to 21.
    EXPECT_EQ(image.pixel(9, 21), platform::clBlack);  // left of the clip
    EXPECT_EQ(image.pixel(10, 21), platform::clRed);   // 20 + 10 * 10 / 99 rounds to 21
    // 20 + 89 * 10 / 99 = 28.99 rounds to 29, in the last column inside the clip.
    EXPECT_EQ(image.pixel(89, 29), platform::clRed);
    EXPECT_EQ(image.pixel(90, 29), platform::clBlack);  // right of the clip
}

}  // namespace
