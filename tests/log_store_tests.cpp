// The store's text columns: short texts in the slot, long ones beside it, every slot on its own.
#include <gtest/gtest.h>

#include <string>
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

}  // namespace
}  // namespace velko
