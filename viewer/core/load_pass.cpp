/*
 * Plans how a text log is read and hands the plan to the loading template. CountLogLines counts
 * byte-range chunks in parallel, then turns the counts into running sums that give each chunk its
 * first line, slot and mark. PlanOnePass skips the counting and describes the whole file as one
 * chunk with upper bounds. Either plan comes first, the store is sized from its Counts(), and
 * RunLoadingPass then reads the same descriptor.
 */
#include "viewer/core/load_pass.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

#include "platform/core/conversions.h"
#include "viewer/core/load_pass_run.h"

namespace velko {

using namespace pass_parts;

LoadPassSizes LoadPassSizes::ForThisMachine() {
    LoadPassSizes sizes;
    sizes.threads = std::clamp(UsableProcessors(), 1u, 64u);
    return sizes;
}

int64_t LoadPassSizes::ChunkBytes(int64_t file_bytes) const {
    const int64_t least = int64_t(std::max<size_t>(piece_bytes, 1));
    // Raising the upper bound to at least the lower one keeps the clamp valid for odd sizes. With
    // the default sizes and 4 threads, a 64 MiB file gives 64 / 16 = 4 MiB chunks, while a 1 MiB
    // file gives 64 KiB, raised to 256 KiB.
    const int64_t most = std::max(least, int64_t(block_bytes));
    return std::clamp<int64_t>(
        std::max<int64_t>(file_bytes, 0) / (int64_t(std::max(threads, 1u)) * 4), least, most);
}

unsigned LoadPassSizes::ThreadsFor(int64_t file_bytes) const {
    const int64_t chunk = ChunkBytes(file_bytes);
    // Rounded up, and at least 1 for an empty file. 600 KiB in 256 KiB chunks makes 3, so 8
    // configured threads come down to 3.
    const int64_t chunks =
        std::max<int64_t>(1, (std::max<int64_t>(file_bytes, 0) + chunk - 1) / chunk);
    return unsigned(std::min<int64_t>(std::max(threads, 1u), chunks));
}

LoadingPlan CountLogLines(int descriptor, const LineRules& rules, const LoadPassSizes& sizes) {
    LoadingPlan plan;
    const struct stat info = FileInfo(descriptor);
    plan.size_ = info.st_size;
    plan.changed_ = info.st_mtim;
    const int64_t size = std::max<int64_t>(info.st_size, 0);

    const int64_t chunk_bytes = sizes.ChunkBytes(size);
    const int64_t count = std::max<int64_t>(1, (size + chunk_bytes - 1) / chunk_bytes);
    plan.chunks_.resize(size_t(count));
    for (int64_t c = 0; c < count; ++c) {
        plan.chunks_[size_t(c)].begin = c * chunk_bytes;
        plan.chunks_[size_t(c)].end = c + 1 == count ? size : (c + 1) * chunk_bytes;
    }

    // Lines whose class depends on their index are counted again once the indices are known.
    auto count_chunk = [&](LoadingPlan::Chunk& chunk, bool exact) {
        // Starts from zero because a chunk can be counted twice.
        chunk.lines = chunk.records = chunk.marks = 0;
        ChunkLines lines(descriptor, chunk.begin, chunk.end, sizes.part_bytes);
        lines.Read(
            [&](std::string_view line) {
                // Without the true index, a number from index_needed_below on is passed, where
                // classify ignores it. The cap at half the range leaves room to add the line count
                // without overflow.
                const int64_t index =
                    exact ? chunk.first_line + chunk.lines
                          : std::min(rules.index_needed_below, INT64_MAX / 2) + chunk.lines;
                const LineClass kind = rules.classify(line, index);
                chunk.records += kind == LineClass::Record;
                chunk.marks += kind == LineClass::Mark;
                ++chunk.lines;
                return true;
            },
            kClassHeadBytes);
    };
    // A task must not throw, so each chunk keeps its own error. The earliest chunk's error is
    // raised, whichever thread failed first.
    std::vector<std::exception_ptr> errors(plan.chunks_.size());
    PassCrew crew(sizes, plan.crew_);
    crew.RunTasks(plan.chunks_.size(), [&](size_t c) {
        try {
            count_chunk(plan.chunks_[c], c == 0);
        } catch (...) {
            errors[c] = std::current_exception();
        }
    });
    for (const std::exception_ptr& error : errors)
        if (error) std::rethrow_exception(error);

    int64_t line = 0;
    for (size_t c = 0; c < plan.chunks_.size(); ++c) {
        LoadingPlan::Chunk& chunk = plan.chunks_[c];
        chunk.first_line = line;
        // Runs in file order, since a chunk's first line needs the line counts of those before it.
        // Recounting can change records and marks, but not where lines end. With a limit of 3 and
        // 2 lines in chunk 0, chunk 1 starts at index 2 and is recounted.
        if (c > 0 && chunk.first_line < rules.index_needed_below) count_chunk(chunk, true);
        line += chunk.lines;
    }
    // Chunks with 10, 0 and 5 records start at kMarginSlots + 0, + 10 and + 10.
    int64_t slot = kMarginSlots;
    int64_t mark = 0;
    for (LoadingPlan::Chunk& chunk : plan.chunks_) {
        chunk.first_slot = slot;
        chunk.first_mark = mark;
        slot += chunk.records;
        mark += chunk.marks;
    }
    // Checked before the casts below, which would otherwise cut the totals short.
    if (slot - kMarginSlots > INT32_MAX || mark > INT32_MAX) platform::RaiseIntOverflow();
    plan.counts_ = {int32_t(slot - kMarginSlots), int32_t(mark)};
    return plan;
}

std::optional<LoadingPlan> PlanOnePass(int descriptor, const LoadPassSizes& sizes,
                                       const LogStore& shape) {
    if (sizes.threads > 1 || !sizes.one_pass) return std::nullopt;
    const struct stat info = FileInfo(descriptor);
    // A record is a line of at least one character: with its line end, two bytes but the last.
    const int64_t most = (std::max<int64_t>(info.st_size, 0) + 1) / 2;
    // Keeps the bound plus two margins within 32 bits. A 9-byte file gives (9 + 1) / 2 = 5
    // records: five single characters with four line ends between them.
    if (most > INT32_MAX - 2 * kMarginSlots) return std::nullopt;
    if (!shape.CanReserveForLoad(int32_t(most), int32_t(most))) return std::nullopt;
    LoadingPlan plan;
    plan.size_ = info.st_size;
    plan.changed_ = info.st_mtim;
    LoadingPlan::Chunk whole;
    whole.end = INT64_MAX;  // every line the file holds as it is read
    // first_line stays 0, so the loading pass sees true indices. The record and mark bounds also
    // act as its limits for this chunk.
    whole.first_slot = kMarginSlots;
    whole.records = most;
    whole.marks = most;
    plan.chunks_.assign(1, whole);
    plan.counts_ = {int32_t(most), int32_t(most), true};
    return plan;
}

LogCounts RunLoadingPass(int descriptor, LogStore& store, const LineRules& rules,
                         const LoadingPlan& plan,
                         const std::function<void(std::string_view)>& on_mark,
                         const LoadPassSizes& sizes, SkippedLines& skipped) {
    // index_needed_below is not passed on, because the loading pass knows every line's real index.
    return RunLoadingPassWith(descriptor, store, rules.classify, rules.store, plan, on_mark, sizes,
                              skipped);
}

}  // namespace velko
