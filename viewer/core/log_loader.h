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
#include "viewer/core/mark_list.h"

namespace velko {

// How far a load got before it ended, and so what the store holds.
enum class LoadStage {
    Counting,  // opening, recognising or counting failed, or no record stores: the old log stays
    Emptied,   // no memory, or a read failed while storing: the store holds an empty log
    Loading,   // the loading pass stopped: the store holds the records before where it stopped
    Complete,
};

struct LoadFailure {
    std::string message;  // the run-time's message
    // The number in the file from 1 of the line the load stopped at, or of the first damaged
    // line it passed over; 0 when no line failed.
    int64_t line = 0;
};

struct LoadResult {
    LoadStage reached = LoadStage::Counting;
    // The name of the kind that read the file, from the format table; empty before that.
    const char* kind = "";
    // The status line once the store was replaced: " Log File: path; N Records" (N the records
    // the store holds; for a load left empty those counted), and when records were stored
    // "; K damaged lines skipped, first at line L" for record lines passed over, "; stopped at
    // line L" for a load that stopped, the kind's notes, "; the file changed while it was read"
    // for a file whose size or time of change moved between its opening and the end of the
    // loading pass, the table phrase and the memory figure with " Mem Used ".
    std::string status;
    // The marks the loading pass stored, as read, in file order, in the form of the kind that
    // read them: one for each of the store's MarkCount.
    MarkList marks;
    // What stopped the load, else the first damaged line passed over (the load is then
    // Complete).
    std::optional<LoadFailure> failure;
};

struct LoadOptions {
    LoadPassSizes sizes = LoadPassSizes::ForThisMachine();
    // Runs between the counting and the loading pass; tests change the file there.
    std::function<void()> between_passes;
    // Runs when the old log is given up, just before the store is sized anew: whoever holds the
    // old log's marks lets go of them there, so that a load never holds two logs at once.
    std::function<void()> before_store_replaced;
    // The kinds tried, in order; all of them unless a test or fuzz target narrows it.
    std::span<const LogFormat> formats = LogFormats();
};

// Loads the log at `path` into `store` with the kind the format table recognises. The old log
// stays until the file is counted (on one thread: until there is room to reserve for it) and a
// record of it stores; then the store is sized anew with position and marks at 0. A record line
// that cannot be stored is passed over, and a pass that stops keeps the records and marks before
// the line it stopped at (RecordCount and MarkCount are theirs). `table` turns oxygen readings into
// ratios for the kinds that need it; `table_kind` is the table's kind line, for the status line.
// Never raises for a run-time error or a lack of memory: the failure is in the result. Sets the
// process-wide decimal separator to ".".
LoadResult LoadLogFile(const std::string& path, LogStore& store, const AfrTable& table,
                       std::string_view table_kind, const LoadOptions& options = {});

}  // namespace velko
