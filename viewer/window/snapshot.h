// The headless snapshot: press controls by name, write a picture of the window and a report.
#pragma once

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

struct Snapshot {
    std::string report;
    std::string failure;  // why the picture was not written, naming the file; empty when it was
};

// Presses `names` in order as clicks would, writes the client area to `png_path` and returns
// the report. Error boxes shown meanwhile are recorded in the report instead of shown, and the
// open dialog answers as a cancel does. The report is whole even when the picture fails.
Snapshot RunSnapshot(TForm1& form, const std::vector<std::string>& names,
                     const std::string& png_path);

}  // namespace velko
