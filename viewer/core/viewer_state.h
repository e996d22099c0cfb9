// The viewer's module-level state: the log store and its marks, the A/FR table and the start-up
// flags.
#pragma once

#include <string>

#include "viewer/core/afr_table.h"
#include "viewer/core/log_store.h"
#include "viewer/core/mark_list.h"

namespace velko {

inline constexpr const char* kAfrTableFile = "velko_afr.txt";
inline constexpr const char* kApplicationTitle = "VELKO 2.25 Beta 8";

struct ViewerState {
    LogStore Store;
    // The loaded log's marks; the mark list shows them with their positions in Store.
    MarkList Marks;
    AfrTable Table;
    std::string AfrTableKind;
    bool CommandLinePending = false;
    std::string FirstArgument;  // the log named on the command line, or empty
    // 0 before start-up, -1 once the table step ran, back to 0 when the store is released.
    int StartupCounter = 0;
};

// The one state of the running program.
ViewerState& Viewer();

// Sets CommandLinePending, then reads `path` into Table and AfrTableKind. Runs only once per
// state (a counter shared with ReleaseLogStore). Raises AfrTableError or an I/O error.
void LoadAfrTable(ViewerState& state, const std::string& path = kAfrTableFile);

// Frees the store, the marks and AfrTableKind; only after LoadAfrTable ran, and at most once.
void ReleaseLogStore(ViewerState& state);

}  // namespace velko
