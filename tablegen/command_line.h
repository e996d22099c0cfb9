// Program-wide set-up, and the window-less mode of velkotab for scripts.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace tablegen {

inline constexpr char kApplicationTitle[] = "VELKO - Innovate LM-1 A/FR File Generator";

// Sets the error boxes' title and takes the decimal separator from the user's locale.
void InitGenerator();

// Runs `args` (the arguments after the program name):
//   --linear [LOWVOLT LOWAFR HIGHVOLT HIGHAFR]   the linear table, the window's presets by default;
//                                                numbers with "." or the locale's separator
//   --copy wbo2 | --copy nbo2                     a ready-made table, from the working folder or
//                                                the installed ones
//   --output FILE                                 with either: the table goes to FILE instead of
//                                                velko_afr.txt in the working folder
//   --help, --version                             the usage text, or "velkotab VERSION", on `out`
// Returns 0 on success (nothing printed), 1 on failure with the error box's text on `err`,
// 2 with the usage text on `err` for arguments it does not know.
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tablegen
