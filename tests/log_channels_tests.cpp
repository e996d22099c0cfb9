// Every column of a log as a channel: how its values are held, read back exactly as the cells
// spell them, missing cells, and the columns read again when a later cell does not fit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "viewer/core/afr_table.h"
#include "viewer/core/log_loader.h"
#include "viewer/core/log_store.h"

#include "core_fixture.h"

namespace velko {
namespace {

constexpr int64_t kFirst = kMarginSlots;

struct ColumnCase {
    const char* why;
    // The cell of record r; the log has enough records that the middle is not sampled.
    std::function<std::string(int r)> cell;
    ValueType held;
    int32_t digits;
};

// A TunerStudio log of a time column, RPM and the column under test, `records` long.
std::string MslWith(const std::function<std::string(int)>& cell, int records) {
    std::string text = "\"sig\"\nTime\tRPM\tProbe, \"x\"\ns\trpm\tunit\n";
    for (int r = 0; r < records; ++r)
        text +=
            std::to_string(r) + ".00\t" + std::to_string(1000 + r % 5000) + "\t" + cell(r) + "\n";
    return text;
}

TEST(LogChannels, EachColumnIsHeldNarrowlyAndReadsBackAsItsCellsSpellIt) {
    constexpr int kRecords = 40000;  // about 700 KB: the middle lies outside the sample
    const auto middle = [](int r) { return r > 15000 && r < 25000 && r % 1000 == 7; };
    const ColumnCase cases[] = {
        {"small whole numbers", [](int r) { return std::to_string(r % 200); }, ValueType::U8, 0},
        {"whole numbers past a byte", [](int r) { return std::to_string(r % 3000 - 1000); },
         ValueType::S16, 0},
        {"reals of two decimals", [](int r) { return std::to_string(r % 100) + ".25"; },
         ValueType::F32, 2},
        {"a byte column with a real in the middle",
         [&](int r) { return middle(r) ? std::string("12.5") : std::to_string(r % 9); },
         ValueType::F32, 1},
        {"a byte column with a large number in the middle",
         [&](int r) { return middle(r) ? std::string("70000") : std::to_string(r % 9); },
         ValueType::F32, 0},
        {"reals a 32-bit real cannot give back",
         [&](int r) { return middle(r) ? std::string("12345.678") : std::string("1.5"); },
         ValueType::F64, 3},
        {"cells that are no number or empty are missing",
         [](int r) { return r % 3 == 0   ? std::string("NaN")
                            : r % 3 == 1 ? ""
                                         : "x7"; },
         ValueType::U8, 0},
    };
    const AfrTable table;
    for (const ColumnCase& c : cases) {
        SCOPED_TRACE(c.why);
        testing::TempDir dir;
        const std::string path = dir.Write("log.msl", MslWith(c.cell, kRecords));
        for (const unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(threads);
            LogStore store;
            LoadOptions options;
            options.sizes.threads = threads;
            const LoadResult result = LoadLogFile(path, store, table, "WB", options);
            ASSERT_FALSE(result.failure) << result.failure->message;
            ASSERT_EQ(store.RecordCount, kRecords);
            ASSERT_EQ(store.Channels.size(), 3u);
            const LogChannel& probe = store.Channels[2];
            EXPECT_EQ(probe.name, "Probe, \"x\"");
            EXPECT_EQ(probe.units, "unit");
            EXPECT_EQ(probe.type, c.held);
            EXPECT_EQ(probe.digits, c.digits);
            int wrong = 0;
            for (int r = 0; r < kRecords; ++r) {
                const std::string cell = c.cell(r);
                char* end = nullptr;
                const double expected = std::strtod(cell.c_str(), &end);
                const bool number = !cell.empty() && *end == '\0' && cell != "NaN";
                const double got = ChannelValue(store, probe, kFirst + r);
                const bool same = number ? got == expected : std::isnan(got);
                if (!same && ++wrong <= 3)
                    ADD_FAILURE() << "record " << r << " '" << cell << "': " << got;
            }
            EXPECT_EQ(wrong, 0);
            // The default bindings' column keeps the exact value for the chart's roundings.
            EXPECT_EQ(ChannelValue(store, store.Channels[1], kFirst + 1234), 2234);
        }
    }
}

}  // namespace
}  // namespace velko
