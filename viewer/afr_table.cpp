/*
 * Loads a table of voltages and ratios from fixed-width text and answers exact-match queries on
 * it. ReadAfrTable fills the rows in file order and then calls Index, which builds the sorted list
 * without duplicates that Lookup searches. After a change to Volts or Ratio, Lookup answers from
 * the old list until Index runs again.
 */
#include "viewer/afr_table.h"

#include <algorithm>
#include <numeric>

#include "platform/conversions.h"
#include "platform/text_file.h"

namespace velko {

AfrTableError::AfrTableError(int line, const std::string& reason)
    : platform::RunError(reason), line_(line) {}

void AfrTable::Index() {
    std::array<int, kAfrRows> order;
    std::iota(order.begin(), order.end(), 0);
    // -0.0 and 0.0 compare equal, so they land in one run of the stable sort.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return Volts[a] < Volts[b]; });
    distinct_ = 0;
    for (int i = 0; i < kAfrRows; ++i) {
        const int row = order[i];
        // Equal volts are neighbours here and still in row order: volts 1, 0.5, 1 with ratios 14,
        // 12, 15 become (0.5, 12), (1, 15).
        if (distinct_ > 0 && sorted_[distinct_ - 1].first == Volts[row]) {
            sorted_[distinct_ - 1].second = Ratio[row];  // a later row of equal volts wins
            continue;
        }
        sorted_[distinct_++] = {Volts[row], Ratio[row]};
    }
}

bool AfrTable::Lookup(double volts, double& ratio) const {
    const auto end = sorted_.begin() + distinct_;
    const auto it = std::lower_bound(sorted_.begin(), end, volts,
                                     [](const auto& entry, double v) { return entry.first < v; });
    // Nothing is interpolated: volts between two entries fail, and ratio then keeps its old value.
    if (it == end || it->first != volts) return false;
    ratio = it->second;
    return true;
}

namespace {

std::string_view Chars(std::string_view line, size_t from, size_t count) {
    // Positions count from 1, so (5, 5) takes characters 5 to 9; a line that ends before the start
    // gives an empty field.
    if (line.size() < from) return {};
    return line.substr(from - 1, count);
}

double FieldNumber(std::string_view text, int line) {
    double value = 0;
    if (!platform::TryStrToFloat(text, value, platform::DecimalSeparator()))
        throw AfrTableError(line,
                            "'" + std::string(text) + "' is not a valid floating point value");
    return value;
}

}  // namespace

AfrTable ReadAfrTable(const std::string& path, std::string& kind) {
    platform::TextFileReader file;
    file.Open(path, true);
    AfrTable table;
    // One pass more than the table has rows, so kind ends up with the line after it; a bad number
    // leaves its own line there.
    for (int k = 0; k <= kAfrRows; ++k) {
        std::string_view line;
        if (!file.ReadLine(line)) line = {};
        kind.assign(line);
        if (k < kAfrRows) {
            table.Volts[size_t(k)] = FieldNumber(Chars(line, 5, 5), k + 1);
            table.Ratio[size_t(k)] = FieldNumber(Chars(line, 11, std::string_view::npos), k + 1);
        }
    }
    file.Close();
    table.Index();
    return table;
}

}  // namespace velko
