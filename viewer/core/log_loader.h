// The one load of a log file: a file in, a store and a result out. The window, the fuzz targets,
// the benchmarks and the tests all load through LoadLogFile.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/core/afr_table.h"
#include "viewer/core/load_pass.h"
#include "viewer/core/log_format.h"
#include "viewer/core/log_store.h"

namespace velko {

// How far a load got before it ended.
enum class LoadStage {
    Counting,  // opening, recognising or counting failed: the store is as it was
    Sizing,    // no memory for the arrays: the store holds an empty log
    Loading,   // the loading pass failed: the store holds the records before the failing line
    Complete,
};

struct LoadFailure {
    std::string message;  // the run-time's message
    int64_t line = 0;     // the failing line's number in the file from 1, 0 when no line failed
};

// A mark list entry and the record position it jumps to.
struct MarkEntry {
    int32_t position;
    std::string text;
};

struct LoadResult {
    LoadStage reached = LoadStage::Counting;
    // The name of the kind that read the file, from the format table; empty before that.
    const char* kind = "";
    // The status line: " Log File: path; N Records" once counted, and for a complete load the
    // table phrase and the memory figure after it.
    std::string status;
    // The texts of the marks the loading pass stored, as read, in file order.
    std::vector<std::string> raw_marks;
    // For a complete load: every mark's list entry.
    std::vector<MarkEntry> marks;
    std::optional<LoadFailure> failure;
};

struct LoadOptions {
    LoadPassSizes sizes = LoadPassSizes::ForThisMachine();
    // Runs between the counting and the loading pass; tests change the file there.
    std::function<void()> between_passes;
    // The kinds tried, in order; all of them unless a test or fuzz target narrows it.
    std::span<const LogFormat> formats = LogFormats();
};

// Loads the log at `path` into `store` (position and mark count back to 0 first) with the kind
// the format table recognises. `table` turns oxygen readings into ratios for the kinds that need
// it; `table_kind` is the table's kind line, for the status line. Never raises for a run-time
// error: the failure is in the result. Sets the process-wide decimal separator to ".".
LoadResult LoadLogFile(const std::string& path, LogStore& store, const AfrTable& table,
                       std::string_view table_kind, const LoadOptions& options = {});

}  // namespace velko
