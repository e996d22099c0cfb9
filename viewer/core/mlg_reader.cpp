#include "viewer/core/mlg_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <utility>

#include <emmintrin.h>

#include "platform/core/conversions.h"
#include "platform/core/run_error.h"
#include "viewer/core/default_bindings.h"
#include "viewer/core/load_pass.h"

namespace velko {
namespace {

// --- Bytes -----------------------------------------------------------------------------------

uint16_t U16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}

uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint64_t U64(const uint8_t* p) {
    return uint64_t(U32(p)) << 32 | U32(p + 4);
}

const uint8_t* Bytes(std::string_view text) {
    return reinterpret_cast<const uint8_t*>(text.data());
}

// A NUL-padded text field without its padding.
std::string_view PaddedText(const uint8_t* p, size_t size) {
    while (size > 0 && p[size - 1] == 0) --size;
    return std::string_view(reinterpret_cast<const char*>(p), size);
}

// The index of the first byte of `size` that is not zero; `size` for none.
size_t FirstNonZero(const uint8_t* p, size_t size) {
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= size; i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const int zeros = _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, zero));
        if (zeros != 0xFFFF) return i + size_t(__builtin_ctz(unsigned(~zeros) & 0xFFFFu));
    }
    for (; i < size; ++i)
        if (p[i] != 0) return i;
    return size;
}

// The sum of `size` bytes, modulo 256.
uint8_t ByteSum(const uint8_t* p, size_t size) {
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero;
    size_t i = 0;
    for (; i + 16 <= size; i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        sums = _mm_add_epi64(sums, _mm_sad_epu8(chunk, zero));
    }
    uint64_t sum = uint64_t(_mm_cvtsi128_si64(sums)) +
                   uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    for (; i < size; ++i) sum += p[i];
    return uint8_t(sum);
}

// --- Header ----------------------------------------------------------------------------------

constexpr size_t kSignatureBytes = 6;
constexpr size_t kNameBytes = 34;
constexpr size_t kUnitsBytes = 10;

struct VersionLayout {
    size_t fixed_bytes;       // up to and with the field count
    size_t descriptor_bytes;  // one field's descriptor
    size_t info_offset_bytes;
};

bool LayoutOf(int32_t version, VersionLayout& layout) {
    if (version == 1) layout = {22, 55, 2};
    if (version == 2) layout = {24, 89, 4};
    return version == 1 || version == 2;
}

bool IsBitField(uint8_t type) {
    return type >= 10 && type <= 12;
}

// Bytes of a field of `type`, 0 for a type the reader does not know.
int32_t SizeOfType(uint8_t type) {
    switch (type) {
        case 0:   // U08
        case 1:   // S08
        case 10:  // U08 bits
            return 1;
        case 2:   // U16
        case 3:   // S16
        case 11:  // U16 bits
            return 2;
        case 4:   // U32
        case 5:   // S32
        case 7:   // F32
        case 12:  // U32 bits
            return 4;
        case 6:  // S64
            return 8;
        default:
            return 0;
    }
}

// The raw value of a field of a known type.
double RawValue(const uint8_t* p, uint8_t type) {
    switch (type) {
        case 0:
        case 10:
            return p[0];
        case 1:
            return int8_t(p[0]);
        case 2:
        case 11:
            return U16(p);
        case 3:
            return int16_t(U16(p));
        case 4:
        case 12:
            return U32(p);
        case 5:
            return int32_t(U32(p));
        case 6:
            return double(int64_t(U64(p)));
        case 7:
            return double(std::bit_cast<float>(U32(p)));
        default:
            return 0;
    }
}

[[noreturn]] void RaiseHeaderError(const std::string& what) {
    throw platform::RunError("Binary log: " + what + ".");
}

// A name as a message quotes it: control bytes as \xNN, at most 100 characters, then "...".
std::string QuotedName(std::string_view name) {
    constexpr size_t kMost = 100;
    std::string quoted;
    for (const char c : name) {
        const auto byte = uint8_t(c);
        std::string piece(1, c);
        if (byte < 0x20 || byte == 0x7F) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            piece = {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
        }
        if (quoted.size() + piece.size() > kMost) return quoted + "...";
        quoted += piece;
    }
    return quoted;
}

std::string FieldWords(size_t index, const MlgField& field) {
    return "field " + std::to_string(index + 1) + " (" + QuotedName(field.name) + ")";
}

void CheckOffset(const char* what, int64_t offset, int64_t file_size) {
    if (offset > file_size)
        RaiseHeaderError(std::string("the ") + what + " offset " + std::to_string(offset) +
                         " lies beyond the end of the file (" + std::to_string(file_size) +
                         " bytes)");
}

