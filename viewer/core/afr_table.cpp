#include "viewer/core/afr_table.h"

#include <cmath>
#include <cstring>

#include "platform/core/conversions.h"
#include "platform/core/text_decoding.h"
#include "platform/core/text_file.h"

namespace velko {

AfrTableError::AfrTableError(int line, const std::string& reason)
    : platform::RunError(reason), line_(line) {}

namespace {

uint64_t VoltsKey(double volts) {
    if (volts == 0) volts = 0.0;  // -0.0 equals 0.0
    uint64_t bits;
    std::memcpy(&bits, &volts, sizeof bits);
    return bits;
}

size_t BucketOf(uint64_t key, size_t buckets) {
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdull;
    key ^= key >> 33;
    return size_t(key) & (buckets - 1);
}

}  // namespace

void AfrTable::Index() {
    buckets_ = {};
    for (int row = 0; row < kAfrRows; ++row) {
        const double volts = Volts[size_t(row)];
        if (std::isnan(volts)) continue;  // equals nothing
        const uint64_t key = VoltsKey(volts);
        size_t b = BucketOf(key, kBuckets);
        while (buckets_[b].used && buckets_[b].key != key) b = (b + 1) & (kBuckets - 1);
        buckets_[b] = {key, Ratio[size_t(row)], true};  // a later row of equal volts wins
    }
}

bool AfrTable::Lookup(double volts, double& ratio) const {
    if (std::isnan(volts)) return false;
    const uint64_t key = VoltsKey(volts);
    for (size_t b = BucketOf(key, kBuckets); buckets_[b].used; b = (b + 1) & (kBuckets - 1)) {
        if (buckets_[b].key == key) {
            ratio = buckets_[b].ratio;
            return true;
        }
    }
    return false;
}

namespace {

std::string_view Chars(std::string_view line, size_t from, size_t count) {
    if (line.size() < from) return {};
    return line.substr(from - 1, count);
}

double FieldNumber(std::string_view text, int line) {
    double value = 0;
    if (!platform::TryStrToFloat(text, value, platform::DecimalSeparator()))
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
