#include "fuzz/mlg_fuzz_entry.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/run_error.h"
#include "viewer/core/afr_table.h"
#include "viewer/core/chart_geometry.h"
#include "viewer/core/default_bindings.h"
#include "viewer/core/log_loader.h"
#include "viewer/core/log_store.h"
#include "viewer/core/mlg_reader.h"
#include "viewer/core/readouts.h"

namespace velko_fuzz {
namespace {

using velko::LogStore;

// The input as a file the loader can open by name, without touching the disk; one file for
// every input, rewritten each time.
class MemoryFile {
  public:
    MemoryFile() {
        fd_ = memfd_create("velko-mlg-fuzz", MFD_CLOEXEC);
        if (fd_ < 0) throw std::runtime_error("memfd_create failed");
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    void Hold(std::string_view bytes) const {
        if (ftruncate(fd_, 0) != 0) throw std::runtime_error("memfd truncate failed");
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t wrote =
                pwrite(fd_, bytes.data() + done, bytes.size() - done, off_t(done));
            if (wrote <= 0) throw std::runtime_error("memfd write failed");
            done += size_t(wrote);
        }
    }
    int Descriptor() const { return fd_; }
    const std::string& Path() const { return path_; }

  private:
    int fd_ = -1;
    std::string path_;
};

// An unsigned number of the header.
int64_t BigEndian(std::string_view bytes, size_t at, int size) {
    uint64_t value = 0;
    for (int k = 0; k < size; ++k) value = value << 8 | uint8_t(bytes[at + size_t(k)]);
    return int64_t(value);
}

// What a plain walk of the blocks finds, block by block from the data offset.
struct PlainWalk {
    int64_t records = 0;
    int64_t damaged = 0;
    int64_t skipped_bytes = 0;
    int64_t skipped_places = 0;
    int64_t stopped_at = -1;
    std::vector<int64_t> offsets;  // of the records kept
    std::vector<int32_t> positions;
};

// The rules of the binary log's blocks written out plainly, one byte at a time.
class PlainBlocks {
  public:
    PlainBlocks(std::string_view bytes, int64_t record_bytes)
        : bytes_(bytes), size_(int64_t(bytes.size())), record_bytes_(record_bytes) {}

    int64_t Length(int64_t at) const { return Byte(at) == 1 ? 54 : 5 + record_bytes_; }
    bool ZerosFrom(int64_t at) const {
        for (int64_t i = at; i < size_; ++i)
            if (Byte(i) != 0) return false;
        return true;
    }
    // A block of a known type that the file holds whole, not of zeros only.
    bool Whole(int64_t at) const {
        if (at >= size_ || Byte(at) > 1 || at + Length(at) > size_) return false;
        for (int64_t i = at; i < at + Length(at); ++i)
            if (Byte(i) != 0) return true;
        return false;
    }
    bool SumAgrees(int64_t at) const {
        uint8_t sum = 0;
        for (int64_t i = 0; i < record_bytes_; ++i) sum = uint8_t(sum + Byte(at + 4 + i));
        return sum == Byte(at + 4 + record_bytes_);
    }
    bool Record(int64_t at) const { return Whole(at) && Byte(at) == 0 && SumAgrees(at); }
    bool Damaged(int64_t at) const { return Whole(at) && Byte(at) == 0 && !SumAgrees(at); }
    bool Marker(int64_t at) const { return Whole(at) && Byte(at) == 1; }
    // A marker whose message is text: bytes of 32 and more but 127, at least one, then NULs.
    bool TextMarker(int64_t at) const {
        if (!Marker(at)) return false;
        int64_t i = at + 4;
        while (i < at + 54 && Byte(i) >= 32 && Byte(i) != 127) ++i;
        if (i == at + 4) return false;
        for (; i < at + 54; ++i)
            if (Byte(i) != 0) return false;
        return true;
    }
    bool Strong(int64_t at) const { return Record(at) || TextMarker(at); }
    // A strong block or the end of the data (zeros to the end of the file).
    bool StrongOrEnd(int64_t at) const { return ZerosFrom(at) || Strong(at); }
    // What may follow a damaged record: one of those, or another damaged record that one of
    // those follows.
    bool FollowsDamaged(int64_t at) const {
        return StrongOrEnd(at) || (Damaged(at) && StrongOrEnd(at + Length(at)));
    }
    // What may follow a marker whose message is not text: two strong blocks, or fewer and then
    // the end of the data.
    bool FollowsMarker(int64_t at) const {
        return ZerosFrom(at) || (Strong(at) && StrongOrEnd(at + Length(at)));
    }