// The header's size in bytes as far as `known` tells it.
size_t HeaderBytesNeeded(std::string_view known) {
    VersionLayout layout{};
    if (known.size() < 8) return 8;
    if (!LayoutOf(U16(Bytes(known) + 6), layout)) return known.size();
    if (known.size() < layout.fixed_bytes) return layout.fixed_bytes;
    const size_t fields = U16(Bytes(known) + layout.fixed_bytes - 2);
    return layout.fixed_bytes + fields * layout.descriptor_bytes;
}

// --- Reading at offsets ----------------------------------------------------------------------

// The bytes at `offset` up to `length`, fewer where the file ends.
std::string ReadAt(int descriptor, int64_t offset, size_t length) {
    std::string bytes(length, '\0');
    size_t got = 0;
    while (got < length) {
        const ssize_t n = pread(descriptor, bytes.data() + got, length - got, off_t(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            platform::RaiseIoError(errno);
        }
        if (n == 0) break;
        got += size_t(n);
    }
    bytes.resize(got);
    return bytes;
}

constexpr int64_t kMostWindowBytes = int64_t(1) << 20;

// `bytes` as a window's size: at least a page, at most kMostWindowBytes.
size_t WindowFor(int64_t bytes) {
    return size_t(std::clamp<int64_t>(bytes, 4096, kMostWindowBytes));
}

// A window of `window_bytes` onto the file, read with pread as the offsets asked for move on.
class FileWindow {
  public:
    FileWindow(int descriptor, int64_t file_size, size_t window_bytes)
        : descriptor_(descriptor), file_size_(file_size), window_bytes_(window_bytes) {}

    // The `length` bytes at `offset`, valid until the next call; null when the file as counted
    // (or as it is now, when it shrank) ends before them. Raises the I/O messages.
    const uint8_t* At(int64_t offset, size_t length) {
        if (offset >= start_ && offset - start_ + int64_t(length) <= int64_t(filled_))
            return data_.get() + (offset - start_);
        return Fill(offset, length);
    }

  private:
    const uint8_t* Fill(int64_t offset, size_t length) {
        if (offset < 0 || int64_t(length) > file_size_ - offset) return nullptr;
        const size_t want = size_t(
            std::min<int64_t>(int64_t(std::max(window_bytes_, length)), file_size_ - offset));
        if (want > capacity_) {
            data_.reset(new uint8_t[want]);
            capacity_ = want;
        }
        start_ = offset;
        filled_ = 0;
        while (filled_ < want) {
            const ssize_t n = pread(descriptor_, data_.get() + filled_, want - filled_,
                                    off_t(offset + int64_t(filled_)));
            if (n < 0) {
                if (errno == EINTR) continue;
                platform::RaiseIoError(errno);
            }
            if (n == 0) break;
            filled_ += size_t(n);
        }
        return filled_ >= length ? data_.get() : nullptr;
    }

    int descriptor_;
    int64_t file_size_;
    size_t window_bytes_;
    std::unique_ptr<uint8_t[]> data_;
    size_t capacity_ = 0;
    int64_t start_ = 0;
    size_t filled_ = 0;
};

// --- Walking the blocks ----------------------------------------------------------------------

// One walk over part of the data area; slots and positions count from the walk's start.
struct Walked {
    int64_t begin = -1;  // where the walk began; -1 for none
    int64_t end = 0;     // the first block not walked: at or past the walk's limit, or the stop
    bool stopped = false;
    MlgBlockPlan plan;
    std::exception_ptr error;
};

class BlockWalker {
  public:
    BlockWalker(int descriptor, int64_t file_size, const MlgHeader& header, size_t window_bytes)
        : file_(descriptor, file_size, window_bytes),
          file_size_(file_size),
          record_bytes_(size_t(header.record_bytes)),
          block_bytes_(header.RecordBlockBytes()) {}

    // Every block that begins before `until`, from `from`, which begins one, by the rules of
    // MlgBlockPlan.
    void Walk(int64_t from, int64_t until, Walked& walked) {
        walked.begin = walked.begin < 0 ? from : walked.begin;
        MlgBlockPlan& plan = walked.plan;
        int64_t at = from;
        while (at < until) {
            const Shape shape = ShapeAt(at);
            if (shape == Shape::Record) {
                AddRecord(plan, at);
                at += block_bytes_;
                continue;
            }
            if (shape == Shape::Damaged && FollowsDamaged(at + block_bytes_)) {
                ++plan.damaged;
                at += block_bytes_;
                continue;
            }
            if (shape == Shape::Marker &&
                (TextMessage(at) || StrongRun(at + kMlgMarkerBlockBytes, 2))) {
                plan.markers.push_back({at, plan.records - 1});
                at += kMlgMarkerBlockBytes;
                continue;
            }
            const int64_t next = shape == Shape::None && ZerosToEnd(at) ? -1 : NextBlock(at + 1);
            if (next < 0) {
                walked.stopped = true;
                plan.stopped_at = at;
                break;
            }
            plan.skipped_bytes += next - at;
            ++plan.skipped_places;
            at = next;
        }
        walked.end = at;
    }

    // The first offset from `from`, below `until`, where a few well-formed blocks in a row
    // begin: a likely block start for a walk from the middle of the file. -1 when none is found
    // soon.
    int64_t LikelyBlockStart(int64_t from, int64_t until) {
        // Some block begins within every stretch of the longest block's length, where the file
        // is whole.
        const int64_t stretch = std::max(block_bytes_, kMlgMarkerBlockBytes);
        int tries = 0;
        for (int64_t at = from; at < until && at < from + stretch; ++at) {
            const uint8_t* type = file_.At(at, 1);
            if (type == nullptr) return -1;
            if (*type > 1) continue;
            if (++tries > kMostTries) return -1;
            if (BeginsWellFormedBlocks(at)) return at;
        }
        return -1;
    }

  private:
    static constexpr int kMostTries = 256;
    static constexpr int kBlocksInARow = 4;
    static constexpr size_t kScanBytes = 64 << 10;

    enum class Shape {
        None,     // of unknown type, cut by the end of the file, or all zero bytes
        Record,   // a record block whose check byte agrees
        Damaged,  // a record block whose check byte disagrees
        Marker,
    };

    Shape ShapeAt(int64_t at) {
        const uint8_t* type = file_.At(at, 1);
        if (type == nullptr || *type > 1) return Shape::None;
        if (*type == 1) return file_.At(at, kMlgMarkerBlockBytes) ? Shape::Marker : Shape::None;
        const uint8_t* block = file_.At(at, size_t(block_bytes_));
        if (block == nullptr) return Shape::None;
        const uint8_t check = block[4 + record_bytes_];
        if (ByteSum(block + 4, record_bytes_) != check) return Shape::Damaged;
        // A block of zeros only agrees with its check byte, and is no record.
        if (check == 0 && FirstNonZero(block, size_t(block_bytes_)) == size_t(block_bytes_))
            return Shape::None;
        return Shape::Record;
    }

    static bool WellFormed(Shape shape) { return shape == Shape::Record || shape == Shape::Marker; }

    // Whether the whole marker block at `at` holds a message of text: characters that are no
    // control bytes, at least one, then NUL padding to its end.
    bool TextMessage(int64_t at) {
        const uint8_t* message = file_.At(at + 4, size_t(kMlgMarkerBlockBytes - 4));
        if (message == nullptr) return false;
        constexpr size_t kMessageBytes = size_t(kMlgMarkerBlockBytes - 4);
        size_t text = 0;
        while (text < kMessageBytes && message[text] >= 0x20 && message[text] != 0x7F) ++text;
        return text > 0 &&
               FirstNonZero(message + text, kMessageBytes - text) == kMessageBytes - text;
    }

    // A block that is unlikely to be anything else: a record whose check byte agrees, or a
    // marker of text.
    bool Strong(int64_t at) {
        const Shape shape = ShapeAt(at);
        return shape == Shape::Record || (shape == Shape::Marker && TextMessage(at));
    }

    int64_t Length(Shape shape) const {
        return shape == Shape::Marker ? kMlgMarkerBlockBytes : block_bytes_;
    }

    // Whether the data may end at `at`: the end of the file, or zeros up to it.
    bool ZerosToEnd(int64_t at) {
        size_t piece = size_t(block_bytes_);
        while (at < file_size_) {
            const size_t n = size_t(std::min<int64_t>(file_size_ - at, int64_t(piece)));
            const uint8_t* bytes = file_.At(at, n);
            if (bytes == nullptr || FirstNonZero(bytes, n) < n) return false;
            at += int64_t(n);
            piece = kScanBytes;
        }
        return true;
    }

    // Whether `count` strong blocks in a row begin at `at`, or fewer and then the end of the
    // data.
    bool StrongRun(int64_t at, int count) {
        for (int k = 0; k < count; ++k) {
            const Shape shape = ShapeAt(at);
            if (shape == Shape::None && ZerosToEnd(at)) return true;
            if (!Strong(at)) return false;
            at += Length(shape);
        }
        return true;
    }

    // Whether what lies at `at` can follow a damaged record: a strong block, the end of the
    // data, or another damaged record that one of those follows.
    bool FollowsDamaged(int64_t at) {
        if (ShapeAt(at) != Shape::Damaged) return StrongRun(at, 1);
        return StrongRun(at + block_bytes_, 1);
    }

    // The first offset from `from` where a strong block begins that a strong block or the end
    // of the data follows; -1 for none.
    int64_t NextBlock(int64_t from) {
        for (int64_t at = from; at < file_size_; ++at) {
            const uint8_t* type = file_.At(at, 1);
            if (type == nullptr) return -1;
            if (*type > 1) continue;
            const Shape shape = ShapeAt(at);
            if (WellFormed(shape)) {
                if (Strong(at) && StrongRun(at + Length(shape), 1)) return at;
                continue;
            }
            if (shape != Shape::None || *type != 0 || file_.At(at, size_t(block_bytes_)) == nullptr)
                continue;
            // A run of zeros: no block begins in it that lies wholly inside it.
            const int64_t nonzero = NextNonZero(at);
            if (nonzero < 0) return -1;
            at = std::max(at, nonzero - block_bytes_);
        }
        return -1;
    }

    // The first byte from `at` that is not zero; -1 for none.
    int64_t NextNonZero(int64_t at) {
        while (at < file_size_) {
            const size_t n = size_t(std::min<int64_t>(file_size_ - at, int64_t(kScanBytes)));
            const uint8_t* bytes = file_.At(at, n);
            if (bytes == nullptr) return -1;
            const size_t first = FirstNonZero(bytes, n);
            if (first < n) return at + int64_t(first);
            at += int64_t(n);
        }
        return -1;
    }

    bool BeginsWellFormedBlocks(int64_t at) {
        int records = 0;
        for (int k = 0; k < kBlocksInARow; ++k) {
            const Shape shape = ShapeAt(at);
            if (!Strong(at)) return false;
            records += shape == Shape::Record;
            at += Length(shape);
        }
        return records >= 2;
    }

    void AddRecord(MlgBlockPlan& plan, int64_t at) {
        if (!plan.runs.empty()) {
            MlgBlockPlan::Run& last = plan.runs.back();
            if (last.offset + last.count * block_bytes_ == at) {
                ++last.count;
                ++plan.records;
                return;
            }
        }
        plan.runs.push_back({at, plan.records, 1});
        ++plan.records;
    }

    FileWindow file_;
    int64_t file_size_;
    size_t record_bytes_;
    int64_t block_bytes_;
};

// Adds a later walk's blocks to `total`, joining runs that meet.
void Append(MlgBlockPlan& total, const Walked& walked, int64_t block_bytes) {
    const MlgBlockPlan& part = walked.plan;
    for (const MlgBlockPlan::Run& run : part.runs) {
        if (!total.runs.empty()) {
            MlgBlockPlan::Run& last = total.runs.back();
            if (last.offset + last.count * block_bytes == run.offset) {
                last.count += run.count;
                continue;
            }
        }
        total.runs.push_back({run.offset, run.first_slot + total.records, run.count});
    }
    for (const MlgBlockPlan::Marker& marker : part.markers)
        total.markers.push_back({marker.offset, marker.position + total.records});
    total.records += part.records;
    total.damaged += part.damaged;
    total.skipped_bytes += part.skipped_bytes;
    total.skipped_places += part.skipped_places;
    if (walked.stopped) total.stopped_at = part.stopped_at;
}

// Runs job(0) ... job(tasks - 1) on the crew, or one after another without one.
void RunTasks(Crew* crew, size_t tasks, const std::function<void(size_t)>& job) {
    if (crew == nullptr || tasks <= 1) {
        for (size_t k = 0; k < tasks; ++k) job(k);
        return;
    }
    crew->Run(tasks, job);
}

// --- Storing records -------------------------------------------------------------------------

// One field that fills a channel of its own: its raw bytes at their width, in the processor's
// order; a field of a default binding also checked as the chart will read it.
struct FieldPlan {
    int32_t offset;
    uint8_t type;
    int32_t size;
    size_t channel;
    bool checked;
    Conversion conversion;
    double scale;
    double transform;
};

ValueType ValueTypeOf(uint8_t type) {
    switch (type) {
        case 0:
        case 10:
            return ValueType::U8;
        case 1:
            return ValueType::S8;
        case 2:
        case 11:
            return ValueType::U16;
        case 3:
            return ValueType::S16;
        case 4:
        case 12:
            return ValueType::U32;
        case 5:
            return ValueType::S32;
        case 6:
            return ValueType::S64;
        default:
            return ValueType::F32;
    }
}

// In record order, so that a failing field leaves the fields before it stored.
std::vector<FieldPlan> StorePlan(const MlgHeader& header) {
    std::vector<int32_t> channel_of(header.fields.size(), -1);
    size_t channels = 0;
    for (size_t i = 0; i < header.fields.size(); ++i)
        if (!header.fields[i].skipped) channel_of[i] = int32_t(channels++);
    std::vector<FieldPlan> plan;
    for (size_t i = 0; i < header.fields.size(); ++i) {
        const MlgField& f = header.fields[i];
        if (f.skipped) continue;
        plan.push_back({f.offset, f.type, f.size, size_t(channel_of[i]), false, Conversion::Real,
                        f.scale, f.transform});
    }
    for (const DefaultBinding& binding : kDefaultBindings) {
        const int32_t index = header.field_of[size_t(binding.channel)];
        if (index < 0) continue;
        FieldPlan& f = plan[size_t(channel_of[size_t(index)])];
        f.checked = true;
        f.conversion = binding.conversion;
    }
    return plan;
}

// The plan with the columns of one store, whose slots below `slot_end` are then written without
// a test each. Raises "Range check error" when a column is shorter.
struct BoundField {
    FieldPlan field;
    uint8_t* column = nullptr;
};

std::vector<BoundField> Bind(const std::vector<FieldPlan>& plan, LogStore& store,
                             int64_t slot_end) {
    std::vector<BoundField> bound;
    for (const FieldPlan& f : plan) {
        RawColumn& column = store.Channels.at(f.channel).values;
        if (column.Size() < slot_end) platform::RaiseRangeError();
        bound.push_back({f, column.Data()});
    }
    return bound;
}

// The raw bytes of a field in the processor's order.
void CopyRaw(const uint8_t* from, int32_t size, uint8_t* to) {
    switch (size) {
        case 1:
            to[0] = from[0];
            break;
        case 2: {
            const uint16_t v = U16(from);
            std::memcpy(to, &v, 2);
            break;
        }
        case 4: {
            const uint32_t v = U32(from);
            std::memcpy(to, &v, 4);
            break;
        }
        default: {
            const uint64_t v = U64(from);
            std::memcpy(to, &v, 8);
            break;
        }
    }
}

// Stores one record's fields at `slot`. A default binding's field that is NaN reads as a
// missing value; an infinite one is "Range check error", as is one outside 32 bits where the
// chart rounds it.
void StoreRecord(const std::vector<BoundField>& plan, const uint8_t* record, int64_t slot) {
    for (const BoundField& b : plan) {
        const FieldPlan& f = b.field;
        if (f.checked) {
            const double value = (RawValue(record + f.offset, f.type) + f.transform) * f.scale;
            if (std::isinf(value)) platform::RaiseRangeError();
            if (!std::isnan(value)) CheckConversion(f.conversion, value);
        }
        CopyRaw(record + f.offset, f.size, b.column + slot * int64_t(f.size));
    }
}

// Where a load went wrong, by file offset, so that the first failure in file order wins.
struct StoreFailure {
    int64_t offset = std::numeric_limits<int64_t>::max();
    int64_t slot = 0;   // the last position whose record may stay
    int64_t whole = 0;  // the records wholly stored before the failure
    // The failing record stored the fields before the one that failed.
    bool partial = false;
    std::exception_ptr error;

    void Keep(int64_t at, int64_t position, int64_t records_before, bool in_fields = false) {
        if (at >= offset) return;
        offset = at;
        slot = position;
        whole = records_before;
        partial = in_fields;
        error = std::current_exception();
    }
};

class MlgLoad : public LogFormatLoad {
  public:
    MlgLoad(MlgHeader header, int64_t file_size)
        : header_(std::move(header)), file_size_(file_size), plan_fields_(StorePlan(header_)) {}

    LogCounts Count(platform::TextFileReader& file, const LoadPassSizes& given) override {
        // The threads only for a file worth cutting into ranges.
        LoadPassSizes sizes = given;
        const int64_t piece = int64_t(sizes.piece_bytes);
        if (file_size_ - header_.data_offset < 2 * piece) sizes.threads = 1;
        plan_ = ScanMlgBlocks(file.Descriptor(), file_size_, header_, sizes.threads, piece,
                              CrewOf(sizes));
        if (plan_.records > std::numeric_limits<int32_t>::max() ||
            int64_t(plan_.markers.size()) > std::numeric_limits<int32_t>::max())
            platform::RaiseIntOverflow();
        return {int32_t(plan_.records), int32_t(plan_.markers.size())};
    }

    void CheckFirstRecord(platform::TextFileReader& file, LogStore& scratch) override {
        if (plan_.runs.empty()) return;
        FileWindow window(file.Descriptor(), file_size_, WindowFor(header_.RecordBlockBytes()));
        const uint8_t* block = window.At(plan_.runs[0].offset, size_t(header_.RecordBlockBytes()));
        if (block != nullptr) StoreRecord(Bind(plan_fields_, scratch, 1), block + 4, 0);
    }

    LogCounts Load(platform::TextFileReader& file, LogStore& store, const MarkSink& on_mark,
                   const LoadPassSizes& sizes) override {
        if (plan_.records > store.RecordCount ||
            int64_t(plan_.markers.size()) > int64_t(store.MarkCount))
            platform::RaiseRangeError();
        StoreFailure failure;
        std::vector<std::string> texts = MarkerTexts(file.Descriptor(), failure);
        StoreRecords(file.Descriptor(), store, sizes, failure);
        for (size_t i = 0; i < texts.size(); ++i) {
            const MlgBlockPlan::Marker& marker = plan_.markers[i];
            if (marker.offset >= failure.offset) break;
            store.MarkPositions[int64_t(i)] = int32_t(marker.position);
            on_mark(texts[i]);
        }
        if (!failure.error) return {int32_t(plan_.records), int32_t(plan_.markers.size())};
        // Nothing after the first failure stays, as if the file had been read block by block.
        store.ClearSlots(kMarginSlots + failure.slot + 1,
                         kMarginSlots + int64_t(store.RecordCount));
        store.PartialRecord = failure.partial;
        try {
            std::rethrow_exception(failure.error);
        } catch (const platform::RunError& e) {
            // A binary log has no lines: the failure says only how many records came before.
            throw LineFailure(e.what(), 0, failure.whole);
        }
    }

    void DeclareChannels(LogStore& store) const override {
        store.SeedArrays = false;
        store.Channels.clear();
        store.Bound.fill(-1);
        std::vector<int32_t> channel_of(header_.fields.size(), -1);
        for (size_t i = 0; i < header_.fields.size(); ++i) {
            const MlgField& f = header_.fields[i];
            if (f.skipped) continue;
            channel_of[i] = int32_t(store.Channels.size());
            LogChannel channel;
            channel.name = f.name;
            channel.units = f.units;
            channel.category = f.category;
            channel.digits = f.digits;
            channel.type = ValueTypeOf(f.type);
            channel.binary = true;
            channel.scale = f.scale;
            channel.transform = f.transform;
            store.Channels.push_back(std::move(channel));
        }
        for (int c = 0; c < kColumnChannelCount; ++c) {
            const int32_t index = header_.field_of[size_t(c)];
            if (index >= 0) store.Bound[size_t(c)] = channel_of[size_t(index)];
        }
    }

    std::string StatusNotes() const override {
        std::string notes;
        if (plan_.damaged > 0)
            notes += "; " + std::to_string(plan_.damaged) + " damaged records skipped";
        if (plan_.skipped_places > 0)
            notes += "; " + std::to_string(plan_.skipped_bytes) + " bytes skipped at " +
                     std::to_string(plan_.skipped_places) + " places";
        if (plan_.stopped_at >= 0) notes += "; stopped at byte " + std::to_string(plan_.stopped_at);
        return notes;
    }

    bool AfrFromLog() const override { return true; }

    MarkTextForm MarkForm() const override { return MarkTextForm::Whole; }

  private:
    // The helpers of both passes; a job starts only as many as it has tasks beside the caller's.
    Crew* CrewOf(const LoadPassSizes& sizes) {
        if (sizes.threads <= 1) return nullptr;
        if (!crew_) crew_ = std::make_unique<Crew>(sizes.threads - 1, sizes.helper_stack_bytes);
        return crew_.get();
    }

    // Every marker's message, read again; a marker block that is no longer there fails.
    std::vector<std::string> MarkerTexts(int descriptor, StoreFailure& failure) {
        std::vector<std::string> texts;
        // Markers lie apart as a rule: a small window each, shared by those that lie close.
        FileWindow window(descriptor, file_size_, WindowFor(64 << 10));
        for (const MlgBlockPlan::Marker& marker : plan_.markers) {
            try {
                const uint8_t* block = window.At(marker.offset, size_t(kMlgMarkerBlockBytes));
                if (block == nullptr || block[0] != 1) platform::RaiseRangeError();
                texts.emplace_back(PaddedText(block + 4, size_t(kMlgMarkerBlockBytes - 4)));
            } catch (...) {
                failure.Keep(marker.offset, marker.position, marker.position + 1);
                break;
            }
        }
        return texts;
    }

    // The records in ranges of positions, each range on its own thread.
    void StoreRecords(int descriptor, LogStore& store, const LoadPassSizes& sizes,
                      StoreFailure& failure) {
        const int64_t records = plan_.records;
        const int64_t worth = std::max<int64_t>(
            1, int64_t(sizes.piece_bytes) / std::max<int64_t>(header_.RecordBlockBytes(), 1));
        const size_t tasks =
            size_t(std::clamp<int64_t>(records / worth, 1, std::max(sizes.threads, 1u)));
        const std::vector<BoundField> plan = Bind(plan_fields_, store, kMarginSlots + records);
        std::vector<StoreFailure> failures(tasks);
        RunTasks(tasks > 1 ? CrewOf(sizes) : nullptr, tasks, [&](size_t k) {
            StoreRange(descriptor, records * int64_t(k) / int64_t(tasks),
                       records * int64_t(k + 1) / int64_t(tasks), plan, failures[k]);
        });
        for (const StoreFailure& f : failures) {
            if (f.error && f.offset < failure.offset) failure = f;
        }
    }

    // Records at positions [from, to); the first that fails ends the range.
    void StoreRange(int descriptor, int64_t from, int64_t to, const std::vector<BoundField>& plan,
                    StoreFailure& failure) {
        if (from >= to) return;
        const int64_t block_bytes = header_.RecordBlockBytes();
        const size_t record_bytes = size_t(header_.record_bytes);
        FileWindow window(descriptor, file_size_, WindowFor((to - from + 1) * block_bytes));
        auto run = std::upper_bound(plan_.runs.begin(), plan_.runs.end(), from,
                                    [](int64_t slot, const MlgBlockPlan::Run& r) {
                                        return slot < r.first_slot;
                                    }) -
                   1;
        int64_t offset = 0;
        for (int64_t slot = from; slot < to; ++slot) {
            if (slot >= run->first_slot + run->count) ++run;
            offset = run->offset + (slot - run->first_slot) * block_bytes;
            bool in_fields = false;
            try {
                const uint8_t* block = window.At(offset, size_t(block_bytes));
                // The file changed since it was counted.
                if (block == nullptr || block[0] != 0 ||
                    ByteSum(block + 4, record_bytes) != block[4 + record_bytes])
                    platform::RaiseRangeError();
                in_fields = true;
                StoreRecord(plan, block + 4, kMarginSlots + slot);
            } catch (...) {
                failure.Keep(offset, slot, slot, in_fields);
                return;
            }
        }
    }

    MlgHeader header_;
    int64_t file_size_;
    std::vector<FieldPlan> plan_fields_;
    MlgBlockPlan plan_;
    std::unique_ptr<Crew> crew_;
};

}  // namespace

