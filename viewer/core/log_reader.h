// The MegaTune "Full" log: tab-separated records read by field position, the oxygen reading
// turned into an air/fuel ratio through the A/FR table. It reads any file no other kind claims.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/core/text_file.h"
#include "viewer/core/afr_table.h"
#include "viewer/core/column_facts.h"
#include "viewer/core/load_pass.h"
#include "viewer/core/log_format.h"
#include "viewer/core/log_store.h"

namespace velko {

// By the first characters: a double quote and MARK is a mark, any other double quote a quoted
// line, a capital T a T line, anything else that is not empty a record.
inline LineClass ClassifyLine(std::string_view line) {
    if (line.empty()) return LineClass::Empty;
    if (line[0] == '"') return line.starts_with("\"MARK") ? LineClass::Mark : LineClass::Quoted;
    if (line[0] == 'T') return LineClass::TLine;
    return LineClass::Record;
}

// Stores one record line at `slot`: fields 1 to 21 by their tab positions, the oxygen reading
// looked up in `table`. Raises "Range check error" for more than 24 tabs, and the conversion
// messages for a field that is no number; the fields read before the failure stay stored.
void StoreRecordLine(std::string_view line, int64_t slot, LogStore& store, const AfrTable& table);

// StoreRecordLine for many lines into one store, whose columns are looked up once. The store's
// arrays must keep their sizes while it is in use. The fields the chart does not read go to the
// store's own 32-bit columns of those fields, if it has them, and never fail; with `facts`, what
// each column's cells show is noted there.
class RecordLineWriter {
  public:
    RecordLineWriter(LogStore& store, const AfrTable& table, ColumnFactsSink* facts = nullptr);
    void Store(std::string_view line, int64_t slot) const;

  private:
    // Stores a line all of whose fields are of the short forms, at a slot inside every column,
    // once every field is read. False, with nothing stored, for any other line, which StoreFields
    // then takes.
    bool StoreCommon(std::string_view line, const void* tab_positions, int64_t slot) const;
    template <bool kTestEach>
    void StoreFields(std::string_view line, const void* tab_positions, int64_t slot) const;

    struct OwnField {
        int field;  // from 1
        ValueType type;
        uint8_t* column;
    };

    LogStore& store_;
    const AfrTable& table_;
    // Slots below this are inside every column.
    int64_t common_size_ = 0;
    ColumnFactsSink* facts_;
    size_t channels_;
    std::vector<OwnField> own_fields_;
};

// The positions of the tabs of `line` from the first on, into `at`, until `most` are found or the
// line ends; returns how many it found, which may be up to kTabsPastMost more than `most`. `at`
// holds `most` + kTabsPastMost.
inline constexpr size_t kTabsPastMost = 15;
size_t FindTabs(std::string_view line, int32_t* at, size_t most);

// The cell of 0-based `column` of a tab-separated line: to the next tab or the line's end;
// empty where the line has fewer columns.
std::string_view RecordCell(std::string_view line, int column);

// A load of any file as a MegaTune log.
std::unique_ptr<LogFormatLoad> RecogniseMegaTuneLog(std::string_view head,
                                                    platform::TextFileReader& file,
                                                    const AfrTable& table);

}  // namespace velko
