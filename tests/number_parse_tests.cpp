// The number parsers against plain versions of themselves: the same acceptance, the same bits of
// every value and the same messages, over hard spellings and some hundred thousand made ones.
#include <gtest/gtest.h>

#include "error_message.h"

#include <locale.h>
#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/conversions.h"
#include "platform/core/run_error.h"
#include "platform/core/text_decoding.h"
#include "viewer/core/afr_table.h"
#include "viewer/core/column_facts.h"
#include "viewer/core/default_bindings.h"
#include "viewer/core/log_reader.h"
#include "viewer/core/log_store.h"
#include "viewer/core/msl_reader.h"

namespace {

using platform::testing::MessageOf;

// The parsers in their plainest form: a digit loop, one exact operation for short mantissas,
// and from_chars on a normalised copy for everything else.
namespace reference {

bool TryStrToInt(std::string_view text, int32_t& value) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return false;
    int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > int64_t(std::numeric_limits<int32_t>::max()) + 1) return false;
    }
    const int64_t signed_value = negative ? -magnitude : magnitude;
    if (signed_value > std::numeric_limits<int32_t>::max()) return false;
    value = int32_t(signed_value);
    return true;
}

bool ParseExactly(std::string_view text, char separator, double& value) {
    std::string normal;
    for (char c : text) {
        if (c == ' ' || c == '+') continue;
        normal += c == separator ? '.' : c;
    }
    const char* begin = normal.data();
    const bool negative = !normal.empty() && normal[0] == '-';
    if (negative) ++begin;
    double result = 0;
    auto [end, ec] = std::from_chars(begin, normal.data() + normal.size(), result);
    if (end != normal.data() + normal.size()) return false;
    if (ec == std::errc::result_out_of_range) {
        const size_t e = normal.find_first_of("eE");
        const std::string_view digits = std::string_view(normal).substr(0, e);
        const size_t point = std::min(digits.find('.'), digits.size());
        const size_t first = digits.find_first_not_of("-0.");
        int64_t order = first == std::string_view::npos ? 0
                        : first < point                 ? int64_t(point - first)
                                                        : -int64_t(first - point - 1);
        if (e != std::string::npos) {
            int64_t exponent = 0;
            const char* from = normal.data() + e + 1 + (normal[e + 1] == '+');
            constexpr int64_t kFarOut = int64_t(1) << 40;
            if (std::from_chars(from, normal.data() + normal.size(), exponent).ec != std::errc())
                exponent = *from == '-' ? -kFarOut : kFarOut;
            order += std::clamp(exponent, -kFarOut, kFarOut);
        }
        if (order > 0) return false;
        result = 0.0;
    } else if (ec != std::errc()) {
        return false;
    }
    value = negative ? -result : result;
    return true;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool TryStrToFloat(std::string_view text, double& value, char separator) {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end && *p == ' ') ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    uint64_t mantissa = 0;
    int significant = 0;
    int scale = 0;
    bool any_digit = false;
    for (; p < end && IsDigit(*p); ++p) {
        any_digit = true;
        if (significant < 19) {
            mantissa = mantissa * 10 + uint64_t(*p - '0');
            if (mantissa != 0) ++significant;
        } else {
            ++scale;
            significant = 20;
        }
    }
    if (p < end && *p == separator) {
        for (++p; p < end && IsDigit(*p); ++p) {
            any_digit = true;
            if (significant < 19) {
                mantissa = mantissa * 10 + uint64_t(*p - '0');
                if (mantissa != 0) ++significant;
                --scale;
            } else {
                significant = 20;
            }
        }
    }
    if (!any_digit) return false;
    int exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool exp_negative = false;
        if (p < end && (*p == '+' || *p == '-')) exp_negative = *p++ == '-';
        if (p == end || !IsDigit(*p)) return false;
        for (; p < end && IsDigit(*p); ++p)
            if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
        if (exp_negative) exponent = -exponent;
    }
    while (p < end && *p == ' ') ++p;
    if (p != end) return false;
    const int total = scale + exponent;
    if (significant <= 15 && total >= -22 && total <= 22) {
        double result = double(mantissa);
        double power = 1;
        for (int k = 0; k < std::abs(total); ++k) power *= 10;  // exact up to 1e22
        result = total < 0 ? result / power : result * power;
        value = negative ? -result : result;
        return true;
    }
    return ParseExactly(text, separator, value);
}

int32_t IntegerField(std::string_view text) {
    int32_t value = 0;
    if (!TryStrToInt(text, value)) platform::RaiseInvalidInteger(text);
    return value;
}

double RealField(std::string_view text) {
    double value = 0;
    if (!TryStrToFloat(text, value, '.')) platform::RaiseInvalidFloat(text);
    return value;
}

// A MegaTune record line by the field rules, every field cut out on its own.
void StoreRecordLine(std::string_view line, int64_t slot, velko::LogStore& store,
                     const velko::AfrTable& table) {
    std::vector<size_t> tabs;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\t') continue;
        if (tabs.size() == 24) platform::RaiseRangeError();
        tabs.push_back(i);
    }
    const auto field = [&](size_t k) -> std::string_view {
        if (k > tabs.size()) return {};
        const size_t start = k == 1 ? 0 : tabs[k - 2] + 1;
        return line.substr(start, tabs[k - 1] - start);
    };
    store.TimeText.Set(slot, field(1));
    store.SecL[slot] = IntegerField(field(2));
    store.Rpm100[slot] = IntegerField(field(3));
    store.MapKpa[slot] = IntegerField(field(4));
    store.Tps[slot] = IntegerField(field(5));
    const double o2 = RealField(field(6));
    store.O2[slot] = o2;
    double ratio = 0;
    if (table.Lookup(o2, ratio)) store.Afr10[slot] = ratio * 10;
    store.Mat[slot] = RealField(field(7));
    const double clt = RealField(field(8));
    if (!(std::fabs(clt) < 2147483648.0)) platform::RaiseRangeError();
    store.Clt[slot] = platform::CheckedToInt32(platform::RoundHalfEven(clt));
    store.EngineBits.Set(slot, field(9));
    store.Gego[slot] = IntegerField(field(10));
    store.Ve1[slot] = IntegerField(field(16));
    store.Pw1[slot] = RealField(field(17));
    store.Ve2[slot] = IntegerField(field(18));
    if (tabs.size() <= 19) {
        store.Pw2[slot] =
            RealField(tabs.size() < 18 ? std::string_view() : line.substr(tabs[17] + 1));
    } else {
        store.Pw2[slot] = RealField(field(19));
        store.Dc1[slot] = RealField(field(20));
        store.Dc2[slot] = RealField(field(21));
    }
}

int32_t RoundToInt32(double value) {
    if (!(std::fabs(value) < 4294967296.0)) platform::RaiseRangeError();
    return platform::CheckedToInt32(int64_t(std::nearbyint(value)));
}

// A TunerStudio cell: empty or NaN reads 0, anything else must be a number.
void StoreCell(velko::ColumnChannel channel, std::string_view cell, int64_t slot,
               velko::LogStore& store) {
    using velko::ColumnChannel;
    if (channel == ColumnChannel::Time) {
        if (cell != "NaN") store.TimeText.Set(slot, cell);
        return;
    }
    if (cell.empty() || cell == "NaN") return;
    const double value = RealField(cell);
    switch (channel) {
        case ColumnChannel::Time:
            break;
        case ColumnChannel::SecL:
            store.SecL[slot] = RoundToInt32(value);
            break;
        case ColumnChannel::Rpm:
            store.Rpm100[slot] = RoundToInt32(value / 100);
            break;
        case ColumnChannel::Map:
            store.MapKpa[slot] = RoundToInt32(value);
            break;
        case ColumnChannel::Tps:
            store.Tps[slot] = RoundToInt32(value);
            break;
        case ColumnChannel::Afr:
            store.Afr10[slot] = value * 10;
            break;
        case ColumnChannel::Mat:
            store.Mat[slot] = value;
            break;
        case ColumnChannel::Clt:
            store.Clt[slot] = RoundToInt32(value);
            break;
        case ColumnChannel::Engine:
            store.EngineBits.Set(slot, std::to_string(RoundToInt32(value)));
            break;
        case ColumnChannel::Gego:
            store.Gego[slot] = RoundToInt32(value);
            break;
        case ColumnChannel::Ve1:
            store.Ve1[slot] = RoundToInt32(value);
            break;
        case ColumnChannel::Pw1:
            store.Pw1[slot] = value;
            break;
        case ColumnChannel::Ve2:
            store.Ve2[slot] = RoundToInt32(value);
            break;
        case ColumnChannel::Pw2:
            store.Pw2[slot] = value;
            break;
        case ColumnChannel::Dc1:
            store.Dc1[slot] = value;
            break;
        case ColumnChannel::Dc2:
            store.Dc2[slot] = value;
            break;
    }
}

