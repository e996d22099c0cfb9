#include "viewer/core/export_commands.h"

#include <memory>

#include "platform/core/file_replace.h"
#include "platform/core/run_error.h"
#include "viewer/core/afr_table.h"
#include "viewer/core/channel_statistics.h"
#include "viewer/core/csv_export.h"
#include "viewer/core/load_pass.h"
#include "viewer/core/log_loader.h"

namespace velko {
namespace {

// "velko: LOG: message", or "velko: LOG line L: message" for a failing line.
void PrintFailure(std::ostream& err, const std::string& log, const LoadFailure& failure) {
    err << "velko: " << log;
    if (failure.line > 0) err << " line " << failure.line;
    err << ": " << failure.message << '\n';
}

// The status of a command whose load ended with `result`: a load that stopped failed; one that
// passed over damaged lines did not, though its first failure is shown.
int LoadStatus(const LoadResult& result) {
    return result.failure && result.reached != LoadStage::Complete ? 1 : 0;
}

// The load both modes share; a store that holds what the load kept.
LoadResult Load(const std::string& log, LogStore& store) {
    const AfrTable no_table;
    return LoadLogFile(log, store, no_table, "");
}

}  // namespace

int RunColumnsCommand(const std::string& log, std::ostream& out, std::ostream& err) {
    LogStore store;
    const LoadResult result = Load(log, store);
    int status = 0;
    if (result.reached >= LoadStage::Loading) {
        try {
            out << ColumnsListing(store, LoadPassSizes::ForThisMachine().threads) << std::flush;
        } catch (...) {
            err << "velko: " << log << ": " << platform::CurrentErrorMessage() << '\n';
            status = 1;
        }
    }
    if (result.failure) PrintFailure(err, log, *result.failure);
    return status != 0 ? status : LoadStatus(result);
}

int RunExportCommand(const std::string& csv, const std::string& log, std::ostream& err) {
    platform::RemoveStaleTemporaryFiles(csv);
    std::unique_ptr<platform::FileReplacement> file;
    try {
        // Made first, so that a file that cannot be written is refused before the load.
        file = std::make_unique<platform::FileReplacement>(csv);
    } catch (...) {
        err << "velko: " << csv << ": " << platform::CurrentErrorMessage() << '\n';
        return 1;
    }
    LogStore store;
    const LoadResult result = Load(log, store);
    int status = LoadStatus(result);
    if (result.failure) PrintFailure(err, log, *result.failure);
    if (result.reached < LoadStage::Loading) return status;
    try {
        WriteCsv(store, result.marks, *file, LoadPassSizes::ForThisMachine().threads);
        file->Commit();
    } catch (...) {
        err << "velko: " << csv << ": " << platform::CurrentErrorMessage() << '\n';
        status = 1;
    }
    return status;
}

}  // namespace velko
