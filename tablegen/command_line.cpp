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
    "       velkotab --linear [LOWVOLT LOWAFR HIGHVOLT HIGHAFR]\n"
    "                               write the linear table to velko_afr.txt\n"
    "                               (defaults 1.0 8.0 4.0 20.0)\n"
    "       velkotab --copy wbo2    copy wbo2.tbl to velko_afr.txt\n"
    "       velkotab --copy nbo2    copy nbo2.tbl to velko_afr.txt\n";

}  // namespace

void InitGenerator() {
    platform::SetApplicationTitle(kApplicationTitle);
    platform::InitDecimalSeparatorFromLocale();
}

int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const size_t n = args.size();
    if (n == 1 && args[0] == "--help") {
        out << kUsage;
        return 0;
    }
    const bool linear = n >= 1 && args[0] == "--linear" && (n == 1 || n == 5);
    const bool copy = n == 2 && args[0] == "--copy" && (args[1] == "wbo2" || args[1] == "nbo2");
    if (!linear && !copy) {
        err << kUsage;
        return 2;
    }
    try {
        if (copy) {
            CopyReadyMadeTable(args[1] == "wbo2" ? kWidebandTable : kNarrowbandTable);
        } else if (n == 1) {
            WriteLinearTable(LocalPreset(kPresetLowvolt), LocalPreset(kPresetLowafr),
                             LocalPreset(kPresetHighvolt), LocalPreset(kPresetHighafr));
        } else {
            WriteLinearTable(TypedEntry(args[1]), TypedEntry(args[2]), TypedEntry(args[3]),
                             TypedEntry(args[4]));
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
