// The work of the two fuzz targets, shared with the test that replays their corpus: bytes in,
// the readers, the chart and the conversions run on them, every invariant checked.
#pragma once

#include <string>
#include <string_view>

namespace velko_fuzz {

// Loads `bytes` as a log file through the loader into fresh stores: as a MegaTune log by field
// position, and as the kind the format table recognises. Failed loads are expected outcomes.
// Returns empty text when every invariant held, otherwise what broke.
std::string RunLogInput(std::string_view bytes);

// Loads `bytes` as the kind the format table recognises (MegaTune, TunerStudio or binary) on
// four threads with chunks, ranges and reads of a few bytes, and on one thread, and checks that
// both end with the same stage, failure, status line, marks and store; then loads them as a
// MegaTune log by field position on four threads and checks the store, the marks and the
// failing line against a plain line-by-line reading of the same bytes.
std::string RunLoadPassInput(std::string_view bytes);

// Loads `bytes` as the window would, then draws the positions the viewer can reach (-1, 0, the
// middle, RecordCount, RecordCount + 5). Returns empty text or what broke.
std::string RunChartInput(std::string_view bytes);

// Reads `bytes` as an A/FR table file with "." and with "," as the separator and checks the
// voltage search against a scan of every row; takes the first four lines as the generator's
// entries and writes the linear table from them; converts each of them as integer and real
// and checks the results against a reference reading. Returns empty text or what broke.
std::string RunTableInput(std::string_view bytes);

// The offscreen application the chart's fonts need, created once when there is none.
void EnsureGuiApplication();

}  // namespace velko_fuzz
