// What a load learns of its columns as it stores their cells, on every thread at once: the most
// decimals a column's cells show, and whether a 32-bit real gives each cell back exactly.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/core/conversions.h"
#include "viewer/core/load_pass.h"
#include "viewer/core/log_channels.h"

namespace velko {

// The most decimals a text column is shown with.
inline constexpr int32_t kMostShownDigits = 6;

// The first "." of a cell, or null; a cell of up to 16 bytes is searched eight bytes at a time.
inline const char* FirstPoint(std::string_view cell) {
    using namespace platform::short_path;
    const char* p = cell.data();
    const size_t size = cell.size();
    if (size > 16) return static_cast<const char*>(std::memchr(p, '.', size));
    // The bytes past the cell read as 0, which is no point.
    if (const uint64_t low = BytesEqualTo(LoadUpTo8(p, std::min<size_t>(size, 8)), '.'))
        return p + std::countr_zero(low) / 8;
    if (size <= 8) return nullptr;
    if (const uint64_t high = BytesEqualTo(LoadUpTo8(p + 8, size - 8), '.'))
        return p + 8 + std::countr_zero(high) / 8;
    return nullptr;
}

// The digits after the first point of a text cell of up to 16 bytes, as ColumnFacts::Note counts
// them for a column not held in 32-bit reals (0 without a point), looked at eight bytes at a
// time in the line that ends at `line_end`; false when anything but digits follows the point.
[[gnu::always_inline]] inline bool TryShownOfText(std::string_view cell, const char* line_end,
                                                  int32_t& shown) {
    using namespace platform::short_path;
    if (cell.size() > 16) return false;
    const auto load = [&](const char* p) {
        if (line_end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            return word;
        }
        return LoadUpTo8(p, size_t(line_end - p));
    };
    const size_t low_bytes = std::min<size_t>(cell.size(), 8);
    const size_t high_bytes = cell.size() - low_bytes;
    const uint64_t low = load(cell.data());
    const uint64_t high = high_bytes > 0 ? load(cell.data() + 8) : 0;
    const uint64_t low_points = BytesEqualTo(low, '.') & FirstBytes(low_bytes);
    const uint64_t high_points = BytesEqualTo(high, '.') & FirstBytes(high_bytes);
    if ((low_points | high_points) == 0) {
        shown = 0;
        return true;
    }
    // A point carries into no byte after it: the marks there are those of bytes that are no
    // digits.
    const size_t point = low_points != 0 ? size_t(std::countr_zero(low_points)) / 8
                                         : 8 + size_t(std::countr_zero(high_points)) / 8;
    const uint64_t low_after = point < 8 ? FirstBytes(low_bytes) & ~FirstBytes(point + 1) : 0;
    const uint64_t high_after =
        FirstBytes(high_bytes) & (point < 8 ? ~uint64_t(0) : ~FirstBytes(point - 7));
    if ((NotDigits(low ^ (kEveryByte * '0')) & low_after) != 0 ||
        (NotDigits(high ^ (kEveryByte * '0')) & high_after) != 0)
        return false;
    shown = int32_t(cell.size() - point - 1);
    return true;
}

struct ColumnFacts {
    int32_t decimals = 0;
    // A cell in exponent form or of more decimals than are shown: the column needs 64 bits.
    bool exotic = false;
    // The largest magnitude of a cell that a 32-bit real does not hold exactly.
    double inexact = 0;
    // A cell that the column's narrow whole-number type does not hold.
    bool overflow = false;

