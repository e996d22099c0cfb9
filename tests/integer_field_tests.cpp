// The edges of the signed 32-bit range in every field that the store keeps as an integer: the
// MegaTune fields of integer syntax, the coolant field rounded from a real, and the TunerStudio
// channels rounded from their cells. Each text is judged by a reading of its own here.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "platform/core/run_error.h"
#include "viewer/core/log_reader.h"
#include "viewer/core/log_store.h"
#include "viewer/core/msl_reader.h"

#include "seed_view.h"

namespace velko::testing {
namespace {

constexpr int64_t kSlot = kMarginSlots;
constexpr int64_t kLowest = -2147483648LL;
constexpr int64_t kHighest = 2147483647LL;

// What a field should give: its value, or the message of the load's failure.
struct Outcome {
    std::optional<int64_t> value;
    std::string message;
};

// Integer syntax: blanks, an optional sign, at least one digit and nothing else; the value read
// with 64 bits (more digits than that are out of range anyway), then held against 32 bits.
Outcome ReferenceInteger(const std::string& text) {
    const Outcome invalid{std::nullopt, "'" + text + "' is not a valid integer value"};
    size_t i = text.find_first_not_of(' ');
    if (i == std::string::npos) return invalid;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    const std::string digits = text.substr(i);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        return invalid;
    uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (ec != std::errc() || end != digits.data() + digits.size() || magnitude > (1ULL << 31))
        return invalid;
    const int64_t value = negative ? -int64_t(magnitude) : int64_t(magnitude);
    if (value > kHighest) return invalid;
    return {value, ""};
}

// The nearest integer to `x`, a half to the even neighbour, by floor and an exact comparison of
// the fraction (exact for every double of this size); nothing when it is far outside 64 bits.
std::optional<int64_t> ReferenceRound(double x) {
    if (!std::isfinite(x) || std::fabs(x) >= 4611686018427387904.0) return std::nullopt;
    const double floor = std::floor(x);
    const double fraction = x - floor;
    const int64_t below = int64_t(floor);
    if (fraction > 0.5) return below + 1;
    if (fraction < 0.5) return below;
    return below % 2 == 0 ? below : below + 1;
}

// A real read with the C library, rounded and held against 32 bits.
Outcome ReferenceRounded(const std::string& text, double divisor = 1) {
    const double x = std::strtod(text.c_str(), nullptr) / divisor;
    const std::optional<int64_t> rounded = ReferenceRound(x);
    if (!rounded || *rounded < kLowest || *rounded > kHighest)
        return {std::nullopt, "Range check error"};
    return {rounded, ""};
}

// Around both ends of the range, written in the ways the integer syntax allows and forbids.
const std::vector<std::string> kIntegerTexts = {
    "0",
    "-0",
    "+0",
    "2147483647",
    "+2147483647",
    "2147483648",
    "-2147483648",
    "-2147483649",
    "  -2147483648",
    "00002147483647",
    "-0002147483648",
    "4294967296",
    "-4294967296",
    "99999999999999999999",
    "2147483647 ",
    "1.0",
    "--1",
    "- 1",
    "",
    "   ",
};

// Reals on both sides of each end, halves included, and far outside.
const std::vector<std::string> kRealTexts = {
    "-2147483648",
    "-2147483647.6",
    "-2147483648.4",
    "-2147483648.5",
    "-2147483648.51",
    "-2147483649",
    "-2147483649.5",
    "2147483647",
    "2147483647.49",
    "2147483647.5",
    "2147483646.5",
    "2147483648",
    "-2.1474836485E9",
    "2.1474836475e9",
    " -2147483648.0 ",
    "85.5",
    "84.5",
    "-0.5",
    "1e10",
    "-1E300",
    "4294967296",
    "-4294967295.5",
    "9.3e18",
    "-9.3e18",
};

TEST(IntegerFields, MegaTuneIntegerFieldsTakeTheWholeSigned32BitRange) {
    struct Field {
        int number;
        platform::CheckedArray<int32_t> LogStore::*column;
    };
    const Field fields[] = {{2, &LogStore::SecL}, {3, &LogStore::Rpm100}, {4, &LogStore::MapKpa},
                            {5, &LogStore::Tps},  {10, &LogStore::Gego},  {16, &LogStore::Ve1},
                            {18, &LogStore::Ve2}};
    LogStore store;
    store.ResizeForLoad(1, 0);
    for (const Field& field : fields) {
        for (const std::string& text : kIntegerTexts) {
            SCOPED_TRACE("field " + std::to_string(field.number) + " '" + text + "'");
            const Outcome expected = ReferenceInteger(text);
            Outcome got;
            try {
                StoreRecordLine(RecordLine({{field.number, text}}), kSlot, store, SampleTable());
                got.value = (store.*field.column)[kSlot];
            } catch (const platform::RunError& e) {
                got.message = e.what();
            }
            EXPECT_EQ(got.message, expected.message);
            EXPECT_EQ(got.value, expected.value);
        }
    }
}

// The coolant field is a real rounded half to even: a value that rounds into the range is
// stored, one that rounds out of it is "Range check error", wherever it began.
TEST(IntegerFields, CoolantRoundsIntoTheSigned32BitRangeOrIsARangeError) {
    LogStore store;
    store.ResizeForLoad(1, 0);
    for (const std::string& text : kRealTexts) {
        SCOPED_TRACE("'" + text + "'");
        const Outcome expected = ReferenceRounded(text);
        Outcome got;
        try {
            StoreRecordLine(RecordLine({{8, text}}), kSlot, store, SampleTable());
            got.value = store.Clt[kSlot];
        } catch (const platform::RunError& e) {
            got.message = e.what();
        }
        EXPECT_EQ(got.message, expected.message);
        EXPECT_EQ(got.value, expected.value);
    }
}

// Every TunerStudio channel that the store keeps as a whole number, RPM in hundreds and the
// engine bits as the text of their number, under the same rule.
TEST(IntegerFields, TunerStudioWholeNumberChannelsRoundIntoTheRangeOrAreARangeError) {
    const std::string header = "Time\tSecL\tRPM\tMAP\tTPS\tCLT\tEngine\tEGO cor1\tVE1\tVE2";
    const ColumnLayout layout = ParseColumnHeader(header, 0);
    struct Channel {
        const char* name;
        int column;
        platform::CheckedArray<int32_t> LogStore::*array;  // null for the engine bits
        double divisor;
    };
    const Channel channels[] = {
        {"SecL", 1, &LogStore::SecL, 1},     {"RPM", 2, &LogStore::Rpm100, 100},
        {"MAP", 3, &LogStore::MapKpa, 1},    {"TPS", 4, &LogStore::Tps, 1},
        {"CLT", 5, &LogStore::Clt, 1},       {"Engine", 6, nullptr, 1},
        {"EGO cor1", 7, &LogStore::Gego, 1}, {"VE1", 8, &LogStore::Ve1, 1},
        {"VE2", 9, &LogStore::Ve2, 1},
    };
    std::vector<std::string> texts = kRealTexts;
    texts.insert(texts.end(), {"214748364750", "214748364749", "-214748364850", "-214748364851"});
    LogStore store;
    DeclareColumnChannels(layout, store);
    store.ResizeForLoad(1, 0);
    LogStore seed;
    for (const Channel& channel : channels) {
        for (const std::string& text : texts) {
            SCOPED_TRACE(std::string(channel.name) + " '" + text + "'");
            std::string line = "1.0";
            for (int c = 1; c <= 9; ++c) line += '\t' + (c == channel.column ? text : "0");
            const Outcome expected = ReferenceRounded(text, channel.divisor);
            Outcome got;
            try {
                StoreColumnRecord(line, kSlot, layout, store);
                testing::MaterialiseSeed(store, seed);
                if (channel.array != nullptr) {
                    got.value = (seed.*channel.array)[kSlot];
                } else {
                    got.value = std::stoll(std::string(seed.EngineBits[kSlot]));
                }
            } catch (const platform::RunError& e) {
                got.message = e.what();
            }
            EXPECT_EQ(got.message, expected.message);
            EXPECT_EQ(got.value, expected.value);
        }
    }
}

}  // namespace
}  // namespace velko::testing
