/*
 * Produces the cell table and the scatter plot from the command line, without a window.
 * TakeAnalysisOption gathers one option at a time into a request, AnalysisUsageError judges the
 * request as a whole, and RunAnalysis loads the log, looks the channel names up in it, settles the
 * axes and writes the files. Usage errors travel back as text, with exit code 2 from RunAnalysis,
 * while load and write failures are printed to standard error and give exit code 1.
 */
#include "viewer/window/analysis_mode.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <cstdio>

#include "platform/core/conversions.h"
#include "platform/core/file_replace.h"
#include "platform/core/run_error.h"
#include "viewer/chart/scatter_plot.h"
#include "viewer/core/analysis_channels.h"
#include "viewer/core/crew.h"
#include "viewer/core/log_loader.h"
#include "viewer/window/snapshot.h"

namespace velko {

namespace {

// Accepts a whole number from 0 to `most`. On failure `count` keeps its old value, so a malformed
// --min-hits leaves the default in place beside the error.
bool TakeCount(const std::string& text, int64_t most, int64_t& count) {
    int32_t value = 0;
    if (!platform::TryStrToInt(text, value) || value < 0 || value > most) return false;
    count = value;
    return true;
}

// A channel named on the command line, or the default binding's; the usage error when the log
// has neither.
std::optional<AnalysisChannel> ChosenChannel(const LogStore& store,
                                             const std::optional<std::string>& name,
                                             ColumnChannel binding, const char* option,
                                             std::string& error) {
    // A name that was given is not replaced by the default: a miss is an error even when the log
    // has the binding's channel.
    if (name) {
        std::optional<AnalysisChannel> channel = FindAnalysisChannel(store, *name);
        if (!channel) error = "the log has no channel named '" + *name + "'";
        return channel;
    }
    std::optional<AnalysisChannel> channel = DefaultAnalysisChannel(store, binding);
    if (!channel)
        error = std::string("the log has no ") + BindingOf(binding).names[0].data() +
                " channel; name one with " + option;
    return channel;
}

// The named axis, or the default one over the channel's scale.
std::vector<double> ChosenAxis(const LogStore& store,
                               const std::optional<std::vector<double>>& axis,
                               const AnalysisChannel& channel, Crew& crew) {
    // The channel's scale is worked out only when no axis was given.
    if (axis) return *axis;
    return DefaultAxis(AnalysisChannelScale(store, channel, crew));
}

// Turns an exception from the replacement into a line on standard error and a false result, so
// that RunAnalysis can return exit code 1 instead of unwinding.
bool WriteFile(const std::string& path, std::string_view bytes) {
    try {
        platform::ReplaceFile(path, bytes);
        return true;
    } catch (...) {
        std::fprintf(stderr, "velko: %s: %s\n", path.c_str(),
                     platform::CurrentErrorMessage().c_str());
        return false;
    }
}

}  // namespace

bool TakeAnalysisOption(const std::vector<std::string>& args, size_t& i, AnalysisRequest& request,
                        std::string& error) {
    const std::string& option = args[i];
    static const char* const kOptions[] = {"--cell-table", "--scatter", "--x",         "--y",
                                           "--z",          "--x-axis",  "--y-axis",    "--stat",
                                           "--min-hits",   "--filter",  "--skip-after"};
    // Tested before a value is asked for, so an argument that is not in the list returns false
    // with `i` and `error` untouched.
    if (std::find(std::begin(kOptions), std::end(kOptions), option) == std::end(kOptions))
        return false;
    if (i + 1 >= args.size()) {
        // The result is still true, because the option was recognised; `error` alone tells the
        // caller that it cannot be used.
        error = option + " needs a value";
        return true;
    }
    const std::string& value = args[++i];
    if (option == "--cell-table" || option == "--scatter") {
        std::optional<std::string>& path =
            option == "--cell-table" ? request.csv_path : request.png_path;
        if (path) error = "only one " + option + " can be written";
        // A repeated output replaces the first path even though it is an error, so the caller has
        // to look at `error` before using the request.
        path = value;
        return true;
    }
    // The two outputs have returned by now, so this marks the settings that AnalysisUsageError
    // refuses when no output goes with them.
    request.has_options = true;
    if (option == "--x") {
        request.x = value;
    } else if (option == "--y") {
        request.y = value;
    } else if (option == "--z") {
        request.z = value;
    } else if (option == "--x-axis" || option == "--y-axis") {
        std::optional<std::vector<double>> axis = ParseAxis(value);
        // A malformed axis also leaves the request's axis unset, since the empty optional is moved
        // in after the error is recorded.
        if (!axis) error = "the axis '" + value + "' is not a list of increasing numbers";
        (option == "--x-axis" ? request.x_axis : request.y_axis) = std::move(axis);
    } else if (option == "--stat") {
        const std::optional<CellStat> stat = ParseCellStat(value);
        if (!stat) error = "--stat takes mean, min, max, count or sd, not '" + value + "'";
        request.stat = stat.value_or(CellStat::Mean);
    } else if (option == "--min-hits") {
        if (!TakeCount(value, INT32_MAX, request.min_hits))
            error = "--min-hits takes a whole number from 0, not '" + value + "'";
    } else if (option == "--skip-after") {
        // TakeCount writes 64 bits but skip_after holds 32; the INT32_MAX limit keeps the
        // narrowing below exact. A malformed value stores 0.
        int64_t skip = 0;
        if (!TakeCount(value, INT32_MAX, skip))
            error = "--skip-after takes a whole number from 0, not '" + value + "'";
        request.skip_after = int32_t(skip);
    } else {
        // Only the form can be checked here, as the channel names are not known until the log is
        // loaded.
        if (!ParseFilter(value)) error = "the filter '" + value + "' is not NAME OP NUMBER";
        request.filters.push_back(value);
    }
    return true;
}

std::string AnalysisUsageError(const AnalysisRequest& request, bool snapshot, bool have_log) {
    // A request without an output has nothing to run, which is an error only when table options
    // were given.
    if (!request.Active()) {
        if (request.has_options) return "the table options go with --cell-table or --scatter";
        return {};
    }
    if (snapshot) return "--cell-table and --scatter do not go with --snapshot";
    if (!have_log) return "--cell-table and --scatter need a log";
    return {};
}

AnalysisOutcome RunAnalysis(const AnalysisRequest& request, ViewerState& state,
                            const std::string& log) {
    // Both paths are checked ahead of the load, so a refused one ends the run before the log is
    // read.
    for (const std::optional<std::string>& path : {request.csv_path, request.png_path}) {
        if (!path) continue;
        if (const std::string problem = PicturePathProblem(*path); !problem.empty()) {
            std::fprintf(stderr, "velko: %s\n", problem.c_str());
            return {1, {}};
        }
    }
    const LoadResult result = LoadLogFile(log, state.Store, state.Table, state.AfrTableKind);
    if (result.failure) {
        // A line number of 0 or less is left out of the message.
        const std::string where =
            result.failure->line > 0 ? " line " + std::to_string(result.failure->line) : "";
        std::fprintf(stderr, "velko: %s%s: %s\n", log.c_str(), where.c_str(),
                     result.failure->message.c_str());
        // A load that passed over damaged lines, or stopped part-way, gives what it kept.
        if (result.reached != LoadStage::Loading && result.reached != LoadStage::Complete)
            return {1, {}};
    }
    const LogStore& store = state.Store;

    std::string error;
    RecordSelection selection;
    // Channels are looked up in the order X, Y, Z, and the first one missing decides the usage
    // error.
    const std::optional<AnalysisChannel> x =
        ChosenChannel(store, request.x, ColumnChannel::Rpm, "--x", error);
    if (!x) return {2, error};
    const std::optional<AnalysisChannel> y =
        ChosenChannel(store, request.y, ColumnChannel::Map, "--y", error);
    if (!y) return {2, error};
    const std::optional<AnalysisChannel> z =
        ChosenChannel(store, request.z, ColumnChannel::Afr, "--z", error);
    if (!z) return {2, error};
    selection.x = *x;
    selection.y = *y;
    selection.z = *z;
    for (const std::string& text : request.filters) {
        // Dereferenced without a test: TakeAnalysisOption reported an error for a text that
        // ParseFilter refuses, so a request with such an error must not be run.
        const FilterText filter = *ParseFilter(text);
        const std::optional<AnalysisChannel> channel = FindAnalysisChannel(store, filter.name);
        if (!channel) return {2, "the log has no channel named '" + filter.name + "'"};
        selection.filters.push_back({*channel, filter.op, filter.number});
    }
    selection.skip_after = request.skip_after;

    Crew crew(UsableProcessors() - 1);
    const std::vector<double> x_axis = ChosenAxis(store, request.x_axis, *x, crew);
    const std::vector<double> y_axis = ChosenAxis(store, request.y_axis, *y, crew);
    // The CSV comes first, and a failure to write it returns before the plot is drawn.
    if (request.csv_path) {
        const CellTable table = ComputeCellTable(store, selection, x_axis, y_axis, crew);
        if (!WriteFile(*request.csv_path,
                       CellTableCsv(table, request.stat, request.min_hits, z->digits)))
            return {1, {}};
    }
    if (request.png_path) {
        QImage image(kScatterImageWidth, kScatterImageHeight, QImage::Format_RGB32);
        RenderScatterPlot(image, store, selection, ScatterAxesOf(x_axis, y_axis), crew);
        // The PNG is encoded in memory so that it reaches the disk through the same WriteFile as
        // the CSV.
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        // The length is passed along because PNG data contains zero bytes, which would end a C
        // string early.
        if (!WriteFile(*request.png_path,
                       std::string_view(bytes.constData(), size_t(bytes.size()))))
            return {1, {}};
    }
    return {0, {}};
}

}  // namespace velko
