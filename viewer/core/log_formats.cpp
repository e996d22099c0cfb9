/*
 * Lists the log kinds in one constant table, handed out as a view.
 */
#include "viewer/core/log_format.h"

#include <array>

#include "viewer/core/log_reader.h"
#include "viewer/core/mlg_reader.h"
#include "viewer/core/msl_reader.h"

namespace velko {
namespace {

// RecogniseMegaTuneLog never returns null, so an entry placed after it would never be tried.
constexpr std::array kLogFormats = {
    LogFormat{"MLVLG binary log", &RecogniseMlgLog},
    LogFormat{"TunerStudio log", &RecogniseTunerStudioLog},
    LogFormat{"MegaTune log", &RecogniseMegaTuneLog},
};

}  // namespace

std::span<const LogFormat> LogFormats() {
    return kLogFormats;
}

}  // namespace velko
