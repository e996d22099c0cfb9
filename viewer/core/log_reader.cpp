#include "viewer/core/log_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/core/conversions.h"
#include "platform/core/run_error.h"
#include "platform/core/split.h"
#include "viewer/core/column_facts.h"
#include "viewer/core/default_bindings.h"
#include "viewer/core/load_pass.h"
#include "viewer/core/text_log_load.h"

namespace velko {
namespace {

// The tabs of the eight bytes of `word`, those of the line from `from` on, into `at` from
// `count` on.
inline void NoteTabs(uint64_t word, size_t from, int32_t* at, size_t& count) {
    for (uint64_t tabs = platform::short_path::BytesEqualTo(word, '\t'); tabs != 0;
         tabs &= tabs - 1)
        at[count++] = int32_t(from + size_t(std::countr_zero(tabs)) / 8);
}

}  // namespace

size_t FindTabs(std::string_view line, int32_t* at, size_t most) {
    const char* const data = line.data();
    const size_t size = line.size();
    size_t count = 0;
    if (most == 0) return 0;
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time, a bit a byte: a record line of 100 bytes takes seven.
    const __m128i tab = _mm_set1_epi8('\t');
    for (; i + 16 <= size; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        for (uint32_t tabs = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, tab))); tabs != 0;
             tabs &= tabs - 1)
            at[count++] = int32_t(i + size_t(std::countr_zero(tabs)));
        if (count >= most) return count;
    }
#endif
    // Eight bytes a word.
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, 8);
        NoteTabs(word, i, at, count);
        if (count >= most) return count;
    }
    if (i == size) return count;
    // The last bytes, moved down to a word's start with zeros above them, which are no tab.
    uint64_t word;
    if (size >= 8) {
        std::memcpy(&word, data + size - 8, 8);
        word >>= 8 * (i + 8 - size);
    } else {
        word = platform::short_path::LoadUpTo8(data, size);
    }
    NoteTabs(word, i, at, count);
    return count;
}

namespace {

constexpr int kMaxTabs = 24;

// The tabs of one record line.
struct TabPositions {
    int count = 0;
    // 0-based positions of the first `count` tabs, and room for what FindTabs may note past them.
    std::array<int32_t, kMaxTabs + 1 + kTabsPastMost> at;

    // Raises "Range check error" for more tabs than a record may hold.
    void Scan(std::string_view line) {
        count = int(FindTabs(line, at.data(), kMaxTabs + 1));
        if (count > kMaxTabs) platform::RaiseRangeError();
    }

    // Field k (from 1) between the tab before it and the tab after it; empty when a tab is
    // missing. Field 1 starts at the line's first character.
    std::string_view Field(std::string_view line, int k) const {
        if (k > count) return {};
        const int32_t start = k == 1 ? 0 : at[size_t(k - 2)] + 1;
        return std::string_view(line.data() + start, size_t(at[size_t(k - 1)] - start));
    }

    // Field k of a line of at least k tabs.
    std::string_view FieldBeforeTab(std::string_view line, int k) const {
        const int32_t start = k == 1 ? 0 : at[size_t(k - 2)] + 1;
        return std::string_view(line.data() + start, size_t(at[size_t(k - 1)] - start));
    }

    // Field k from after the tab before it to the end of the line; empty without that tab.
    std::string_view FieldToEnd(std::string_view line, int k) const {
        if (k - 1 > count) return {};
        const size_t from = k == 1 ? 0 : size_t(at[size_t(k - 2)]) + 1;
        return std::string_view(line.data() + from, line.size() - from);
    }

