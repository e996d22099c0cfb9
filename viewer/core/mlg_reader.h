// Reading a binary MLVLG log (.mlg): a header of field descriptors, then blocks of records and
// markers; the fields are mapped by name onto the store as a TunerStudio log's columns are.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/text_file.h"
#include "viewer/core/afr_table.h"
#include "viewer/core/crew.h"
#include "viewer/core/default_bindings.h"
#include "viewer/core/log_format.h"

namespace velko {

// The first bytes of every binary log, whatever its extension.
inline constexpr std::string_view kMlgSignature{"MLVLG\0", 6};

// One field of a record as its descriptor gives it.
struct MlgField {
    uint8_t type = 0;
    std::string name;  // the 34 bytes without the NUL padding at their end
    std::string units;
    std::string category;  // of a version-2 field
    int32_t offset = 0;    // in the record, in bytes
    int32_t size = 0;
    bool skipped = false;  // of a type the reader does not know; its bytes are passed over
    // A shown value is (raw + transform) * scale; a bit field's is raw (transform 0, scale 1).
    double scale = 1;
    double transform = 0;
    int32_t digits = 0;  // decimals to show, never below 0
};

struct MlgHeader {
    int32_t version = 0;
    int64_t info_offset = 0;
    int64_t data_offset = 0;
    int32_t record_bytes = 0;
    std::vector<MlgField> fields;
    // The field of each store channel, -1 where the log has none (names as FindChannelColumns).
    std::array<int32_t, kColumnChannelCount> field_of{};

    // A record block: type, counter, time stamp, the record, its check byte.
    int64_t RecordBlockBytes() const { return 4 + int64_t(record_bytes) + 1; }
};

// A marker block: type, counter, time stamp, a 50-byte message.
inline constexpr int64_t kMlgMarkerBlockBytes = 54;

// The header from the file's first bytes (the whole header, when the file holds it) and the
// file's size. Raises a RunError that says what cannot be right: a
// version other than 1 and 2, no fields, a field of unknown type (unless it is the only one and
// the record length leaves it 1, 2, 4 or 8 bytes, which are skipped), a record length that is
// not the fields' total, an offset outside the file, a file that ends inside its header.
MlgHeader ParseMlgHeader(std::string_view bytes, int64_t file_size);

// Where the blocks of the data area lie: the whole records, the markers, the damaged records,
// the bytes passed over to find the blocks again, and where the reading ended. A strong block is
// a record whose check byte agrees with its bytes (not all of them zero) or a marker whose
// message is text (characters that are no control bytes, then NUL padding). Where a block should
// begin, a record whose check byte agrees is kept, and so is a marker of text; a record whose
// check byte disagrees is left out as damaged when a strong block, another damaged record that
// one follows, or the end of the data comes after it; a marker of another message is kept when
// two strong blocks or the end of the data come after it. Anything else (a block of unknown
// type, one cut short, one of zero bytes only, a block the next does not fit) is passed over up
// to the next strong block that a strong block or the end of the data follows. The data ends at
// zeros that run to the end of the file (a logger's preallocated space), or where no such block
// comes after damage. Block counters are never read.
struct MlgBlockPlan {
    // Records kept, one after another in the file at the record block's stride.
    struct Run {
        int64_t offset;      // of the first block
        int64_t first_slot;  // its record position
        int64_t count;
        bool operator==(const Run&) const = default;
    };
    struct Marker {
        int64_t offset;
        int64_t position;  // the last record kept before it, -1 for none
        bool operator==(const Marker&) const = default;
    };
    std::vector<Run> runs;
    std::vector<Marker> markers;
    int64_t records = 0;
    int64_t damaged = 0;  // records whose check byte disagrees, left out
    // Bytes passed over, and at how many places.
    int64_t skipped_bytes = 0;
    int64_t skipped_places = 0;
    // Where the data ended before the end of the file; -1 for none.
    int64_t stopped_at = -1;
    bool operator==(const MlgBlockPlan&) const = default;
};

// Walks the blocks from the header's data offset to the end of `file_size` bytes of the open
// file `descriptor`. The data area is cut into up to `parts` ranges of at least `min_part_bytes`
// that are walked at once on `crew` (one after another when it is null); the plan equals that
// of one walk from the start. Raises the I/O messages.
MlgBlockPlan ScanMlgBlocks(int descriptor, int64_t file_size, const MlgHeader& header, size_t parts,
                           int64_t min_part_bytes, Crew* crew);

// Room for FastFixedText's text.
inline constexpr size_t kFastFixedBytes = 32;

// `value` with `decimals` decimals exactly as platform::FormatFixed(value, decimals, 17) writes
// it, into `out` (kFastFixedBytes); returns its length, or 0 for a value it leaves to
// FormatFixed: near a half, not finite, 2^51 and more once scaled, decimals outside 0 to 9.
size_t FastFixedText(double value, int32_t decimals, char* out);

// A load of the file when its first bytes are the signature. Raises the header's RunError.
std::unique_ptr<LogFormatLoad> RecogniseMlgLog(std::string_view head,
                                               platform::TextFileReader& file,
                                               const AfrTable& table);

}  // namespace velko
