// The cell table: the records that count, sorted into the cells of an X axis and a Y axis as a
// tune's table is laid out, with the hits and a statistic of Z in each cell.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/colors.h"
#include "viewer/core/channel_scale.h"
#include "viewer/core/counted_records.h"

namespace velko {

class Crew;

enum class CellStat { Mean, Min, Max, Count, Sd };

// "mean", "min", "max", "count" or "sd"; empty for any other text.
std::optional<CellStat> ParseCellStat(std::string_view text);

// The cells with fewer hits show no value unless told otherwise.
inline constexpr int64_t kDefaultMinHits = 5;
inline constexpr int kDefaultBreakpoints = 16;

// Comma-separated reals with "." as their point (blanks around each allowed), at least one, each
// greater than the one before; empty for any other text.
std::optional<std::vector<double>> ParseAxis(std::string_view text);

// The 16 breakpoints lo + i * (hi - lo) / 15, i = 0 ... 15, in double.
std::vector<double> DefaultAxis(Scale scale);

// The cells of one axis: a value belongs to the cell of the nearest breakpoint, a value halfway
// between two to the lower one, a value below the first or above the last to the end cell.
// Nearness is exact: a value at the double nearest an unrepresentable halfway goes to the
// breakpoint it is truly nearer.
class AxisCells {
  public:
    // `breakpoints` increasing, at least one.
    explicit AxisCells(const std::vector<double>& breakpoints);
    size_t CellOf(double value) const;
    size_t Cells() const { return halfways_.size() + 1; }

  private:
    static constexpr size_t kCountedHalfways = 32;
    // The value halfway between each breakpoint and the next, rounded; and whether the true
    // halfway lies below the rounded one.
    std::vector<double> halfways_;
    std::vector<bool> halfway_below_;
};

// What one cell gathered of Z: its hits, their mean and sum of squared deviations, their least
// and greatest.
struct CellHits {
    int64_t hits = 0;
    double mean = 0;
    double squares = 0;
    double min = 0;
    double max = 0;
    void Add(double z);
    void Merge(const CellHits& other);
};

struct CellTable {
    std::vector<double> x_axis;
    std::vector<double> y_axis;
    // Row by row of the Y axis from its first breakpoint, each row along the X axis.
    std::vector<CellHits> cells;
    // The records that counted.
    int64_t counted = 0;

    const CellHits& At(size_t x, size_t y) const { return cells[y * x_axis.size() + x]; }
};

// Sorts the selected records that count into the cells of the two axes (both increasing, at
// least one breakpoint each), on every thread of `crew`. Raises "Range check error" where the
// store does not hold its records.
CellTable ComputeCellTable(const LogStore& store, const RecordSelection& selection,
                           const std::vector<double>& x_axis, const std::vector<double>& y_axis,
                           Crew& crew);

// The statistic of a cell: empty with fewer than `min_hits` hits, without hits, and for the
// standard deviation (n - 1) with fewer than two.
std::optional<double> CellValue(const CellHits& cell, CellStat stat, int64_t min_hits);

// `value` with `decimals` decimals as the viewer shows numbers (halves away from zero on the
// shortest decimal text), "." as its point whatever the process's separator.
std::string FixedPointText(double value, int32_t decimals);

// The shortest text that reads back as the same double, "." as its point.
std::string BreakpointText(double value);

// The table as a file of comma-separated rows: an empty cell then the X breakpoints; one row per
// Y breakpoint, highest first, of the breakpoint and each cell's statistic (empty where
// CellValue is) with `z_digits` + 1 decimals, a count as a whole number; an empty row; then the
// same layout with every cell's hits. Numbers with "." and lines ending in a line feed.
std::string CellTableCsv(const CellTable& table, CellStat stat, int64_t min_hits, int32_t z_digits);

// --- The grid as the window shows it ---------------------------------------------------------

// A cell without a value to colour (under the minimum hits, or no statistic there).
inline constexpr platform::TColor kCellWithoutValue = platform::clSilver;

struct ShownCell {
    std::optional<double> value;  // CellValue
    std::string text;             // the value with Z's digits, a count as a whole number
    int64_t hits = 0;
    // On the blue-green-red ramp from the lowest to the highest value of the table;
    // kCellWithoutValue where there is none.
    platform::TColor background = kCellWithoutValue;
};

// The cells as the grid shows them: one row per Y breakpoint, highest first, each along the X
// axis.
std::vector<std::vector<ShownCell>> ShownCells(const CellTable& table, CellStat stat,
                                               int64_t min_hits, int32_t z_digits);

// The shown values as tab-separated rows, highest Y first, each ending in a line feed; an empty
// cell is empty text. A tune's table takes it as pasted.
std::string CellValuesText(const std::vector<std::vector<ShownCell>>& shown);

struct CellIndex {
    size_t x;
    size_t y;  // along the Y axis from its first breakpoint
    bool operator==(const CellIndex&) const = default;
};

// The cell of the record's X and Y whatever the filters; empty when either is missing or the
// record lies outside the log.
std::optional<CellIndex> CellOfRecord(const LogStore& store, const RecordSelection& selection,
                                      const std::vector<double>& x_axis,
                                      const std::vector<double>& y_axis, int32_t record);

// The first record after `after` that counts in `cell`, going round from the start of the
// selected records after their end; `after` itself last. Empty when none counts there. Read on
// every thread of `crew`.
std::optional<int32_t> NextRecordInCell(const LogStore& store, const RecordSelection& selection,
                                        const std::vector<double>& x_axis,
                                        const std::vector<double>& y_axis, CellIndex cell,
                                        int32_t after, Crew& crew);

}  // namespace velko
