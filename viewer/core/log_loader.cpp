#include "viewer/core/log_loader.h"

#include <sys/stat.h>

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

// What says that a file's bytes changed: its size and its time of change.
struct FileVersion {
    off_t size = 0;
    timespec changed{};
    bool operator==(const FileVersion& o) const {
        return size == o.size && changed.tv_sec == o.changed.tv_sec &&
               changed.tv_nsec == o.changed.tv_nsec;
    }
};

// The open file's version; a file that cannot be asked is taken as unchanged (`known`).
FileVersion VersionOf(int descriptor, const FileVersion& known) {
    struct stat info {};
    if (fstat(descriptor, &info) != 0) return known;
    return {info.st_size, info.st_mtim};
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
        format.FinishChannels(file, store, sizes, false);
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
    FileVersion opened;
    try {
        file.Open(path);
        opened = VersionOf(file.Descriptor(), opened);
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

    // A file written to, cut or replaced while it was read: the counts no longer hold, and the
    // status line gives the records the store holds and says why.
    bool changed = false;
    const auto note_change = [&] {
        changed = changed || !(VersionOf(file.Descriptor(), opened) == opened);
    };
    // " Log File: path; N Records", N the records given: those the store holds, or for a load
    // left empty those counted, unless the file changed while it was read.
    const auto status_start = [&](int32_t records) {
        return LoadedStatus(path, changed ? store.RecordCount : records);
    };
    constexpr const char* kChangedNote = "; the file changed while it was read";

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
        if (options.before_store_replaced) options.before_store_replaced();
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
        result.marks.form = format->MarkForm();
        if (!counts.at_most) result.marks.texts.Reserve(counts.marks, 0);
        const LogCounts stored = format->Load(
            file, store, [&](std::string_view text) { result.marks.texts.Append(text); },
            options.sizes);
        note_change();
        if (counts.at_most) {
            counts = stored;
            store.ShrinkAfterLoad(stored.records, stored.marks);
        }
        // A file that shrank after it was counted, or lines passed over: what it stored is the
        // log, and its arrays are sized for that.
        store.RecordCount = std::min(store.RecordCount, stored.records);
        if (PassedOver(*format) > 0) store.ShrinkAfterLoad(store.RecordCount, store.MarkCount);
        result.status = status_start(store.RecordCount);
        if (stored.marks != store.MarkCount) platform::RaiseRangeError();
        format->FinishChannels(file, store, options.sizes, true);
        file.Close();
        result.reached = LoadStage::Complete;
    } catch (const LineFailure& e) {
        result.failure = CurrentFailure();
        note_change();
        if (counts.at_most) {
            counts = whole_file_counts();
            store.ShrinkAfterLoad(
                std::max<int32_t>(counts.records, platform::CheckedToInt32(e.RecordsStored())),
                std::max<int32_t>(counts.marks, result.marks.Count()));
        }
        store.RecordCount = platform::CheckedToInt32(e.RecordsStored());
        // A binary record that failed inside its fields keeps them, one slot past the rest.
        store.PartialRecord =
            store.PartialRecord && store.SlotCount() > kMarginSlots + int64_t(store.RecordCount);
        result.status = status_start(store.RecordCount);
        if (e.Line() > 0) stopped_note = "; stopped at line " + std::to_string(e.Line());
        FinishChannelsAfterStop(*format, file, store, options.sizes);
    } catch (...) {
        result.failure = CurrentFailure();
        note_change();
        const bool emptied =
            result.reached != LoadStage::Loading || result.failure->message == "Out of memory";
        // What the load took is given back before the error box needs memory of its own.
        if (emptied) {
            store.ResizeForLoad(0, 0);
            result.marks.texts.Release();
        }
        if (counts.at_most) {
            counts = whole_file_counts();
            if (!emptied) store.ShrinkAfterLoad(counts.records, counts.marks);
        }
        result.status = status_start(emptied ? counts.records : store.RecordCount);
        if (emptied) {
            if (changed) result.status += kChangedNote;
            result.reached = LoadStage::Emptied;
            return result;
        }
        FinishChannelsAfterStop(*format, file, store, options.sizes);
    }

    // Marks lost after the count leave the rest of the log usable.
    store.MarkCount = std::min(result.marks.Count(), store.MarkCount);
    result.marks.texts.ShrinkTo(store.MarkCount);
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
    if (changed) result.status += kChangedNote;
    result.status += format->AfrFromLog() ? kAfrFromLogPhrase : AfrTablePhrase(table_kind);
    result.status += std::to_string(platform::AllocatedHeapBytes()) + " Mem Used ";
    return result;
}

}  // namespace velko
