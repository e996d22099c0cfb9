// The headless cell table and scatter plot of the command line: `--cell-table OUT.csv` and
// `--scatter OUT.png` with their channels, axes, statistic, minimum hits, filters and skip.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "viewer/core/cell_table.h"
#include "viewer/core/viewer_state.h"

namespace velko {

// The options as given; names and filters are looked up once the log is loaded.
struct AnalysisRequest {
    std::optional<std::string> csv_path;
    std::optional<std::string> png_path;
    std::optional<std::string> x;
    std::optional<std::string> y;
    std::optional<std::string> z;
    std::optional<std::vector<double>> x_axis;
    std::optional<std::vector<double>> y_axis;
    CellStat stat = CellStat::Mean;
    int64_t min_hits = kDefaultMinHits;
    std::vector<std::string> filters;
    int32_t skip_after = 0;
    // An option other than the two outputs was given.
    bool has_options = false;

    bool Active() const { return csv_path.has_value() || png_path.has_value(); }
};

// When args[i] is one of the options, takes it and its value (i then at the value) into
// `request` and returns true, with `error` set to the usage error of a missing or malformed
// value (quoting a filter or axis as given); false for any other argument.
bool TakeAnalysisOption(const std::vector<std::string>& args, size_t& i, AnalysisRequest& request,
                        std::string& error);

// The usage error of a request that cannot run as a whole (options without an output, either
// output with --snapshot or without a log), empty when it can.
std::string AnalysisUsageError(const AnalysisRequest& request, bool snapshot, bool have_log);

struct AnalysisOutcome {
    int exit_code = 0;
    // For exit code 2: the usage error (a channel the log lacks, quoted as given).
    std::string usage_error;
};

// Loads `log` into the state's store and writes the requested files through atomic replacement.
// A load that fails, or a file that cannot be written, is a line on standard error naming the
// log or the file and exit code 1; a load that stopped part-way warns there and goes on with the
// records before the failing line. The scatter plot needs a QGuiApplication.
AnalysisOutcome RunAnalysis(const AnalysisRequest& request, ViewerState& state,
                            const std::string& log);

}  // namespace velko