size_t FastFixedText(double value, int32_t decimals, char* out) {
    static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    if (decimals < 0 || decimals > 9 || !std::isfinite(value)) return 0;
    const double scaled = std::fabs(value) * kPowersOfTen[decimals];
    // Below 2^51 the whole part is exact and FormatFixed's 17 digits never cut it short.
    if (!(scaled < 2251799813685248.0)) return 0;
    uint64_t whole = uint64_t(scaled);
    const double fraction = scaled - double(whole);
    // FormatFixed rounds the shortest decimal that reads back as the value, which lies within
    // a rounding of it; only near a half can the two round apart.
    if (std::fabs(fraction - 0.5) <= scaled * 0x1p-50 + 0x1p-60) return 0;
    whole += fraction > 0.5;
    char digits[24];
    const size_t count = size_t(std::to_chars(digits, digits + sizeof digits, whole).ptr - digits);
    const size_t width = std::max(count, size_t(decimals) + 1);
    char* p = out;
    if (value < 0 && whole != 0) *p++ = '-';
    for (size_t k = 0; k < width; ++k) {
        if (k == width - size_t(decimals)) *p++ = platform::DecimalSeparator();
        *p++ = k < width - count ? '0' : digits[k - (width - count)];
    }
    return size_t(p - out);
}

