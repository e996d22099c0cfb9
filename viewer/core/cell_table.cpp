/*
 * Sorts the selected records into a grid of cells by the nearest breakpoint on each axis, keeps
 * running statistics of z per cell and turns the grid into text. ComputeCellTable fills a private
 * grid per part with CellHits::Add and joins them with CellHits::Merge. CellValue then picks the
 * statistic for both CellTableCsv and ShownCells. CellOfRecord and NextRecordInCell build the same
 * AxisCells from the axes, so they agree with the table on where a record belongs.
 */
#include "viewer/core/cell_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>

#include "platform/core/conversions.h"
#include "platform/core/split.h"
#include "viewer/core/crew.h"
#include "viewer/core/value_ramp.h"

namespace velko {

namespace {

// The heading line starts with a comma, which leaves the corner field empty. Rows go from the last
// y breakpoint to the first, and a cell with empty text still gets its comma, so columns stay
// aligned.
void AppendRows(std::string& out, const CellTable& table,
                const std::function<std::string(const CellHits&)>& text) {
    for (const double x : table.x_axis) out += "," + BreakpointText(x);
    out += '\n';
    for (size_t y = table.y_axis.size(); y-- > 0;) {
        out += BreakpointText(table.y_axis[y]);
        for (size_t x = 0; x < table.x_axis.size(); ++x) out += "," + text(table.At(x, y));
        out += '\n';
    }
}

}  // namespace

std::optional<CellStat> ParseCellStat(std::string_view text) {
    if (text == "mean") return CellStat::Mean;
    if (text == "min") return CellStat::Min;
    if (text == "max") return CellStat::Max;
    if (text == "count") return CellStat::Count;
    if (text == "sd") return CellStat::Sd;
    return std::nullopt;
}

std::optional<std::vector<double>> ParseAxis(std::string_view text) {
    std::vector<double> breakpoints;
    for (const std::string_view entry : platform::SplitFields(text, ',')) {
        double value = 0;
        if (!platform::TryStrToFloat(entry, value, '.')) return std::nullopt;
        // Breakpoints must rise strictly, which AxisCells relies on: 1000,2000,2000 is refused.
        // The negated form refuses a NaN here too.
        if (!breakpoints.empty() && !(value > breakpoints.back())) return std::nullopt;
        breakpoints.push_back(value);
    }
    if (breakpoints.empty()) return std::nullopt;
    return breakpoints;
}

std::vector<double> DefaultAxis(Scale scale) {
    std::vector<double> breakpoints(kDefaultBreakpoints);
    for (int i = 0; i < kDefaultBreakpoints; ++i)
        breakpoints[size_t(i)] =
            scale.lo + i * (scale.hi - scale.lo) / double(kDefaultBreakpoints - 1);
    return breakpoints;
}

// Stores the borders between neighbours: 1000, 2000 and 3000 give 1500 and 2500, border i lying
// between cells i and i + 1. A single breakpoint gives no border, so its cell takes all values.
AxisCells::AxisCells(const std::vector<double>& breakpoints) {
    for (size_t i = 0; i + 1 < breakpoints.size(); ++i) {
        // The sum of the two and what rounding it lost (Knuth's two-sum): halving the sum is
        // exact, so the error says on which side of the rounded halfway the true one lies.
        const double a = breakpoints[i];
        const double b = breakpoints[i + 1];
        const double sum = a + b;
        const double b_part = sum - a;
        // Algebraically this is zero, so compiling with reassociated floating-point arithmetic
        // would lose it. For 0.1 and 0.2 the sum rounds up to 0.30000000000000004, error is
        // negative, and the true halfway lies below the stored one.
        const double error = (a - (sum - b_part)) + (b - b_part);
        halfways_.push_back(sum * 0.5);
        halfway_below_.push_back(error < 0);
    }
}

// Values beyond the outer breakpoints fall in the first or last cell. A NaN would land in cell 0,
// since no comparison with it holds, so callers must keep it out.
size_t AxisCells::CellOf(double value) const {
    // The halfways below the value; the value at a halfway itself stays in the lower cell. A
    // table's axis is short: counting them all costs no branch a record.
    const size_t n = halfways_.size();
    size_t cell = 0;
    if (n <= kCountedHalfways) {
        for (size_t i = 0; i < n; ++i) cell += halfways_[i] < value;
    } else {
        cell =
            size_t(std::lower_bound(halfways_.begin(), halfways_.end(), value) - halfways_.begin());
    }
    // A value equal to the stored border is past the true halfway when that lies below, so it
    // moves up a cell. Testing cell < n first covers values above the last border.
    if (cell < n && halfways_[cell] == value && halfway_below_[cell]) return cell + 1;
    return cell;
}

void CellHits::Add(double z) {
    if (hits == 0) {
        min = max = z;
    } else {
        min = std::min(min, z);
        max = std::max(max, z);
    }
    // Welford's running update: the product takes the distance from the mean before and after the
    // new value. Values 10 and 14 give mean 12 and squares 4 * 2 = 8. The count must go up first,
    // as it divides the delta.
    ++hits;
    const double delta = z - mean;
    mean += delta / double(hits);
    squares += delta * (z - mean);
}

void CellHits::Merge(const CellHits& other) {
    if (other.hits == 0) return;
    if (hits == 0) {
        *this = other;
        return;
    }
    // Joins two sets without their values: 10 and 14 (mean 12, squares 8) with 18 alone give mean
    // 12 + 6 / 3 = 14 and squares 8 + 36 * 2 / 3 = 32. The count is raised last because these
    // lines need the old one.
    const double n = double(hits + other.hits);
    const double delta = other.mean - mean;
    mean += delta * double(other.hits) / n;
    squares += other.squares + delta * delta * double(hits) * double(other.hits) / n;
    min = std::min(min, other.min);
    max = std::max(max, other.max);
    hits += other.hits;
}

CellTable ComputeCellTable(const LogStore& store, const RecordSelection& selection,
                           const std::vector<double>& x_axis, const std::vector<double>& y_axis,
                           Crew& crew) {
    CellTable table;
    table.x_axis = x_axis;
    table.y_axis = y_axis;
    const size_t cells = x_axis.size() * y_axis.size();
    table.cells.assign(cells, CellHits{});
    const AxisCells x_cells(x_axis);
    const AxisCells y_cells(y_axis);
    const RecordSpan span = SelectedRecords(store, selection);
    // Each part gathers into cells of its own; a large table takes fewer parts.
    constexpr size_t kMostPartBytes = size_t(64) << 20;
    // The memory bound allows 64 parts for a grid of 1 MB; for one above 64 MB the quotient is 0,
    // which the clamp lifts to 1. The inner max avoids dividing by zero when an axis is empty.
    const size_t parts =
        std::clamp<size_t>(std::min(PartsFor(crew, int64_t(span.end) - span.first),
                                    kMostPartBytes / std::max<size_t>(cells * sizeof(CellHits), 1)),
                           1, crew.Threads());
    std::vector<std::vector<CellHits>> partial(parts);
    std::vector<int64_t> counted(parts, 0);
    SpreadRecords(crew, parts, span.first, span.end, [&](size_t part, int32_t first, int32_t end) {
        std::vector<CellHits>& mine = partial[part];
        mine.assign(cells, CellHits{});
        const size_t columns = x_axis.size();
        int64_t n = 0;
        VisitCountedRecords(store, selection, first, end,
                            [&](int32_t, double x, double y, double z) {
                                mine[y_cells.CellOf(y) * columns + x_cells.CellOf(x)].Add(z);
                                ++n;
                            });
        counted[part] = n;
    });
    // Merging runs in part order after all parts have ended. With another number of parts the last
    // bits of mean and squares can differ.
    for (size_t part = 0; part < parts; ++part) {
        for (size_t c = 0; c < cells; ++c) table.cells[c].Merge(partial[part][c]);
        table.counted += counted[part];
    }
    return table;
}

std::optional<double> CellValue(const CellHits& cell, CellStat stat, int64_t min_hits) {
    // Zero hits are tested apart because min_hits may be 0 or less, and an empty cell shows
    // nothing, not even a count of 0.
    if (cell.hits == 0 || cell.hits < min_hits) return std::nullopt;
    switch (stat) {
        case CellStat::Mean:
            return cell.mean;
        case CellStat::Min:
            return cell.min;
        case CellStat::Max:
            return cell.max;
        case CellStat::Count:
            return double(cell.hits);
        case CellStat::Sd:
            // The sample deviation divides by hits - 1, so a single hit has none; squares 32 over
            // 3 hits gives sqrt(16) = 4.
            if (cell.hits < 2) return std::nullopt;
            return std::sqrt(cell.squares / double(cell.hits - 1));
    }
    return std::nullopt;
}

std::string FixedPointText(double value, int32_t decimals) {
    std::string text = platform::FormatFixed(value, decimals, 17);
    const char separator = platform::DecimalSeparator();
    if (separator != '.') std::replace(text.begin(), text.end(), separator, '.');
    return text;
}

std::string BreakpointText(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// Writes two grids with an empty line between them: the chosen statistic, then the hits, which
// appear even where min_hits blanks the statistic.
std::string CellTableCsv(const CellTable& table, CellStat stat, int64_t min_hits,
                         int32_t z_digits) {
    std::string out;
    AppendRows(out, table, [&](const CellHits& cell) -> std::string {
        const std::optional<double> value = CellValue(cell, stat, min_hits);
        if (!value) return {};
        if (stat == CellStat::Count) return std::to_string(cell.hits);
        return FixedPointText(*value, z_digits + 1);
    });
    out += '\n';
    AppendRows(out, table, [](const CellHits& cell) { return std::to_string(cell.hits); });
    return out;
}

std::vector<std::vector<ShownCell>> ShownCells(const CellTable& table, CellStat stat,
                                               int64_t min_hits, int32_t z_digits) {
    const size_t columns = table.x_axis.size();
    const size_t rows = table.y_axis.size();
    std::vector<std::vector<ShownCell>> shown(rows, std::vector<ShownCell>(columns));
    double lowest = INFINITY;
    double highest = -INFINITY;
    for (size_t y = 0; y < rows; ++y) {
        for (size_t x = 0; x < columns; ++x) {
            const CellHits& hits = table.At(x, y);
            // Row 0 is the top row shown, so y is reversed: with 3 rows, y 0 goes to row 2.
            ShownCell& cell = shown[rows - 1 - y][x];
            cell.hits = hits.hits;
            cell.value = CellValue(hits, stat, min_hits);
            if (!cell.value) continue;
            cell.text = stat == CellStat::Count ? std::to_string(hits.hits)
                                                : FixedPointText(*cell.value, z_digits);
            lowest = std::min(lowest, *cell.value);
            highest = std::max(highest, *cell.value);
        }
    }
    // Colours need a second pass because the range is known only after the first. Cells without a
    // value are skipped, so the infinite starting bounds never reach RampColor.
    for (std::vector<ShownCell>& row : shown)
        for (ShownCell& cell : row)
            if (cell.value) cell.background = RampColor(*cell.value, lowest, highest);
    return shown;
}

std::string CellValuesText(const std::vector<std::vector<ShownCell>>& shown) {
    std::string text;
    for (const std::vector<ShownCell>& row : shown) {
        for (size_t x = 0; x < row.size(); ++x) text += (x > 0 ? "\t" : "") + row[x].text;
        text += '\n';
    }
    return text;
}

std::optional<CellIndex> CellOfRecord(const LogStore& store, const RecordSelection& selection,
                                      const std::vector<double>& x_axis,
                                      const std::vector<double>& y_axis, int32_t record) {
    if (record < 0 || record >= store.RecordCount) return std::nullopt;
    const double x = AnalysisValue(store, selection.x, record);
    const double y = AnalysisValue(store, selection.y, record);
    // Only x and y decide the cell; z is not read, so a record can have a cell without being
    // counted in it.
    if (std::isnan(x) || std::isnan(y)) return std::nullopt;
    return CellIndex{AxisCells(x_axis).CellOf(x), AxisCells(y_axis).CellOf(y)};
}

std::optional<int32_t> NextRecordInCell(const LogStore& store, const RecordSelection& selection,
                                        const std::vector<double>& x_axis,
                                        const std::vector<double>& y_axis, CellIndex cell,
                                        int32_t after, Crew& crew) {
    const RecordSpan span = SelectedRecords(store, selection);
    const AxisCells x_cells(x_axis);
    const AxisCells y_cells(y_axis);
    const size_t parts = PartsFor(crew, int64_t(span.end) - span.first);
    // Each part's first record in the cell after `after`, and its first at all.
    std::vector<int32_t> first_after(parts, -1);
    std::vector<int32_t> first_any(parts, -1);
    SpreadRecords(crew, parts, span.first, span.end, [&](size_t p, int32_t first, int32_t end) {
        VisitCountedRecords(store, selection, first, end,
                            [&](int32_t record, double x, double y, double) {
                                if (x_cells.CellOf(x) != cell.x || y_cells.CellOf(y) != cell.y)
                                    return;
                                if (first_any[p] < 0) first_any[p] = record;
                                if (record > after && first_after[p] < 0) first_after[p] = record;
                            });
    });
    // Parts follow record order, so the first hit found here is the nearest after `after`; failing
    // that, the search wraps round. With records 5, 40 and 90 in the cell, after 40 gives 90 and
    // after 90 gives 5.
    for (const int32_t record : first_after)
        if (record >= 0) return record;
    for (const int32_t record : first_any)
        if (record >= 0) return record;
    return std::nullopt;
}

}  // namespace velko
