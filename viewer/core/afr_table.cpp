#include "viewer/core/afr_table.h"

#include <cmath>
#include <cstring>

#include "platform/core/conversions.h"
#include "platform/core/text_decoding.h"
#include "platform/core/text_file.h"

namespace velko {

AfrTableError::AfrTableError(int line, const std::string& reason)
    : platform::RunError(reason), line_(line) {}

void AfrTable::Index() {
    buckets_ = {};
    for (int row = 0; row < kAfrRows; ++row) {
        const double volts = Volts[size_t(row)];
        if (std::isnan(volts)) continue;  // equals nothing
        const uint64_t key = VoltsKey(volts);
        buckets_[ProbeFor(key)] = {key, Ratio[size_t(row)]};  // a later row of equal volts wins
    }
    for (uint64_t millivolts = 0; millivolts < kIndexedMillivolts; ++millivolts) {
        const uint64_t key = VoltsKey(double(millivolts) / 1000.0);
        const size_t b = ProbeFor(key);
        bucket_of_millivolts_[millivolts] = buckets_[b].key == key ? uint16_t(b + 1) : 0;
    }
}

namespace {

std::string_view Chars(std::string_view line, size_t from, size_t count) {
    if (line.size() < from) return {};
    return line.substr(from - 1, count);
}

// A table written in any locale reads in any other: its fields are cut at fixed places and
// separated by ";", so "." and "," can both be the decimal point without ambiguity.
double FieldNumber(std::string_view text, int line) {
    double value = 0;
    if (!platform::TryStrToFloat(text, value, '.') && !platform::TryStrToFloat(text, value, ','))
        throw AfrTableError(
            line, "'" + platform::QuotedFieldText(text) + "' is not a valid floating point value");
    return value;
}

}  // namespace

AfrTable ReadAfrTable(const std::string& path, std::string& kind) {
    platform::TextFileReader file;
    file.Open(path, true);
    AfrTable table;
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
