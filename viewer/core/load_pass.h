// The two passes of a text log, each spread over the processors the process may run on. The
// file is cut into chunks at byte offsets; a chunk holds the lines that begin inside it. The
// counting pass counts the lines, records and marks of every chunk at once, and a running sum says
// where each chunk's records go. The loading pass then stores every chunk at once at those slots.
// The result is that of reading line by line: a record line that cannot be stored is passed
// over, leaving no trace, and the records after it move up into its slot; what is not a line's
// fault (a read error, more records or marks than counted) ends the pass, the records stored
// before it stay, and nothing after it is kept. On one thread the counting pass is left out where
// it can be: the loading pass reads the file once, as one chunk, into a store reserved for the
// most records the file can hold.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/run_error.h"
#include "platform/core/text_file.h"
#include "viewer/core/crew.h"
#include "viewer/core/log_store.h"

namespace velko {

enum class LineClass { Empty, Mark, Quoted, TLine, Record };

struct LogCounts {
    int32_t records = 0;
    int32_t marks = 0;
    // The counts are only the most the file can hold: the load itself finds them.
    bool at_most = false;
};

// A line of the file at which a load went wrong: the run-time's message and the line's number in
// the file, counting from 1 (0 for a log without lines), and the records stored before it.
class LineFailure : public platform::RunError {
  public:
    LineFailure(const std::string& message, int64_t line, int64_t records_stored = 0)
        : platform::RunError(message), line_(line), records_stored_(records_stored) {}
    int64_t Line() const { return line_; }
    // The records stored before the failing line.
    int64_t RecordsStored() const { return records_stored_; }

  private:
    int64_t line_;
    int64_t records_stored_;
};

// The record lines a loading pass passed over because they could not be stored: their numbers
// in the file from 1, in file order, and the first one's message.
struct SkippedLines {
    std::vector<int64_t> lines;
    std::string first_message;
    // For a second reading of a load that stopped: the line it stopped at, where this reading
    // ends too; 0 for none.
    int64_t end_line = 0;
};

struct LineRules {
    // The class of a line by its 0-based index in the file; called from several threads.
    std::function<LineClass(std::string_view line, int64_t index)> classify;
    // Stores a record line at its slot; called from several threads, for different slots.
    std::function<void(std::string_view line, int64_t slot)> store;
    // Lines from this index on are classed without looking at their index.
    int64_t index_needed_below = INT64_MAX;
};

// How the passes cut the file: the largest chunk, the least bytes worth a chunk of its own, the
// threads, and the bytes a thread reads from the file at once (more for a longer line).
struct LoadPassSizes {
    size_t block_bytes = size_t(8) << 20;
    size_t piece_bytes = size_t(256) << 10;
    unsigned threads = 1;
    size_t part_bytes = size_t(64) << 10;
    // On one thread the file is read once, into a store reserved for the most records it can
    // hold, where there is the address space for that.
    bool one_pass = true;
    // The stack of each helper thread.
    size_t helper_stack_bytes = Crew::kStackBytes;

    // One thread for each processor this process may run on, at most 64.
    static LoadPassSizes ForThisMachine();
    // The bytes of each chunk of a text file of `file_bytes`: a few chunks a thread, so that a
    // slow one does not hold up the rest, each from piece_bytes to block_bytes.
    int64_t ChunkBytes(int64_t file_bytes) const;
    // The threads a pass over a text file of `file_bytes` runs on: `threads`, but no more than
    // it has chunks, so that a small log is read by one.
    unsigned ThreadsFor(int64_t file_bytes) const;
};

// What the counting pass found, for the loading pass: the chunks with their counts, and the
// file's size and time of change, so a file that changed in between is read line by line.
class LoadingPlan {
  public:
    LogCounts Counts() const { return counts_; }

  private:
    friend LoadingPlan CountLogLines(int, const LineRules&, const LoadPassSizes&);
    friend std::optional<LoadingPlan> PlanOnePass(int, const LoadPassSizes&, const LogStore&);
    template <class Classify, class StoreLine>
    friend LogCounts RunLoadingPassWith(int, LogStore&, const Classify&, const StoreLine&,
                                        const LoadingPlan&,
                                        const std::function<void(std::string_view)>&,
                                        const LoadPassSizes&, SkippedLines&);
    struct Chunk {
        int64_t begin = 0;  // the chunk's lines begin at or after this byte, before `end`
        int64_t end = 0;
        int64_t lines = 0;
        int64_t records = 0;
        int64_t marks = 0;
        int64_t first_line = 0;
        int64_t first_slot = 0;
        int64_t first_mark = 0;
    };
    std::vector<Chunk> chunks_;
    LogCounts counts_;
    // The counting pass's helper threads, kept for the loading pass.
    mutable std::shared_ptr<Crew> crew_;
    off_t size_ = 0;
    timespec changed_{};
};

// The counting pass over the whole open file `descriptor`. Raises "Integer overflow" when a
// count does not fit 32 bits, and the I/O messages.
LoadingPlan CountLogLines(int descriptor, const LineRules& rules, const LoadPassSizes& sizes);

// Instead of CountLogLines where the sizes allow a single pass: one chunk of the whole file,
// whose counts are the most records and marks it can hold (`at_most`), when the store could be
// reserved for them in a store of the channels of `shape`. Raises the I/O messages.
std::optional<LoadingPlan> PlanOnePass(int descriptor, const LoadPassSizes& sizes,
                                       const LogStore& shape);

// Every line of the file from its start, into a store sized for the plan's counts: records from
// slot 1000 on, each MARK line's position (the last record stored before it, -1 for none) into
// MarkPositions and the raw line to `on_mark`, in file order, on the calling thread. A record
// line whose store raises one of the run-time's errors is passed over: what it stored is undone,
// its slot goes to the records after it, and its number goes to `skipped` (the first one's
// message too). Lines whose numbers `skipped` holds on entry are passed over in the same way
// without being stored, and the lines from its end_line on are not read, so that a second
// reading of the file puts every record where the first put it; on return it holds every line
// passed over, in file order. A record or mark beyond the
// counted ones is "Range check error", and it and a read error end the pass as LineFailure with
// the line's number and the records stored before it; other failures (no memory) pass as they
// are. Returns the records and marks it stored.
LogCounts RunLoadingPass(int descriptor, LogStore& store, const LineRules& rules,
                         const LoadingPlan& plan,
                         const std::function<void(std::string_view)>& on_mark,
                         const LoadPassSizes& sizes, SkippedLines& skipped);

// RunLoadingPass with the kind's own classify and store (load_pass_run.h).
template <class Classify, class StoreLine>
LogCounts RunLoadingPassWith(int descriptor, LogStore& store, const Classify& classify,
                             const StoreLine& store_line, const LoadingPlan& plan,
                             const std::function<void(std::string_view)>& on_mark,
                             const LoadPassSizes& sizes, SkippedLines& skipped);

}  // namespace velko
