/*
 * Counts each channel's present and missing records in one pass and prints the results as a
 * tab-separated table. ColumnsListing gives every channel its own slot for its statistics and for
 * a caught exception, so channels can be scanned in parallel without locks. The text is built only
 * after the scans, in channel order, so it does not depend on the number of threads.
 */
#include "viewer/core/channel_statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <vector>

#include "platform/core/conversions.h"
#include "viewer/core/crew.h"
#include "viewer/core/csv_export.h"

namespace velko {
namespace {

// The listing's text of a name or units: UTF-8, control bytes as \xNN.
std::string ListedText(std::string_view bytes) {
    std::string shown;
    for (const char c : bytes) {
        // The cast keeps bytes from 0x80 up, which can be negative as char, out of the escape, so
        // multi-byte UTF-8 passes through. A tab becomes \x09 and cannot split a column.
        if (uint8_t(c) < 0x20 || c == 0x7F) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", unsigned(uint8_t(c)));
            shown += escape;
        } else {
            shown += c;
        }
    }
    return Utf8Text(shown);
}

}  // namespace

ChannelStatistics ComputeChannelStatistics(const LogStore& store, const LogChannel& channel) {
    ChannelStatistics statistics;
    const bool text = HeldAsText(channel);
    for (int64_t r = 0; r < store.RecordCount; ++r) {
        const int64_t slot = r + kMarginSlots;
        if (text && ChannelText(store, channel, slot).empty()) {
            ++statistics.missing;
            continue;
        }
        const double value = ChannelValue(store, channel, slot);
        if (!text && std::isnan(value)) {
            ++statistics.missing;
            continue;
        }
        ++statistics.values;
        // A text that is no number still counts as a value, but its NaN would pass both negated
        // tests below and replace the range.
        if (std::isnan(value)) continue;
        // Negated so that the initial NaN, which fails every ordered comparison, gives way to the
        // first number.
        if (!(value >= statistics.min)) statistics.min = value;
        if (!(value <= statistics.max)) statistics.max = value;
    }
    return statistics;
}

std::string ColumnsListing(const LogStore& store, unsigned threads) {
    platform::SetDecimalSeparator('.');
    const size_t channels = store.Channels.size();
    std::vector<ChannelStatistics> statistics(channels);
    std::vector<std::exception_ptr> errors(channels);
    const auto compute = [&](size_t c) {
        try {
            statistics[c] = ComputeChannelStatistics(store, store.Channels[c]);
        } catch (...) {
            errors[c] = std::current_exception();
        }
    };
    if (threads > 1 && channels > 1) {
        Crew crew(unsigned(std::min<size_t>(threads, channels) - 1));
        crew.Run(channels, compute);
    } else {
        for (size_t c = 0; c < channels; ++c) compute(c);
    }
    std::string listing = "index\tname\tunits\tdigits\tvalues\tmissing\tmin\tmax\n";
    for (size_t c = 0; c < channels; ++c) {
        // Rethrown in channel order, so of several failures the lowest index is reported,
        // whichever scan failed first.
        if (errors[c]) std::rethrow_exception(errors[c]);
        const LogChannel& channel = store.Channels[c];
        const ChannelStatistics& s = statistics[c];
        listing += std::to_string(c) + '\t' + ListedText(channel.name) + '\t' +
                   ListedText(channel.units) + '\t' + std::to_string(channel.digits) + '\t' +
                   std::to_string(s.values) + '\t' + std::to_string(s.missing) + '\t';
        AppendValueText(listing, s.min, channel.digits);
        listing += '\t';
        AppendValueText(listing, s.max, channel.digits);
        listing += '\n';
    }
    return listing;
}

}  // namespace velko
