// The headless snapshot: press controls by name, write a picture of the window and a report.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "viewer/window/velko_u1.h"

namespace velko {

// True for a name the snapshot can press: a button or check box, "marklbox:N", "runtimer",
// "overview:X" (a click at column X of the strip), "speedup" or "speeddown" (the keys ] and [).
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

struct Snapshot {
    std::string report;
    std::string failure;  // why the picture was not written, naming the file; empty when it was
    // A request that the loaded log cannot meet (a channel it lacks): no press ran and no picture
    // was written.
    std::string usage;
};

// Binds the requested channels, then the requested scales (a seed slot goes to its default
// channel on that scale), after the load; presses `names` in order as clicks would, writes the
// client area to `png_path` and returns the report, with a "binding:" line per slot after the
// controls unless every slot is its seed. Error boxes shown meanwhile are recorded in the report
// instead of shown, and the open dialog answers as a cancel does. The report is whole even when
// the picture fails. The user's settings are neither read nor written.
Snapshot RunSnapshot(TForm1& form, const std::vector<std::string>& names,
                     const std::string& png_path, const BindingRequests& requests = {});

}  // namespace velko