    // Field k as a column log's cell: to the next tab or the end of the line.
    std::string_view Cell(std::string_view line, int k) const {
        return k <= count ? Field(line, k) : FieldToEnd(line, k);
    }
};

// The number fields of one line, which the parsers may read ahead in up to the line's end: the
// short forms here, every other text out of line.
[[gnu::noinline]] int32_t GeneralIntegerField(std::string_view text) {
    int32_t value = 0;
    if (!platform::TryStrToInt(text, value)) platform::RaiseInvalidInteger(text);
    return value;
}

[[gnu::always_inline]] inline int32_t IntegerField(std::string_view text, const char* line_end) {
    int32_t value = 0;
    if (platform::short_path::TryShortInt(text.data(), text.size(), line_end, value)) return value;
    return GeneralIntegerField(text);
}

[[gnu::noinline]] double GeneralRealField(std::string_view text) {
    double value = 0;
    if (!platform::TryStrToFloat(text, value, '.')) platform::RaiseInvalidFloat(text);
    return value;
}

[[gnu::always_inline]] inline double RealField(std::string_view text, const char* line_end) {
    double value = 0;
    if (platform::short_path::TryShortDecimal(text.data(), text.size(), line_end, '.', value))
        return value;
    return GeneralRealField(text);
}

[[gnu::noinline]] double GeneralNotedRealField(std::string_view text, ColumnFacts* noted,
                                               FactsJournal& journal) {
    const double value = GeneralRealField(text);
    if (noted != nullptr) journal.Note(*noted, text, value, false);
    return value;
}

// RealField, and the cell noted in `noted` when there are facts (the column is not held in
// 32-bit reals).
[[gnu::always_inline]] inline double NotedRealField(std::string_view text, const char* line_end,
                                                    ColumnFacts* noted, FactsJournal& journal) {
    double value = 0;
    int32_t shown = 0;
    if (platform::short_path::TryShortDecimalShown(text.data(), text.size(), line_end, '.', value,
                                                   shown)) {
        if (noted != nullptr) journal.NoteShort(*noted, shown, value, false);
        return value;
    }
    return GeneralNotedRealField(text, noted, journal);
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

// Field numbers (from 1) of the seed's real fields, whose shown decimals are noted.
constexpr int kTimeField = 1;

}  // namespace

// The fields in the order of the record's columns; the first that fails leaves those before it
// stored, and the facts as they were before the line.
template <bool kTestEach>
void RecordLineWriter::StoreFields(std::string_view line, const void* tab_positions,
                                   int64_t slot) const {
    const TabPositions& tabs = *static_cast<const TabPositions*>(tab_positions);
    const SlotOf<kTestEach> at{slot};
    LogStore& store = store_;
    ColumnFacts* facts = facts_ != nullptr ? facts_->Local() : nullptr;
    FactsJournal journal;
    const char* const end = line.data() + line.size();
    const auto real = [&](int field, platform::CheckedArray<double>& column) {
        const std::string_view text =
            field == 19 && tabs.count <= 19 ? tabs.FieldToEnd(line, 19) : tabs.Field(line, field);
        const double value = NotedRealField(
            text, end, facts != nullptr && size_t(field) <= channels_ ? &facts[field - 1] : nullptr,
            journal);
        at(column) = value;
        return value;
    };
    try {
        const std::string_view time = tabs.Field(line, kTimeField);
        store.TimeText.Set(slot, time);
        if (facts != nullptr) journal.Note(facts[0], time, 0, false);
        at(store.SecL) = IntegerField(tabs.Field(line, 2), end);
        at(store.Rpm100) = IntegerField(tabs.Field(line, 3), end);
        at(store.MapKpa) = IntegerField(tabs.Field(line, 4), end);
        at(store.Tps) = IntegerField(tabs.Field(line, 5), end);
        const double o2 = real(6, store.O2);
        double ratio = 0;
        if (table_.Lookup(o2, ratio)) at(store.Afr10) = ratio * 10;
        real(7, store.Mat);
        at(store.Clt) = RoundedField(tabs.Field(line, 8), end);
        store.EngineBits.Set(slot, tabs.Field(line, 9));
        at(store.Gego) = IntegerField(tabs.Field(line, 10), end);
        at(store.Ve1) = IntegerField(tabs.Field(line, 16), end);
        real(17, store.Pw1);
        at(store.Ve2) = IntegerField(tabs.Field(line, 18), end);
        real(19, store.Pw2);
        if (tabs.count > 19) {
            real(20, store.Dc1);
            real(21, store.Dc2);
        }
    } catch (...) {
        journal.Undo();
        throw;
    }
    // The fields the chart does not read never stop a load.
    for (const OwnField& own : own_fields_) {
        const std::string_view cell =
            own.field - 1 <= tabs.count ? tabs.Cell(line, own.field) : std::string_view();
        StoreLenientCell(own.type, cell, end, own.column, slot,
                         facts != nullptr ? &facts[own.field - 1] : nullptr);
    }
}

RecordLineWriter::RecordLineWriter(LogStore& store, const AfrTable& table, ColumnFactsSink* facts)
    : store_(store),
      table_(table),
      common_size_(store.SlotsInEveryColumn()),
      facts_(facts),
      channels_(store.Channels.size()) {
    for (size_t c = 0; c < store.Channels.size(); ++c) {
        LogChannel& channel = store.Channels[c];
        if (ValueWidth(channel.type) > 0)
            own_fields_.push_back({int(c) + 1, channel.type, channel.values.Data()});
    }
}

bool RecordLineWriter::StoreCommon(std::string_view line, const void* tab_positions,
                                   int64_t slot) const {
    using namespace platform::short_path;
    const TabPositions& tabs = *static_cast<const TabPositions*>(tab_positions);
    // The shapes whose every field the general way stores: nineteen fields, or 22 and more with
    // the duty cycles.
    if (tabs.count < 18 || tabs.count == 19 || tabs.count == 20) return false;
    const bool duty_cycles = tabs.count > 20;
    const char* const end = line.data() + line.size();
    // Every field read, each on its own, before anything is stored.
    bool short_forms = true;
    const auto integer = [&](int field) __attribute__((always_inline)) {
        const std::string_view text = tabs.FieldBeforeTab(line, field);
        int32_t value = 0;
        short_forms &= TryShortInt(text.data(), text.size(), end, value);
        return value;
    };
    struct Real {
        double value;
        int32_t shown;
    };
    const auto real = [&](std::string_view text) __attribute__((always_inline)) {
        Real value{0, 0};
        short_forms &=
            TryShortDecimalShown(text.data(), text.size(), end, '.', value.value, value.shown);
        return value;
    };
    const std::string_view time = tabs.FieldBeforeTab(line, 1);
    int32_t time_shown = 0;
    short_forms &= time.size() <= 15 && TryShownOfText(time, end, time_shown);
    const int32_t secl = integer(2);
    const int32_t rpm = integer(3);
    const int32_t map = integer(4);
    const int32_t tps = integer(5);
    // The oxygen reading also as its digits, which find its ratio by the millivolt.
    const std::string_view o2_text = tabs.FieldBeforeTab(line, 6);
    uint32_t o2_digits = 0;
    int32_t o2_shown = 0;
    bool o2_negative = false;
    short_forms &= TryShortDecimalDigits(o2_text.data(), o2_text.size(), end, '.', o2_digits,
                                         o2_shown, o2_negative);
    const Real o2{ShortDecimalValue(o2_digits, o2_shown, o2_negative), o2_shown};
    const Real mat = real(tabs.FieldBeforeTab(line, 7));
    const Real clt = real(tabs.FieldBeforeTab(line, 8));
    const std::string_view engine = tabs.FieldBeforeTab(line, 9);
    short_forms &= engine.size() <= 15;
    const int32_t gego = integer(10);
    const int32_t ve1 = integer(16);
    const Real pw1 = real(tabs.FieldBeforeTab(line, 17));
    const int32_t ve2 = integer(18);
    const Real pw2 = real(duty_cycles ? tabs.FieldBeforeTab(line, 19) : tabs.FieldToEnd(line, 19));
    const Real dc1 = duty_cycles ? real(tabs.FieldBeforeTab(line, 20)) : Real{0, 0};
    const Real dc2 = duty_cycles ? real(tabs.FieldBeforeTab(line, 21)) : Real{0, 0};
    // The fields the chart does not read: most count, so a whole number is tried first; an empty
    // cell, or one past the line's end, is missing.
    struct Own {
        bool is_whole;
        uint32_t whole;
        Real real;  // the value when it is not whole, NaN for missing
    };
    std::array<Own, kMaxTabs + 1> own;  // the first own_fields_.size()
    for (size_t k = 0; k < own_fields_.size(); ++k) {
        const int field = own_fields_[k].field;
        const std::string_view cell =
            field - 1 <= tabs.count ? tabs.Cell(line, field) : std::string_view();
        Own& cell_read = own[k];
        cell_read.is_whole = TryShortWhole(cell.data(), cell.size(), end, cell_read.whole);
        if (!cell_read.is_whole)
            cell_read.real =
                cell.empty() ? Real{std::numeric_limits<double>::quiet_NaN(), 0} : real(cell);
    }
    if (!short_forms) return false;

    const SlotOf<false> at{slot};
    LogStore& store = store_;
    store.TimeText.Set(slot, time);
    at(store.SecL) = secl;
    at(store.Rpm100) = rpm;
    at(store.MapKpa) = map;
    at(store.Tps) = tps;
    at(store.O2) = o2.value;
    // A reading of three decimals or fewer is that many millivolts over 1000, as a double the
    // same quotient, so its ratio is found by the millivolt without waiting for the division.
    static constexpr uint64_t kToMillivolts[] = {1000, 100, 10, 1};
    double ratio = 0;
    const bool has_ratio =
        !o2_negative && o2_shown <= 3
            ? table_.LookupMillivolts(o2_digits * kToMillivolts[o2_shown], o2.value, ratio)
            : table_.Lookup(o2.value, ratio);
    if (has_ratio) at(store.Afr10) = ratio * 10;
    at(store.Mat) = mat.value;
    // A short form lies far inside what RoundedField takes: its rounding cannot fail.
    at(store.Clt) = int32_t(platform::RoundedBelow2To52(clt.value));
    store.EngineBits.Set(slot, engine);
    at(store.Gego) = gego;
    at(store.Ve1) = ve1;
    at(store.Pw1) = pw1.value;
    at(store.Ve2) = ve2;
    at(store.Pw2) = pw2.value;
    if (duty_cycles) {
        at(store.Dc1) = dc1.value;
        at(store.Dc2) = dc2.value;
    }
    ColumnFacts* facts = facts_ != nullptr ? facts_->Local() : nullptr;
    for (size_t k = 0; k < own_fields_.size(); ++k) {
        const OwnField& field = own_fields_[k];
        ColumnFacts* noted = facts != nullptr ? &facts[field.field - 1] : nullptr;
        const Own& cell_read = own[k];
        bool overflow = false;
        if (cell_read.is_whole) {
            StoreWholeValue(field.type, field.column, slot, cell_read.whole, overflow);
            if (noted != nullptr) noted->NoteWhole(cell_read.whole, overflow);
        } else if (std::isnan(cell_read.real.value)) {
            StoreTextValue(field.type, field.column, slot, cell_read.real.value, overflow);
        } else {
            StoreShortCell(field.type, cell_read.real.value, cell_read.real.shown, field.column,
                           slot, noted);
        }
    }
    if (facts == nullptr) return true;
    const auto note = [&](int field, const Real& value) {
        if (size_t(field) <= channels_) facts[field - 1].NoteShort(value.shown, value.value, false);
    };
    facts[0].NoteShort(time_shown, 0, false);
    note(6, o2);
    note(7, mat);
    note(17, pw1);
    note(19, pw2);
    if (duty_cycles) {
        note(20, dc1);
        note(21, dc2);
    }
    return true;
}

void RecordLineWriter::Store(std::string_view line, int64_t slot) const {
    TabPositions tabs;
    tabs.Scan(line);
    if (slot >= 0 && slot < common_size_) {
        if (!StoreCommon(line, &tabs, slot)) StoreFields<false>(line, &tabs, slot);
    } else {
        StoreFields<true>(line, &tabs, slot);
    }
}

void StoreRecordLine(std::string_view line, int64_t slot, LogStore& store, const AfrTable& table) {
    RecordLineWriter(store, table).Store(line, slot);
}

std::string_view RecordCell(std::string_view line, int column) {
    const char* p = line.data();
    const char* end = p + line.size();
    for (int c = 0; c < column; ++c) {
        const void* tab = std::memchr(p, '\t', size_t(end - p));
        if (tab == nullptr) return {};
        p = static_cast<const char*>(tab) + 1;
    }
    const void* tab = std::memchr(p, '\t', size_t(end - p));
    return std::string_view(p, size_t((tab != nullptr ? static_cast<const char*>(tab) : end) - p));
}

namespace {

// A line's class, which needs no index.
constexpr auto kMegaTuneClass = [](std::string_view line, int64_t) { return ClassifyLine(line); };

// The names of the fields of the usual Full layout, for a log without a header line.
constexpr std::array<std::string_view, 24> kFullLayoutNames = {
    "Time",   "SecL", "RPM",  "MAP",        "TP",         "O2",        "MAT",       "CLT",
    "Engine", "Gego", "Gair", "Gwarm",      "Gbaro",      "Gammae",    "TPSacc",    "Gve",
    "PW",     "Gve2", "PW2",  "DutyCycle1", "DutyCycle2", "UserData1", "UserData2", "UserData3"};

// The least and most fields a record can be read with.
constexpr size_t kLeastFields = 19;
constexpr size_t kMostFields = kMaxTabs + 1;

// The field names of the log's header line (a T line that begins with "Time" and a tab) among
// its first lines; the usual layout's without one.
std::vector<std::string> FieldNames(platform::TextFileReader& file) {
    std::vector<std::string> names;
    std::string_view line;
    for (int i = 0; i < 16 && file.ReadLine(line); ++i) {
        if (!line.starts_with("Time\t")) continue;
        for (const std::string_view name : platform::SplitFields(line, '\t'))
            names.emplace_back(name);
        break;
    }
    file.Rewind();
    if (names.empty()) names.assign(kFullLayoutNames.begin(), kFullLayoutNames.end());
    names.resize(std::clamp(names.size(), kLeastFields, kMostFields));
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i].empty())
            names[i] = i < kFullLayoutNames.size() ? std::string(kFullLayoutNames[i])
                                                   : "Field " + std::to_string(i + 1);
    }
    return names;
}

