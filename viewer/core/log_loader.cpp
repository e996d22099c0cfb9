#include "viewer/core/log_loader.h"

#include <algorithm>
#include <memory>

#include "platform/core/conversions.h"
#include "platform/core/heap.h"
#include "platform/core/run_error.h"
#include "platform/core/text_file.h"
#include "viewer/core/default_bindings.h"
#include "viewer/core/log_format.h"
#include "viewer/core/status_line.h"

namespace velko {
namespace {

// The first kind in the table that reads the open file; its name into `kind`.
std::unique_ptr<LogFormatLoad> Recognise(platform::TextFileReader& file, const AfrTable& table,
                                         std::span<const LogFormat> formats, const char*& kind) {
    char head[kHeadBytes];
    const std::string_view bytes(head, file.ReadHead(head, sizeof head));
    for (const LogFormat& format : formats) {
        if (std::unique_ptr<LogFormatLoad> load = format.recognise(bytes, file, table)) {
            kind = format.name;
            return load;
        }
    }
    platform::RaiseRangeError();  // the MegaTune kind reads every file
}

LoadFailure CurrentFailure() {
    LoadFailure failure;
    failure.message = platform::CurrentErrorMessage();
    try {
        throw;
    } catch (const LineFailure& e) {
        failure.line = e.Line();
    } catch (...) {
    }
    return failure;
}

// The record lines the loading pass passed over.
size_t PassedOver(const LogFormatLoad& format) {
    const SkippedLines* skipped = format.Skipped();
    return skipped != nullptr ? skipped->lines.size() : 0;
}

// The channels' digits of a load that stopped; a failure here leaves them as they are.
void FinishChannelsAfterStop(LogFormatLoad& format, platform::TextFileReader& file, LogStore& store,
                             const LoadPassSizes& sizes) {
    try {
        format.FinishChannels(file, store, sizes);
    } catch (...) {
    }
}

}  // namespace

LoadResult LoadLogFile(const std::string& path, LogStore& store, const AfrTable& table,
                       std::string_view table_kind, const LoadOptions& options) {
    LoadResult result;
    platform::SetDecimalSeparator('.');
    std::unique_ptr<LogFormatLoad> format;
    platform::TextFileReader file;
    LogCounts counts;
    try {
        file.Open(path);
        format = Recognise(file, table, options.formats, result.kind);
        counts = format->Count(file, options.sizes);
        file.Rewind();
        LogStore scratch;
        format->DeclareChannels(scratch);
        scratch.ResizeForOneRecord();
        format->CheckFirstRecord(file, scratch);
    } catch (...) {
        result.failure = CurrentFailure();
        return result;
    }

    // A load in one pass knows the file's counts once it read all of it; where it stopped
    // before, the status line and the arrays' sizes take them from a count of the whole file.
    const auto whole_file_counts = [&]() -> LogCounts {
        if (!counts.at_most) return counts;
        LoadPassSizes counting = options.sizes;
        counting.one_pass = false;
        try {
            return format->Count(file, counting);
        } catch (...) {
            return {};
        }
    };
    std::string stopped_note;
    result.reached = LoadStage::Emptied;
    try {
        store.CurrentPos = 0;
        store.MarkCount = 0;
        store.Release();
        format->DeclareChannels(store);
        if (counts.at_most) {
            store.ReserveForLoad(counts.records, counts.marks);
        } else {
            store.ResizeForLoad(counts.records, counts.marks);
        }
        if (options.between_passes) options.between_passes();
        file.Rewind();
        result.reached = LoadStage::Loading;
        const LogCounts stored = format->Load(
            file, store, [&](std::string_view text) { result.raw_marks.emplace_back(text); },
            options.sizes);
        if (counts.at_most) {
            counts = stored;
            store.ShrinkAfterLoad(stored.records, stored.marks);
        }
        // A file that shrank after it was counted, or lines passed over: what it stored is the
        // log, and its arrays are sized for that.
        store.RecordCount = std::min(store.RecordCount, stored.records);
        if (PassedOver(*format) > 0) store.ShrinkAfterLoad(store.RecordCount, store.MarkCount);
        result.status = LoadedStatus(path, store.RecordCount);
        if (stored.marks != store.MarkCount) platform::RaiseRangeError();
        format->FinishChannels(file, store, options.sizes);
        file.Close();
        result.reached = LoadStage::Complete;
    } catch (const LineFailure& e) {
        result.failure = CurrentFailure();
        if (counts.at_most) {
            counts = whole_file_counts();
            store.ShrinkAfterLoad(
                std::max<int32_t>(counts.records, platform::CheckedToInt32(e.RecordsStored())),
                std::max<int32_t>(counts.marks, int32_t(result.raw_marks.size())));
        }
        store.RecordCount = platform::CheckedToInt32(e.RecordsStored());
        result.status = LoadedStatus(path, store.RecordCount);
        // A binary record that failed inside its fields keeps them, one slot past the rest.
        store.PartialRecord =
            store.PartialRecord && store.SlotCount() > kMarginSlots + int64_t(store.RecordCount);
        if (e.Line() > 0) stopped_note = "; stopped at line " + std::to_string(e.Line());
        FinishChannelsAfterStop(*format, file, store, options.sizes);
    } catch (...) {
        result.failure = CurrentFailure();
        const bool emptied =
            result.reached != LoadStage::Loading || result.failure->message == "Out of memory";
        // What the load took is given back before the error box needs memory of its own.
        if (emptied) store.ResizeForLoad(0, 0);
        if (counts.at_most) {
            counts = whole_file_counts();
            if (!emptied) store.ShrinkAfterLoad(counts.records, counts.marks);
        }
        result.status = LoadedStatus(path, emptied ? counts.records : store.RecordCount);
        if (emptied) {
            result.reached = LoadStage::Emptied;
            return result;
        }
        FinishChannelsAfterStop(*format, file, store, options.sizes);
    }

    // Marks lost after the count leave the rest of the log usable.
    store.MarkCount = int32_t(std::min(result.raw_marks.size(), size_t(store.MarkCount)));
    result.raw_marks.resize(size_t(store.MarkCount));
    // Lines passed over cost only themselves: the box shows the first one's message, unless
    // the load stopped for a reason of its own.
    if (const SkippedLines* skipped = format->Skipped(); skipped && !skipped->lines.empty()) {
        result.status += "; " + std::to_string(skipped->lines.size()) +
                         " damaged lines skipped, first at line " +
                         std::to_string(skipped->lines.front());
        if (!result.failure) result.failure = {skipped->first_message, skipped->lines.front()};
    }
    result.status += stopped_note;
    result.status += format->StatusNotes();
    result.status += format->AfrFromLog() ? kAfrFromLogPhrase : AfrTablePhrase(table_kind);
    result.status += std::to_string(platform::AllocatedHeapBytes()) + " Mem Used ";
    for (int32_t i = 0; i < store.MarkCount; ++i) {
        const int32_t position = store.MarkPositions[i];
        const std::string elapsed =
            SeedText(store, ColumnChannel::Time, int64_t(position) + kMarginSlots);
        result.marks.push_back({position, format->MarkEntry(result.raw_marks[size_t(i)], elapsed)});
    }
    return result;
}

}  // namespace velko
