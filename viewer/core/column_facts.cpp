#include "viewer/core/column_facts.h"

#include <algorithm>
#include <atomic>

#include "platform/core/conversions.h"

namespace velko {
namespace {

std::atomic<uint64_t> next_sink_id{1};

}  // namespace

void ColumnFacts::Merge(const ColumnFacts& other) {
    decimals = std::max(decimals, other.decimals);
    exotic = exotic || other.exotic;
    inexact = std::max(inexact, other.inexact);
}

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
    threads_.push_back(std::make_unique<ColumnFacts[]>(std::max<size_t>(columns_, 1)));
    return {id_, threads_.back().get()};
}

std::vector<ColumnFacts> ColumnFactsSink::Merged() const {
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

std::vector<size_t> ApplyColumnFacts(std::vector<LogChannel>& channels,
                                     const std::vector<ColumnFacts>& facts) {
    std::vector<size_t> wider;
    for (size_t c = 0; c < channels.size() && c < facts.size(); ++c) {
        LogChannel& channel = channels[c];
        const ColumnFacts& f = facts[c];
        if (channel.type == ValueType::SeedInt) continue;
        channel.digits = std::min(f.decimals, kMostShownDigits);
        if (channel.type != ValueType::F32) continue;
        channel.rounds_to_digits = f.FloatHolds();
        if (!channel.rounds_to_digits) wider.push_back(c);
    }
    return wider;
}

}  // namespace velko