    void Merge(const ColumnFacts& other);
    // Notes one cell that reads as `value`, for a column held in 32-bit reals or not.
    void Note(std::string_view cell, double value, bool as_float) {
        const char* dot = FirstPoint(cell);
        if (dot != nullptr) {
            const char* end = cell.data() + cell.size();
            const char* p = dot + 1;
            while (p < end && unsigned(*p - '0') < 10) ++p;
            const int32_t shown = int32_t(p - dot - 1);
            if (shown > decimals) decimals = shown;
            while (p < end && *p == ' ') ++p;
            if (p != end) exotic = true;
        } else if (as_float && cell.find_first_of("eE") != std::string_view::npos) {
            exotic = true;
        }
        if (as_float && double(float(value)) != value)
            inexact = std::max(inexact, std::fabs(value));
    }
    // Note of a cell that platform::short_path::TryShortDecimalShown read with "." as the
    // separator, `shown` digits after it: the same facts, without a second look at the cell.
    void NoteShort(int32_t shown, double value, bool as_float) {
        if (shown > decimals) decimals = shown;
        if (as_float && double(float(value)) != value)
            inexact = std::max(inexact, std::fabs(value));
    }
    // The notes of a cell of digits alone, below 10^8, that a column took (`overflowed` when its
    // whole-number type did not hold it): NoteShort(0, whole, true) and the overflow.
    void NoteWhole(uint32_t whole, bool overflowed) {
        overflow = overflow || overflowed;
        // Every whole number up to 2^24 is a 32-bit real.
        if (whole > (uint32_t(1) << 24)) NoteShort(0, double(whole), true);
    }
    // Whether NoteShort(shown, value, as_float) would change the facts.
    bool NoteShortChanges(int32_t shown, double value, bool as_float) const {
        return shown > decimals ||
               (as_float && double(float(value)) != value && std::fabs(value) > inexact);
    }
    // Whether a 32-bit real rounded at the shown decimals gives every cell back exactly.
    bool FloatHolds() const;
    bool operator==(const ColumnFacts&) const = default;
};

// What one record line noted in its columns' facts, so that a line that is not stored after all
// leaves them as they were.
class FactsJournal {
  public:
    // facts.Note(cell, value, as_float), remembering the facts before when they change.
    void Note(ColumnFacts& facts, std::string_view cell, double value, bool as_float) {
        const ColumnFacts before = facts;
        facts.Note(cell, value, as_float);
        Changed(facts, before);
    }
    // facts.NoteShort(shown, value, as_float), remembering the facts before when they change.
    void NoteShort(ColumnFacts& facts, int32_t shown, double value, bool as_float) {
        if (!facts.NoteShortChanges(shown, value, as_float)) return;
        changed_.push_back({&facts, facts});
        facts.NoteShort(shown, value, as_float);
    }
    // Remembers `before` as what `facts` were, when a change made them differ.
    void Changed(ColumnFacts& facts, const ColumnFacts& before) {
        if (!(facts == before)) changed_.push_back({&facts, before});
    }
    // Every change since the journal was made, taken back.
    void Undo() {
        for (auto it = changed_.rbegin(); it != changed_.rend(); ++it) *it->facts = it->before;
        changed_.clear();
    }

  private:
    struct Change {
        ColumnFacts* facts;
        ColumnFacts before;
    };
    std::vector<Change> changed_;
};

// Each thread's facts of one load's columns, merged when the load ends.
class ColumnFactsSink {
  public:
    explicit ColumnFactsSink(size_t columns = 0);
    // This thread's facts; the first call on a thread takes them under a lock.
    ColumnFacts* Local() {
        thread_local Cache cache;
        if (cache.id != id_) cache = Register();
        return cache.facts;
    }
    std::vector<ColumnFacts> Merged() const;

  private:
    struct Cache {
        uint64_t id = 0;
        ColumnFacts* facts = nullptr;
    };
    Cache Register();

