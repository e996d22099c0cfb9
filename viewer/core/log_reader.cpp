#include "viewer/core/log_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include <emmintrin.h>

#include "platform/core/conversions.h"
#include "platform/core/run_error.h"
#include "viewer/core/load_pass.h"
#include "viewer/core/text_log_load.h"

namespace velko {
namespace {

constexpr int kMaxTabs = 24;

bool IsMarkLine(std::string_view line) {
    return line.size() >= 5 && line.substr(0, 5) == "\"MARK";
}

// The tabs of one record line.
struct TabPositions {
    int count = 0;
    // 0-based positions of the first `count` tabs, with room for a block of 16 written whole
    // before the count is tested.
    std::array<int32_t, kMaxTabs + 16> at;

    // Raises "Range check error" for more tabs than a record may hold.
    void Scan(std::string_view line) {
        count = 0;
        const char* data = line.data();
        const size_t size = line.size();
        size_t i = 0;
        for (; i + 16 <= size; i += 16) AddBlock(TabMask(data + i), i);
        if (i == size) return;
        if (size >= 16) {
            // The line's last 16 bytes, less those already scanned.
            AddBlock(TabMask(data + size - 16) >> (16 - (size - i)), i);
            return;
        }
        unsigned mask = 0;
        for (; i < size; ++i) mask |= unsigned(data[i] == '\t') << i;
        AddBlock(mask, 0);
    }

    // Field k (from 1) between the tab before it and the tab after it; empty when a tab is
    // missing. Field 1 starts at the line's first character.
    std::string_view Field(std::string_view line, int k) const {
        if (k > count) return {};
        const int32_t start = k == 1 ? 0 : at[size_t(k - 2)] + 1;
        return std::string_view(line.data() + start, size_t(at[size_t(k - 1)] - start));
    }

    // The last field of a line with at most 19 tabs: from after tab 18 to the end of the line.
    std::string_view FieldToEnd(std::string_view line, int k) const {
        if (k - 1 > count) return {};
        const size_t from = size_t(at[size_t(k - 2)]) + 1;
        return std::string_view(line.data() + from, line.size() - from);
    }

  private:
    // Bit j set where byte j of the 16 at `p` is a tab.
    static unsigned TabMask(const char* p) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('\t'))));
    }

    // The tabs of one block of up to 16 bytes that starts at `base`.
    void AddBlock(unsigned mask, size_t base) {
        for (; mask != 0; mask &= mask - 1)
            at[size_t(count++)] = int32_t(base) + __builtin_ctz(mask);
        if (count > kMaxTabs) platform::RaiseRangeError();
    }
};

// The number fields of one line, which the parsers may read ahead in up to the line's end.
// Inline in every field's place, the common field costing no call.
[[gnu::always_inline]] inline int32_t IntegerField(std::string_view text, const char* line_end) {
    int32_t value = 0;
    if (!platform::TryFieldToInt(text, line_end, value)) platform::RaiseInvalidInteger(text);
    return value;
}

[[gnu::always_inline]] inline double RealField(std::string_view text, const char* line_end) {
    double value = 0;
    if (!platform::TryFieldToFloat(text, line_end, value, '.')) platform::RaiseInvalidFloat(text);
    return value;
}

int32_t RoundedField(std::string_view text, const char* line_end) {
    const double value = RealField(text, line_end);
    // Only values far outside are turned away here, before the rounding could overflow its own
    // 64 bits; whether the rounded value fits 32 bits decides the rest (-2147483648.5 does).
    if (!(std::fabs(value) < 4294967296.0)) platform::RaiseRangeError();
    return platform::CheckedToInt32(platform::RoundHalfEven(value));
}

// Where one record's values go: `slot` of each column, tested at every access, or tested once
// for every column beforehand.
template <bool kTestEach>
struct SlotOf {
    int64_t slot;
    template <class T>
    T& operator()(platform::CheckedArray<T>& column) const {
        if constexpr (kTestEach) {
            return column[slot];
        } else {
            return column.Data()[slot];
        }
    }
};

