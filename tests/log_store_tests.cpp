// The store's text columns: short texts in the slot, long ones beside it, every slot on its own.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "viewer/core/log_store.h"

namespace velko {
namespace {

TEST(TextColumn, TextsOfEveryLengthReadBackAndReplaceEachOther) {
    const std::vector<std::string> texts = {"",
                                            "1",
                                            "123456789012345",
                                            "1234567890123456",
                                            std::string(254, 'a'),
                                            std::string(255, 'b'),
                                            std::string(100000, 'c'),
                                            std::string("nul\0inside", 10)};
    TextColumn column;
    column.Reset(4);
    for (const std::string& first : texts) {
        for (const std::string& second : texts) {
            SCOPED_TRACE(first.size());
            SCOPED_TRACE(second.size());
            column.Set(1, first);
            column.Set(2, second);
            EXPECT_EQ(column[1], first);
            EXPECT_EQ(column[2], second);
            column.Set(1, second);
            EXPECT_EQ(column[1], second) << "a text replaces one of another length";
            EXPECT_EQ(column[2], second);
            EXPECT_EQ(column[0], "") << "a neighbour stays empty";
            EXPECT_EQ(column[3], "");
        }
    }
    column.Clear(1, 3);
    EXPECT_EQ(column[1], "");
    EXPECT_EQ(column[2], "");
    column.Set(3, texts[6]);
    column.Reset(4);
    EXPECT_EQ(column[3], "") << "a reset forgets the long texts too";
}

// The text of `slot` in the threaded test: its length and bytes both depend on the slot.
std::string TextOfSlot(int64_t slot) {
    const size_t length = 16 + size_t(slot % 61) + (slot % 997 == 0 ? 70000 : 0);
    std::string text(length, char('a' + slot % 26));
    const std::string number = std::to_string(slot);
    text.replace(0, number.size(), number);
    return text;
}

// Threads that write long texts at once, each in slots of its own, as the loading pass does
// (more threads than the column keeps places for, so that some share one); and a few texts
// larger than a block. Every text reads back as written, and a reset or a shrink leaves the
// column as a fresh one.
TEST(TextColumn, LongTextsWrittenOnManyThreadsAtOnceReadBack) {
    constexpr int64_t kSlots = 200'000;
    constexpr int kThreads = 80;
    TextColumn column;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        column.Reserve(kSlots);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int64_t slot = t; slot < kSlots; slot += kThreads) {
                    // A short text first in some slots, replaced by the long one.
                    if (slot % 3 == 0) column.Set(slot, "short");
                    column.Set(slot, TextOfSlot(slot));
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        int64_t wrong = 0;
        for (int64_t slot = 0; slot < kSlots; ++slot) wrong += column[slot] != TextOfSlot(slot);
        EXPECT_EQ(wrong, 0);
        column.ShrinkTo(10);
        EXPECT_EQ(column.Size(), 10);
        EXPECT_EQ(column[9], TextOfSlot(9)) << "a shrink keeps the slots below it";
    }
    column.Reset(2);
    EXPECT_EQ(column[0], "");
    EXPECT_EQ(column[1], "");
    column.Set(1, std::string(20, 'z'));
    EXPECT_EQ(column[1], std::string(20, 'z')) << "a column reset after long texts takes new ones";
}

}  // namespace
}  // namespace velko