    uint64_t id_;
    size_t columns_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<ColumnFacts[]>> threads_;
};

// The missing value of a text column held in whole numbers of 8 or 16 bits.
inline constexpr uint8_t kMissingU8 = 255;
inline constexpr int16_t kMissingS16 = INT16_MIN;

// Stores a text column's value (NaN for missing) in the column's type, at `slot` of `column`;
// a value a whole-number type cannot hold sets `overflow` and stores it as missing.
inline void StoreTextValue(ValueType type, uint8_t* column, int64_t slot, double value,
                           bool& overflow) {
    switch (type) {
        case ValueType::U8: {
            uint8_t v = kMissingU8;
            if (!std::isnan(value)) {
                if (value >= 0 && value <= 254 && value == std::floor(value) &&
                    !std::signbit(value)) {
                    v = uint8_t(value);
                } else {
                    overflow = true;
                }
            }
            column[slot] = v;
            return;
        }
        case ValueType::S16: {
            int16_t v = kMissingS16;
            if (!std::isnan(value)) {
                if (value >= -32767 && value <= 32767 && value == std::floor(value) &&
                    !(value == 0 && std::signbit(value))) {
                    v = int16_t(value);
                } else {
                    overflow = true;
                }
            }
            std::memcpy(column + slot * 2, &v, 2);
            return;
        }
        case ValueType::F64:
            std::memcpy(column + slot * 8, &value, 8);
            return;
        default: {
            const float v = float(value);
            std::memcpy(column + slot * 4, &v, 4);
            return;
        }
    }
}

// StoreTextValue of a whole number below 10^8, which needs none of the tests for a fraction, a
// sign or a missing value.
inline void StoreWholeValue(ValueType type, uint8_t* column, int64_t slot, uint32_t whole,
                            bool& overflow) {
    switch (type) {
        case ValueType::U8:
            overflow = overflow || whole > 254;
            column[slot] = whole <= 254 ? uint8_t(whole) : kMissingU8;
            return;
        case ValueType::S16: {
            overflow = overflow || whole > 32767;
            const int16_t v = whole <= 32767 ? int16_t(whole) : kMissingS16;
            std::memcpy(column + slot * 2, &v, 2);
            return;
        }
        case ValueType::F64: {
            const double v = double(whole);
            std::memcpy(column + slot * 8, &v, 8);
            return;
        }
        default: {
            const float v = float(double(whole));
            std::memcpy(column + slot * 4, &v, 4);
            return;
        }
    }
}

// What a sample of a column's cells showed: whether every value was a whole number, and their
// range.
struct CellRange {
    bool seen = false;
    bool whole = true;
    double low = 0;
    double high = 0;
};

// The narrowest type that holds every value of the range exactly with room for a missing one:
// 8 or 16 bits for whole numbers; `otherwise` for any other range or none.
ValueType NarrowTypeOf(const CellRange& range, ValueType otherwise);

// The ranges of the first columns of a text log's record lines in its first and last 256 KB;
// `classify` as the loading pass classes a line (its index known only at the start).
std::vector<CellRange> SampleCellRanges(
    int descriptor, size_t columns,
    const std::function<LineClass(std::string_view, int64_t)>& classify);

// A text column's cell: empty, NaN or no number is missing. The parser may read ahead in the
// line up to `line_end`.
double LenientCellValue(std::string_view cell, const char* line_end);

// StoreLenientCell for a cell that is not of the short form.
void StoreLenientCellInGeneral(ValueType type, std::string_view cell, const char* line_end,
                               uint8_t* column, int64_t slot, ColumnFacts* facts,
                               FactsJournal* journal);

// StoreLenientCell of a cell that platform::short_path::TryShortDecimalShown read as `value`, with
// `shown` digits after the point.
[[gnu::always_inline]] inline void StoreShortCell(ValueType type, double value, int32_t shown,
                                                  uint8_t* column, int64_t slot, ColumnFacts* facts,
                                                  FactsJournal* journal = nullptr) {
    bool overflow = false;
    if (shown == 0 && !std::signbit(value)) {
        StoreWholeValue(type, column, slot, uint32_t(value), overflow);  // below 10^8
    } else {
        StoreTextValue(type, column, slot, value, overflow);
    }
    if (facts == nullptr) return;
    // Their facts are the decimals and whether a 32-bit real holds the value.
    if (!facts->NoteShortChanges(shown, value, true) && (!overflow || facts->overflow)) return;
    const ColumnFacts before = *facts;
    facts->NoteShort(shown, value, true);
    facts->overflow = facts->overflow || overflow;
    if (journal != nullptr) journal->Changed(*facts, before);
}

// Stores a lenient cell into an own column of `type`, noting its facts when there are any (and
// in `journal`, when given, what they were before).
[[gnu::always_inline]] inline void StoreLenientCell(ValueType type, std::string_view cell,
                                                    const char* line_end, uint8_t* column,
                                                    int64_t slot, ColumnFacts* facts,
                                                    FactsJournal* journal = nullptr) {
    double value = 0;
    int32_t shown = 0;
    if (platform::short_path::TryShortDecimalShown(cell.data(), cell.size(), line_end, '.', value,
                                                   shown)) {
        StoreShortCell(type, value, shown, column, slot, facts, journal);
    } else {
        StoreLenientCellInGeneral(type, cell, line_end, column, slot, facts, journal);
    }
}

// A column to read again, and the type to read it into.
struct WiderColumn {
    size_t column;
    ValueType type;
};

// Sets each own text column's digits from its facts, and the seed-held ones' digits; returns the
// columns whose type did not hold every value, with the type to read them again into: 32-bit
// reals where those hold, else 64 bits (always 64 for a column in `exact`, the default
// bindings').
std::vector<WiderColumn> ApplyColumnFacts(std::vector<LogChannel>& channels,
                                          const std::vector<ColumnFacts>& facts,
                                          const std::vector<bool>& exact);

}  // namespace velko
