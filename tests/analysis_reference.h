// An independent reading of the logs that the cell table and the scatter plot read: logs written
// by the test as text, and which of their records count, worked out record by record from the
// written cells.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "viewer/core/analysis_channels.h"
#include "viewer/core/counted_records.h"
#include "viewer/core/log_loader.h"
#include "viewer/core/record_filter.h"

namespace velko::testing {

// The real logs, read where they lie; tests skip when the folder is absent.
#ifdef VELKO_REAL_LOGS
inline const std::filesystem::path kRealLogs = VELKO_REAL_LOGS;
#else
inline const std::filesystem::path kRealLogs;
#endif

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A log as the test wrote it: the names, and each record's cells as text.
struct WrittenLog {
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> cells;

    size_t Column(const std::string& name) const {
        for (size_t c = 0; c < names.size(); ++c)
            if (names[c] == name) return c;
        ADD_FAILURE() << "no column " << name;
        return 0;
    }
    // The value of a cell as written, NaN for an empty or NaN cell.
    double Value(size_t record, const std::string& name) const {
        const std::string& text = cells[record][Column(name)];
        if (text.empty() || text == "NaN") return kNaN;
        return std::stod(text);
    }
    std::string Msl() const {
        std::string text = "\"generated\"\n";
        for (size_t c = 0; c < names.size(); ++c) text += (c ? "\t" : "") + names[c];
        text += "\n";
        for (size_t c = 0; c < names.size(); ++c) text += (c ? "\tu" : "s");
        text += "\n";
        for (const auto& row : cells) {
            for (size_t c = 0; c < row.size(); ++c) text += (c ? "\t" : "") + row[c];
            text += "\n";
        }
        return text;
    }
};

inline std::string Fixed(double v, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    return text;
}

// A drive of `records` records: engine speed, load, ratio with two decimals, coolant with one,
// an EGO correction and an accel enrichment that jumps at tip-ins, with gaps in every channel.
inline WrittenLog GeneratedDrive(int records, unsigned seed) {
    WrittenLog log;
    log.names = {"Time", "RPM", "MAP", "AFR", "CLT", "EGO cor1", "Fuel: Accel enrich", "TPS"};
    std::mt19937 rnd(seed);
    for (int r = 0; r < records; ++r) {
        std::vector<std::string> row;
        row.push_back(Fixed(r * 0.1, 3));
        const int rpm = 700 + int(rnd() % 7600);
        row.push_back(r % 97 == 5 ? "" : std::to_string(rpm));
        row.push_back(std::to_string(15 + int(rnd() % 230)));
        row.push_back(r % 101 == 7 ? "NaN" : Fixed(10 + (rnd() % 1000) / 100.0, 2));
        row.push_back(Fixed(20 + (rnd() % 800) / 10.0, 1));
        row.push_back(r % 89 == 3 ? "" : std::to_string(80 + int(rnd() % 41)));
        row.push_back(rnd() % 23 == 0 ? std::to_string(100 + int(rnd() % 60)) : "100");
        row.push_back(std::to_string(rnd() % 100));
        log.cells.push_back(row);
    }
    return log;
}

struct ReferenceFilter {
    std::string name;
    FilterOp op;
    double number;
};

struct ReferenceQuery {
    std::string x = "RPM";
    std::string y = "MAP";
    std::string z = "AFR";
    std::vector<double> x_axis;
    std::vector<double> y_axis;
    std::vector<ReferenceFilter> filters;
    int32_t skip_after = 0;
    std::optional<RecordRange> range;
};

struct CountedRecord {
    int32_t record;
    double x;
    double y;
    double z;
};

// The records that count, in order: in the range, meeting every filter (a missing value meets
// none), no failing record in the skip_after records before, X, Y and Z all there.
inline std::vector<CountedRecord> CountedByReference(const WrittenLog& log,
                                                     const ReferenceQuery& q) {
    const size_t n = log.cells.size();
    std::vector<bool> fails(n, false);
    for (size_t r = 0; r < n; ++r)
        for (const ReferenceFilter& f : q.filters)
            if (!FilterHolds(f.op, log.Value(r, f.name), f.number)) fails[r] = true;
    size_t first = 0;
    size_t last = n - 1;
    if (q.range) {
        first = size_t(q.range->first);
        last = size_t(q.range->last);
    }
    std::vector<CountedRecord> counted;
    for (size_t r = first; r <= last && r < n; ++r) {
        if (fails[r]) continue;
        bool skipped = false;
        for (size_t back = 1; back <= size_t(q.skip_after) && back <= r; ++back)
            if (fails[r - back]) skipped = true;
        if (skipped) continue;
        const double x = log.Value(r, q.x);
        const double y = log.Value(r, q.y);
        const double z = log.Value(r, q.z);
        if (std::isnan(x) || std::isnan(y) || std::isnan(z)) continue;
        counted.push_back({int32_t(r), x, y, z});
    }
    return counted;
}

// The cell of the nearest breakpoint, worked out in long double: the first of equals.
inline size_t NearestBreakpoint(const std::vector<double>& axis, double v) {
    size_t best = 0;
    for (size_t i = 1; i < axis.size(); ++i)
        if (std::fabs((long double)v - axis[i]) < std::fabs((long double)v - axis[best])) best = i;
    return best;
}

struct LoadedLog {
    TempDir dir;
    LogStore store;
};

inline std::unique_ptr<LoadedLog> LoadText(const std::string& name, const std::string& text) {
    auto loaded = std::make_unique<LoadedLog>();
    const std::string path = loaded->dir.Write(name, text);
    const LoadResult result =
        LoadLogFile(path, loaded->store, testing::SampleTable(), "WB", LoadOptions{});
    EXPECT_FALSE(result.failure) << result.failure->message;
    return loaded;
}

inline AnalysisChannel Named(const LogStore& store, const std::string& name) {
    const std::optional<AnalysisChannel> channel = FindAnalysisChannel(store, name);
    EXPECT_TRUE(channel) << name;
    return channel.value_or(AnalysisChannel{});
}

inline RecordSelection SelectionOf(const LogStore& store, const ReferenceQuery& q) {
    RecordSelection s;
    s.x = Named(store, q.x);
    s.y = Named(store, q.y);
    s.z = Named(store, q.z);
    for (const ReferenceFilter& f : q.filters)
        s.filters.push_back({Named(store, f.name), f.op, f.number});
    s.skip_after = q.skip_after;
    s.range = q.range;
    return s;
}

}  // namespace velko::testing
