// The loading pass as a template over the kind's classify and store, so that a kind that
// passes its own functions has them inlined into the loop over its lines, and the pieces the
// two passes are made of. Included by the passes and by the kinds that load this way.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/byte_buffer.h"
#include "platform/core/conversions.h"
#include "platform/core/run_error.h"
#include "viewer/core/crew.h"
#include "viewer/core/load_pass.h"
#include "viewer/core/mark_list.h"

namespace velko {
namespace pass_parts {

// The lines that begin at a byte offset in [begin, end) of a file, read with pread in parts into
// a buffer of its own; a line longer than the buffer makes it grow. The line that begins before
// `begin` belongs to the chunk before and is skipped.
class ChunkLines {
  public:
    ChunkLines(int descriptor, int64_t begin, int64_t end, size_t part)
        : descriptor_(descriptor), begin_(begin), end_(end), buffer_(std::max<size_t>(part, 1)) {}

    // Calls each(line) for every line in turn while it returns true. A line longer than
    // `head_limit` bytes comes as its first `head_limit` bytes, and the rest of it is never
    // held. Raises the I/O messages.
    template <class Each>
    void Read(Each&& each, size_t head_limit = SIZE_MAX) {
        read_at_ = begin_ > 0 ? begin_ - 1 : 0;
        size_t pos = 0;
        if (begin_ > 0 && !SkipToLineStart(pos)) return;
        size_t scanned = pos;
        bool cut = false;  // the line at `pos` kept only its head
        for (;;) {
            if (!cut && read_at_ - int64_t(filled_ - pos) >= end_) return;
            const char* data = buffer_.data();
            if (const void* lf = std::memchr(data + scanned, '\n', filled_ - scanned)) {
                const size_t stop = size_t(static_cast<const char*>(lf) - data);
                if (!each(cut ? std::string_view(data + pos, head_limit) : Line(pos, stop))) return;
                cut = false;
                pos = scanned = stop + 1;
                continue;
            }
            if (at_end_) {
                if (pos < filled_)
                    each(cut ? std::string_view(data + pos, head_limit) : Line(pos, filled_));
                return;
            }
            // The line goes on past the buffer: keep it (or its head) at the front, read more.
            std::memmove(buffer_.data(), buffer_.data() + pos, filled_ - pos);
            filled_ -= pos;
            pos = 0;
            if (filled_ > head_limit) {
                filled_ = head_limit;
                cut = true;
            }
            scanned = filled_;
            if (filled_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
            ReadMore();
        }
    }

  private:
    std::string_view Line(size_t from, size_t stop) const {
        size_t length = stop - from;
        if (length > 0 && buffer_[from + length - 1] == '\r') --length;
        return std::string_view(buffer_.data() + from, length);
    }

    // From the byte before `begin` on to just after the first line end; false when no line
    // begins before `end`, so that a long line is not read by every chunk it spans.
    bool SkipToLineStart(size_t& pos) {
        for (;;) {
            // A line end at end - 1 or later starts no line of this chunk.
            const int64_t first = read_at_ - int64_t(filled_);
            const size_t searchable =
                size_t(std::clamp<int64_t>(end_ - 1 - first, 0, int64_t(filled_)));
            if (const void* lf = std::memchr(buffer_.data(), '\n', searchable)) {
                pos = size_t(static_cast<const char*>(lf) - buffer_.data()) + 1;
                return true;
            }
            if (at_end_ || read_at_ >= end_ - 1) return false;
            filled_ = 0;
            ReadMore();
        }
    }

    void ReadMore() {
        for (;;) {
            const ssize_t n = pread(descriptor_, buffer_.data() + filled_, buffer_.size() - filled_,
                                    off_t(read_at_));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) platform::RaiseIoError(errno);
            if (n == 0) at_end_ = true;
            filled_ += size_t(n);
            read_at_ += n;
            return;
        }
    }

