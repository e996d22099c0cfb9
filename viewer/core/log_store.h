// The in-memory copy of one loaded log: one array per channel, record r at slot r + 1000.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/checked_array.h"
#include "viewer/core/log_channels.h"

namespace velko {

// Slots before the first record, and at least as many after the last.
constexpr int32_t kMarginSlots = 1000;

// Texts of up to 15 characters held in the slot itself (16 bytes a slot); longer ones in a side
// table. Every access is bounds-tested; an unwritten slot reads as empty text. Set may run on
// several threads at once for different slots.
class TextColumn {
  public:
    static constexpr size_t kSlotBytes = 16;

    void Reset(int64_t size);
    // As Reset, the memory taken as slots are first written (platform::ZeroedBlock::Reserve).
    void Reserve(int64_t size);
    // Keeps slots [0, size), no more than it holds.
    void ShrinkTo(int64_t size);
    void Release();
    int64_t Size() const { return slots_.Size(); }
    std::string_view operator[](int64_t slot) const;
    void Set(int64_t slot, std::string_view text) {
        Slot& s = slots_[slot];
        // While no text went to the side table the slot is not read first, so that a fresh
        // page's first touch is a write, which the kernel serves with one fault.
        if (text.size() <= sizeof s.bytes &&
            (!has_side_.load(std::memory_order_relaxed) || s.length != kInSideTable)) {
            CopyShort(text, s.bytes);
            s.length = uint8_t(text.size());
        } else {
            SetApart(slot, text);
        }
    }
    // Empties slots [from, to).
    void Clear(int64_t from, int64_t to);
    // Moves slots [from, from + count) down to `to` (to <= from), the texts of the side table
    // with them; the slots left behind keep what they held.
    void MoveDown(int64_t from, int64_t to, int64_t count);

  private:
    static constexpr uint8_t kInSideTable = 255;
    struct Slot {
        char bytes[15];
        uint8_t length;
    };
    static_assert(sizeof(Slot) == kSlotBytes);
    // Set for a text that goes to the side table or replaces one there.
    void SetApart(int64_t slot, std::string_view text);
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
    // Set once a text went to the side table; each thread sees its own slots' texts, which are
    // all that decide where its later texts go.
    std::atomic<bool> has_side_{false};
    mutable std::mutex side_mutex_;
    std::unordered_map<int64_t, std::string> side_;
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
