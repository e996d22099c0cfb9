// The work of the binary-log fuzz target, shared with the test that replays its corpus: bytes
// in, the loader runs on them, every invariant of a binary log's load checked.
#pragma once

#include <string>
#include <string_view>

namespace velko_fuzz {

// Loads `bytes`, when they begin with the binary log's signature, as a log file through
// LoadLogFile into a fresh store, then checks: the counts, mark positions and status notes
// against a plain walk of the blocks; the record count within what the bytes can hold; every
// array RecordCount + 2000 long with empty margins; the block plan of two to four ranges walked
// apart equal to the plain walk; the engine-status texts of the middle and last records read by
// the indicators. The run-time's errors are expected outcomes. Returns empty text when every
// invariant held, otherwise what broke.
std::string RunMlgInput(std::string_view bytes);

}  // namespace velko_fuzz