    int descriptor_;
    int64_t begin_;
    int64_t end_;
    platform::ByteBuffer buffer_;
    int64_t read_at_ = 0;  // the file offset the next read starts at
    size_t filled_ = 0;    // bytes in the buffer
    bool at_end_ = false;
};

// Classes depend on a line's first characters only, so counting never holds a long line.
constexpr size_t kClassHeadBytes = 64;

// The helpers of one pass, made the first time there is more than one task; a job of n tasks
// starts no more than n - 1 of them.
class PassCrew {
  public:
    // The helpers live in `crew`, so that both passes of a load share them.
    PassCrew(const LoadPassSizes& sizes, std::shared_ptr<Crew>& crew)
        : threads_(std::max(sizes.threads, 1u)),
          stack_bytes_(sizes.helper_stack_bytes),
          crew_(crew) {}

    // Runs task(0) ... task(count - 1); the task must not throw.
    template <class Task>
    void RunTasks(size_t count, Task task) {
        if (count <= 1 || threads_ <= 1) {
            for (size_t k = 0; k < count; ++k) task(k);
            return;
        }
        if (!crew_) crew_ = std::make_shared<Crew>(threads_ - 1, stack_bytes_);
        crew_->Run(count, task);
    }

  private:
    unsigned threads_;
    size_t stack_bytes_;
    std::shared_ptr<Crew>& crew_;
};

inline bool SameFile(const struct stat& a, off_t size, const timespec& changed) {
    return a.st_size == size && a.st_mtim.tv_sec == changed.tv_sec &&
           a.st_mtim.tv_nsec == changed.tv_nsec;
}

inline struct stat FileInfo(int descriptor) {
    struct stat info {};
    if (fstat(descriptor, &info) != 0) platform::RaiseIoError(errno);
    return info;
}

// What storing one chunk got through.
struct ChunkStore {
    int64_t next_slot = 0;
    int64_t next_mark = 0;
    PackedTexts mark_lines;  // packed: a log may be millions of bare MARK lines
    // The record lines passed over, by number from 1, and the first failing one's message.
    std::vector<int64_t> skipped;
    std::string first_message;
    std::exception_ptr error;
    int64_t error_line = 0;  // from 1; 0 when the failure was not one of the run-time's errors
};

}  // namespace pass_parts

// RunLoadingPass with `classify(line, index)` and `store_line(line, slot)` in place of the
// rules' functions.
template <class Classify, class StoreLine>
LogCounts RunLoadingPassWith(int descriptor, LogStore& store, const Classify& classify,
                             const StoreLine& store_line, const LoadingPlan& plan,
                             const std::function<void(std::string_view)>& on_mark,
                             const LoadPassSizes& sizes, SkippedLines& skipped) {
    using namespace pass_parts;
    using Chunk = LoadingPlan::Chunk;
    // A file that changed since it was counted is read line by line against the store's counts:
    // its chunks no longer say where its records go.
    std::vector<Chunk> chunks = plan.chunks_;
    const bool unchanged = SameFile(FileInfo(descriptor), plan.size_, plan.changed_);
    if (!unchanged) {
        Chunk whole;
        whole.end = INT64_MAX;
        whole.first_slot = kMarginSlots;
        whole.records = store.RecordCount;
        whole.marks = store.MarkCount;
        chunks.assign(1, whole);
    }
    const int64_t slot_limit = kMarginSlots + int64_t(store.RecordCount);
    const int64_t mark_limit = store.MarkCount;
    const std::vector<int64_t> known = std::move(skipped.lines);
    skipped.lines.clear();
    const int64_t end_line = skipped.end_line > 0 ? skipped.end_line : INT64_MAX;

    std::vector<ChunkStore> stored(chunks.size());
    PassCrew crew(sizes, plan.crew_);
    crew.RunTasks(chunks.size(), [&](size_t c) {
        const Chunk& chunk = chunks[c];
        ChunkStore& out = stored[c];
        out.next_slot = chunk.first_slot;
        out.next_mark = chunk.first_mark;
        // More records or marks than counted would run into the next chunk's slots.
        const int64_t slot_end = std::min(slot_limit, chunk.first_slot + chunk.records);
        const int64_t mark_end = std::min(mark_limit, chunk.first_mark + chunk.marks);
        int64_t index = chunk.first_line;
        auto next_known = std::lower_bound(known.begin(), known.end(), chunk.first_line + 1);
        try {
            ChunkLines lines(descriptor, chunk.begin, chunk.end, sizes.part_bytes);
            // Every chunk runs to its end or its own failure, whatever the others do, so that
            // what is undone after a failure does not depend on the threads' timing.
            lines.Read([&](std::string_view line) {
                if (index + 1 >= end_line) return false;
                const LineClass kind = classify(line, index);
                if (kind == LineClass::Mark) {
                    if (out.next_mark >= mark_end) platform::RaiseRangeError();
                    store.MarkPositions[out.next_mark] =
                        platform::CheckedToInt32(out.next_slot - (kMarginSlots + 1));
                    ++out.next_mark;
                    out.mark_lines.Append(line);
                } else if (kind == LineClass::Record) {
                    if (out.next_slot >= slot_end) platform::RaiseRangeError();
                    if (next_known != known.end() && *next_known == index + 1) {
                        ++next_known;
                        out.skipped.push_back(index + 1);
                    } else {
                        try {
                            store_line(line, out.next_slot);
                            ++out.next_slot;
                        } catch (const platform::RunError& e) {
                            // Nothing of the line stays; the next record takes its slot.
                            store.ClearSlots(out.next_slot, out.next_slot + 1);
                            if (out.first_message.empty()) out.first_message = e.what();
                            out.skipped.push_back(index + 1);
                        }
                    }
                }
                ++index;
                return true;
            });
        } catch (const platform::RunError&) {
            out.error = std::current_exception();
            out.error_line = index + 1;
        } catch (...) {
            out.error = std::current_exception();
        }
    });

    // Each chunk's records move up to follow those kept before it, its marks with them.
    LogCounts counts;
    int64_t written_end = kMarginSlots;
    for (size_t c = 0; c < chunks.size(); ++c) {
        ChunkStore& out = stored[c];
        const int64_t first = chunks[c].first_slot;
        const int64_t to = kMarginSlots + counts.records;
        if (to != first) {
            store.MoveSlotsDown(first, to, out.next_slot - first);
            for (int64_t m = chunks[c].first_mark; m < out.next_mark; ++m)
                store.MarkPositions[m] -= int32_t(first - to);
        }
        written_end = std::max(written_end, out.next_slot);
        for (int64_t m = 0; m < out.mark_lines.Count(); ++m) on_mark(out.mark_lines[m]);
        out.mark_lines.Release();
        counts.records += int32_t(out.next_slot - first);
        counts.marks += int32_t(out.next_mark - chunks[c].first_mark);
        if (skipped.lines.empty() && known.empty()) skipped.first_message = out.first_message;
        skipped.lines.insert(skipped.lines.end(), out.skipped.begin(), out.skipped.end());
        if (!out.error) continue;
        // Nothing after the failing line may stay: undo the chunks that followed it.
        for (size_t later = c + 1; later < chunks.size(); ++later) {
            store.ClearSlots(chunks[later].first_slot,
                             std::min(stored[later].next_slot + 1, slot_limit));
            for (int64_t m = chunks[later].first_mark; m < stored[later].next_mark; ++m)
                store.MarkPositions[m] = 0;
        }
        store.ClearSlots(kMarginSlots + counts.records, written_end);
        if (out.error_line == 0) std::rethrow_exception(out.error);
        try {
            std::rethrow_exception(out.error);
        } catch (const platform::RunError& e) {
            throw LineFailure(e.what(), out.error_line, counts.records);
        }
    }
    // The slots the records moved up from.
    store.ClearSlots(kMarginSlots + counts.records, written_end);
    return counts;
}

}  // namespace velko
