/*
 * Works out how each column of a text log can be stored and how many decimals it shows.
 * SampleCellRanges reads only the two ends of the file, and NarrowTypeOf makes a provisional type
 * from such a range. Storing a cell records facts about it, which a ColumnFactsSink keeps in
 * separate arrays, one for each registration, and merges at the end. ApplyColumnFacts then sets
 * the digits and lists the columns whose type proved too narrow.
 */
#include "viewer/core/column_facts.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/core/conversions.h"

namespace velko {
namespace {

// Every sink takes a fresh id and hands it out in its Cache, so a Cache can be told from another
// sink's even if the address is reused. Only uniqueness matters, hence the relaxed order.
std::atomic<uint64_t> next_sink_id{1};

}  // namespace

// Built from maxima and ORs, so the order in which arrays are merged makes no difference.
void ColumnFacts::Merge(const ColumnFacts& other) {
    decimals = std::max(decimals, other.decimals);
    exotic = exotic || other.exotic;
    inexact = std::max(inexact, other.inexact);
    overflow = overflow || other.overflow;
}

// With 3 decimals, an inexact of 1234.5 gives 1234500 and holds, while 12345.6 gives 12345600 and
// does not.
bool ColumnFacts::FloatHolds() const {
    if (exotic || decimals > kMostShownDigits) return false;
    // The real is within 2^-24 of the value relative to it: under half a unit of the last
    // decimal while the magnitude times 10^decimals stays below 2^23.
    return inexact * std::pow(10.0, decimals) < 8388608.0;
}

ColumnFactsSink::ColumnFactsSink(size_t columns)
    : id_(next_sink_id.fetch_add(1, std::memory_order_relaxed)), columns_(columns) {}

ColumnFactsSink::Cache ColumnFactsSink::Register() {
    std::lock_guard lock(mutex_);
    // Each array is its own allocation, so pointers already handed out stay valid when the vector
    // grows.
    threads_.push_back(std::make_unique<ColumnFacts[]>(std::max<size_t>(columns_, 1)));
    return {id_, threads_.back().get()};
}

std::vector<ColumnFacts> ColumnFactsSink::Merged() const {
    // The lock guards the list, not the facts behind the pointers, so writers must have finished
    // before this runs.
    std::lock_guard lock(mutex_);
    std::vector<ColumnFacts> merged(columns_);
    for (const auto& facts : threads_)
        for (size_t c = 0; c < columns_; ++c) merged[c].Merge(facts[c]);
    return merged;
}

double LenientCellValue(std::string_view cell, const char* line_end) {
    double value = 0;
    if (cell.empty() || !platform::TryFieldToFloat(cell, line_end, value, '.'))
        return std::numeric_limits<double>::quiet_NaN();
    return value;
}

void StoreLenientCellInGeneral(ValueType type, std::string_view cell, const char* line_end,
                               uint8_t* column, int64_t slot, ColumnFacts* facts,
                               FactsJournal* journal) {
    // Copied before any change, because the journal is given the old facts beside the new.
    const ColumnFacts before = facts != nullptr ? *facts : ColumnFacts();
    const double value = LenientCellValue(cell, line_end);
    bool overflow = false;
    StoreTextValue(type, column, slot, value, overflow);
    if (facts == nullptr) return;
    // A cell without a value is stored as NaN but not noted, so it does not affect the column's
    // decimals.
    if (!std::isnan(value)) facts->Note(cell, value, true);
    facts->overflow = facts->overflow || overflow;
    if (journal != nullptr) journal->Changed(*facts, before);
}

std::vector<WiderColumn> ApplyColumnFacts(std::vector<LogChannel>& channels,
                                          const std::vector<ColumnFacts>& facts,
                                          const std::vector<bool>& exact) {
    std::vector<WiderColumn> wider;
    for (size_t c = 0; c < channels.size() && c < facts.size(); ++c) {
        LogChannel& channel = channels[c];
        const ColumnFacts& f = facts[c];
        // The type itself is not changed here; the caller gets the wider one in the returned list.
        if (channel.type == ValueType::SeedInt) continue;
        channel.digits = std::min(f.decimals, kMostShownDigits);
        const bool must_be_exact = c < exact.size() && exact[c];
        switch (channel.type) {
            case ValueType::F32:
                channel.rounds_to_digits = f.FloatHolds();
                if (!channel.rounds_to_digits) wider.push_back({c, ValueType::F64});
                break;
            case ValueType::U8:
            case ValueType::S16:
                // A narrow integer column is widened only after an overflow, and then to F32 only
                // if floats hold its decimals and it need not be exact.
                if (f.overflow)
                    wider.push_back(
                        {c, !must_be_exact && f.FloatHolds() ? ValueType::F32 : ValueType::F64});
                break;
            default:
                break;
        }
    }
    return wider;
}

ValueType NarrowTypeOf(const CellRange& range, ValueType otherwise) {
    // A column with no value in the sample takes the least room until one does not fit.
    if (!range.seen) return ValueType::U8;
    if (!range.whole) return otherwise;
    // The bounds stop one short of the types' limits: a range of 0 to 255 already takes S16, and
    // -32768 falls through to `otherwise`.
    if (range.low >= 0 && range.high <= 254) return ValueType::U8;
    if (range.low >= -32767 && range.high <= 32767) return ValueType::S16;
    return otherwise;
}

namespace {

// The lines of `bytes`, the first one left out where it may be cut.
template <class Each>
void EachLine(std::string_view bytes, bool skip_first, Each each) {
    size_t at = 0;
    if (skip_first) {
        const size_t lf = bytes.find('\n');
        // Without a line feed the whole block is the inside of one line, so nothing in it can be
        // used.
        if (lf == std::string_view::npos) return;
        at = lf + 1;
    }
    while (at < bytes.size()) {
        const size_t lf = bytes.find('\n', at);
        // A line without its end may be cut short: left out.
        if (lf == std::string_view::npos) return;
        std::string_view line = bytes.substr(at, lf - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        each(line);
        at = lf + 1;
    }
}

std::string ReadBytesAt(int descriptor, int64_t offset, size_t size) {
    std::string bytes(size, '\0');
    size_t got = 0;
    while (got < size) {
        const ssize_t n = pread(descriptor, bytes.data() + got, size - got, off_t(offset + got));
        // pread may be interrupted or return fewer bytes than asked, so the loop goes on until the
        // block is full; at end of file or on an error the result is just shorter.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    bytes.resize(got);
    return bytes;
}

void NoteCells(std::string_view line, std::vector<CellRange>& ranges) {
    size_t at = 0;
    for (size_t c = 0; c < ranges.size(); ++c) {
        const size_t tab = line.find('\t', at);
        const std::string_view cell =
            line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at);
        const double value = LenientCellValue(cell, line.data() + line.size());
        if (!std::isnan(value)) {
            CellRange& r = ranges[c];
            // Negative zero counts as not whole, since an integer type would lose its sign.
            r.whole = r.whole && value == std::floor(value) && !(value == 0 && std::signbit(value));
            r.low = r.seen ? std::min(r.low, value) : value;
            r.high = r.seen ? std::max(r.high, value) : value;
            r.seen = true;
        }
        // A short line ends here and leaves the ranges of its remaining columns untouched.
        if (tab == std::string_view::npos) return;
        at = tab + 1;
    }
}

}  // namespace

std::vector<CellRange> SampleCellRanges(
    int descriptor, size_t columns,
    const std::function<LineClass(std::string_view, int64_t)>& classify) {
    constexpr size_t kSampleBytes = size_t(256) << 10;
    std::vector<CellRange> ranges(columns);
    struct stat info {};
    // On failure the ranges stay unseen, which NarrowTypeOf turns into U8.
    if (fstat(descriptor, &info) != 0) return ranges;
    const int64_t size = int64_t(info.st_size);
    const std::string head =
        ReadBytesAt(descriptor, 0, size_t(std::min<int64_t>(size, kSampleBytes)));
    int64_t index = 0;
    EachLine(head, false, [&](std::string_view line) {
        if (classify(line, index++) == LineClass::Record) NoteCells(line, ranges);
    });
    if (size > int64_t(kSampleBytes)) {
        // The tail never reaches back into the head: for a 300 KiB file it starts at 256 KiB, not
        // at 44 KiB, so no line is noted twice.
        const int64_t from = std::max<int64_t>(size - int64_t(kSampleBytes), int64_t(kSampleBytes));
        const std::string tail = ReadBytesAt(descriptor, from, size_t(size - from));
        EachLine(tail, true, [&](std::string_view line) {
            // A tail line's index is unknown, so the largest one is passed to place it far from
            // the start of the file.
            if (classify(line, INT64_MAX) == LineClass::Record) NoteCells(line, ranges);
        });
    }
    return ranges;
}

}  // namespace velko
