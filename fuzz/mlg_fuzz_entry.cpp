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
    int64_t stopped_at = -1;
    std::vector<int32_t> positions;
};

PlainWalk WalkBlocks(std::string_view bytes, int64_t data_offset, int64_t record_bytes) {
    PlainWalk walk;
    const int64_t size = int64_t(bytes.size());
    int64_t at = data_offset;
    while (at < size) {
        const uint8_t type = uint8_t(bytes[size_t(at)]);
        const int64_t length = type == 0 ? 5 + record_bytes : 54;
        if (type > 1 || at + length > size) {
            walk.stopped_at = at;
            break;
        }
        if (type == 1) {
            walk.positions.push_back(int32_t(walk.records - 1));
        } else {
            uint8_t sum = 0;
            for (int64_t i = 0; i < record_bytes; ++i)
                sum = uint8_t(sum + uint8_t(bytes[size_t(at + 4 + i)]));
            const bool whole = sum == uint8_t(bytes[size_t(at + 4 + record_bytes)]);
            walk.records += whole;
            walk.damaged += !whole;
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
        const std::string damaged =
            "; " + std::to_string(walk.damaged) + " damaged records skipped";
        const std::string stopped = "; stopped at byte " + std::to_string(walk.stopped_at);
        if (Contains(result.status, damaged) != (walk.damaged > 0))
            return "damaged records missing from the status line";
        if (Contains(result.status, stopped) != (walk.stopped_at >= 0))
            return "the stop missing from the status line";
        if (std::string broke = CheckEngineBits(store); !broke.empty()) return broke;
    }

    // Ranges walked apart, one after another, give the plan of one walk (the loader's, for an
    // input this small).
    const velko::MlgHeader header = velko::ParseMlgHeader(bytes, int64_t(bytes.size()));
    const size_t parts = 2 + bytes.size() % 3;
    const velko::MlgBlockPlan apart =
        velko::ScanMlgBlocks(file.Descriptor(), int64_t(bytes.size()), header, parts, 1, nullptr);
    if (apart.records != walk.records || apart.damaged != walk.damaged ||
        apart.stopped_at != walk.stopped_at || apart.markers.size() != walk.positions.size())
        return "ranges walked apart differ from a plain walk";
    for (size_t i = 0; i < apart.markers.size(); ++i)
        if (apart.markers[i].position != walk.positions[i])
            return "a mark of ranges walked apart differs from a plain walk";
    return "";
}

}  // namespace velko_fuzz
