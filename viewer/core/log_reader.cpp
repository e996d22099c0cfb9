#include "viewer/core/log_reader.h"

#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include <emmintrin.h>

#include "platform/core/conversions.h"
#include "platform/core/run_error.h"
#include "viewer/core/load_pass.h"
#include "viewer/core/status_line.h"

namespace velko {
namespace {

constexpr int kMaxTabs = 24;

bool IsMarkLine(std::string_view line) {
    return line.size() >= 5 && line.substr(0, 5) == "\"MARK";
}

// The tabs of one record line, 1-based character positions as the field rules count them.
struct TabPositions {
    int count = 0;
    std::array<int32_t, kMaxTabs> at;  // the first `count` entries hold tabs

    // Raises "Range check error" for more tabs than a record may hold.
    void Scan(std::string_view line) {
        count = 0;
        const char* data = line.data();
        const size_t size = line.size();
        size_t i = 0;
        const __m128i tab = _mm_set1_epi8('\t');
        for (; i + 16 <= size; i += 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, tab)));
            while (mask != 0) {
                Add(int32_t(i) + __builtin_ctz(mask));
                mask &= mask - 1;
            }
        }
        for (; i < size; ++i)
            if (data[i] == '\t') Add(int32_t(i));
    }

    void Add(int32_t index) {
        if (count == kMaxTabs) platform::RaiseRangeError();
        at[size_t(count++)] = index + 1;
    }

    // Field k (from 1) between the tab before it and the tab after it; empty when a tab is
    // missing. Field 1 starts at the line's first character.
    std::string_view Field(std::string_view line, int k) const {
        if (k > count) return {};
        const int32_t start = k == 1 ? 1 : at[size_t(k - 2)] + 1;
        const int32_t stop = at[size_t(k - 1)];
        return std::string_view(line.data() + (start - 1), size_t(stop - start));
    }

    // The last field of a line with at most 19 tabs: from after tab 18 to the end of the line.
    std::string_view FieldToEnd(std::string_view line, int k) const {
        if (k - 1 > count) return {};
        const size_t from = size_t(at[size_t(k - 2)]);
        return std::string_view(line.data() + from, line.size() - from);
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
    // Only values far outside are turned away here, before the rounding could overflow its own
    // 64 bits; whether the rounded value fits 32 bits decides the rest (-2147483648.5 does).
    if (!(std::fabs(value) < 4294967296.0)) platform::RaiseRangeError();
    return platform::CheckedToInt32(platform::RoundHalfEven(value));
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
    store.TimeText.Set(slot, tabs.Field(line, 1));
    store.SecL[slot] = IntegerField(tabs.Field(line, 2));
    store.Rpm100[slot] = IntegerField(tabs.Field(line, 3));
    store.MapKpa[slot] = IntegerField(tabs.Field(line, 4));
    store.Tps[slot] = IntegerField(tabs.Field(line, 5));
    const double o2 = RealField(tabs.Field(line, 6));
    store.O2[slot] = o2;
    double ratio = 0;
    if (table.Lookup(o2, ratio)) store.Afr10[slot] = ratio * 10;
    store.Mat[slot] = RealField(tabs.Field(line, 7));
    store.Clt[slot] = RoundedField(tabs.Field(line, 8));
    store.EngineBits.Set(slot, tabs.Field(line, 9));
    store.Gego[slot] = IntegerField(tabs.Field(line, 10));
    store.Ve1[slot] = IntegerField(tabs.Field(line, 16));
    store.Pw1[slot] = RealField(tabs.Field(line, 17));
    store.Ve2[slot] = IntegerField(tabs.Field(line, 18));
    if (tabs.count <= 19) {
        store.Pw2[slot] = RealField(tabs.FieldToEnd(line, 19));
    } else {
        store.Pw2[slot] = RealField(tabs.Field(line, 19));
        store.Dc1[slot] = RealField(tabs.Field(line, 20));
        store.Dc2[slot] = RealField(tabs.Field(line, 21));
    }
}

namespace {

class MegaTuneLoad : public LogFormatLoad {
  public:
    explicit MegaTuneLoad(const AfrTable& table) : table_(table) {}

    LogCounts Count(platform::TextFileReader& file) override {
        return CountClassedLines(file,
                                 [](std::string_view line, int64_t) { return ClassifyLine(line); });
    }

    void CheckFirstRecord(platform::TextFileReader& file, LogStore& scratch) override {
        std::string_view line;
        for (int64_t index = 0; file.ReadLine(line); ++index) {
            if (ClassifyLine(line) != LineClass::Record) continue;
            try {
                StoreRecordLine(line, kMarginSlots, scratch, table_);
            } catch (const platform::RunError& e) {
                throw LineFailure(e.what(), index + 1);
            }
            break;
        }
        file.Rewind();
    }

    void Load(platform::TextFileReader& file, LogStore& store, const MarkSink& on_mark,
              const LoadPassSizes& sizes) override {
        const LineRules rules{[](std::string_view line, int64_t) { return ClassifyLine(line); },
                              [&](std::string_view line, int64_t slot) {
                                  StoreRecordLine(line, slot, store, table_);
                              },
                              0};
        RunLoadingPass(file, store, rules, on_mark, sizes);
    }

    bool AfrFromLog() const override { return false; }

    std::string MarkEntry(std::string_view text, std::string_view elapsed) const override {
        return MarkEntryText(text, elapsed);
    }

  private:
    const AfrTable& table_;
};

}  // namespace

std::unique_ptr<LogFormatLoad> RecogniseMegaTuneLog(std::string_view, platform::TextFileReader&,
                                                    const AfrTable& table) {
    return std::make_unique<MegaTuneLoad>(table);
}

}  // namespace velko
