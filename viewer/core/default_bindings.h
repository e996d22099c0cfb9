// The one table of the channels that the trace slots, the readouts and the indicators show by
// default, and where each log kind finds them: a MegaTune record's field, a column log's column
// names, and the conversion from a column log's logged value to what the chart draws.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/core/log_channels.h"

namespace velko {

struct LogStore;

// The default bindings: the time, the engine-status bits and the channels of the fourteen traces.
enum class ColumnChannel {
    Time,
    SecL,
    Rpm,
    Map,
    Tps,
    Afr,
    Mat,
    Clt,
    Engine,
    Gego,
    Ve1,
    Pw1,
    Ve2,
    Pw2,
    Dc1,
    Dc2
};
constexpr int kColumnChannelCount = 16;

// From a column log's logged value to the value the chart's y functions and readouts take.
enum class Conversion : uint8_t {
    TimeText,    // fixed notation with the channel's digits
    EngineText,  // the decimal text of the rounded value
    Whole,       // rounded half to even
    Hundreds,    // divided by 100, then rounded half to even
    Real,
    TimesTen,
};

struct DefaultBinding {
    ColumnChannel channel;
    // A column log's column names, in order of preference; names match exactly.
    std::array<std::string_view, 2> names;
    // The field (from 1) of a MegaTune record, and the typed array that holds what the chart
    // reads for it.
    int megatune_field;
    SeedArray seed;
    Conversion conversion;
    // The seed's value is a 32-bit integer (else a real or a text).
    bool integer;
};

extern const std::array<DefaultBinding, kColumnChannelCount> kDefaultBindings;

inline const DefaultBinding& BindingOf(ColumnChannel channel) {
    return kDefaultBindings[size_t(channel)];
}

// The index among `names` of each default binding's column, -1 where none; the first of equal
// names counts.
std::array<int32_t, kColumnChannelCount> FindChannelColumns(
    const std::vector<std::string_view>& names);

// What the chart reads for a default binding at `slot`: the seed's typed array of a MegaTune
// log, or the bound channel's value through its conversion (0 or empty text where the log has no
// such channel or the value is missing). Raises "Range check error" for a slot outside the log's
// arrays.
int32_t SeedInt(const LogStore& store, ColumnChannel channel, int64_t slot);
double SeedReal(const LogStore& store, ColumnChannel channel, int64_t slot);
std::string SeedText(const LogStore& store, ColumnChannel channel, int64_t slot);

// A logged value's conversion to an integer, as the column logs store it: rounded half to even,
// "Range check error" outside 32 bits (and for NaN).
int32_t RoundedToInt32(double value);

// Raises the conversion's error for a logged value that the chart could not take.
void CheckConversion(Conversion conversion, double value);

}  // namespace velko
