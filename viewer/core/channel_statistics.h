// What each channel of a loaded log holds: how many records have a value, how many have none, the
// lowest and the highest value; and the listing of every channel that `velko --columns` prints.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "viewer/core/log_store.h"

namespace velko {

struct ChannelStatistics {
    int64_t values = 0;   // records with a value
    int64_t missing = 0;  // records without one
    // Over the values that are numbers; NaN when there is none.
    double min = std::numeric_limits<double>::quiet_NaN();
    double max = std::numeric_limits<double>::quiet_NaN();
};

// The statistics of `channel` over the store's RecordCount records. A text-held channel has a
// value wherever its text is not missing (ChannelText), and its min and max are over the texts
// that read as numbers. Raises "Range check error" when the arrays do not hold the records.
ChannelStatistics ComputeChannelStatistics(const LogStore& store, const LogChannel& channel);

// The header line "index\tname\tunits\tdigits\tvalues\tmissing\tmin\tmax", then one line a
// channel in file order: its index from 0, name and units as UTF-8 (each control byte written as
// \xNN, so that a line never breaks inside them), digits, the counts, and min and max with the
// channel's digits and "." (empty without values). Each line ends in a line feed. The channels
// are counted on up to `threads` threads. Sets the process-wide decimal separator to ".".
std::string ColumnsListing(const LogStore& store, unsigned threads = 1);

}  // namespace velko
