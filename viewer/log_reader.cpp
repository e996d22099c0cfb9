/*
 * Turns a text log into the store's arrays in two passes over its lines: CountLog tallies records
 * and marks, and LoadLog parses each record into a slot and notes where the marks fall. Both sort
 * lines with ClassifyLine, so they agree on what counts. LoadLog sizes nothing itself: the store
 * needs room for those counts beforehand, and the reader must be at the start of the log for each
 * pass.
 */
#include "viewer/log_reader.h"

#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/conversions.h"
#include "platform/run_error.h"

namespace velko {
namespace {

constexpr int kMaxTabs = 24;

bool IsMarkLine(std::string_view line) {
    return line.size() >= 5 && line.substr(0, 5) == "\"MARK";
}

// The tabs of one record line, 1-based character positions as the field rules count them.
struct TabPositions {
    int count = 0;
    std::array<int32_t, kMaxTabs> at{};

    void Scan(std::string_view line) {
        count = 0;
        const char* begin = line.data();
        const char* end = begin + line.size();
        for (const char* p = begin;
             (p = static_cast<const char*>(std::memchr(p, '\t', size_t(end - p)))) != nullptr;
             ++p) {
            // A 25th tab raises before it would be written past the array.
            if (count == kMaxTabs) platform::RaiseRangeError();
            at[size_t(count++)] = int32_t(p - begin) + 1;
        }
    }

    // Field k (from 1) between the tab before it and the tab after it; empty when a tab is
    // missing. Field 1 starts at the line's first character.
    std::string_view Field(std::string_view line, int k) const {
        if (k > count) return {};
        // For "12", tab, "800", tab, the tabs are at 3 and 7: field 2 has start 4 and stop 7, so
        // three characters from offset 3.
        const int32_t start = k == 1 ? 1 : at[size_t(k - 2)] + 1;
        const int32_t stop = at[size_t(k - 1)];
        return line.substr(size_t(start - 1), size_t(stop - start));
    }

    // The last field of a line with at most 19 tabs: from after tab 18 to the end of the line.
    std::string_view FieldToEnd(std::string_view line, int k) const {
        if (k - 1 > count) return {};
        // A tab's 1-based position equals the 0-based offset of the character after it, so nothing
        // is added; k must be at least 2.
        return line.substr(size_t(at[size_t(k - 2)]));
    }
};

int32_t IntegerField(std::string_view text) {
    return platform::StrToInt(text);
}

double RealField(std::string_view text) {
    double value = 0;
    if (!platform::TryStrToFloat(text, value, '.')) platform::RaiseInvalidFloat(text);
    return value;
}

int32_t RoundedField(std::string_view text) {
    const double value = RealField(text);
    // Negated so that NaN, which fails every comparison, raises too. 2147483647.6 passes here and
    // rounds out of range, which is left to CheckedToInt32.
    if (!(std::fabs(value) < 2147483648.0)) platform::RaiseRangeError();
    return platform::CheckedToInt32(platform::RoundHalfEven(value));
}

BetweenPassesHook& BetweenPasses() {
    static BetweenPassesHook hook;
    return hook;
}

}  // namespace

// Hands back the hook that was set, so a caller can restore it later.
BetweenPassesHook SetBetweenPassesHook(BetweenPassesHook hook) {
    return std::exchange(BetweenPasses(), std::move(hook));
}

void RunBetweenPassesHook() {
    if (BetweenPasses()) BetweenPasses()();
}

LineClass ClassifyLine(std::string_view line) {
    // Must come first: the tests below read line[0].
    if (line.empty()) return LineClass::Empty;
    if (line[0] == '"') return IsMarkLine(line) ? LineClass::Mark : LineClass::Quoted;
    if (line[0] == 'T') return LineClass::TLine;
    return LineClass::Record;
}

LogCounts CountLog(platform::TextFileReader& file) {
    LogCounts counts;
    std::string_view line;
    while (file.ReadLine(line)) {
        switch (ClassifyLine(line)) {
            case LineClass::Record:
                counts.records = platform::CheckedAdd(counts.records, 1);
                break;
            case LineClass::Mark:
                counts.marks = platform::CheckedAdd(counts.marks, 1);
                break;
            default:
                break;
        }
    }
    return counts;
}

// Fields are stored as they are parsed, so an error midway leaves the earlier ones in the slot.
// Fields 11 to 15 are skipped.
void StoreRecordLine(std::string_view line, int64_t slot, LogStore& store, const AfrTable& table) {
    TabPositions tabs;
    tabs.Scan(line);
    store.TimeText.Set(slot, tabs.Field(line, 1));
    store.SecL[slot] = IntegerField(tabs.Field(line, 2));
    store.Rpm100[slot] = IntegerField(tabs.Field(line, 3));
    store.MapKpa[slot] = IntegerField(tabs.Field(line, 4));
    store.Tps[slot] = IntegerField(tabs.Field(line, 5));
    const double o2 = RealField(tabs.Field(line, 6));
    store.O2[slot] = o2;
    double ratio = 0;
    // A ratio of 14.7 is kept as 147; where the lookup finds none, the slot keeps what it held.
    if (table.Lookup(o2, ratio)) store.Afr10[slot] = ratio * 10;
    store.Mat[slot] = RealField(tabs.Field(line, 7));
    store.Clt[slot] = RoundedField(tabs.Field(line, 8));
    store.EngineBits.Set(slot, tabs.Field(line, 9));
    store.Gego[slot] = IntegerField(tabs.Field(line, 10));
    store.Ve1[slot] = IntegerField(tabs.Field(line, 16));
    store.Pw1[slot] = RealField(tabs.Field(line, 17));
    store.Ve2[slot] = IntegerField(tabs.Field(line, 18));
    // With at most 19 tabs the line ends in field 19, and Dc1 and Dc2 are left as they were.
    if (tabs.count <= 19) {
        store.Pw2[slot] = RealField(tabs.FieldToEnd(line, 19));
    } else {
        store.Pw2[slot] = RealField(tabs.Field(line, 19));
        store.Dc1[slot] = RealField(tabs.Field(line, 20));
        store.Dc2[slot] = RealField(tabs.Field(line, 21));
    }
}

void LoadLog(platform::TextFileReader& file, LogStore& store, const AfrTable& table,
             const std::function<void(std::string_view)>& on_mark) {
    int64_t next_slot = kMarginSlots;
    int32_t mark = 0;
    std::string_view line;
    while (file.ReadLine(line)) {
        const LineClass kind = ClassifyLine(line);
        if (kind == LineClass::Mark) {
            // The index of the last record before the mark: after three records next_slot is
            // kMarginSlots + 3, giving 2; a mark ahead of every record gives -1.
            store.MarkPositions[mark++] = platform::CheckedToInt32(next_slot - (kMarginSlots + 1));
            on_mark(line);
        }
        if (kind != LineClass::Record) continue;
        StoreRecordLine(line, next_slot, store, table);
        ++next_slot;
    }
}

}  // namespace velko
