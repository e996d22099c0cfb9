/*
 * Turns script arguments into one table file and an exit code. RunCommandLine answers the two lone
 * information options first, then takes the output option out of a copy of the arguments, so the
 * remaining words alone decide between the linear table and a copy. Failures thrown while writing
 * end up as text on the error stream. InitGenerator has to come before it, because presets and
 * typed numbers are read with the process-wide decimal separator.
 */
#include "tablegen/command_line.h"

#include <ostream>

#include "platform/core/conversions.h"
#include "platform/core/run_error.h"
#include "platform/widgets/error_box.h"
#include "tablegen/entry_presets.h"
#include "tablegen/table_file.h"

namespace tablegen {
namespace {

constexpr char kUsage[] =
    "usage: velkotab                open the generator window\n"
    "       velkotab --linear [LOWVOLT LOWAFR HIGHVOLT HIGHAFR] [--output FILE]\n"
    "                               write the linear table to velko_afr.txt\n"
    "                               (defaults 1.0 8.0 4.0 20.0)\n"
    "       velkotab --copy wbo2 [--output FILE]\n"
    "                               copy wbo2.tbl to velko_afr.txt\n"
    "       velkotab --copy nbo2 [--output FILE]\n"
    "                               copy nbo2.tbl to velko_afr.txt\n"
    "       velkotab --version      print the version\n"
    "The table goes to velko_afr.txt in the working folder, or to FILE. A ready-made table\n"
    "comes from the working folder, else from the installed ones.\n";

// Takes "--output FILE" out of `args` into `output`; false when it is there without a name or
// more than once.
bool TakeOutput(std::vector<std::string>& args, std::string& output) {
    // The pair may stand anywhere: "--linear --output a.txt" leaves just "--linear".
    const auto at = std::find(args.begin(), args.end(), "--output");
    if (at == args.end()) return true;
    if (at + 1 == args.end() || at[1].empty()) return false;
    output = at[1];
    // Only the first pair is removed, so a second "--output" is still there for the last check to
    // reject.
    args.erase(at, at + 2);
    return std::find(args.begin(), args.end(), "--output") == args.end();
}

}  // namespace

void InitGenerator() {
    platform::SetApplicationTitle(kApplicationTitle);
    platform::InitDecimalSeparatorFromLocale();
}

int RunCommandLine(const std::vector<std::string>& all_args, std::ostream& out, std::ostream& err) {
    if (all_args.size() == 1 && all_args[0] == "--help") {
        out << kUsage;
        return 0;
    }
    if (all_args.size() == 1 && all_args[0] == "--version") {
        out << "velkotab " << VELKO_VERSION << '\n';
        return 0;
    }
    std::vector<std::string> args = all_args;
    std::string output = kTableFileName;
    const bool output_taken = TakeOutput(args, output);
    const size_t n = args.size();
    // Five words are the option and its four numbers, one alone means the presets; a partial set
    // such as "--linear 1.0 8.0" gets the usage text and 2.
    const bool linear = n >= 1 && args[0] == "--linear" && (n == 1 || n == 5);
    const bool copy = n == 2 && args[0] == "--copy" && (args[1] == "wbo2" || args[1] == "nbo2");
    if (!output_taken || (!linear && !copy)) {
        err << kUsage;
        return 2;
    }
    try {
        // main has already made this call without a path, before it looked at the arguments, so it
        // is repeated just for another output.
        if (output != kTableFileName) RemoveStaleTemporaryTables(output);
        if (copy) {
            CopyFoundReadyMadeTable(args[1] == "wbo2" ? kWidebandTable : kNarrowbandTable, output);
        } else if (n == 1) {
            WriteLinearTable(LocalPreset(kPresetLowvolt), LocalPreset(kPresetLowafr),
                             LocalPreset(kPresetHighvolt), LocalPreset(kPresetHighafr), output);
        } else {
            WriteLinearTable(TypedEntry(args[1]), TypedEntry(args[2]), TypedEntry(args[3]),
                             TypedEntry(args[4]), output);
        }
    } catch (...) {
        std::string text = platform::CurrentErrorMessage();
        if (text.empty() || text.back() != '.') text += '.';
        err << text << '\n';
        return 1;
    }
    return 0;
}

}  // namespace tablegen
