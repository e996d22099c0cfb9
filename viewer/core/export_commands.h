// The command-line modes that write a log's channels without a window: `velko --columns LOG`
// and `velko --export OUT.csv LOG`. Neither reads the A/FR table: the ratio it gives a MegaTune
// log is derived, not a column.
#pragma once

#include <ostream>
#include <string>

namespace velko {

// Loads `log` and prints ColumnsListing on `out`. Returns 0; 1 with the load's error on `err`
// when the log cannot be read, or when its load stopped part-way (the listing then covers the
// records it kept). A log with damaged lines returns 0 with the first one's error on `err`.
int RunColumnsCommand(const std::string& log, std::ostream& out, std::ostream& err);

// Loads `log` and writes it to `csv` with ExportCsv. Returns 0; 1 with the error on `err` when
// `csv` cannot be written (nothing is), when the log cannot be read (nothing is written), or when
// its load stopped part-way (the records it kept are written). A log with damaged lines has its
// records written and returns 0 with the first one's error on `err`.
int RunExportCommand(const std::string& csv, const std::string& log, std::ostream& err);

}  // namespace velko