MlgHeader ParseMlgHeader(std::string_view bytes, int64_t file_size) {
    const uint8_t* p = Bytes(bytes);
    if (bytes.size() < 8) RaiseHeaderError("the file ends inside its header");
    MlgHeader header;
    // Every number of the header is unsigned, big-endian.
    header.version = U16(p + kSignatureBytes);
    VersionLayout layout{};
    if (!LayoutOf(header.version, layout))
        RaiseHeaderError("unknown format version " + std::to_string(header.version));
    if (bytes.size() < layout.fixed_bytes) RaiseHeaderError("the file ends inside its header");
    size_t at = 12;
    header.info_offset =
        layout.info_offset_bytes == 2 ? int64_t(U16(p + at)) : int64_t(U32(p + at));
    at += layout.info_offset_bytes;
    header.data_offset = U32(p + at);
    header.record_bytes = U16(p + at + 4);
    const int32_t count = U16(p + at + 6);
    if (count == 0) RaiseHeaderError("the header lists no fields");
    if (bytes.size() < layout.fixed_bytes + size_t(count) * layout.descriptor_bytes)
        RaiseHeaderError("the file ends inside its header");

    int32_t known_bytes = 0;
    std::vector<size_t> unknown;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* d = p + layout.fixed_bytes + size_t(i) * layout.descriptor_bytes;
        MlgField field;
        field.type = d[0];
        field.name = PaddedText(d + 1, kNameBytes);
        field.size = SizeOfType(field.type);
        if (!IsBitField(field.type)) {
            const uint8_t* numbers = d + 1 + kNameBytes + kUnitsBytes + 1;
            field.scale = std::bit_cast<float>(U32(numbers));
            field.transform = std::bit_cast<float>(U32(numbers + 4));
            field.digits = std::max<int32_t>(int8_t(numbers[8]), 0);
        }
        field.units = PaddedText(d + 1 + kNameBytes, kUnitsBytes);
        if (layout.descriptor_bytes >= 89) field.category = PaddedText(d + 55, kNameBytes);
        if (field.size == 0) unknown.push_back(size_t(i));
        known_bytes += field.size;
        header.fields.push_back(std::move(field));
    }
    // One field of a type not known takes what the record length leaves, if that is a size a
    // field can have; the Speeduino logger writes one such byte.
    const int32_t rest = header.record_bytes - known_bytes;
    const bool one_skippable =
        unknown.size() == 1 && (rest == 1 || rest == 2 || rest == 4 || rest == 8);
    if (!unknown.empty() && !one_skippable) {
        const MlgField& f = header.fields[unknown[0]];
        RaiseHeaderError(FieldWords(unknown[0], f) + " has unknown type " + std::to_string(f.type));
    }
    if (one_skippable) {
        header.fields[unknown[0]].size = rest;
        header.fields[unknown[0]].skipped = true;
    } else if (rest != 0) {
        RaiseHeaderError("the record length is " + std::to_string(header.record_bytes) +
                         " bytes, but the fields take " + std::to_string(known_bytes));
    }
    CheckOffset("info text", header.info_offset, file_size);
    CheckOffset("data", header.data_offset, file_size);

    int32_t offset = 0;
    std::vector<std::string_view> names;
    for (MlgField& f : header.fields) {
        f.offset = offset;
        offset += f.size;
        names.push_back(f.skipped ? std::string_view() : std::string_view(f.name));
    }
    header.field_of = FindChannelColumns(names);
    return header;
}

