// The headless snapshot: press controls by name, write a picture of the window and a report.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "viewer/window/velko_u1.h"

namespace velko {

// True for a name the snapshot can press: a button or check box, "marklbox:N", "runtimer",
// "overview:X" (a click at column X of the strip), "speedup" or "speeddown" (the keys ] and [).
bool IsPressableName(const TForm1& form, const std::string& name);

// Why `path` may not take the picture, found without opening it: it exists and is no regular
// file (a FIFO would wait for a reader, a device would take the bytes); empty when it may.
std::string PicturePathProblem(const std::string& path);

// Presses `names` in order as clicks would, writes the client area to `png_path` and the report
// to `report` one line at a time, so that a log of millions of marks is never held as one text.
// Error boxes shown meanwhile are recorded in the report instead of shown, and the open dialog
// answers as a cancel does. Every text from the log or the command line goes out as VisibleText
// writes it. Returns why the picture was not written, naming the file, or empty when it was; the
// report is whole either way.
std::string RunSnapshot(TForm1& form, const std::vector<std::string>& names,
                        const std::string& png_path, std::ostream& report);

}  // namespace velko
