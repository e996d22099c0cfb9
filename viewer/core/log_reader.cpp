#include "viewer/core/log_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include <immintrin.h>

#include "platform/core/conversions.h"
#include "platform/core/run_error.h"
#include "viewer/core/load_pass.h"
#include "viewer/core/text_log_load.h"
#include "viewer/core/wide_fields.h"

namespace velko {
namespace {

constexpr int kMaxTabs = 24;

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
        return FieldOf(line, k);
    }

    // Field k of a line with at least k tabs.
    std::string_view FieldOf(std::string_view line, int k) const {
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

// A record line whose every number field is in the spelling of wide_fields.h is read several
// fields at a time where the processor can; any other line, and every line elsewhere, goes to
// the general parsers of StoreFields.
namespace common_line {

using namespace wide;

// The word of the `bytes` bytes that end where field k ends, at tab k - 1. Fields from 5 on end
// at byte 8 or later (the caller tested that); one before may end sooner, and its word then takes
// the line's first bytes with zeros below them, as nothing may be read before the line.
template <class Word, int k>
[[gnu::always_inline]] inline Word WordOf(std::string_view line, uint64_t first8,
                                          const uint8_t* at) {
    constexpr int kBytes = int(sizeof(Word));
    const int end = at[k - 1];
    Word w;
    if (k < 5 && end < kBytes) {
        w = Word(first8 << (64 - 8 * end) >> (64 - 8 * kBytes));
    } else {
        std::memcpy(&w, line.data() + end - kBytes, kBytes);
    }
    return w;
}

// The whole numbers of fields 2, 3, 4, 5, 10, 16 and 18 (twice), eight at a time, into `to`;
// the words put together in registers, as through memory the scalar stores could not be
// forwarded to one wide load.
[[gnu::target("avx2"), gnu::always_inline]] inline void StoreWholes(std::string_view line,
                                                                    uint64_t first8,
                                                                    const uint8_t* at, int32_t* to,
                                                                    __m256i& bad) {
    const EightWholes f = ReadEight(_mm256_setr_epi32(
        int(WordOf<uint32_t, 2>(line, first8, at)), int(WordOf<uint32_t, 3>(line, first8, at)),
        int(WordOf<uint32_t, 4>(line, first8, at)), int(WordOf<uint32_t, 5>(line, first8, at)),
        int(WordOf<uint32_t, 10>(line, first8, at)), int(WordOf<uint32_t, 16>(line, first8, at)),
        int(WordOf<uint32_t, 18>(line, first8, at)), int(WordOf<uint32_t, 18>(line, first8, at))));
    bad = _mm256_or_si256(bad, f.bad);
    _mm256_store_si256(reinterpret_cast<__m256i*>(to), f.values);
}

// The fields k0 to k3 read as reals, four at a time.
template <bool kSigned, int k0, int k1, int k2, int k3>
[[gnu::target("avx2"), gnu::always_inline]] inline FourFields ReadReals(std::string_view line,
                                                                        uint64_t first8,
                                                                        const uint8_t* at) {
    return ReadFour<kSigned>(_mm256_setr_epi64x(int64_t(WordOf<uint64_t, k0>(line, first8, at)),
                                                int64_t(WordOf<uint64_t, k1>(line, first8, at)),
                                                int64_t(WordOf<uint64_t, k2>(line, first8, at)),
                                                int64_t(WordOf<uint64_t, k3>(line, first8, at))));
}

// The values of four fields read as reals into `to`.
[[gnu::target("avx2"), gnu::always_inline]] inline void StoreReals(const FourFields& f, double* to,
                                                                   __m256i& bad) {
    bad = _mm256_or_si256(bad, f.bad);
    const __m256d magnitude =
        _mm256_div_pd(_mm256_cvtepi32_pd(Low32(f.values)), PowersOfTen(f.fraction));
    const __m256d sign = _mm256_and_pd(_mm256_castsi256_pd(f.negative), _mm256_set1_pd(-0.0));
    _mm256_store_pd(to, _mm256_xor_pd(magnitude, sign));
}

// The first lane's field as a whole number of millivolts, or above every millivolt the table
// indexes when it is negative or has more than three decimals.
[[gnu::target("avx2"), gnu::always_inline]] inline uint64_t Millivolts(const FourFields& f) {
    static constexpr uint64_t kScale[8] = {1000, 100, 10, 1, 0, 0, 0, 0};
    const uint32_t digits = uint32_t(_mm256_cvtsi256_si32(f.values));
    const uint32_t decimals = uint32_t(_mm256_cvtsi256_si32(f.fraction)) & 7;
    if (_mm256_cvtsi256_si32(f.negative) != 0 || decimals > 3) return AfrTable::kIndexedMillivolts;
    return digits * kScale[decimals];
}

// The positions of the set bits of every byte value, lowest first, a byte each.
constexpr std::array<uint64_t, 256> kBitPositions = [] {
    std::array<uint64_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        int found = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (byte >> bit & 1) table[byte] |= uint64_t(bit) << (8 * found++);
    }
    return table;
}();

// The tabs of block b of 32 bytes of a line of 32 bytes or more, from the 32 at or before it that
// end inside the line, less the bytes before the block: none for a block past the line's end.
[[gnu::target("avx2"), gnu::always_inline]] inline uint64_t BlockTabs(const char* data, size_t size,
                                                                      size_t b) {
    const size_t from = std::min(32 * b, size - 32);
    return TabMask(data + from) >> std::min<size_t>(32 * b - from, 32);
}

// The tabs of a line of 32 to 128 bytes: their count, and where there are 21 to 24 of them,
// their positions in `at` (room for 32). Raises "Range check error" for more tabs than a record
// may hold, as TabPositions::Scan does.
[[gnu::target("avx2,bmi,popcnt"), gnu::always_inline]] inline int ScanTabs(std::string_view line,
                                                                           uint8_t* at) {
    const char* data = line.data();
    const size_t size = line.size();
    const uint64_t bits[2] = {BlockTabs(data, size, 0) | BlockTabs(data, size, 1) << 32,
                              BlockTabs(data, size, 2) | BlockTabs(data, size, 3) << 32};
    const int count = int(_mm_popcnt_u64(bits[0]) + _mm_popcnt_u64(bits[1]));
    if (count > kMaxTabs) platform::RaiseRangeError();
    if (count < 21) return count;
    // A byte of the mask at a time: its positions from the table, eight written, those past its
    // last tab written over by the next byte's; four bytes for each 32-byte block of the line.
    uint32_t blocks[4];
    std::memcpy(blocks, bits, sizeof blocks);
    uint8_t* to = at;
    uint64_t base = 0;
    for (size_t block = 0; block < (size + 31) / 32; ++block) {
#pragma GCC unroll 4
        for (int byte = 0; byte < 4; ++byte, base += 0x0808080808080808) {
            const unsigned tabs = blocks[block] >> (8 * byte) & 0xFF;
            const uint64_t positions = kBitPositions[tabs] + base;
            std::memcpy(to, &positions, 8);
            to += _mm_popcnt_u32(tabs);
        }
    }
    return count;
}

// A line of 32 to 128 bytes stored as StoreFields stores it, all at once, when it has 21 to 24
// tabs and every number field is in the common spelling; false, with nothing stored, otherwise.
// Raises "Range check error" for more tabs than a record may hold.
[[gnu::target("avx2,bmi,popcnt")]] bool StoreCommonLine(std::string_view line, int64_t slot,
                                                        LogStore& store, const AfrTable& table) {
    uint8_t at[32];
    if (ScanTabs(line, at) < 21) return false;
    // Fields from 5 on then end at byte 8 or later.
    if (at[4] < 8) return false;
    uint64_t first8;
    std::memcpy(&first8, line.data(), 8);
    __m256i bad = _mm256_setzero_si256();
    alignas(32) int32_t integers[8];
    alignas(32) double reals[8];
    // The lanes in the order of the values below; the last lane of a group of fewer than four
    // repeats a field. A minus is read only in the group that holds the temperatures.
    StoreWholes(line, first8, at, integers, bad);
    const FourFields signed_reals = ReadReals<true, 6, 7, 8, 17>(line, first8, at);
    StoreReals(signed_reals, reals, bad);
    StoreReals(ReadReals<false, 19, 20, 21, 21>(line, first8, at), reals + 4, bad);
    if (!_mm256_testz_si256(bad, bad)) return false;

    store.SecL.Data()[slot] = integers[0];
    store.Rpm100.Data()[slot] = integers[1];
    store.MapKpa.Data()[slot] = integers[2];
    store.Tps.Data()[slot] = integers[3];
    store.Gego.Data()[slot] = integers[4];
    store.Ve1.Data()[slot] = integers[5];
    store.Ve2.Data()[slot] = integers[6];
    const double o2 = reals[0];
    store.O2.Data()[slot] = o2;
    double ratio = 0;
    if (table.LookupMillivolts(Millivolts(signed_reals), o2, ratio))
        store.Afr10.Data()[slot] = ratio * 10;
    store.Mat.Data()[slot] = reals[1];
    // Far inside 32 bits: only the rounding of RoundedField is left.
    store.Clt.Data()[slot] = int32_t(platform::RoundedBelow2To52(reals[2]));
    store.Pw1.Data()[slot] = reals[3];
    store.Pw2.Data()[slot] = reals[4];
    store.Dc1.Data()[slot] = reals[5];
    store.Dc2.Data()[slot] = reals[6];
    // The texts last: their bytes could alias the columns' pointers for the compiler.
    store.TimeText.Set(slot, line.substr(0, at[0]));
    store.EngineBits.Set(slot, line.substr(at[7] + 1, size_t(at[8] - at[7] - 1)));
    return true;
}

}  // namespace common_line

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

RecordLineWriter::RecordLineWriter(LogStore& store, const AfrTable& table, bool several_at_a_time)
    : store_(store),
      table_(table),
      common_size_(store.SlotsInEveryColumn()),
      wide_(several_at_a_time && wide::Available()) {}

bool RecordLineWriter::StoreCommon(std::string_view line, int64_t slot) const {
    return common_line::StoreCommonLine(line, slot, store_, table_);
}

void RecordLineWriter::StoreByFields(std::string_view line, int64_t slot, bool inside) const {
    TabPositions tabs;
    tabs.Scan(line);
    if (inside) {
        StoreFields(line, tabs, SlotOf<false>{slot}, store_, table_);
    } else {
        StoreFields(line, tabs, SlotOf<true>{slot}, store_, table_);
    }
}

void StoreRecordLine(std::string_view line, int64_t slot, LogStore& store, const AfrTable& table) {
    RecordLineWriter(store, table).Store(line, slot);
}

namespace {

// A line's class, which needs no index.
constexpr auto kMegaTuneClass = [](std::string_view line, int64_t) { return ClassifyLine(line); };

class MegaTuneLoad : public TextLogLoad {
  public:
    explicit MegaTuneLoad(const AfrTable& table) : table_(table) {
        rules_.classify = kMegaTuneClass;
        rules_.index_needed_below = 0;
    }

    bool AfrFromLog() const override { return false; }

    // The loading pass with the record writer inlined into it.
    LogCounts Load(platform::TextFileReader& file, LogStore& store, const MarkSink& on_mark,
                   const LoadPassSizes& sizes) override {
        const RecordLineWriter writer(store, table_);
        return LoadWith(file, store, on_mark, sizes, kMegaTuneClass,
                        [&](std::string_view line, int64_t slot) { writer.Store(line, slot); });
    }

  private:
    RecordStore RecordStoreInto(LogStore& store) const override {
        return [writer = RecordLineWriter(store, table_)](std::string_view line, int64_t slot) {
            writer.Store(line, slot);
        };
    }

    const AfrTable& table_;
};

}  // namespace

std::unique_ptr<LogFormatLoad> RecogniseMegaTuneLog(std::string_view, platform::TextFileReader&,
                                                    const AfrTable& table) {
    return std::make_unique<MegaTuneLoad>(table);
}

}  // namespace velko