bool InEveryColumn(const LogStore& store, int64_t slot) {
    int64_t size = std::min(store.TimeText.Size(), store.EngineBits.Size());
    for (int64_t column : {store.SecL.Size(), store.Rpm100.Size(), store.MapKpa.Size(),
                           store.Tps.Size(), store.O2.Size(), store.Afr10.Size(), store.Mat.Size(),
                           store.Clt.Size(), store.Gego.Size(), store.Ve1.Size(), store.Pw1.Size(),
                           store.Ve2.Size(), store.Pw2.Size(), store.Dc1.Size(), store.Dc2.Size()})
        size = std::min(size, column);
    return slot >= 0 && slot < size;
}

// The fields in the order of the record's columns; the first that fails leaves those before it
// stored.
template <bool kTestEach>
void StoreFields(std::string_view line, const TabPositions& tabs, SlotOf<kTestEach> at,
                 LogStore& store, const AfrTable& table) {
    const char* const end = line.data() + line.size();
    store.TimeText.Set(at.slot, tabs.Field(line, 1));
    at(store.SecL) = IntegerField(tabs.Field(line, 2), end);
    at(store.Rpm100) = IntegerField(tabs.Field(line, 3), end);
    at(store.MapKpa) = IntegerField(tabs.Field(line, 4), end);
    at(store.Tps) = IntegerField(tabs.Field(line, 5), end);
    const double o2 = RealField(tabs.Field(line, 6), end);
    at(store.O2) = o2;
    double ratio = 0;
    if (table.Lookup(o2, ratio)) at(store.Afr10) = ratio * 10;
    at(store.Mat) = RealField(tabs.Field(line, 7), end);
    at(store.Clt) = RoundedField(tabs.Field(line, 8), end);
    store.EngineBits.Set(at.slot, tabs.Field(line, 9));
    at(store.Gego) = IntegerField(tabs.Field(line, 10), end);
    at(store.Ve1) = IntegerField(tabs.Field(line, 16), end);
    at(store.Pw1) = RealField(tabs.Field(line, 17), end);
    at(store.Ve2) = IntegerField(tabs.Field(line, 18), end);
    if (tabs.count <= 19) {
        at(store.Pw2) = RealField(tabs.FieldToEnd(line, 19), end);
    } else {
        at(store.Pw2) = RealField(tabs.Field(line, 19), end);
        at(store.Dc1) = RealField(tabs.Field(line, 20), end);
        at(store.Dc2) = RealField(tabs.Field(line, 21), end);
    }
}

}  // namespace

LineClass ClassifyLine(std::string_view line) {
    if (line.empty()) return LineClass::Empty;
    if (line[0] == '"') return IsMarkLine(line) ? LineClass::Mark : LineClass::Quoted;
    if (line[0] == 'T') return LineClass::TLine;
    return LineClass::Record;
}

void StoreRecordLine(std::string_view line, int64_t slot, LogStore& store, const AfrTable& table) {
    TabPositions tabs;
    tabs.Scan(line);
    if (InEveryColumn(store, slot)) {
        StoreFields(line, tabs, SlotOf<false>{slot}, store, table);
    } else {
        StoreFields(line, tabs, SlotOf<true>{slot}, store, table);
    }
}

namespace {

class MegaTuneLoad : public TextLogLoad {
  public:
    explicit MegaTuneLoad(const AfrTable& table) : table_(table) {
        rules_.classify = [](std::string_view line, int64_t) { return ClassifyLine(line); };
        rules_.index_needed_below = 0;
    }

    bool AfrFromLog() const override { return false; }

  private:
    void StoreLine(std::string_view line, int64_t slot, LogStore& store) const override {
        StoreRecordLine(line, slot, store, table_);
    }

    const AfrTable& table_;
};

}  // namespace

std::unique_ptr<LogFormatLoad> RecogniseMegaTuneLog(std::string_view, platform::TextFileReader&,
                                                    const AfrTable& table) {
    return std::make_unique<MegaTuneLoad>(table);
}

}  // namespace velko