// A TunerStudio line by its columns, split at every tab up to the last column read.
void StoreColumnRecord(std::string_view line, int64_t slot, const velko::ColumnLayout& layout,
                       velko::LogStore& store) {
    int32_t last = -1;
    for (const int32_t column : layout.column) last = std::max(last, column);
    std::vector<int8_t> channel_of(size_t(last + 1), int8_t(-1));
    for (int c = 0; c < velko::kColumnChannelCount; ++c)
        if (layout.column[size_t(c)] >= 0) channel_of[size_t(layout.column[size_t(c)])] = int8_t(c);
    size_t start = 0;
    for (const int8_t channel : channel_of) {
        const size_t tab = line.find('\t', start);
        const std::string_view cell =
            line.substr(start, tab == std::string_view::npos ? tab : tab - start);
        if (channel >= 0) StoreCell(velko::ColumnChannel(channel), cell, slot, store);
        if (tab == std::string_view::npos) return;
        start = tab + 1;
    }
}

}  // namespace reference

// Printable form of a text with its odd bytes escaped, for failure reports.
std::string Shown(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c >= 32 && c < 127) {
            out += char(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out + "\"";
}

// Gathers the disagreements over many texts and reports the first few.
class Comparison {
  public:
    // Texts whose refusal also has its message checked: one in `message_every`.
    explicit Comparison(int message_every = 1) : message_every_(message_every) {}

    void Int(std::string_view text) {
        ++compared_;
        int32_t expected = 0;
        int32_t actual = 0;
        const bool expected_ok = reference::TryStrToInt(text, expected);
        const bool actual_ok = platform::TryStrToInt(text, actual);
        if (expected_ok != actual_ok || (expected_ok && expected != actual)) {
            Disagree(text, "TryStrToInt", expected_ok ? std::to_string(expected) : "refused",
                     actual_ok ? std::to_string(actual) : "refused");
            return;
        }
        CheckFieldInt(text, expected_ok, expected);
        if (expected_ok || refusals_++ % message_every_ != 0) return;
        const std::string message = MessageOf([&] { platform::StrToInt(text); });
        const std::string wanted =
            "'" + platform::QuotedFieldText(text) + "' is not a valid integer value";
        if (message != wanted) Disagree(text, "StrToInt", wanted, message);
    }

    void Real(std::string_view text, char separator) {
        ++compared_;
        double expected = -1;
        double actual = -1;
        const bool expected_ok = reference::TryStrToFloat(text, expected, separator);
        const bool actual_ok = platform::TryStrToFloat(text, actual, separator);
        if (expected_ok != actual_ok ||
            (expected_ok && std::bit_cast<uint64_t>(expected) != std::bit_cast<uint64_t>(actual))) {
            Disagree(text, std::string("TryStrToFloat, separator ") + Shown({&separator, 1}),
                     expected_ok ? Hex(expected) : "refused", actual_ok ? Hex(actual) : "refused");
            return;
        }
        CheckFieldReal(text, separator, expected_ok, expected);
        if (expected_ok) {
            CheckRounding(text, separator, actual);
            return;
        }
        if (refusals_++ % message_every_ != 0) return;
        platform::SetDecimalSeparator(separator);
        const std::string message = MessageOf([&] { platform::StrToFloat(text); });
        platform::SetDecimalSeparator('.');
        const std::string wanted =
            "'" + platform::QuotedFieldText(text) + "' is not a valid floating point value";
        if (message != wanted) Disagree(text, "StrToFloat", wanted, message);
    }

    int64_t Compared() const { return compared_; }

    void ExpectNoDisagreement() const {
        EXPECT_EQ(disagreements_, 0) << report_;
        EXPECT_GT(compared_, 0);
    }

  private:
    // The text at the start of a buffer of its own size that goes on with characters a parser
    // reading ahead must leave out: digits, separators, an exponent, blanks, a tab, a NUL.
    class Buffer {
      public:
        Buffer(std::string_view text, int64_t variant) {
            static constexpr std::string_view kTails[] = {"99999999", "\t1\t2\t3",
                                                          "..,,..,,", "e5e5e5e5",
                                                          "        ", {"\0\0\0\0\0\0\0\0", 8},
                                                          "5",        ""};
            const std::string_view tail = kTails[size_t(variant) % std::size(kTails)];
            size_ = text.size() + tail.size();
            bytes_ = std::make_unique<char[]>(size_);  // nothing readable past the end
            std::copy(text.begin(), text.end(), bytes_.get());
            std::copy(tail.begin(), tail.end(), bytes_.get() + text.size());
        }
        const char* begin() const { return bytes_.get(); }
        const char* end() const { return bytes_.get() + size_; }
        std::string_view View() const { return {begin(), size_}; }

      private:
        std::unique_ptr<char[]> bytes_;
        size_t size_ = 0;
    };

    // The text read from a buffer that goes on past it gives the same answer as on its own.
    void CheckFieldInt(std::string_view text, bool expected_ok, int32_t expected) {
        const Buffer buffer(text, buffers_++);
        int32_t value = 0;
        const bool ok =
            platform::TryFieldToInt(buffer.View().substr(0, text.size()), buffer.end(), value);
        if (ok != expected_ok || (ok && value != expected))
            Disagree(buffer.View(), "TryFieldToInt",
                     expected_ok ? std::to_string(expected) : "refused",
                     ok ? std::to_string(value) : "refused");
    }

    void CheckFieldReal(std::string_view text, char separator, bool expected_ok, double expected) {
        const Buffer buffer(text, buffers_++);
        double value = 0;
        const bool ok = platform::TryFieldToFloat(buffer.View().substr(0, text.size()),
                                                  buffer.end(), value, separator);
        if (ok != expected_ok ||
            (ok && std::bit_cast<uint64_t>(value) != std::bit_cast<uint64_t>(expected)))
            Disagree(buffer.View(), "TryFieldToFloat", expected_ok ? Hex(expected) : "refused",
                     ok ? Hex(value) : "refused");
    }

    static std::string Hex(double value) {
        char text[64];
        std::snprintf(text, sizeof text, "%a (%.17g)", value, value);
        return text;
    }

    // An independent check of the value: strtod on the text normalised, for a plain separator
    // and a result in the normal range, where both must give the nearest double.
    void CheckRounding(std::string_view text, char separator, double actual) {
        if (separator != '.' && separator != ',') return;
        std::string normal;
        for (char c : text)
            if (c != ' ') normal += c == separator ? '.' : c;
        static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
        errno = 0;
        const double expected = strtod_l(normal.c_str(), nullptr, c_locale);
        if (errno != 0 || !(std::fabs(expected) >= std::numeric_limits<double>::min())) return;
        if (std::bit_cast<uint64_t>(expected) != std::bit_cast<uint64_t>(actual))
            Disagree(text, "strtod", Hex(expected), Hex(actual));
    }

    void Disagree(std::string_view text, const std::string& what, const std::string& expected,
                  const std::string& actual) {
        if (++disagreements_ > 10) return;
        report_ +=
            what + " of " + Shown(text) + ": expected " + expected + ", got " + actual + "\n";
    }

    int message_every_;
    int64_t compared_ = 0;
    int64_t refusals_ = 0;
    int64_t buffers_ = 0;
    int64_t disagreements_ = 0;
    std::string report_;
};

// Spellings at the edges: of 32 bits, of 2^53 and 2^64, of the fast paths' powers of ten, of
// the range of doubles, and of the syntax.
const char* const kHardTexts[] = {
    "0",
    "-0",
    "+0",
    "00",
    "  7",
    " -7",
    "- 7",
    "+-7",
    "--7",
    "7 ",
    "7  ",
    " 7 ",
    "",
    " ",
    "  ",
    "+",
    "-",
    ".",
    "-.",
    "+.",
    ",",
    "1.",
    ".5",
    "-.5",
    "1,",
    ",5",
    "1.5.",
    "1..5",
    "1.5,5",
    "1e",
    "1e+",
    "1e-",
    "e5",
    ".e5",
    "1.e5",
    ".5e5",
    "1e5.",
    "1e5e5",
    "1E5",
    "1e+05",
    "1e-05",
    "1e 5",
    "1 e5",
    "1e5 ",
    " 1e5 ",
    "1\t",
    "\t1",
    "1\n",
    "0x10",
    "$10",
    "inf",
    "INF",
    "nan",
    "NaN",
    "1d5",
    "\xEF\xBC\x91",
    // 32 bits
    "2147483647",
    "2147483648",
    "-2147483648",
    "-2147483649",
    "+2147483647",
    "+2147483648",
    "02147483647",
    "000000000002147483647",
    "-000000000002147483648",
    "4294967296",
    "4294967295",
    "9999999999",
    "99999999",
    "100000000",
    "-99999999",
    "12345678",
    "123456789",
    "00000000",
    "000000000",
    "99999999999999999999",
    "18446744073709551616",
    "9223372036854775808",
    // 2^53 and long mantissas
    "9007199254740992",
    "9007199254740993",
    "9007199254740994",
    "9007199254740995",
    "-9007199254740993",
    "900719925474099.3",
    "90071992547409.93",
    "9007199254740993e1",
    "9007199254740992e1",
    "0.9007199254740993",
    "1234567890123456",
    "12345678901234567",
    "123456789012345678",
    "1234567890123456789",
    "12345678901234567890",
    "1.234567890123456789",
    "0.30000000000000004",
    "0.1000000000000000055511151231257827",
    "0.1000000000000000055511151231257828",
    "2.5000000000000001",
    "1.0000000000000002",
    "1.00000000000000011102230246251565404236316680908203125",
    "1.000000000000000111022302462515654042363166809082031250001",
    "1.000000000000000111022302462515654042363166809082031249999",
    "00000000000000000000000000001.5",
    "0.000000000000000000000000015",
    // powers of ten around the exact ones
    "1e22",
    "1e23",
    "1e-22",
    "1e-23",
    "9e22",
    "9e23",
    "123e20",
    "123e21",
    "123e22",
    "123e34",
    "123e35",
    "4503599627370496e22",
    "4503599627370496e23",
    "1e37",
    "1e38",
    "12345e33",
    "1.5e22",
    "1.5e23",
    "-1e23",
    "8.98846567431158e307",
    // the range of doubles
    "1.7976931348623157e308",
    "1.7976931348623158e308",
    "1.7976931348623159e308",
    "1e308",
    "1e309",
    "-1e309",
    "2.2250738585072014e-308",
    "2.2250738585072011e-308",
    "2.2250738585072012e-308",
    "4.9e-324",
    "5e-324",
    "2.4703282292062328e-324",
    "2.4703282292062327e-324",
    "2e-324",
    "1e-324",
    "1e-400",
    "-1e-400",
    "0e999999",
    "0e-999999",
    "1e999999999999",
    "1e-999999999999",
    "0.0000000000e400",
    "1e0000000000000000000005",
    "1e100000",
    "1e99999",
    "1e-99999",
    "0.1e100000",
    "10e-100000",
};

TEST(NumberParsers, HardTextsAsBefore) {
    Comparison compare;
    for (const char* text : kHardTexts) {
        compare.Int(text);
        for (char separator : {'.', ','}) compare.Real(text, separator);
    }
    compare.ExpectNoDisagreement();
}

// A long run of zeros between the separator and a digit, with an exponent that brings the
// digit back: the exponent stops growing past six digits, so the two tell different stories.
TEST(NumberParsers, ExponentsThatStopGrowingAsBefore) {
    Comparison compare;
    for (int zeros : {99990, 100000, 100010}) {
        for (const char* digits : {"1", "15", "1234567890123456", "123456789012345678"}) {
            for (const char* exponent : {"e99999", "e100000", "e100005", "e1000000", "e1000005"}) {
                compare.Real("0." + std::string(size_t(zeros), '0') + digits + exponent, '.');
            }
        }
    }
    compare.ExpectNoDisagreement();
}

// Every byte at every place of short fields: the digit tests of the fast paths must refuse
// exactly the bytes that are no digits, '/' and ':' and the top half included.
TEST(NumberParsers, EveryByteInShortFields) {
    Comparison compare(37);
    const std::string digits = "9876543219";
    for (size_t length = 1; length <= 10; ++length) {
        for (size_t at = 0; at < length; ++at) {
            for (int byte = 0; byte < 256; ++byte) {
                std::string text = digits.substr(0, length);
                text[at] = char(byte);
                compare.Int(text);
                compare.Real(text, '.');
                std::string real = "1." + text;
                compare.Real(real, '.');
                real = text + ".5";
                compare.Real(real, '.');
            }
        }
    }
    compare.ExpectNoDisagreement();
}

// Random field spellings: blanks, signs, digits of every length, separators, exponents, and
// now and then a stray character.
class TextMaker {
  public:
    explicit TextMaker(uint64_t seed) : rng_(seed) {}

    std::string Integer() {
        std::string text;
        Blanks(text, 6);
        Sign(text);
        const int kind = Below(10);
        if (kind == 0) {
            // near the 32-bit limits, sometimes after leading zeros
            text += std::string(size_t(Below(3)) * size_t(Below(4)), '0');
            text += std::to_string(int64_t(2147483648) + Below(7) - 3);
        } else {
            Digits(text, kind < 6 ? 1 + Below(4) : kind < 9 ? 1 + Below(10) : Below(22));
        }
        Blanks(text, 12);
        Stray(text, 8);
        return text;
    }

    std::string Real(char separator) {
        std::string text;
        Blanks(text, 6);
        Sign(text);
        const int kind = Below(12);
        if (kind == 0) {
            // a double written back in full or cut short, the separator in its place
            char buffer[64];
            const double value = RandomDouble();
            std::snprintf(buffer, sizeof buffer, Below(2) == 0 ? "%.*g" : "%.*e", 1 + Below(20),
                          value);
            std::string written = buffer;
            std::replace(written.begin(), written.end(), '.', separator);
            text += written;
        } else {
            const int whole = kind < 5 ? 1 + Below(4) : kind < 7 ? Below(20) : Below(30);
            Digits(text, whole);
            if (Below(4) != 0) {
                text += Below(30) == 0 ? (separator == '.' ? ',' : '.') : separator;
                Digits(text, kind < 5 ? Below(4) : kind < 9 ? Below(20) : Below(30));
            }
            if (Below(5) == 0) Exponent(text);
        }
        Blanks(text, 8);
        Stray(text, 10);
        return text;
    }

  private:
    int Below(int n) { return int(rng_() % uint64_t(n)); }

    void Blanks(std::string& text, int one_in) {
        if (Below(one_in) == 0) text.append(size_t(1 + Below(3)), ' ');
    }

    void Sign(std::string& text) {
        const int sign = Below(10);
        if (sign < 2) text += '+';
        if (sign >= 2 && sign < 5) text += '-';
        if (sign == 5) text += "-+";
    }

    void Digits(std::string& text, int count) {
        const int kind = Below(8);
        for (int k = 0; k < count; ++k) {
            // now and then runs of nines or zeros, which carry at the rounding edges
            const char digit = kind == 0 ? '9' : kind == 1 && k > 0 ? '0' : char('0' + Below(10));
            text += digit;
        }
    }

    void Exponent(std::string& text) {
        text += Below(2) == 0 ? 'e' : 'E';
        const int sign = Below(3);
        if (sign == 0) text += '+';
        if (sign == 1) text += '-';
        const int kind = Below(10);
        const int magnitude = kind < 6 ? Below(30) : kind < 9 ? Below(330) : Below(1000000);
        text += std::to_string(magnitude);
    }

    // Replaces or inserts one character of those that end or confuse a number.
    void Stray(std::string& text, int one_in) {
        if (Below(one_in) != 0) return;
        static constexpr std::string_view kStrays = "x\t-+.,eE 0/:";
        const char c = kStrays[size_t(Below(int(kStrays.size())))];
        const size_t at = size_t(Below(int(text.size()) + 1));
        if (at < text.size() && Below(2) == 0) {
            text[at] = c;
        } else {
            text.insert(at, 1, c);
        }
    }

    double RandomDouble() {
        for (;;) {
            const double value = std::bit_cast<double>(rng_());
            if (std::isfinite(value)) return std::fabs(value);
        }
    }

    std::mt19937_64 rng_;
};

TEST(NumberParsers, MadeIntegersAsBefore) {
    TextMaker make(20240501);
    Comparison compare(16);
    for (int k = 0; k < 200000; ++k) compare.Int(make.Integer());
    compare.ExpectNoDisagreement();
}

TEST(NumberParsers, MadeRealsAsBefore) {
    TextMaker make(20240502);
    Comparison compare(16);
    for (int k = 0; k < 200000; ++k) compare.Real(make.Real('.'), '.');
    for (int k = 0; k < 50000; ++k) compare.Real(make.Real(','), ',');
    compare.ExpectNoDisagreement();
}

// A separator that is itself a blank, a sign, an exponent letter or a digit: the exact path
// reads such a text otherwise than the syntax check, and that reading stays.
TEST(NumberParsers, OddSeparatorsAsBefore) {
    TextMaker make(20240503);
    Comparison compare(16);
    for (char separator : {' ', '+', '-', 'e', 'E', '0', '5', 'x'}) {
        for (const char* text : kHardTexts) compare.Real(text, separator);
        for (int k = 0; k < 10000; ++k) compare.Real(make.Real(separator), separator);
    }
    compare.ExpectNoDisagreement();
}

// A number field as a logger writes it, or one character away from that: up to nine characters
// of digits, a point or a minus anywhere, now and then another byte in place of one.
std::string NearlyLoggedNumber(std::mt19937_64& rng, bool real) {
    const auto below = [&](int n) { return int(rng() % uint64_t(n)); };
    std::string text(size_t(below(40) == 0 ? below(10) : 1 + below(below(4) == 0 ? 9 : 4)), '0');
    for (char& c : text) c = char('0' + below(10));
    if (!text.empty() && below(real ? 2 : 40) == 0) text[size_t(below(int(text.size())))] = '.';
    if (!text.empty() && below(60) == 0) text[size_t(below(int(text.size())))] = '.';
    if (below(12) == 0) text.insert(0, "-");
    if (!text.empty() && below(60) == 0) {
        static constexpr char kOdd[] = {'\0', '/',    ':',    '+',    ' ',   'e',
                                        ',',  '\x7f', '\x80', '\x8a', '\xff'};
        text[size_t(below(int(text.size())))] = kOdd[below(int(sizeof kOdd))];
    }
    return text;
}

// --- Short forms and the facts they note ----------------------------------------------------

// A text at the start of a buffer of exactly its bytes and a tail, which a reader of the short
// forms may look into up to the buffer's end and must leave out.
class TextInBuffer {
  public:
    TextInBuffer(std::string_view text, std::string_view tail)
        : bytes_(text.size() + tail.size()), size_(text.size()) {
        std::copy(text.begin(), text.end(), bytes_.begin());
        std::copy(tail.begin(), tail.end(), bytes_.begin() + std::ptrdiff_t(text.size()));
    }
    std::string_view Text() const { return {bytes_.data(), size_}; }
    const char* End() const { return bytes_.data() + bytes_.size(); }

  private:
    std::vector<char> bytes_;
    size_t size_;
};

// What a reader may find after a cell: nothing, the next cells, digits, points, blanks, NULs.
constexpr std::string_view kTails[] = {
    "", "\t12\t3.5", "99999999", "........", "        ", {"\0\0\0\0\0\0\0\0", 8}, "\t", "e5"};

// Spellings of cells at the edges of the short forms: halves, long and 17-digit mantissas,
// exponents, signs, leading zeros, "-0", empty, blanks, commas, eight and nine characters.
const char* const kCellTexts[] = {"0",
                                  "-0",
                                  "+0",
                                  "-0.0",
                                  "0.0",
                                  "00",
                                  "007.50",
                                  "7.",
                                  ".5",
                                  "-.5",
                                  ".",
                                  "-",
                                  "+",
                                  "",
                                  " ",
                                  " 5",
                                  "5 ",
                                  "5\t",
                                  "1,5",
                                  "1.5.",
                                  "1..5",
                                  "1e5",
                                  "1E5",
                                  "1.5e-3",
                                  "12345678",
                                  "123456789",
                                  "1234.5678",
                                  "1.2345678",
                                  "-1234567",
                                  "-12345678",
                                  "99999999",
                                  "0.5",
                                  "2.5",
                                  "0.125",
                                  "1.0000005",
                                  "0.1",
                                  "0.3",
                                  "4.98",
                                  "100",
                                  "254",
                                  "255",
                                  "32767",
                                  "32768",
                                  "-32767",
                                  "-32768",
                                  "16777217",
                                  "0.1000001",
                                  "1.7976931348623157e308",
                                  "0.30000000000000004",
                                  "12345678901234567",
                                  "NaN",
                                  "nan",
                                  "inf",
                                  "1/2",
                                  "1:2",
                                  "\x80",
                                  "1\x8a",
                                  "9\xff",
                                  "12.5x",
                                  "x12.5"};

// Every cell text of the tables, a few hundred thousand made ones, and each one byte away from
// a logged number.
std::vector<std::string> CellTexts() {
    std::vector<std::string> texts(std::begin(kCellTexts), std::end(kCellTexts));
    for (const char* text : kHardTexts) texts.emplace_back(text);
    TextMaker make(20261224);
    for (int k = 0; k < 100000; ++k) texts.push_back(make.Real('.'));
    std::mt19937_64 rng(20261225);
    for (int k = 0; k < 100000; ++k) texts.push_back(NearlyLoggedNumber(rng, k % 2 == 0));
    return texts;
}

// Facts a column may have noted before a cell: none, some decimals and an inexact magnitude, a
// whole-number type that overflowed.
std::vector<velko::ColumnFacts> StartingFacts() {
    velko::ColumnFacts some;
    some.decimals = 2;
    some.inexact = 1000;
    velko::ColumnFacts overflowed;
    overflowed.overflow = true;
    overflowed.inexact = 0.5;
    return {velko::ColumnFacts(), some, overflowed};
}

// The short form of a real: where it reads a cell, the general conversion reads the same bits,
// and the facts it notes from the digits it saw are those ColumnFacts::Note finds in the text.
TEST(ShortForms, DecimalsAsTheGeneralConversionAndItsNotes) {
    int read = 0;
    int disagreements = 0;
    const auto disagree = [&](std::string_view text, const std::string& what) {
        if (++disagreements <= 10) ADD_FAILURE() << Shown(text) << ": " << what;
    };
    const std::vector<std::string> texts = CellTexts();
    for (size_t k = 0; k < texts.size(); ++k) {
        const TextInBuffer buffer(texts[k], kTails[k % std::size(kTails)]);
        const std::string_view text = buffer.Text();
        double value = -1;
        int32_t shown = -1;
        if (!platform::short_path::TryShortDecimalShown(text.data(), text.size(), buffer.End(), '.',
                                                        value, shown))
            continue;
        ++read;
        double general = -1;
        if (!reference::TryStrToFloat(text, general, '.') ||
            std::bit_cast<uint64_t>(general) != std::bit_cast<uint64_t>(value))
            disagree(text, "not the general conversion's value");
        for (const velko::ColumnFacts& start : StartingFacts()) {
            for (const bool as_float : {false, true}) {
                velko::ColumnFacts noted = start;
                noted.Note(text, value, as_float);
                velko::ColumnFacts short_noted = start;
                short_noted.NoteShort(shown, value, as_float);
                if (!(noted == short_noted)) disagree(text, "other facts than Note's");
                if (start.NoteShortChanges(shown, value, as_float) == (noted == start))
                    disagree(text, "a change of the facts not told");
            }
        }
    }
    EXPECT_EQ(disagreements, 0);
    EXPECT_GT(read, 50000);
}

// The cells that the short forms read, and what they read them as.
TEST(ShortForms, EdgeCellsReadOrLeftToTheGeneralWay) {
    struct Case {
        const char* text;
        bool read;
        double value;
        int32_t shown;
    };
    const Case cases[] = {
        {"-0", true, -0.0, 0},
        {"0", true, 0.0, 0},
        {"007.50", true, 7.5, 2},
        {"7.", true, 7.0, 0},
        {".5", true, 0.5, 1},
        {"+5", true, 5.0, 0},
        {"12345678", true, 12345678, 0},
        {"1234.567", true, 1234.567, 3},
        {"123456789", false, 0, 0},
        {"1.2345678", false, 0, 0},
        {"", false, 0, 0},
        {" 5", false, 0, 0},
        {"5 ", false, 0, 0},
        {"1,5", false, 0, 0},
        {"1e5", false, 0, 0},
        {".", false, 0, 0},
        {"-", false, 0, 0},
        {"1.5.", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string_view text = c.text;
        double value = -1;
        int32_t shown = -1;
        ASSERT_EQ(platform::short_path::TryShortDecimalShown(
                      text.data(), text.size(), text.data() + text.size(), '.', value, shown),
                  c.read);
        if (!c.read) continue;
        EXPECT_EQ(std::bit_cast<uint64_t>(value), std::bit_cast<uint64_t>(c.value));
        EXPECT_EQ(shown, c.shown);
    }
}

// An unsigned run of one to eight digits and nothing else, read as the general conversion reads
// it; every other text is left alone.
TEST(ShortForms, WholeNumbersAsTheGeneralConversion) {
    int read = 0;
    int disagreements = 0;
    const std::vector<std::string> texts = CellTexts();
    for (size_t k = 0; k < texts.size(); ++k) {
        const TextInBuffer buffer(texts[k], kTails[k % std::size(kTails)]);
        const std::string_view text = buffer.Text();
        const bool digits_alone =
            !text.empty() && text.size() <= 8 &&
            std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
        uint32_t whole = 0;
        const bool ok =
            platform::short_path::TryShortWhole(text.data(), text.size(), buffer.End(), whole);
        int32_t general = -1;
        if (ok != digits_alone ||
            (ok && (!reference::TryStrToInt(text, general) || uint32_t(general) != whole))) {
            if (++disagreements <= 10)
                ADD_FAILURE() << Shown(text) << ": " << (ok ? std::to_string(whole) : "refused");
        }
        read += ok;
    }
    EXPECT_EQ(disagreements, 0);
    EXPECT_GT(read, 1000);
}

// A text cell's decimals as ColumnFacts::Note counts them for a column held in 64 bits: read
// wherever nothing but digits follows the first point, in a cell of up to 16 bytes.
TEST(ShortForms, ShownDecimalsOfTextsAsNoted) {
    std::vector<std::string> texts = {"12345.678",
                                      "10:15:00",
                                      "1.2.3",
                                      "1.",
                                      ".5",
                                      "1.5 ",
                                      "1.5x",
                                      "",
                                      ".",
                                      "..",
                                      "a.b",
                                      "ab",
                                      "1.23456789012345",
                                      "12.3456789012345",
                                      "1.234567890123456",
                                      "123456789012345.6",
                                      "1234567890123456.",
                                      "\x80.5",
                                      "5.\x80",
                                      "0.5\t",
                                      "2026-05-01",
                                      "9.9e9",
                                      "-1.5",
                                      "+.25"};
    for (int byte = 0; byte < 256; ++byte) {
        texts.push_back("12." + std::string(1, char(byte)) + "4");
        texts.push_back("1234567890." + std::string(1, char(byte)));
        texts.push_back(std::string(1, char(byte)) + ".5");
    }
    const std::vector<std::string> cells = CellTexts();
    texts.insert(texts.end(), cells.begin(), cells.begin() + 20000);
    int read = 0;
    for (size_t k = 0; k < texts.size(); ++k) {
        const TextInBuffer buffer(texts[k], kTails[k % std::size(kTails)]);
        const std::string_view text = buffer.Text();
        const size_t point = text.find('.');
        const bool plain =
            text.size() <= 16 && (point == std::string_view::npos ||
                                  std::all_of(text.begin() + std::ptrdiff_t(point) + 1, text.end(),
                                              [](char c) { return c >= '0' && c <= '9'; }));
        int32_t shown = -1;
        const bool ok = velko::TryShownOfText(text, buffer.End(), shown);
        ASSERT_EQ(ok, plain) << Shown(text);
        if (!ok) continue;
        ++read;
        velko::ColumnFacts noted;
        noted.Note(text, 0, false);
        ASSERT_EQ(shown, noted.decimals) << Shown(text);
        ASSERT_FALSE(noted.exotic) << Shown(text);
    }
    EXPECT_GT(read, 1000);
}

// The first point of a cell, looked for eight bytes at a time, where memchr finds it.
TEST(ShortForms, FirstPointAsMemchr) {
    for (size_t size = 0; size <= 24; ++size) {
        for (size_t at = 0; at <= size; ++at) {
            for (const char filler : {'0', '\0', '\x80', '\xae', '\t'}) {
                std::string text(size, filler);
                if (at < size) text[at] = '.';
                if (at + 3 < size) text[at + 3] = '.';  // only the first counts
                const std::vector<char> exact(text.begin(), text.end());
                const std::string_view cell(exact.data(), exact.size());
                const void* expected =
                    cell.empty() ? nullptr : std::memchr(cell.data(), '.', cell.size());
                ASSERT_EQ(static_cast<const void*>(velko::FirstPoint(cell)), expected)
                    << size << " " << at << " " << int(filler);
            }
        }
    }
}

// A lenient cell in every type of an own column, noted in facts that were or were not there
// before: the bytes and facts of the general conversion and ColumnFacts::Note, and a journal that
// gives the facts back.
TEST(LenientCells, StoredAndNotedAsByTheirValue) {
    int disagreements = 0;
    const std::vector<std::string> texts = CellTexts();
    const std::vector<velko::ColumnFacts> starts = StartingFacts();
    using velko::ValueType;
    for (size_t k = 0; k < texts.size(); ++k) {
        const TextInBuffer buffer(texts[k], kTails[k % std::size(kTails)]);
        const std::string_view cell = buffer.Text();
        for (const ValueType type :
             {ValueType::U8, ValueType::S16, ValueType::F32, ValueType::F64}) {
            const velko::ColumnFacts& start = starts[(k + size_t(type)) % starts.size()];
            // What a column held before, so that a byte left unwritten shows.
            uint8_t expected[16];
            uint8_t actual[16];
            std::memset(expected, 0xA5, sizeof expected);
            std::memset(actual, 0xA5, sizeof actual);
            velko::ColumnFacts expected_facts = start;
            double general = -1;
            const double value = !cell.empty() && reference::TryStrToFloat(cell, general, '.')
                                     ? general
                                     : std::numeric_limits<double>::quiet_NaN();
            bool overflow = false;
            velko::StoreTextValue(type, expected, 1, value, overflow);
            if (!std::isnan(value)) expected_facts.Note(cell, value, true);
            expected_facts.overflow = expected_facts.overflow || overflow;

            velko::ColumnFacts actual_facts = start;
            velko::FactsJournal journal;
            velko::StoreLenientCell(type, cell, buffer.End(), actual, 1, &actual_facts, &journal);
            const bool same =
                std::memcmp(expected, actual, sizeof actual) == 0 && expected_facts == actual_facts;
            journal.Undo();
            if ((!same || !(actual_facts == start)) && ++disagreements <= 10)
                ADD_FAILURE() << Shown(cell) << " as type " << int(type)
                              << (same ? ": facts not given back" : ": other bytes or facts");
        }
    }
    EXPECT_EQ(disagreements, 0);
}

// The tabs of lines of every length about the 64-byte blocks, few or many, as found one by one:
// every one of them up to the `most` asked for, and no others.
TEST(RecordTabs, FoundAsOneByOne) {
    std::mt19937_64 rng(20261226);
    std::vector<size_t> lengths = {0, 1, 7, 8, 9, 63, 64, 65, 127, 128, 129, 200, 511, 512, 513};
    for (int k = 0; k < 3000; ++k) lengths.push_back(size_t(rng() % 700));
    for (const size_t length : lengths) {
        const int density = 1 + int(rng() % 12);
        std::vector<char> line(length);
        std::vector<int32_t> tabs;
        for (size_t i = 0; i < length; ++i) {
            line[i] = rng() % uint64_t(density) == 0 ? '\t' : char(rng() % 256);
            if (line[i] == '\t') tabs.push_back(int32_t(i));
        }
        for (const size_t most :
             {size_t(0), size_t(1), size_t(5), size_t(24), size_t(25), size_t(100), size_t(1000)}) {
            std::vector<int32_t> found(most + velko::kTabsPastMost, -1);
            const size_t count = velko::FindTabs({line.data(), line.size()}, found.data(), most);
            SCOPED_TRACE(std::to_string(length) + " bytes, most " + std::to_string(most));
            ASSERT_LE(count, tabs.size());
            ASSERT_LE(count, most + velko::kTabsPastMost);
            ASSERT_EQ(count, tabs.size() < most ? tabs.size() : std::max(count, most));
            for (size_t i = 0; i < count; ++i) ASSERT_EQ(found[i], tabs[i]) << i;
        }
    }
}

// Rounding against the C library's nearest-integer in the default rounding mode: halves, the
// neighbours of 2^52 and 2^53, negatives, tiny values.
TEST(RoundHalfEven, AsNearbyint) {
    std::vector<double> values = {0.5,
                                  1.5,
                                  2.5,
                                  -0.5,
                                  -1.5,
                                  -2.5,
                                  0.49999999999999994,
                                  -0.49999999999999994,
                                  4503599627370495.5,
                                  -4503599627370495.5,
                                  4503599627370496.0,
                                  4503599627370497.0,
                                  9007199254740993.0,
                                  2147483647.5,
                                  -2147483648.5,
                                  1e-300,
                                  -1e-300,
                                  0.0,
                                  -0.0,
                                  9.2233720368547748e18};
    std::mt19937_64 rng(20240506);
    for (int k = 0; k < 100000; ++k) {
        const int64_t whole = int64_t(rng() % 2000001) - 1000000;
        values.push_back(double(whole) + double(rng() % 8) / 8);              // halves and eighths
        values.push_back(std::ldexp(double(rng() >> 11), -int(rng() % 60)));  // every scale
        values.push_back(-values.back());
    }
    int disagreements = 0;
    for (double value : values) {
        const int64_t expected = int64_t(std::nearbyint(value));
        if (platform::RoundHalfEven(value) != expected && ++disagreements <= 5)
            ADD_FAILURE() << std::hexfloat << value;
    }
    EXPECT_EQ(disagreements, 0);
}

// --- Record lines ----------------------------------------------------------------------------

// A MegaTune line of `tabs` tabs with fields as a log writes them, some spelt oddly.
std::string MakeRecordLine(TextMaker& make, std::mt19937_64& rng, int tabs) {
    static constexpr bool kReal[] = {false, false, false, false, false, true,  true,  true, false,
                                     false, false, false, false, false, false, false, true, false,
                                     true,  true,  true,  false, false, false, false, false};
    std::string line;
    for (int k = 0; k <= tabs; ++k) {
        if (k > 0) line += '\t';
        const int kind = int(rng() % 40);
        if (kind == 0) {
            line += make.Real('.');  // anything a number field may hold, or not
        } else if (kind == 1) {
            line += std::string(size_t(rng() % 24), char('0' + rng() % 10));
        } else if (kind == 2) {
            line += "";
        } else if (k == 0 || k == 8) {
            line += std::to_string(rng() % 100000) + (rng() % 2 ? ".5" : "");
        } else if (size_t(k) < std::size(kReal) && kReal[size_t(k)]) {
            const int64_t n = int64_t(rng() % 200000) - (rng() % 8 == 0 ? 100000 : 0);
            char text[32];
            std::snprintf(text, sizeof text, "%.*f", int(rng() % 4), double(n) / 1000);
            line += text;
        } else {
            line += std::to_string(int64_t(rng() % 3000) - (rng() % 8 == 0 ? 1500 : 0));
        }
    }
    return line;
}

struct RecordResult {
    std::string failure;
    std::vector<std::string> texts;
    std::vector<double> numbers;
};

// Every number column of the store, in a fixed order.
template <class Store, class Each>
void ForEachNumberColumn(Store& store, Each each) {
    for (auto* column : {&store.SecL, &store.Rpm100, &store.MapKpa, &store.Tps, &store.Clt,
                         &store.Gego, &store.Ve1, &store.Ve2})
        each(*column);
    for (auto* column :
         {&store.O2, &store.Afr10, &store.Mat, &store.Pw1, &store.Pw2, &store.Dc1, &store.Dc2})
        each(*column);
}

// Runs `store_line` on a store emptied at the record's slot and reads the slot back; a column
// too short for the slot reads as -1.
template <class StoreLine>
RecordResult StoreAndRead(velko::LogStore& store, StoreLine store_line) {
    const int64_t at = velko::kMarginSlots;
    if (at < store.TimeText.Size()) store.TimeText.Set(at, {});
    if (at < store.EngineBits.Size()) store.EngineBits.Set(at, {});
    ForEachNumberColumn(store, [&](auto& column) {
        if (at < column.Size()) column[at] = 0;
    });
    if (!store.SeedArrays) store.ClearSlots(at, at + 1);
    RecordResult result;
    try {
        store_line();
    } catch (const platform::RunError& e) {
        result.failure = e.what();
    }
    if (!store.SeedArrays) {
        // A column log's store: what the chart reads of each default binding.
        using velko::ColumnChannel;
        result.texts = {velko::SeedText(store, ColumnChannel::Time, at),
                        velko::SeedText(store, ColumnChannel::Engine, at)};
        for (const ColumnChannel c :
             {ColumnChannel::SecL, ColumnChannel::Rpm, ColumnChannel::Map, ColumnChannel::Tps,
              ColumnChannel::Clt, ColumnChannel::Gego, ColumnChannel::Ve1, ColumnChannel::Ve2})
            result.numbers.push_back(velko::SeedInt(store, c, at));
        result.numbers.push_back(0);  // no oxygen reading
        for (const ColumnChannel c : {ColumnChannel::Afr, ColumnChannel::Mat, ColumnChannel::Pw1,
                                      ColumnChannel::Pw2, ColumnChannel::Dc1, ColumnChannel::Dc2})
            result.numbers.push_back(velko::SeedReal(store, c, at));
        return result;
    }
    result.texts = {std::string(store.TimeText[at]), std::string(store.EngineBits[at])};
    ForEachNumberColumn(store, [&](auto& column) {
        result.numbers.push_back(at < column.Size() ? column[at] : -1);
    });
    return result;
}

// Which texts and numbers of two results differ, for failure reports.
std::string Differences(const RecordResult& expected, const RecordResult& actual) {
    std::string out;
    for (size_t i = 0; i < expected.texts.size() && i < actual.texts.size(); ++i)
        if (expected.texts[i] != actual.texts[i])
            out += "; text " + std::to_string(i) + ": '" + expected.texts[i] + "' vs '" +
                   actual.texts[i] + "'";
    for (size_t i = 0; i < expected.numbers.size() && i < actual.numbers.size(); ++i)
        if (std::bit_cast<uint64_t>(expected.numbers[i]) !=
            std::bit_cast<uint64_t>(actual.numbers[i]))
            out += "; number " + std::to_string(i) + ": " + std::to_string(expected.numbers[i]) +
                   " vs " + std::to_string(actual.numbers[i]);
    return out;
}

bool SameResult(const RecordResult& expected, const RecordResult& actual) {
    return expected.failure == actual.failure && expected.texts == actual.texts &&
           std::equal(expected.numbers.begin(), expected.numbers.end(), actual.numbers.begin(),
                      actual.numbers.end(), [](double a, double b) {
                          return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
                      });
}

velko::AfrTable VoltageTable() {
    velko::AfrTable table;
    for (int i = 0; i < velko::kAfrRows; ++i) {
        table.Volts[size_t(i)] = i / 50.0;
        table.Ratio[size_t(i)] = 10 + i * 0.04;
    }
    // Volts that no whole millivolt reaches: past the sensor's range, and between millivolts.
    table.Volts[254] = 6.5;
    table.Volts[255] = 0.0205;
    table.Index();
    return table;
}

// A store for the reference reader and one for the reader under test, each with one record.
struct OneRecordStores {
    OneRecordStores() {
        expected.ResizeForLoad(1, 0);
        actual.ResizeForLoad(1, 0);
    }
    velko::LogStore expected;
    velko::LogStore actual;
};

// Lines of every tab count, fields now and then spelt oddly or empty: the same values stored,
// the same first failure with the fields before it kept, the same message.
TEST(RecordLines, StoredAsByTheFieldRules) {
    TextMaker make(20240504);
    std::mt19937_64 rng(20240505);
    const velko::AfrTable table = VoltageTable();
    OneRecordStores stores;
    velko::LogStore& expected_store = stores.expected;
    velko::LogStore& actual_store = stores.actual;
    // Stores whose last column ends before the record's slot: a line that loads fails there.
    velko::LogStore expected_short;
    velko::LogStore actual_short;
    for (velko::LogStore* store : {&expected_short, &actual_short}) {
        store->ResizeForLoad(1, 0);
        store->Dc2.Reset(velko::kMarginSlots);
    }
    int disagreements = 0;
    int failures = 0;
    for (int k = 0; k < 20000; ++k) {
        const int kind = int(rng() % 10);
        const int tabs = kind < 4   ? 23
                         : kind < 6 ? 18
                         : kind < 8 ? 21 + int(rng() % 4)
                                    : int(rng() % 27);
        const std::string line = MakeRecordLine(make, rng, tabs);
        // Now and then a slot past the end of the store, or of its last column.
        const int place = int(rng() % 50);
        const int64_t slot = place == 0 ? expected_store.SecL.Size() : velko::kMarginSlots;
        velko::LogStore& expected_in = place == 1 ? expected_short : expected_store;
        velko::LogStore& actual_in = place == 1 ? actual_short : actual_store;
        const RecordResult expected = StoreAndRead(
            expected_in, [&] { reference::StoreRecordLine(line, slot, expected_in, table); });
        const RecordResult actual =
            StoreAndRead(actual_in, [&] { velko::StoreRecordLine(line, slot, actual_in, table); });
        failures += !expected.failure.empty();
        // The time text is the line up to its first tab, once the line and slot are taken.
        const size_t first_tab = line.find('\t');
        const bool taken =
            slot < actual_store.SecL.Size() && expected.failure != "Range check error";
        if (taken &&
            actual.texts[0] != (first_tab == std::string::npos ? "" : line.substr(0, first_tab)))
            ADD_FAILURE() << Shown(line) << ": time text " << Shown(actual.texts[0]);
        if (SameResult(expected, actual)) continue;
        if (++disagreements <= 5)
            ADD_FAILURE() << Shown(line) << ": expected '" << expected.failure << "', got '"
                          << actual.failure << "'";
    }
    EXPECT_EQ(disagreements, 0);
    // Both kinds of line were made: those that load and those that stop the load.
    EXPECT_GT(failures, 2000);
    EXPECT_LT(failures, 18000);
}

// Lines of the logged shape whose fields sit at every distance from the line's start and whose
// length goes either side of 32 and 128 bytes: the same values, or the same first failure.
TEST(RecordLines, LoggedSpellingsStoredAsByTheFieldRules) {
    std::mt19937_64 rng(20261222);
    const velko::AfrTable table = VoltageTable();
    OneRecordStores stores;
    velko::LogStore& expected_store = stores.expected;
    velko::LogStore& actual_store = stores.actual;
    int disagreements = 0;
    int stored = 0;
    int failures = 0;
    std::vector<std::string> lines;
    // The first five fields empty or of one or two characters, so that fields end at every byte
    // of the line's first eight, where nothing before the line may be read.
    for (int lengths = 0; lengths < 243; ++lengths) {
        std::string line;
        for (int field = 1, rest = lengths; field <= 5; ++field, rest /= 3)
            line += std::string(size_t(rest % 3), field == 1 ? 't' : '7') + '\t';
        lines.push_back(
            line + "1.5\t20\t30\t0\t100\t100\t100\t100\t100\t0\t50\t4.5\t50\t4.5\t10\t10\t0\t0");
    }
    // Oxygen readings in the table and out of it, by each way of finding them.
    for (const char* o2 : {"1.5", "1.50", "1.500", "0.020", "01.5", "1.5000", "0", "5.06", "5.07",
                           "6.5", "0.0205", "0.021", "-1.5", "-0", "-0.0"})
        lines.push_back(std::string("12.5\t1\t2\t3\t4\t") + o2 +
                        "\t20\t30\t0\t100\t100\t100\t100\t100\t0\t50\t4.5\t50\t4.5\t10\t10\t0\t0");
    for (int k = 0; k < 40000; ++k) {
        const int tabs = std::array{18, 20, 21, 22, 23, 23, 23, 24}[rng() % 8];
        std::string line;
        for (int field = 1; field <= tabs + 1; ++field) {
            if (field > 1) line += '\t';
            if (field == 1 || field == 9 || (field >= 11 && field <= 15) || field >= 22) {
                // texts and unread fields, of lengths that move the number fields about
                line += std::string(size_t(rng() % (field == 1 ? 18 : 6)), char('a' + rng() % 26));
            } else {
                const bool real =
                    field == 6 || field == 7 || field == 8 || field == 17 || field >= 19;
                line += NearlyLoggedNumber(rng, real);
            }
        }
        lines.push_back(line);
    }
    for (const std::string& line : lines) {
        const int64_t slot = velko::kMarginSlots;
        const RecordResult expected = StoreAndRead(
            expected_store, [&] { reference::StoreRecordLine(line, slot, expected_store, table); });
        (expected.failure.empty() ? stored : failures) += 1;
        // From a copy of exactly its bytes, so that the sanitizers see any read past either end.
        const std::vector<char> exact(line.begin(), line.end());
        const std::string_view bytes(exact.data(), exact.size());
        const RecordResult actual = StoreAndRead(
            actual_store, [&] { velko::RecordLineWriter(actual_store, table).Store(bytes, slot); });
        if (SameResult(expected, actual)) continue;
        if (++disagreements <= 5)
            ADD_FAILURE() << Shown(line) << ": expected '" << expected.failure << "', got '"
                          << actual.failure << "'";
    }
    EXPECT_EQ(disagreements, 0);
    EXPECT_GT(stored, 1000);
    EXPECT_GT(failures, 1000);
}

// The channels' columns in a shuffled order among others, lines cut short or run on, cells of
// every kind: the same values, the same first failure with the cells before it kept.
TEST(ColumnLines, StoredAsByTheirColumns) {
    TextMaker make(20240507);
    std::mt19937_64 rng(20240508);
    std::vector<std::string> names = {"Time", "SecL", "RPM",        "MAP",       "TPS", "AFR",
                                      "MAT",  "CLT",  "Engine",     "EGO cor1",  "VE1", "PW",
                                      "VE2",  "PW2",  "DutyCycle1", "DutyCycle2"};
    for (int c = 0; c < 14; ++c) names.push_back("Extra " + std::to_string(c));
    velko::LogStore expected_store;
    velko::LogStore actual_store;
    expected_store.ResizeForLoad(1, 0);
    actual_store.ResizeForLoad(1, 0);
    int disagreements = 0;
    int failures = 0;
    for (int layout_round = 0; layout_round < 40; ++layout_round) {
        std::shuffle(names.begin(), names.end(), rng);
        std::string header;
        for (const std::string& name : names) header += (header.empty() ? "" : "\t") + name;
        const velko::ColumnLayout layout = velko::ParseColumnHeader(header, 0);
        velko::DeclareColumnChannels(layout, actual_store);
        actual_store.ResizeForLoad(1, 0);
        for (int k = 0; k < 500; ++k) {
            std::string line;
            // Most lines hold every column, some stop early, a few are shorter than 16 bytes.
            const bool tiny = rng() % 10 == 0;
            const size_t columns =
                tiny ? 1 + rng() % 8 : names.size() + 3 - size_t(rng() % (rng() % 4 == 0 ? 30 : 3));
            for (size_t c = 0; c < columns; ++c) {
                if (c > 0) line += '\t';
                const int kind = tiny ? 3 + int(rng() % 3) : int(rng() % 60);
                if (kind == 0) {
                    line += "NaN";
                } else if (kind == 1) {
                    line += make.Real('.');
                } else if (kind == 2) {
                    line += std::to_string(int64_t(rng() % 10000000000));
                } else if (kind == 3) {
                    line += char('0' + rng() % 10);
                } else if (kind > 4) {
                    char text[32];
                    std::snprintf(text, sizeof text, "%.*f", int(rng() % 4),
                                  double(int64_t(rng() % 2000000) - 300000) / 1000);
                    line += text;
                }
            }
            const RecordResult expected = StoreAndRead(expected_store, [&] {
                reference::StoreColumnRecord(line, velko::kMarginSlots, layout, expected_store);
            });
            const RecordResult actual = StoreAndRead(actual_store, [&] {
                velko::StoreColumnRecord(line, velko::kMarginSlots, layout, actual_store);
            });
            failures += !expected.failure.empty();
            if (SameResult(expected, actual)) continue;
            if (++disagreements <= 5)
                ADD_FAILURE() << Shown(line) << ": expected '" << expected.failure << "', got '"
                              << actual.failure << "'" << Differences(expected, actual);
        }
    }
    EXPECT_EQ(disagreements, 0);
    EXPECT_GT(failures, 1000);
    EXPECT_LT(failures, 19000);
}

// --- Own columns and facts -------------------------------------------------------------------

// The bytes of slot `at` of every own column of a store.
std::vector<uint8_t> OwnBytes(const velko::LogStore& store, int64_t at) {
    std::vector<uint8_t> bytes;
    for (const velko::LogChannel& channel : store.Channels) {
        const size_t width = velko::ValueWidth(channel.type);
        if (width == 0) continue;
        const uint8_t* from = channel.values.Data() + at * int64_t(width);
        bytes.insert(bytes.end(), from, from + width);
    }
    return bytes;
}

// Fills slot `at` of every own column with a pattern no cell stores, so that a byte left unwritten
// shows.
void MarkOwnSlot(velko::LogStore& store, int64_t at) {
    for (velko::LogChannel& channel : store.Channels) {
        const size_t width = velko::ValueWidth(channel.type);
        if (width > 0) std::memset(channel.values.Data() + at * int64_t(width), 0xA5, width);
    }
}

// A lenient cell as a logger writes one, or not: digits, decimals, negatives, too large for 8 or
// 16 bits, empty, NaN, exponents, blanks.
std::string OwnCell(std::mt19937_64& rng) {
    static const char* const kOdd[] = {"",     "NaN", "1e5",      " 7",        "7 ", "-0",
                                       "300",  "254", "255",      "40000",     "-5", "0.25",
                                       "2.46", "0.1", "16777217", "123456789", "x",  "1.5.5"};
    const int kind = int(rng() % 10);
    if (kind < 5) return std::to_string(rng() % (kind < 3 ? 256 : 100000));
    if (kind < 8) {
        char text[32];
        std::snprintf(text, sizeof text, "%.*f", int(rng() % 4),
                      double(int64_t(rng() % 200000) - 20000) / 100);
        return text;
    }
    return kOdd[rng() % std::size(kOdd)];
}

namespace reference {

// The facts and own columns of a MegaTune record line whose default channels stored: the time and
// the real fields noted as shown, each own field read leniently into its column and noted.
void NoteRecordLine(std::string_view line, int64_t slot, velko::LogStore& store,
                    std::vector<velko::ColumnFacts>& facts) {
    std::vector<size_t> tabs;
    for (size_t i = 0; i < line.size(); ++i)
        if (line[i] == '\t') tabs.push_back(i);
    const auto from = [&](size_t k) { return k == 1 ? 0 : tabs[k - 2] + 1; };
    const auto field = [&](size_t k) -> std::string_view {
        return k > tabs.size() ? std::string_view() : line.substr(from(k), tabs[k - 1] - from(k));
    };
    const auto cell = [&](size_t k) -> std::string_view {
        if (k <= tabs.size()) return field(k);
        return k - 1 > tabs.size() ? std::string_view() : line.substr(from(k));
    };
    const size_t channels = store.Channels.size();
    facts[0].Note(field(1), 0, false);
    for (const size_t k : {6, 7, 17, 19, 20, 21}) {
        if (k > channels || (k >= 20 && tabs.size() <= 19)) continue;
        const std::string_view text =
            k == 19 && tabs.size() <= 19 ? line.substr(tabs[17] + 1) : field(k);
        facts[k - 1].Note(text, RealField(text), false);
    }
    for (size_t c = 0; c < channels; ++c) {
        velko::LogChannel& channel = store.Channels[c];
        if (velko::ValueWidth(channel.type) == 0) continue;
        const std::string_view text = c <= tabs.size() ? cell(c + 1) : std::string_view();
        double value = std::numeric_limits<double>::quiet_NaN();
        double read = 0;
        if (!text.empty() && TryStrToFloat(text, read, '.')) value = read;
        bool overflow = false;
        velko::StoreTextValue(channel.type, channel.values.Data(), slot, value, overflow);
        if (!std::isnan(value)) facts[c].Note(text, value, true);
        facts[c].overflow = facts[c].overflow || overflow;
    }
}

}  // namespace reference

// A MegaTune store of `channels` fields (19 to 25) whose fields without a default binding are
// own columns of the given types in turn.
void DeclareFieldChannels(velko::LogStore& store, size_t channels,
                          const std::vector<velko::ValueType>& own_types) {
    // The fields (from 1) that the default bindings read.
    static constexpr std::array<bool, 26> kBound = {
        false, true,  true,  true, true, true, true, true, true, true,  true,  false, false,
        false, false, false, true, true, true, true, true, true, false, false, false, false};
    store.SeedArrays = true;
    store.Channels.clear();
    store.Channels.resize(channels);
    size_t next = 0;
    for (size_t c = 0; c < channels; ++c) {
        store.Channels[c].name = "Field " + std::to_string(c + 1);
        store.Channels[c].type =
            kBound[c + 1] ? velko::ValueType::SeedReal : own_types[next++ % own_types.size()];
    }
    store.ResizeForLoad(1, 0);
}

// Lines of the usual shapes and others, with own fields of every kind, into stores of every width
// and own types: the default channels as by the field rules, the own columns and the facts of the
// cells as the general conversion and ColumnFacts::Note give them, the facts of a line that fails
// as they were before it.
TEST(RecordLines, OwnColumnsAndFactsAsByTheFieldRules) {
    std::mt19937_64 rng(20261227);
    TextMaker make(20261228);
    const velko::AfrTable table = VoltageTable();
    using velko::ValueType;
    int disagreements = 0;
    int failures = 0;
    int lines = 0;
    for (int round = 0; round < 30; ++round) {
        const size_t channels = std::array<size_t, 6>{19, 21, 22, 24, 24, 25}[size_t(round) % 6];
        std::vector<ValueType> own_types;
        for (int k = 0; k < 9; ++k)
            own_types.push_back(std::array{ValueType::U8, ValueType::S16, ValueType::F32,
                                           ValueType::F64}[rng() % 4]);
        velko::LogStore expected_store;
        velko::LogStore actual_store;
        DeclareFieldChannels(expected_store, channels, own_types);
        DeclareFieldChannels(actual_store, channels, own_types);
        std::vector<velko::ColumnFacts> expected_facts(channels);
        velko::ColumnFactsSink sink(channels);
        const velko::RecordLineWriter writer(actual_store, table, &sink);
        for (int k = 0; k < 1500; ++k, ++lines) {
            const int kind = int(rng() % 10);
            const int tabs = kind < 5   ? 23
                             : kind < 7 ? 18
                             : kind < 9 ? 19 + int(rng() % 6)
                                        : int(rng() % 27);
            std::string line;
            for (int field = 1; field <= tabs + 1; ++field) {
                if (field > 1) line += '\t';
                const bool own = (field >= 11 && field <= 15) || field >= 22;
                if (field == 1) {
                    char time[32];
                    std::snprintf(time, sizeof time, "%.*f", int(rng() % 4),
                                  double(rng() % 10000000) / 1000);
                    line += rng() % 20 == 0 ? make.Real('.') : time;
                } else if (own) {
                    line += OwnCell(rng);
                } else if (rng() % 30 == 0) {
                    line += make.Real('.');
                } else {
                    const bool real = field == 6 || field == 7 || field == 8 || field == 17 ||
                                      field == 19 || field == 20 || field == 21;
                    line += NearlyLoggedNumber(rng, real);
                }
            }
            const int64_t slot = velko::kMarginSlots;
            MarkOwnSlot(expected_store, slot);
            MarkOwnSlot(actual_store, slot);
            const RecordResult expected = StoreAndRead(expected_store, [&] {
                reference::StoreRecordLine(line, slot, expected_store, table);
                reference::NoteRecordLine(line, slot, expected_store, expected_facts);
            });
            const RecordResult actual =
                StoreAndRead(actual_store, [&] { writer.Store(line, slot); });
            failures += !expected.failure.empty();
            const std::vector<velko::ColumnFacts> actual_facts = sink.Merged();
            const bool same_own = !expected.failure.empty() ||
                                  OwnBytes(expected_store, slot) == OwnBytes(actual_store, slot);
            if (SameResult(expected, actual) && same_own && actual_facts == expected_facts)
                continue;
            if (++disagreements <= 5)
                ADD_FAILURE() << Shown(line) << " into " << channels << " channels: expected '"
                              << expected.failure << "', got '" << actual.failure << "'"
                              << Differences(expected, actual) << (same_own ? "" : "; own columns")
                              << (actual_facts == expected_facts ? "" : "; facts");
            // Go on from the facts the writer holds, so that one difference is reported once.
            expected_facts = actual_facts;
        }
    }
    EXPECT_EQ(disagreements, 0);
    EXPECT_GT(failures, lines / 10);
    EXPECT_LT(failures, lines * 9 / 10);
}

namespace reference {

// A TunerStudio line into a store of DeclareColumnChannels whose columns have the given types:
// the time as its text, each default binding's cell by the chart's rules (the first that fails
// stops the line, its cells and those after it missing), every other cell leniently, each cell
// noted; the facts of a line that fails as they were before it.
void StoreColumnCells(std::string_view line, int64_t slot, const velko::ColumnLayout& layout,
                      velko::LogStore& store, std::vector<velko::ColumnFacts>& facts) {
    const std::vector<velko::ColumnFacts> before = facts;
    std::vector<int> channel_of(store.Channels.size(), -1);
    for (int ch = 0; ch < velko::kColumnChannelCount; ++ch)
        if (layout.column[size_t(ch)] >= 0) channel_of[size_t(layout.column[size_t(ch)])] = ch;
    velko::LogStore checks;  // where the chart's rules are tried
    checks.ResizeForLoad(1, 0);
    const auto missing_from = [&](size_t first) {
        for (size_t c = first; c < store.Channels.size(); ++c) {
            velko::LogChannel& channel = store.Channels[c];
            bool overflow = false;
            if (velko::ValueWidth(channel.type) > 0)
                velko::StoreTextValue(channel.type, channel.values.Data(), slot,
                                      std::numeric_limits<double>::quiet_NaN(), overflow);
        }
    };
    size_t start = 0;
    size_t c = 0;
    try {
        for (; c < store.Channels.size(); ++c) {
            const size_t tab = line.find('\t', start);
            const std::string_view cell =
                line.substr(start, tab == std::string_view::npos ? tab : tab - start);
            velko::LogChannel& channel = store.Channels[c];
            if (channel.type == velko::ValueType::SeedText) {
                if (cell != "NaN") store.TimeText.Set(slot, cell);
                facts[c].Note(cell, 0, false);
            } else {
                double value = std::numeric_limits<double>::quiet_NaN();
                double read = 0;
                if (!cell.empty() && TryStrToFloat(cell, read, '.')) value = read;
                if (channel_of[c] >= 0) {
                    StoreCell(velko::ColumnChannel(channel_of[c]), cell, velko::kMarginSlots,
                              checks);
                    if (!std::isnan(value))
                        facts[c].Note(cell, value, channel.type != velko::ValueType::F64);
                } else if (!std::isnan(value)) {
                    facts[c].Note(cell, value, true);
                }
                bool overflow = false;
                velko::StoreTextValue(channel.type, channel.values.Data(), slot, value, overflow);
                facts[c].overflow = facts[c].overflow || overflow;
            }
            if (tab == std::string_view::npos) break;
            start = tab + 1;
        }
    } catch (...) {
        missing_from(c);
        facts = before;
        throw;
    }
    missing_from(c + 1);
}

}  // namespace reference

// Lines of a column log cut short or run on, with cells of every kind, into columns of every
// type: the bytes of every column, the facts of its cells, the first failure.
TEST(ColumnLines, OwnColumnsAndFactsAsByTheirColumns) {
    std::mt19937_64 rng(20261229);
    TextMaker make(20261230);
    std::vector<std::string> names = {"Time", "SecL", "RPM",        "MAP",       "TPS", "AFR",
                                      "MAT",  "CLT",  "Engine",     "EGO cor1",  "VE1", "PW",
                                      "VE2",  "PW2",  "DutyCycle1", "DutyCycle2"};
    for (int c = 0; c < 40; ++c) names.push_back("Extra " + std::to_string(c));
    using velko::ValueType;
    int disagreements = 0;
    int failures = 0;
    int lines = 0;
    for (int round = 0; round < 20; ++round) {
        std::shuffle(names.begin(), names.end(), rng);
        std::string header;
        for (const std::string& name : names) header += (header.empty() ? "" : "\t") + name;
        const velko::ColumnLayout layout = velko::ParseColumnHeader(header, 0);
        velko::LogStore expected_store;
        velko::LogStore actual_store;
        std::vector<ValueType> types;
        for (size_t c = 0; c < names.size(); ++c)
            types.push_back(std::array{ValueType::U8, ValueType::S16, ValueType::F32,
                                       ValueType::F64}[rng() % 4]);
        for (velko::LogStore* store : {&expected_store, &actual_store}) {
            velko::DeclareColumnChannels(layout, *store);
            for (size_t c = 0; c < names.size(); ++c)
                if (store->Channels[c].type != ValueType::SeedText)
                    store->Channels[c].type = types[c];
            store->ResizeForLoad(1, 0);
        }
        std::vector<velko::ColumnFacts> expected_facts(names.size());
        velko::ColumnFactsSink sink(names.size());
        for (int k = 0; k < 300; ++k, ++lines) {
            std::string line;
            const size_t columns =
                names.size() + 2 - size_t(rng() % (rng() % 4 == 0 ? names.size() : 3));
            for (size_t c = 0; c < columns; ++c) {
                if (c > 0) line += '\t';
                const int kind = int(rng() % 40);
                if (kind == 0) {
                    line += "NaN";
                } else if (kind == 1) {
                    line += make.Real('.');
                } else if (kind < 20) {
                    line += OwnCell(rng);
                } else {
                    char text[32];
                    std::snprintf(text, sizeof text, "%.*f", int(rng() % 4),
                                  double(int64_t(rng() % 2000000) - 300000) / 1000);
                    line += text;
                }
            }
            const int64_t slot = velko::kMarginSlots;
            MarkOwnSlot(expected_store, slot);
            MarkOwnSlot(actual_store, slot);
            expected_store.TimeText.Set(slot, {});
            actual_store.TimeText.Set(slot, {});
            const std::string expected_failure = MessageOf([&] {
                reference::StoreColumnCells(line, slot, layout, expected_store, expected_facts);
            });
            const std::string actual_failure = MessageOf(
                [&] { velko::StoreColumnRecord(line, slot, layout, actual_store, &sink); });
            failures += !expected_failure.empty();
            const std::vector<velko::ColumnFacts> actual_facts = sink.Merged();
            const bool same_bytes =
                OwnBytes(expected_store, slot) == OwnBytes(actual_store, slot) &&
                expected_store.TimeText[slot] == actual_store.TimeText[slot];
            if (expected_failure == actual_failure && same_bytes && actual_facts == expected_facts)
                continue;
            if (++disagreements <= 5)
                ADD_FAILURE() << Shown(line) << ": expected '" << expected_failure << "', got '"
                              << actual_failure << "'" << (same_bytes ? "" : "; columns")
                              << (actual_facts == expected_facts ? "" : "; facts");
            expected_facts = actual_facts;
        }
    }
    EXPECT_EQ(disagreements, 0);
    EXPECT_GT(failures, lines / 20);
    EXPECT_LT(failures, lines * 9 / 10);
}

}  // namespace
