// The headless snapshot: press controls by name, write a picture of the window and a report.
#pragma once

#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "viewer/window/velko_u1.h"

namespace velko {

// True for a name the snapshot can press: a button or check box, "marklbox:N", "runtimer",
// "overview:X" (a click at column X of the strip), "speedup" or "speeddown" (the keys ] and [),
// "zoomin" or "zoomout" (the keys + and -), "cursorb:X" (a Shift + click on the chart at x = X).
bool IsPressableName(const TForm1& form, const std::string& name);

// Why `path` may not take the picture, found without opening it: it exists and is no regular
// file (a FIFO would wait for a reader, a device would take the bytes); empty when it may.
std::string PicturePathProblem(const std::string& path);

// The channels (--channel BOX=NAME) and scales (--scale BOX=LO:HI) asked for, by trace slot.
struct BindingRequests {
    std::vector<std::pair<Channel, std::string>> channels;
    std::vector<std::pair<Channel, Scale>> scales;
};

// Adds the value of a --channel or a --scale to `requests`; why it cannot be read (no check box
// of that name, no "=", no two numbers with the low one first), or empty.
std::string AddChannelRequest(const std::string& value, BindingRequests& requests);
std::string AddScaleRequest(const std::string& value, BindingRequests& requests);

// A request that the loaded log cannot meet (a channel it lacks, a scale for a slot without
// one): raised before any press, picture or line of the report.
class SnapshotUsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Binds the requested channels, then the requested scales (a seed slot goes to its default
// channel on that scale), after the load; presses `names` in order as clicks would, writes the
// client area to `png_path` and the report to `report` one line at a time, so that a log of
// millions of marks is never held as one text; once a slot is not its seed, the report has a
// "binding:" line per slot after the controls. Error boxes shown meanwhile are recorded in the
// report instead of shown, and the open dialog answers as a cancel does. Every text from the log
// or the command line goes out as VisibleText writes it. Returns why the picture was not
// written, naming the file, or empty when it was; the report is whole either way. The user's
// settings are neither read nor written. Raises SnapshotUsageError.
std::string RunSnapshot(TForm1& form, const std::vector<std::string>& names,
                        const std::string& png_path, std::ostream& report,
                        const BindingRequests& requests = {});

}  // namespace velko