MlgBlockPlan ScanMlgBlocks(int descriptor, int64_t file_size, const MlgHeader& header, size_t parts,
                           int64_t min_part_bytes, Crew* crew) {
    const int64_t start = header.data_offset;
    const int64_t data = std::max<int64_t>(file_size - start, 0);
    const size_t count = size_t(std::clamp<int64_t>(data / std::max<int64_t>(min_part_bytes, 1), 1,
                                                    int64_t(std::max<size_t>(parts, 1))));
    std::vector<int64_t> bounds(count + 1);
    for (size_t k = 0; k <= count; ++k) bounds[k] = start + data * int64_t(k) / int64_t(count);

    const int64_t longest_block = std::max(header.RecordBlockBytes(), kMlgMarkerBlockBytes);
    // Each range walked at once from a likely block start; the first from the true one.
    std::vector<Walked> walks(count);
    RunTasks(crew, count, [&](size_t k) {
        try {
            // The range, and the few blocks past its end that its last walk may read.
            const int64_t reach = bounds[k + 1] - bounds[k] + 8 * longest_block;
            BlockWalker walker(descriptor, file_size, header, WindowFor(reach));
            const int64_t from = k == 0 ? start : walker.LikelyBlockStart(bounds[k], bounds[k + 1]);
            if (from >= 0) walker.Walk(from, bounds[k + 1], walks[k]);
        } catch (...) {
            walks[k] = Walked();
            walks[k].error = std::current_exception();
        }
    });
    if (walks[0].error) std::rethrow_exception(walks[0].error);

    // Join them in order; where a range's walk did not begin at the block the walk before it
    // reached, the blocks up to it (or the whole range) are walked here.
    BlockWalker walker(descriptor, file_size, header, WindowFor(kMostWindowBytes));
    const int64_t block_bytes = header.RecordBlockBytes();
    MlgBlockPlan total;
    Append(total, walks[0], block_bytes);
    int64_t at = walks[0].end;
    bool stopped = walks[0].stopped;
    for (size_t k = 1; k < count && !stopped; ++k) {
        const int64_t until = bounds[k + 1];
        if (at >= until) continue;  // a block longer than the range
        const Walked& ahead = walks[k];
        const int64_t met = ahead.error || ahead.begin < at ? -1 : ahead.begin;
        if (at != met) {
            Walked here;
            walker.Walk(at, met >= 0 ? met : until, here);
            const bool joined = !here.stopped && met >= 0 && here.end == met;
            if (!here.stopped && !joined && here.end < until) walker.Walk(here.end, until, here);
            Append(total, here, block_bytes);
            at = here.end;
            stopped = here.stopped;
            if (!joined) continue;
        }
        // From here on the walk ahead went the way a walk from the start goes.
        Append(total, ahead, block_bytes);
        at = ahead.end;
        stopped = ahead.stopped;
    }
    return total;
}

std::unique_ptr<LogFormatLoad> RecogniseMlgLog(std::string_view head,
                                               platform::TextFileReader& file, const AfrTable&) {
    if (!head.starts_with(kMlgSignature)) return nullptr;
    struct stat info {};
    if (fstat(file.Descriptor(), &info) != 0) platform::RaiseIoError(errno);
    const int64_t file_size = int64_t(info.st_size);
    std::string bytes = ReadAt(file.Descriptor(), 0, 24);
    // Never more than the file holds, whatever its field count claims.
    const size_t needed = size_t(std::min<int64_t>(int64_t(HeaderBytesNeeded(bytes)), file_size));
    if (needed > bytes.size()) bytes = ReadAt(file.Descriptor(), 0, needed);
    return std::make_unique<MlgLoad>(ParseMlgHeader(bytes, file_size), file_size);
}

}  // namespace velko