class MegaTuneLoad : public TextLogLoad {
  public:
    MegaTuneLoad(const AfrTable& table, std::vector<std::string> names)
        : table_(table), names_(std::move(names)) {
        rules_.classify = kMegaTuneClass;
        rules_.index_needed_below = 0;
    }

    bool AfrFromLog() const override { return false; }

    void DeclareChannels(LogStore& store) const override {
        store.SeedArrays = true;
        store.Channels.clear();
        store.Bound.fill(-1);
        std::array<const DefaultBinding*, kMostFields + 1> by_field{};
        for (const DefaultBinding& binding : kDefaultBindings)
            by_field[size_t(binding.megatune_field)] = &binding;
        // The oxygen reading is a field of its own; its ratio is derived.
        for (size_t i = 0; i < names_.size(); ++i) {
            LogChannel channel;
            channel.name = names_[i];
            const DefaultBinding* binding = by_field[i + 1];
            if (i + 1 == 6) {
                channel.type = ValueType::SeedReal;
                channel.seed = SeedArray::O2;
            } else if (binding != nullptr) {
                channel.seed = binding->seed;
                channel.type = binding->integer ? ValueType::SeedInt
                               : binding->conversion == Conversion::TimeText ||
                                       binding->conversion == Conversion::EngineText
                                   ? ValueType::SeedText
                                   : ValueType::SeedReal;
                store.Bound[size_t(binding->channel)] = int32_t(i);
            }
            store.Channels.push_back(std::move(channel));
        }
        Narrow(store);
    }

    // The loading pass with the record writer inlined into it.
    LogCounts Load(platform::TextFileReader& file, LogStore& store, const MarkSink& on_mark,
                   const LoadPassSizes& sizes) override {
        facts_ = std::make_unique<ColumnFactsSink>(store.Channels.size());
        const RecordLineWriter writer(store, table_, facts_.get());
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
    std::vector<std::string> names_;
};

}  // namespace

std::unique_ptr<LogFormatLoad> RecogniseMegaTuneLog(std::string_view,
                                                    platform::TextFileReader& file,
                                                    const AfrTable& table) {
    return std::make_unique<MegaTuneLoad>(table, FieldNames(file));
}

}  // namespace velko
