// What a load learns of its columns as it stores their cells, on every thread at once: the most
// decimals a column's cells show, and whether a 32-bit real gives each cell back exactly.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "viewer/core/log_channels.h"

namespace velko {

// The most decimals a text column is shown with.
inline constexpr int32_t kMostShownDigits = 6;

struct ColumnFacts {
    int32_t decimals = 0;
    // A cell in exponent form or of more decimals than are shown: the column needs 64 bits.
    bool exotic = false;
    // The largest magnitude of a cell that a 32-bit real does not hold exactly.
    double inexact = 0;

    void Merge(const ColumnFacts& other);
    // Notes one cell that reads as `value`, for a column held in 32-bit reals or not.
    void Note(std::string_view cell, double value, bool as_float) {
        const char* dot =
            cell.empty() ? nullptr
                         : static_cast<const char*>(std::memchr(cell.data(), '.', cell.size()));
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

// A text column's cell: empty, NaN or no number is missing. The parser may read ahead in the
// line up to `line_end`.
double LenientCellValue(std::string_view cell, const char* line_end);

// Stores a lenient cell into a 32-bit real column, noting its facts (in `journal`, when given).
inline void StoreLenientFloat(std::string_view cell, const char* line_end, float* to,
                              ColumnFacts& facts, FactsJournal* journal = nullptr) {
    const double value = LenientCellValue(cell, line_end);
    if (!std::isnan(value)) {
        if (journal != nullptr) {
            journal->Note(facts, cell, value, true);
        } else {
            facts.Note(cell, value, true);
        }
    }
    *to = float(value);
}

// Sets each 32-bit real column's digits from its facts, and the seed-held ones' digits; returns
// the indices of the columns that 32 bits do not hold, which must be read again in 64.
std::vector<size_t> ApplyColumnFacts(std::vector<LogChannel>& channels,
                                     const std::vector<ColumnFacts>& facts);

}  // namespace velko
