// Every channel of a loaded log as comma-separated text: the names, the units, then one row a
// record in file order, and the marks in a last column.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/file_replace.h"
#include "viewer/core/log_store.h"
#include "viewer/core/mark_list.h"

namespace velko {

// A value in fixed notation with `digits` decimals at the end of `out`, as
// platform::FormatFixed(value, digits, 17) writes it with the process-wide separator (the
// callers below set it to "."); nothing for NaN (missing).
void AppendValueText(std::string& out, double value, int32_t digits);

// Whether `channel` is held as text (a text log's time column, a MegaTune log's engine bits):
// its cells are then the texts as logged.
bool HeldAsText(const LogChannel& channel);

// The logged text of a text-held channel at `slot`; empty where it is missing (an empty or
// "NaN" cell). Raises "Range check error" for a slot outside the array.
std::string_view ChannelText(const LogStore& store, const LogChannel& channel, int64_t slot);

// `bytes` as UTF-8: unchanged when they are valid UTF-8, otherwise read as Latin-1, as the
// viewer shows a log's texts.
std::string Utf8Text(std::string_view bytes);

// A CSV cell of `text` (UTF-8) at the end of `out`: in double quotes, with each quote doubled,
// when it holds a comma, a quote, a carriage return or a line feed; as it is otherwise.
void AppendCsvCell(std::string& out, std::string_view text);

// Writes the store's records as CSV to `file`: a row of the channels' names, a row of their
// units, then one row a record, cells separated by commas and rows ended by CR LF. Names, units,
// texts and marks are written as UTF-8; each value with its channel's digits, a missing one as an
// empty cell. With marks, a last column "Mark" holds on each record's row the texts of the marks
// that follow it (each mark's text as its kind shows it, several joined by " | ").
// The rows are formatted on `threads` threads. Sets the process-wide decimal separator to ".".
// Raises the write's I/O messages.
void WriteCsv(const LogStore& store, const MarkList& marks, platform::FileReplacement& file,
              unsigned threads);

// WriteCsv into a replacement of `path` (never through a link; a failure leaves the old file as
// it was and no part of the new one), committed when complete.
void ExportCsv(const LogStore& store, const MarkList& marks, const std::string& path,
               unsigned threads);

}  // namespace velko
