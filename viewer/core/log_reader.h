// The MegaTune "Full" log: tab-separated records read by field position, the oxygen reading
// turned into an air/fuel ratio through the A/FR table. It reads any file no other kind claims.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/core/text_file.h"
#include "viewer/core/afr_table.h"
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
// arrays must keep their sizes while it is in use. Without `several_at_a_time` every line goes
// through the general conversions, as on a processor without AVX2.
class RecordLineWriter {
  public:
    RecordLineWriter(LogStore& store, const AfrTable& table, bool several_at_a_time = true);
    void Store(std::string_view line, int64_t slot) const {
        const bool inside = slot >= 0 && slot < common_size_;
        // The lengths of a log's usual records.
        const bool common = wide_ && line.size() >= 32 && line.size() <= 128;
        if (!(inside && common && StoreCommon(line, slot))) StoreByFields(line, slot, inside);
    }

  private:
    // The line read several fields at a time, when it is spelt for that; false, with nothing
    // stored, otherwise.
    bool StoreCommon(std::string_view line, int64_t slot) const;
    // Every field by the general conversions; `inside` when the slot is inside every column.
    void StoreByFields(std::string_view line, int64_t slot, bool inside) const;

    LogStore& store_;
    const AfrTable& table_;
    // Slots below this are inside every column.
    int64_t common_size_ = 0;
    // The processor reads the common spelling of a record several fields at a time.
    bool wide_ = false;
};

// A load of any file as a MegaTune log.
std::unique_ptr<LogFormatLoad> RecogniseMegaTuneLog(std::string_view head,
                                                    platform::TextFileReader& file,
                                                    const AfrTable& table);

}  // namespace velko
