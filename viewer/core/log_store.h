// The in-memory copy of one loaded log: one array per channel, record r at slot r + 1000.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/checked_array.h"
#include "viewer/core/log_channels.h"

namespace velko {

// Slots before the first record, and at least as many after the last.
constexpr int32_t kMarginSlots = 1000;

// Texts of up to 15 characters held in the slot itself (16 bytes a slot); a longer one in blocks
// beside the slots, which the slot points to. Every access is bounds-tested; an unwritten slot
// reads as empty text. Set may run on several threads at once for different slots, and takes no
// lock for a long text either: each thread writes into a block of its own. A long text that is
// replaced keeps its bytes in the blocks until Reset, Reserve or Release.
class TextColumn {
  public:
    static constexpr size_t kSlotBytes = 16;

    TextColumn() = default;
    TextColumn(const TextColumn&) = delete;
    TextColumn& operator=(const TextColumn&) = delete;

    void Reset(int64_t size);
    // As Reset, the memory taken as slots are first written (platform::ZeroedBlock::Reserve).
    void Reserve(int64_t size);
    // Keeps slots [0, size), no more than it holds.
    void ShrinkTo(int64_t size);
    void Release();
    int64_t Size() const { return slots_.Size(); }
    std::string_view operator[](int64_t slot) const {
        const Slot& s = slots_[slot];
        if (s.length != kApart) return std::string_view(s.bytes, s.length);
        const char* text;
        uint64_t length = 0;
        std::memcpy(&text, s.bytes, sizeof text);
        std::memcpy(&length, s.bytes + sizeof text, kLengthBytes);
        return std::string_view(text, length);
    }
    // The slot is written, never read first, so that a fresh page's first touch is a write,
    // which the kernel serves with one fault.
    void Set(int64_t slot, std::string_view text) {
        Slot& s = slots_[slot];
        if (text.size() <= sizeof s.bytes) {
            CopyShort(text, s.bytes);
            s.length = uint8_t(text.size());
        } else {
            SetApart(s, text);
        }
    }
    // Empties slots [from, to).
    void Clear(int64_t from, int64_t to);
    // Moves slots [from, from + count) down to `to` (to <= from); the slots left behind keep
    // what they held.
    void MoveDown(int64_t from, int64_t to, int64_t count);

  private:
    static constexpr uint8_t kApart = 255;
    // A text apart: its address in bytes[0, 8), its length in the 7 bytes after.
    static constexpr size_t kLengthBytes = 7;
    struct Slot {
        char bytes[15];
        uint8_t length;
    };
    static_assert(sizeof(Slot) == kSlotBytes);
    static_assert(sizeof(const char*) + kLengthBytes == sizeof(Slot::bytes));

    // The bytes of the long texts: blocks, and where each writing thread goes on in its own.
    class LongTexts {
      public:
        LongTexts() = default;
        LongTexts(const LongTexts&) = delete;
        LongTexts& operator=(const LongTexts&) = delete;
        // Room for `bytes` bytes that only the calling thread writes. Raises std::bad_alloc.
        char* Take(size_t bytes);
        // Frees every block; no Take may run meanwhile.
        void Release();

      private:
        // A thread's blocks grow from the first size to the largest, so that a log of a few
        // long texts takes little and one of millions takes few blocks.
        static constexpr size_t kFirstBlockBytes = size_t(16) << 10;
        static constexpr size_t kLargestBlockBytes = size_t(1) << 20;
        static constexpr size_t kCursors = 64;
        // The unwritten end of one thread's block; a thread claims its cursor for each text, so
        // that two threads of the same number never share one.
        struct alignas(64) Cursor {
            std::atomic<bool> claimed{false};
            char* next = nullptr;
            char* end = nullptr;
            size_t next_block = kFirstBlockBytes;
        };
        // A block of `bytes` bytes, kept until Release.
        char* NewBlock(size_t bytes);

        std::array<Cursor, kCursors> cursors_;
        std::mutex blocks_mutex_;  // taken once a block, not once a text
        std::vector<std::unique_ptr<char[]>> blocks_;
    };

    // Set for a text of 16 bytes or more.
    void SetApart(Slot& s, std::string_view text);
    // Up to 15 bytes in at most two overlapping moves of a fixed size.
    static void CopyShort(std::string_view text, char* to) {
        const char* from = text.data();
        const size_t n = text.size();
        if (n >= 8) {
            std::memcpy(to, from, 8);
            std::memcpy(to + n - 8, from + n - 8, 8);
        } else if (n >= 4) {
            std::memcpy(to, from, 4);
            std::memcpy(to + n - 4, from + n - 4, 4);
        } else if (n > 0) {
            to[0] = from[0];
            to[n / 2] = from[n / 2];
            to[n - 1] = from[n - 1];
        }
    }

