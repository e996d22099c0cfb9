// Reading a TunerStudio log (.msl) by its column names into the log store.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/core/text_file.h"
#include "viewer/core/load_pass.h"
#include "viewer/core/log_format.h"
#include "viewer/core/log_reader.h"
#include "viewer/core/log_store.h"

namespace velko {

// The store's channels that a log read by column name fills, each from one named column.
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

// Where each channel is found in the log's lines.
struct ColumnLayout {
    int64_t header_line = 0;  // 0-based line of the header
    int64_t units_line = 1;   // 0-based line of the units line, after the header
    // Column (from 0) of each channel, -1 where the log lacks it.
    std::array<int32_t, kColumnChannelCount> column{};
    // For each column up to the last one read: its channel as an index, or -1.
    std::vector<int8_t> channel_of;
};

// The index among `names` of each channel's column, -1 where none: `Time`, `SecL`, `RPM`,
// `MAP`, `TPS`, `AFR`, `MAT` (else `IAT`), `CLT`, `Engine`, `EGO cor1` (else `Gego`), `VE1`,
// `PW`, `VE2`, `PW2`, `DutyCycle1`, `DutyCycle2`; names match exactly, the first of equal names
// counts.
std::array<int32_t, kColumnChannelCount> FindChannelColumns(
    const std::vector<std::string_view>& names);

// The header's columns by name as FindChannelColumns finds them, an unnamed first column being
// the time when no column is named `Time`.
ColumnLayout ParseColumnHeader(std::string_view header, int64_t header_line);

// A header line: it begins with `Time`, or with a tab and a column name (the time column left
// unnamed).
bool IsColumnHeaderLine(std::string_view line);

// A header of one of MegaTune's Full layouts, names and order exact: the nineteen fields of a
// record of 18 tabs, then for longer records `DutyCycle1`, `DutyCycle2` and up to three
// `UserData` fields. Such a log is read by field position whatever lines follow its header.
bool IsMegaTuneHeader(std::string_view line);

// A units line: not empty, quoted or a mark, and its first field is not a number.
bool IsUnitsLine(std::string_view line);

// Reads the file from its start: when the first line that is not empty, quoted or a mark is a
// header line but no MegaTune header, and the next such line after it is a units line, the log
// is read by column name and the layout is returned; otherwise nothing, and the log is read by
// field position. Rewinds the file either way.
std::optional<ColumnLayout> DetectColumnLog(platform::TextFileReader& file);

// The class of the line at 0-based `index`: the header and units lines are T lines; a line that
// begins with MARK, quoted or not, is a mark (also between the header and the units line);
// otherwise as ClassifyLine.
LineClass ClassifyColumnLine(std::string_view line, int64_t index, const ColumnLayout& layout);

// Stores one record line at `slot`. A missing, empty or NaN cell leaves its slot 0 or empty.
// Integer channels take the value rounded half to even (RPM divided by 100 first), AFR is
// stored times 10 into Afr10, Engine as the decimal text of its rounded value, Time as written.
// Raises "'%s' is not a valid floating point value" for a cell that is no number, and "Range
// check error" for a value outside the 32-bit range; the cells read before stay stored.
void StoreColumnRecord(std::string_view line, int64_t slot, const ColumnLayout& layout,
                       LogStore& store);

// A load of the file when it is a TunerStudio log (DetectColumnLog finds its layout).
std::unique_ptr<LogFormatLoad> RecogniseTunerStudioLog(std::string_view head,
                                                       platform::TextFileReader& file,
                                                       const AfrTable& table);

}  // namespace velko
