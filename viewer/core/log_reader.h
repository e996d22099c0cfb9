// Reading a MegaTune "Full" datalog into the log store: a counting pass and a loading pass.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/core/text_file.h"
#include "viewer/core/afr_table.h"
#include "viewer/core/log_store.h"

namespace velko {

enum class LineClass { Empty, Mark, Quoted, TLine, Record };

// By the first characters: a double quote and MARK is a mark, any other double quote a quoted
// line, a capital T a T line, anything else that is not empty a record.
LineClass ClassifyLine(std::string_view line);

struct LogCounts {
    int32_t records = 0;
    int32_t marks = 0;
};

// Counts the records and marks of every line from the file's current position to its end, each
// line classed by `classify` from its 0-based index. Raises "Integer overflow" when a count
// does not fit.
LogCounts CountLines(platform::TextFileReader& file,
                     const std::function<LineClass(std::string_view, int64_t)>& classify);

// The counting pass of a MegaTune log: CountLines with the classes of ClassifyLine.
LogCounts CountLog(platform::TextFileReader& file);

// Stores one record line at `slot`: fields 1 to 21 by their tab positions, the oxygen reading
// looked up in `table`. Raises "Range check error" for more than 24 tabs, and the conversion
// messages for a field that is no number; the fields read before the failure stay stored.
void StoreRecordLine(std::string_view line, int64_t slot, LogStore& store, const AfrTable& table);

// The loading pass: every line of the file from its start, records from slot 1000 on,
// each MARK line's position into MarkPositions and the raw line to `on_mark`.
void LoadLog(platform::TextFileReader& file, LogStore& store, const AfrTable& table,
             const std::function<void(std::string_view)>& on_mark);

// Test seam: a hook that the window's load runs between its counting and its loading pass, so a
// test can change the file there. Returns the previous hook; an empty hook does nothing.
using BetweenPassesHook = std::function<void()>;
BetweenPassesHook SetBetweenPassesHook(BetweenPassesHook hook);
void RunBetweenPassesHook();

}  // namespace velko