    platform::CheckedArray<Slot> slots_;
    LongTexts long_;
};

struct LogStore {
    int32_t RecordCount = 0;
    int32_t MarkCount = 0;
    int32_t CurrentPos = 0;
    bool LogLoaded = false;
    platform::CheckedArray<int32_t> MarkPositions;

    TextColumn TimeText;
    platform::CheckedArray<int32_t> SecL;
    platform::CheckedArray<int32_t> Rpm100;
    platform::CheckedArray<int32_t> MapKpa;
    platform::CheckedArray<int32_t> Tps;
    platform::CheckedArray<double> O2;
    platform::CheckedArray<double> Afr10;
    platform::CheckedArray<double> Mat;
    platform::CheckedArray<int32_t> Clt;
    TextColumn EngineBits;
    platform::CheckedArray<int32_t> Gego;
    platform::CheckedArray<int32_t> Ve1;
    platform::CheckedArray<double> Pw1;
    platform::CheckedArray<int32_t> Ve2;
    platform::CheckedArray<double> Pw2;
    platform::CheckedArray<double> Dc1;
    platform::CheckedArray<double> Dc2;

    // Every column of the log in file order. A MegaTune log holds its default channels in the
    // typed arrays above (SeedArrays); the other kinds hold every channel in its own column, and
    // the chart reads the default ones through Bound. Set before the store is sized.
    std::vector<LogChannel> Channels;
    // The channel of each default binding (ColumnChannel), -1 where the log has none.
    std::array<int32_t, 16> Bound = MakeUnbound();
    bool SeedArrays = true;
    // The slot after the last record holds what a failing record stored before it failed.
    bool PartialRecord = false;

    // The typed array that holds a seed-held channel's values (or, for Afr10, the ratio).
    const TextColumn& TextOf(SeedArray seed) const {
        return seed == SeedArray::TimeText ? TimeText : EngineBits;
    }
    const platform::CheckedArray<int32_t>& IntsOf(SeedArray seed) const;
    const platform::CheckedArray<double>& RealsOf(SeedArray seed) const;

    // Slots of every per-record array in use: the records and the margins.
    int64_t SlotCount() const { return slots_; }

    // Takes over the counts, makes every per-record array records + 2000 slots of zeros or
    // empty text and MarkPositions `marks` entries, then sets LogLoaded. The old arrays are
    // freed first, so a load never holds two logs at once. Without the memory it raises
    // "Out of memory" and leaves an empty log (no records, margins only) with LogLoaded set.
    void ResizeForLoad(int32_t records, int32_t marks);
    // ResizeForLoad for a load that finds its counts as it stores: room for at most `records`
    // and `marks`, the memory taken only as slots are written; ShrinkAfterLoad then gives the
    // arrays the sizes ResizeForLoad would have given them.
    void ReserveForLoad(int32_t records, int32_t marks);
    void ShrinkAfterLoad(int32_t records, int32_t marks);
    // Whether ReserveForLoad could have its address space now for a store of these channels, the
    // old log still held.
    bool CanReserveForLoad(int32_t records, int32_t marks) const;
    // One slot in every array and no margins: room to try one record at slot 0, nothing more.
    void ResizeForOneRecord() { Allocate(1, 0, 1); }
    // Frees every array.
    void Release();
    // Sets every per-record array back to 0 or empty text in slots [from, to).
    void ClearSlots(int64_t from, int64_t to);
    // Moves slots [from, from + count) of every per-record array down to `to` (to <= from); the
    // slots left behind keep what they held. Raises "Range check error" outside the arrays.
    void MoveSlotsDown(int64_t from, int64_t to, int64_t count);
    // The slots below this are inside every per-record array.
    int64_t SlotsInEveryColumn() const;

  private:
    static std::array<int32_t, 16> MakeUnbound() {
        std::array<int32_t, 16> unbound;
        unbound.fill(-1);
        return unbound;
    }
    // Whether the typed array of `seed` is in use for this log.
    bool UsesSeed(SeedArray seed) const;
    void Allocate(int32_t records, int32_t marks, int32_t slots, bool reserve = false);
    void Size(int32_t records, int32_t marks, bool reserve);

    int64_t slots_ = 0;
};

// The value of `channel` of `store` at `slot`: NaN where it is missing. Raises "Range check
// error" for a slot outside its array.
double ChannelValue(const LogStore& store, const LogChannel& channel, int64_t slot);

}  // namespace velko
