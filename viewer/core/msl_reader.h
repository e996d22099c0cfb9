// Reading a TunerStudio log (.msl) by its column names into the log store.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/text_file.h"
#include "viewer/core/column_facts.h"
#include "viewer/core/default_bindings.h"
#include "viewer/core/load_pass.h"
#include "viewer/core/log_format.h"
#include "viewer/core/log_reader.h"
#include "viewer/core/log_store.h"

namespace velko {

// Where each channel is found in the log's lines.
struct ColumnLayout {
    int64_t header_line = 0;  // 0-based line of the header
    int64_t units_line = 1;   // 0-based line of the units line, after the header
    // Column (from 0) of each default binding, -1 where the log lacks it.
    std::array<int32_t, kColumnChannelCount> column{};
    // Every column's name and units, in file order.
    std::vector<std::string> names;
    std::vector<std::string> units;
};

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

// The store's channels of a log of this layout: the time column as its text, every other
// column as 32-bit reals.
void DeclareColumnChannels(const ColumnLayout& layout, LogStore& store);

// Stores one record line at `slot` of a store of DeclareColumnChannels. A missing, empty or NaN
// cell is a missing value (the time an empty text). A cell of a default binding's column that is
// no number raises "'%s' is not a valid floating point value", and one that the chart could not
// take (outside the 32-bit range where it is rounded) "Range check error"; the cells read before
// stay stored. Any other column's cell that is no number is missing. With `facts`, what the
// cells show is noted there.
void StoreColumnRecord(std::string_view line, int64_t slot, const ColumnLayout& layout,
                       LogStore& store, ColumnFactsSink* facts = nullptr);

// A load of the file when it is a TunerStudio log (DetectColumnLog finds its layout).
std::unique_ptr<LogFormatLoad> RecogniseTunerStudioLog(std::string_view head,
                                                       platform::TextFileReader& file,
                                                       const AfrTable& table);

}  // namespace velko
