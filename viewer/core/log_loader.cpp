#include "viewer/core/log_loader.h"

#include <memory>

#include "platform/core/conversions.h"
#include "platform/core/heap.h"
#include "platform/core/run_error.h"
#include "platform/core/text_file.h"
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

}  // namespace

LoadResult LoadLogFile(const std::string& path, LogStore& store, const AfrTable& table,
                       std::string_view table_kind, const LoadOptions& options) {
    LoadResult result;
    store.CurrentPos = 0;
    store.MarkCount = 0;
    platform::SetDecimalSeparator('.');
    try {
        platform::TextFileReader file;
        file.Open(path);
        const std::unique_ptr<LogFormatLoad> format =
            Recognise(file, table, options.formats, result.kind);
        const LogCounts counts = format->Count(file);
        result.status = LoadedStatus(path, counts.records);

        result.reached = LoadStage::Sizing;
        store.ResizeForLoad(counts.records, counts.marks);
        if (options.between_passes) options.between_passes();

        result.reached = LoadStage::Loading;
        file.Rewind();
        format->Load(
            file, store, [&](std::string_view text) { result.raw_marks.emplace_back(text); },
            options.sizes);
        file.Close();

        result.status += format->StatusNotes();
        result.status += format->AfrFromLog() ? kAfrFromLogPhrase : AfrTablePhrase(table_kind);
        result.status += std::to_string(platform::AllocatedHeapBytes()) + " Mem Used ";
        for (int32_t i = 0; i < store.MarkCount; ++i) {
            if (size_t(i) >= result.raw_marks.size()) platform::RaiseRangeError();
            const int32_t position = store.MarkPositions[i];
            const std::string_view elapsed = store.TimeText[int64_t(position) + kMarginSlots];
            result.marks.push_back(
                {position, format->MarkEntry(result.raw_marks[size_t(i)], elapsed)});
        }
        result.reached = LoadStage::Complete;
    } catch (...) {
        result.failure = CurrentFailure();
    }
    return result;
}

}  // namespace velko
