// The marks of a log: texts packed end to end, and the entries the mark list makes of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_fixture.h"
#include "error_message.h"
#include "platform/core/text_decoding.h"
#include "viewer/core/mark_list.h"

namespace velko::testing {
namespace {

using platform::testing::MessageOf;

// Since the texts lie end to end, an empty text, one with a NUL inside and a very long one show
// that boundaries come from stored lengths and not from the bytes.
TEST(PackedTexts, TextsReadBackInOrderAndShrinkFromTheEnd) {
    const std::vector<std::string> texts = {
        "MARK", "", std::string("nul\0in", 6), "\"MARK 2\"", std::string(100000, 'x'), "MARK"};
    PackedTexts packed;
    // Reserves far less than the six texts need, so the appends also have to grow the storage
    // without disturbing earlier texts.
    packed.Reserve(2, 8);
    for (const std::string& text : texts) packed.Append(text);
    ASSERT_EQ(packed.Count(), int64_t(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(packed[int64_t(i)], texts[i]) << i;
    // The count itself is the first index out of range, and a negative index is refused in the
    // same way.
    EXPECT_EQ(MessageOf([&] { (void)packed[int64_t(texts.size())]; }), "Range check error");
    EXPECT_EQ(MessageOf([&] { (void)packed[-1]; }), "Range check error");

    // Drops the last three texts, among them the long one, so the next append has to take index 3
    // directly behind the text with the NUL.
    packed.ShrinkTo(3);
    ASSERT_EQ(packed.Count(), 3);
    EXPECT_EQ(packed[2], texts[2]);
    packed.Append("after");
    EXPECT_EQ(packed[3], "after") << "a text appended after a shrink follows the kept ones";
    packed.ShrinkTo(10);
    EXPECT_EQ(packed.Count(), 4) << "no more than it holds";
    packed.ShrinkTo(0);
    EXPECT_EQ(packed.Count(), 0);
    packed.Append("again");
    EXPECT_EQ(packed[0], "again");
    packed.Release();
    EXPECT_EQ(packed.Count(), 0);
}

struct EntryCase {
    const char* why;
    std::string text;
    MarkTextForm form;
    std::string time;
    std::string entry;  // whole
};

// Each entry is the text in its kind's form, " at ", the time of the record before the mark; cut
// to a number of characters it is the whole entry's TextPrefix, however long its parts.
TEST(MarkList, EntriesInTheKindsFormAndCutToWhatCanShow) {
    const std::string huge(3'000'000, 'x');
    // 500 letters of two bytes each. With the 29 characters around them the entry has 529
    // characters but 1029 bytes, so a limit of 792 keeps it whole only when characters are
    // counted.
    const std::string accents = [] {
        std::string s;
        for (int i = 0; i < 500; ++i) s += "\xC3\xA9";
        return s;
    }();
    const EntryCase cases[] = {
        {"quotes left out", "\"MARK 1\"", MarkTextForm::WithoutQuotes, "1.5",
         "MARK 1 at 1.5 Seconds Elapsed Time "},
        {"a bare MARK line stays whole", "MARK", MarkTextForm::WithoutQuotes, "",
         "MARK at  Seconds Elapsed Time "},
        {"a marker message keeps its quotes", "\"MARK 2\"", MarkTextForm::Whole, "2.0",
         "\"MARK 2\" at 2.0 Seconds Elapsed Time "},
        {"a text of megabytes", "\"" + huge + "\"", MarkTextForm::WithoutQuotes, "3.0",
         huge + " at 3.0 Seconds Elapsed Time "},
        {"a time of megabytes", "MARK 3", MarkTextForm::WithoutQuotes, huge,
         "MARK 3 at " + huge + " Seconds Elapsed Time "},
        {"UTF-8 letters, two bytes each", "\"" + accents + "\"", MarkTextForm::WithoutQuotes, "4.0",
         accents + " at 4.0 Seconds Elapsed Time "},
        {"Latin-1 letters", "\"" + std::string(900, '\xE9') + "\"", MarkTextForm::WithoutQuotes,
         "5.0", std::string(900, '\xE9') + " at 5.0 Seconds Elapsed Time "},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.why);
        LogStore store;
        store.ResizeForLoad(1, 1);
        // Record 0 lies right behind the front margin, and the mark position 0 set below points to
        // it.
        store.TimeText.Set(kMarginSlots, c.time);
        store.MarkPositions[0] = 0;
        MarkList marks;
        marks.form = c.form;
        marks.texts.Append(c.text);
        EXPECT_EQ(marks.Entry(0, store), c.entry);
        // The limits run from nothing, through cuts inside the text, to 5000, which is more than
        // the short entries have and far less than those of megabytes.
        for (const size_t most : {size_t(0), size_t(5), size_t(100), size_t(792), size_t(5000)}) {
            SCOPED_TRACE(most);
            EXPECT_EQ(marks.Entry(0, store, most), platform::TextPrefix(c.entry, most));
        }
    }
}

// The store has room for one mark position and no records, while the list holds two texts. Entry 1
// therefore has a text but no position, and entry 2 has neither, and both must fail.
TEST(MarkList, AMarkNotInTheStoreIsARangeError) {
    LogStore store;
    store.ResizeForLoad(0, 1);
    // Position -1 leads to the last slot of the front margin, whose time is empty, so such a mark
    // needs no special case.
    store.MarkPositions[0] = -1;
    MarkList marks;
    marks.texts.Append("MARK 1");
    marks.texts.Append("MARK 2");
    EXPECT_EQ(marks.Entry(0, store), "MARK 1 at  Seconds Elapsed Time ")
        << "a mark before the first record has no time";
    EXPECT_EQ(MessageOf([&] { marks.Entry(1, store); }), "Range check error");
    EXPECT_EQ(MessageOf([&] { marks.Entry(2, store); }), "Range check error");
}

}  // namespace
}  // namespace velko::testing