  private:
    uint8_t Byte(int64_t at) const { return uint8_t(bytes_[size_t(at)]); }

    std::string_view bytes_;
    int64_t size_;
    int64_t record_bytes_;
};

PlainWalk WalkBlocks(std::string_view bytes, int64_t data_offset, int64_t record_bytes) {
    PlainWalk walk;
    const PlainBlocks blocks(bytes, record_bytes);
    const int64_t size = int64_t(bytes.size());
    int64_t at = data_offset;
    while (at < size) {
        if (blocks.ZerosFrom(at)) {
            walk.stopped_at = at;
            break;
        }
        const int64_t length = blocks.Length(at);
        if (blocks.Record(at)) {
            walk.offsets.push_back(at);
            ++walk.records;
        } else if (blocks.Damaged(at) && blocks.FollowsDamaged(at + length)) {
            ++walk.damaged;
        } else if (blocks.TextMarker(at) ||
                   (blocks.Marker(at) && blocks.FollowsMarker(at + length))) {
            walk.positions.push_back(int32_t(walk.records - 1));
        } else {
            int64_t next = at + 1;
            while (next < size &&
                   !(blocks.Strong(next) && blocks.StrongOrEnd(next + blocks.Length(next))))
                ++next;
            if (next >= size) {
                walk.stopped_at = at;
                break;
            }
            walk.skipped_bytes += next - at;
            ++walk.skipped_places;
            at = next;
            continue;
        }
        at += length;
    }
    return walk;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// True when `count` elements from `from` are all zero bytes.
template <class T>
bool AllZero(const platform::CheckedArray<T>& column, int64_t from, int64_t count) {
    static const T zeros[velko::kMarginSlots] = {};
    return std::memcmp(column.Data() + from, zeros, size_t(count) * sizeof(T)) == 0;
}

// A load that stopped keeps arrays sized for every record it counted.
std::string CheckArrays(const LogStore& store, bool complete) {
    const int64_t slot_count = int64_t(store.RecordCount) + 2 * velko::kMarginSlots;
    // A load that stopped inside a record keeps that record's first fields in the slot after
    // the records it kept; the margin begins after it.
    const int64_t after = slot_count - velko::kMarginSlots + (complete ? 0 : 1);
    if (!store.SeedArrays) {
        for (const velko::LogChannel& channel : store.Channels) {
            const int64_t width = int64_t(velko::ValueWidth(channel.type));
            if (complete ? channel.values.Size() != slot_count : channel.values.Size() < slot_count)
                return "a column is not RecordCount + 2000 long";
            const uint8_t* bytes = channel.values.Data();
            for (int64_t b = 0; b < velko::kMarginSlots * width; ++b)
                if (bytes[b] != 0 || bytes[after * width + b] != 0) return "a margin was written";
        }
        return "";
    }
    for (const auto* column : {&store.SecL, &store.Rpm100, &store.MapKpa, &store.Tps, &store.Clt,
                               &store.Gego, &store.Ve1, &store.Ve2}) {
        if (complete ? column->Size() != slot_count : column->Size() < slot_count)
            return "an integer array is not RecordCount + 2000 long";
        if (!AllZero(*column, 0, velko::kMarginSlots) ||
            !AllZero(*column, after, velko::kMarginSlots))
            return "a margin was written";
    }
    for (const auto* column :
         {&store.O2, &store.Afr10, &store.Mat, &store.Pw1, &store.Pw2, &store.Dc1, &store.Dc2}) {
        if (complete ? column->Size() != slot_count : column->Size() < slot_count)
            return "a real array is not RecordCount + 2000 long";
        if (!AllZero(*column, 0, velko::kMarginSlots) ||
            !AllZero(*column, after, velko::kMarginSlots))
            return "a margin was written";
    }
    // The text slots next to the records and at both ends; the number arrays, written by the
    // same slots, are checked whole.
    for (const velko::TextColumn* column : {&store.TimeText, &store.EngineBits}) {
        if (complete ? column->Size() != slot_count : column->Size() < slot_count)
            return "a text array is not RecordCount + 2000 long";
        for (int64_t s = 0; s < 8; ++s) {
            for (const int64_t slot :
                 {s, velko::kMarginSlots - 1 - s, after + s, slot_count - 1 - s})
                if (!(*column)[slot].empty()) return "a text margin was written";
        }
    }
    return "";
}

// The indicators decode the engine-status texts the reader writes, at the middle and the
// last record.
std::string CheckEngineBits(const LogStore& store) {
    const int32_t n = store.RecordCount;
    for (const int32_t position : {n / 2, n - 1}) {
        try {
            (void)velko::DecodeEngineBits(velko::SeedText(store, velko::ColumnChannel::Engine,
                                                          int64_t(position) + velko::kMarginSlots));
        } catch (const platform::RunError&) {
            return "an engine-status text is no integer";
        }
    }
    return "";
}

// Every record the loader kept against the bytes of the record the plain walk found in its
// place: each channel holds its field's raw value, in the processor's order.
std::string CheckRecords(const LogStore& store, std::string_view bytes,
                         const velko::MlgHeader& header, const PlainWalk& walk) {
    std::vector<const velko::MlgField*> fields;
    for (const velko::MlgField& f : header.fields)
        if (!f.skipped) fields.push_back(&f);
    if (fields.size() != store.Channels.size()) return "a channel for each field";
    for (int32_t r = 0; r < store.RecordCount && size_t(r) < walk.offsets.size(); ++r) {
        const int64_t record = walk.offsets[size_t(r)] + 4;
        for (size_t c = 0; c < fields.size(); ++c) {
            const velko::MlgField& f = *fields[c];
            const uint8_t* stored =
                store.Channels[c].values.Data() + (int64_t(velko::kMarginSlots) + r) * f.size;
            for (int32_t k = 0; k < f.size; ++k)
                if (stored[k] != uint8_t(bytes[size_t(record + f.offset + f.size - 1 - k)]))
                    return "record " + std::to_string(r) + " differs from the plain walk's in " +
                           f.name;
        }
    }
    return "";
}

// The status line without its memory figure.
std::string StatusStart(const std::string& status) {
    const size_t mem = status.rfind(" Mem Used ");
    if (mem == std::string::npos) return status;
    size_t figure = mem;
    while (figure > 0 && status[figure - 1] >= '0' && status[figure - 1] <= '9') --figure;
    return status.substr(0, figure);
}

// Two loads of the same bytes: the same result, marks and arrays.
std::string SameLoads(const velko::LoadResult& a, const LogStore& x, const velko::LoadResult& b,
                      const LogStore& y) {
    if (a.reached != b.reached || a.failure.has_value() != b.failure.has_value() ||
        (a.failure && a.failure->message != b.failure->message))
        return "the threaded load ended otherwise";
    if (StatusStart(a.status) != StatusStart(b.status)) return "the threaded status differs";
    if (a.marks.Count() != b.marks.Count() || x.RecordCount != y.RecordCount ||
        x.MarkCount != y.MarkCount || x.Channels.size() != y.Channels.size())
        return "the threaded counts differ";
    for (int32_t m = 0; m < a.marks.Count(); ++m)
        if (a.marks.texts[m] != b.marks.texts[m]) return "a threaded mark text differs";
    for (int32_t m = 0; m < x.MarkCount; ++m)
        if (x.MarkPositions[m] != y.MarkPositions[m]) return "a threaded mark position differs";
    for (size_t c = 0; c < x.Channels.size(); ++c) {
        const velko::RawColumn& p = x.Channels[c].values;
        const velko::RawColumn& q = y.Channels[c].values;
        const size_t width = velko::ValueWidth(x.Channels[c].type);
        if (p.Size() != q.Size() || std::memcmp(p.Data(), q.Data(), size_t(p.Size()) * width) != 0)
            return "the threaded store differs in " + x.Channels[c].name;
    }
    return "";
}

}  // namespace

std::string RunMlgInput(std::string_view bytes) {
    // Files of the other kinds are the log reader target's.
    if (!bytes.starts_with(velko::kMlgSignature)) return "";
    static const MemoryFile file;
    file.Hold(bytes);
    LogStore store;
    const velko::AfrTable table;
    const velko::LoadResult result = velko::LoadLogFile(file.Path(), store, table, "WB");
    if (result.failure && result.failure->message.empty()) return "a failure without a message";
    if (!result.failure && result.reached != velko::LoadStage::Complete)
        return "an incomplete load without a failure";
    // No memory left an empty log.
    if (result.reached == velko::LoadStage::Counting || result.reached == velko::LoadStage::Emptied)
        return "";

    // The header was accepted: its numbers, read plainly.
    const int version = int(BigEndian(bytes, 6, 2));
    const size_t after_info = version == 1 ? 14 : 16;
    const int64_t data_offset = BigEndian(bytes, after_info, 4);
    const int64_t record_bytes = BigEndian(bytes, after_info + 4, 2);
    const PlainWalk walk = WalkBlocks(bytes, data_offset, record_bytes);
    const int64_t room = int64_t(bytes.size()) - data_offset;
    if (int64_t(store.RecordCount) * (record_bytes + 5) + int64_t(store.MarkCount) * 54 > room)
        return "more records and marks than the bytes hold";
    // A load that stopped keeps the records and marks before the failure.
    const bool complete = result.reached == velko::LoadStage::Complete;
    if (complete ? store.RecordCount != walk.records : store.RecordCount > walk.records)
        return "record count differs from a plain walk";
    if (complete ? store.MarkCount != int32_t(walk.positions.size())
                 : store.MarkCount > int32_t(walk.positions.size()))
        return "mark count differs from a plain walk";
    if (std::string broke = CheckArrays(store, complete); !broke.empty()) return broke;
    for (int32_t i = 0; i < store.MarkCount; ++i) {
        const int32_t position = store.MarkPositions[i];
        if (position < -1 || position >= store.RecordCount) return "a mark outside the log";
        if (i < result.marks.Count() && position != walk.positions[size_t(i)])
            return "a mark position differs from a plain walk";
    }
    if (result.reached == velko::LoadStage::Complete) {
        if (result.marks.Count() != store.MarkCount) return "a mark without its text";
        for (int32_t i = 0; i < store.MarkCount; ++i) {
            try {
                (void)result.marks.Entry(i, store, velko::kClientWidth);
            } catch (...) {
                return "a mark without its list entry";
            }
        }
        std::string notes;
        if (walk.damaged > 0)
            notes += "; " + std::to_string(walk.damaged) + " damaged records skipped";
        if (walk.skipped_places > 0)
            notes += "; " + std::to_string(walk.skipped_bytes) + " bytes skipped at " +
                     std::to_string(walk.skipped_places) + " places";
        if (walk.stopped_at >= 0) notes += "; stopped at byte " + std::to_string(walk.stopped_at);
        if (!Contains(result.status, " Records" + notes + "; A/FR From Log; "))
            return "the status line's notes differ from a plain walk's";
        if (std::string broke = CheckEngineBits(store); !broke.empty()) return broke;
    }
    const velko::MlgHeader header = velko::ParseMlgHeader(bytes, int64_t(bytes.size()));
    if (std::string broke = CheckRecords(store, bytes, header, walk); !broke.empty()) return broke;

    // Ranges walked apart, one after another, give the plan of one walk (the loader's, for an
    // input this small).
    const size_t parts = 2 + bytes.size() % 3;
    const velko::MlgBlockPlan apart =
        velko::ScanMlgBlocks(file.Descriptor(), int64_t(bytes.size()), header, parts, 1, nullptr);
    if (apart.records != walk.records || apart.damaged != walk.damaged ||
        apart.skipped_bytes != walk.skipped_bytes || apart.skipped_places != walk.skipped_places ||
        apart.stopped_at != walk.stopped_at || apart.markers.size() != walk.positions.size())
        return "ranges walked apart differ from a plain walk";
    for (size_t i = 0; i < apart.markers.size(); ++i)
        if (apart.markers[i].position != walk.positions[i])
            return "a mark of ranges walked apart differs from a plain walk";

    // The whole load on four threads, the blocks walked and the records stored in ranges of
    // their own, gives the load on one.
    velko::LoadOptions threaded;
    threaded.sizes.threads = 4;
    threaded.sizes.piece_bytes = 1;
    LogStore again;
    const velko::LoadResult other = velko::LoadLogFile(file.Path(), again, table, "WB", threaded);
    return SameLoads(result, store, other, again);
}

}  // namespace velko_fuzz
