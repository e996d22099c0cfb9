// The kinds of log file the viewer reads, each behind the same small interface, and the one
// table that lists them. A new kind is one unit that implements LogFormatLoad and one line in
// the table of log_formats.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/text_file.h"
#include "viewer/core/afr_table.h"
#include "viewer/core/load_pass.h"
#include "viewer/core/log_store.h"
#include "viewer/core/status_line.h"

namespace velko {

// Receives the raw text of each mark in file order, on the loading thread.
using MarkSink = std::function<void(std::string_view text)>;

// One load of one recognised file: a counting pass, then a loading pass into the sized store.
class LogFormatLoad {
  public:
    virtual ~LogFormatLoad() = default;

    // Records and marks of the whole file, read from its start; or, where the sizes allow one
    // pass, only the most it can hold (`at_most`), which the load itself then finds. Raises the
    // run-time's errors ("Integer overflow" for a count past 32 bits, the I/O messages).
    virtual LogCounts Count(platform::TextFileReader& file, const LoadPassSizes& sizes) = 0;

    // Sets the store's channels (names, units, how each is held), their default bindings and
    // whether the seed's typed arrays hold them; called before the store is sized.
    virtual void DeclareChannels(LogStore& store) const = 0;

    // After Load, also one that stopped (`whole` false): each channel's digits from what the
    // cells of the records kept showed, and the columns whose values their type did not hold
    // read again into a wider one. Raises the I/O messages.
    virtual void FinishChannels(platform::TextFileReader& file, LogStore& store,
                                const LoadPassSizes& sizes, bool whole) {
        (void)file;
        (void)store;
        (void)sizes;
        (void)whole;
    }

    // Stores records at slot 0 of `scratch` (one slot an array) until one stores, so that a log
    // none of whose records can be stored is refused before the old log is given up. Raises
    // LineFailure for the first record that cannot be stored when none can.
    virtual void CheckFirstRecord(platform::TextFileReader& file, LogStore& scratch) {
        (void)file;
        (void)scratch;
    }

    // Every record from slot kMarginSlots on, each mark's position (the last record before it,
    // -1 for none) into MarkPositions and its text to `on_mark`, in file order; returns how many
    // of each it stored. A record line that cannot be stored is passed over (Skipped). Raises
    // the run-time's errors, LineFailure for the line where the load stopped; what was stored
    // before it stays.
    virtual LogCounts Load(platform::TextFileReader& file, LogStore& store, const MarkSink& on_mark,
                           const LoadPassSizes& sizes) = 0;

    // Notes on the status line after the record count, each beginning "; ": damaged records
    // skipped, where the records ended. Valid after Load.
    virtual std::string StatusNotes() const { return {}; }

    // The record lines Load passed over, also of a load that stopped; null for a kind without
    // lines.
    virtual const SkippedLines* Skipped() const { return nullptr; }

    // True when the log holds its own air/fuel ratio and the A/FR table is not used.
    virtual bool AfrFromLog() const = 0;

    // How the mark list entries show a mark's text (MarkEntryText).
    virtual MarkTextForm MarkForm() const = 0;
};

struct LogFormat {
    const char* name;
    // A load of the open `file` when this kind reads it, judged from `head` (the file's first
    // bytes, at most kHeadBytes) and, for text kinds, its first lines; the file is rewound
    // after. Null when the file is of another kind. Raises the run-time's errors for a file
    // that is of this kind but cannot be read (a binary log's header that cannot be right).
    std::unique_ptr<LogFormatLoad> (*recognise)(std::string_view head,
                                                platform::TextFileReader& file,
                                                const AfrTable& table);
};

inline constexpr size_t kHeadBytes = 64;

// Every kind, in the order they are tried; the last one reads any file.
std::span<const LogFormat> LogFormats();

}  // namespace velko
