/*
 * Sizes, clears, shifts and frees the per-record arrays of one log, and keeps texts too long for a
 * slot in blocks beside the slots. A load goes through Size, which frees the old arrays before
 * Allocate makes new ones from Channels and SeedArrays, so both must be set first; a load that
 * only reserved is then cut by ShrinkAfterLoad. Clearing and moving test their range against
 * slots_ and pass over arrays the log does not use. Long texts belong to the column, not to a
 * slot, so slots can be moved as plain bytes.
 */
#include "viewer/core/log_store.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "platform/core/conversions.h"
#include "platform/core/run_error.h"

namespace velko {

void TextColumn::Reset(int64_t size) {
    Release();
    slots_.Reset(size);
}

void TextColumn::Reserve(int64_t size) {
    Release();
    slots_.Reserve(size);
}

void TextColumn::ShrinkTo(int64_t size) {
    slots_.ShrinkTo(size);
}

void TextColumn::Release() {
    slots_.Release();
    long_.Release();
}

// A text of 20 bytes leaves its address in bytes 0 to 7, 20 in byte 8, zeros in bytes 9 to 14 and
// 255 as the length. The copy of seven length bytes relies on the low byte coming first in memory.
// Take runs before the slot is touched, so a failed allocation leaves the old text in place.
void TextColumn::SetApart(Slot& s, std::string_view text) {
    if (uint64_t(text.size()) >> (8 * kLengthBytes) != 0) throw std::bad_alloc();
    char* bytes = long_.Take(text.size());
    std::memcpy(bytes, text.data(), text.size());
    const char* address = bytes;
    const uint64_t length = text.size();
    std::memcpy(s.bytes, &address, sizeof address);
    std::memcpy(s.bytes + sizeof address, &length, kLengthBytes);
    s.length = kApart;
}

namespace {

// A number of the calling thread's own, the same at every call.
size_t ThreadNumber() {
    // Relaxed order is enough, since the numbers only have to differ and order no other memory.
    static std::atomic<size_t> next{0};
    thread_local const size_t number = next.fetch_add(1, std::memory_order_relaxed);
    return number;
}

}  // namespace

char* TextColumn::LongTexts::Take(size_t bytes) {
    // A text of a quarter block or more would leave too much of a thread's block unused.
    if (bytes >= kLargestBlockBytes / 4) return NewBlock(bytes);
    // Threads 0 and 64 share a cursor. The one that finds it claimed does not wait but gets a
    // block of exactly its own size, so a clash costs memory and the block lock, never a wrong
    // write.
    Cursor& cursor = cursors_[ThreadNumber() % kCursors];
    if (cursor.claimed.exchange(true, std::memory_order_acquire)) return NewBlock(bytes);
    // Gives the cursor back on every way out, also when NewBlock throws. The release store pairs
    // with the acquire above, so the next claimer sees the moved `next` and `end`.
    struct Unclaim {
        Cursor& cursor;
        ~Unclaim() { cursor.claimed.store(false, std::memory_order_release); }
    } unclaim{cursor};
    // A fresh cursor has both pointers null, so its room is 0 and the first text of any length
    // takes a block. What is left of the old block stays unused.
    if (size_t(cursor.end - cursor.next) < bytes) {
        // Blocks go 16 KiB, 32 KiB and so on up to 1 MiB. A first text of 20,000 bytes exceeds
        // 16,384, so its block is 20,000 bytes and the next size is still 32 KiB.
        const size_t block = std::max(cursor.next_block, bytes);
        cursor.next = NewBlock(block);
        cursor.end = cursor.next + block;
        cursor.next_block = std::min(cursor.next_block * 2, kLargestBlockBytes);
    }
    char* taken = cursor.next;
    cursor.next += bytes;
    return taken;
}

char* TextColumn::LongTexts::NewBlock(size_t bytes) {
    // Allocated before the lock is taken, so other threads wait only for the list to grow.
    auto block = std::make_unique_for_overwrite<char[]>(bytes);
    char* data = block.get();
    std::lock_guard lock(blocks_mutex_);
    blocks_.push_back(std::move(block));
    return data;
}

void TextColumn::LongTexts::Release() {
    for (Cursor& cursor : cursors_) {
        // The cursors point into the blocks freed below; left as they were, the next Take would
        // hand out freed memory.
        cursor.next = cursor.end = nullptr;
        cursor.next_block = kFirstBlockBytes;
    }
    std::vector<std::unique_ptr<char[]>>().swap(blocks_);
}

void TextColumn::Clear(int64_t from, int64_t to) {
    for (int64_t slot = from; slot < to; ++slot) Set(slot, {});
}

void TextColumn::MoveDown(int64_t from, int64_t to, int64_t count) {
    if (count <= 0 || from == to) return;
    // After a move two slots can hold the same address, which does no harm because neither owns
    // the bytes.
    if (to < 0 || to > from || from + count > Size()) platform::RaiseRangeError();
    // A long text's slot holds its address, which moves with it.
    std::memmove(&slots_[to], &slots_[from], size_t(count) * sizeof(Slot));
}

void LogStore::ResizeForLoad(int32_t records, int32_t marks) {
    Size(records, marks, false);
}

void LogStore::ReserveForLoad(int32_t records, int32_t marks) {
    Size(records, marks, true);
}

void LogStore::ShrinkAfterLoad(int32_t records, int32_t marks) {
    // The clamp lets the counts only fall. With 10,000 records reserved and 9,000 found, every
    // per-record array is cut from 12,000 slots to 11,000, so the margin after the last record
    // stays whole.
    RecordCount = std::clamp(records, 0, RecordCount);
    MarkCount = std::clamp(marks, 0, MarkCount);
    const int64_t slots = int64_t(RecordCount) + 2 * kMarginSlots;
    slots_ = std::min(slots_, slots);
    MarkPositions.ShrinkTo(MarkCount);
    TimeText.ShrinkTo(slots);
    EngineBits.ShrinkTo(slots);
    for (auto* column : {&SecL, &Rpm100, &MapKpa, &Tps, &Clt, &Gego, &Ve1, &Ve2})
        column->ShrinkTo(slots);
    for (auto* column : {&O2, &Afr10, &Mat, &Pw1, &Pw2, &Dc1, &Dc2}) column->ShrinkTo(slots);
    for (LogChannel& channel : Channels) channel.values.ShrinkTo(slots);
}

bool LogStore::CanReserveForLoad(int32_t records, int32_t marks) const {
    // Reckoned in 64 bits, so a large count is refused here instead of overflowing. The list of
    // blocks must follow what Allocate makes: with SeedArrays the typed arrays take 120 bytes a
    // slot, or 360,000 bytes for 1,000 records.
    const int64_t slots = int64_t(records) + 2 * kMarginSlots;
    if (records < 0 || marks < 0 || slots > INT32_MAX) return false;
    std::vector<size_t> blocks = {size_t(marks) * sizeof(int32_t)};
    if (UsesSeed(SeedArray::TimeText)) blocks.push_back(size_t(slots) * TextColumn::kSlotBytes);
    if (SeedArrays) {
        blocks.push_back(size_t(slots) * TextColumn::kSlotBytes);
        for (int i = 0; i < 8; ++i) blocks.push_back(size_t(slots) * sizeof(int32_t));
        for (int i = 0; i < 7; ++i) blocks.push_back(size_t(slots) * sizeof(double));
    }
    for (const LogChannel& channel : Channels)
        if (const size_t width = ValueWidth(channel.type)) blocks.push_back(size_t(slots) * width);
    return platform::CanReserve(blocks);
}

bool LogStore::UsesSeed(SeedArray seed) const {
    if (SeedArrays) return true;
    // A log without SeedArrays can still use a typed array that one of its channels names, which
    // is how TimeText may be filled while the others are empty.
    for (const LogChannel& channel : Channels)
        if (channel.seed == seed) return true;
    return false;
}

void LogStore::Size(int32_t records, int32_t marks, bool reserve) {
    // Added up before Release, so that an error raised here finds the old log untouched.
    const int32_t slots = platform::CheckedAdd(records, 2 * kMarginSlots);
    Release();
    try {
        Allocate(records, marks, slots, reserve);
    } catch (const std::bad_alloc&) {
        // Leave an empty log behind, so that every later redraw stays inside the arrays.
        Release();
        Allocate(0, 0, 2 * kMarginSlots);
        platform::RaiseOutOfMemory();
    } catch (const std::length_error&) {
        // A container asked for more than its largest size throws this instead of bad_alloc; both
        // end in the same empty log.
        Release();
        Allocate(0, 0, 2 * kMarginSlots);
        platform::RaiseOutOfMemory();
    }
    LogLoaded = true;
}

void LogStore::Allocate(int32_t records, int32_t marks, int32_t slots, bool reserve) {
    // The counts are set before any array exists, so an exception further down leaves them ahead
    // of the arrays. Size repairs that; ResizeForOneRecord calls this directly and passes the
    // exception on.
    RecordCount = records;
    MarkCount = marks;
    slots_ = slots;
    PartialRecord = false;
    const auto size = [&](auto& array, int64_t n) {
        if (reserve) {
            array.Reserve(n);
        } else {
            array.Reset(n);
        }
    };
    size(MarkPositions, marks);
    // The typed arrays a log does not use stay empty.
    const int64_t seed_slots = SeedArrays ? slots : 0;
    size(TimeText, UsesSeed(SeedArray::TimeText) ? slots : 0);
    size(EngineBits, seed_slots);
    for (auto* column : {&SecL, &Rpm100, &MapKpa, &Tps, &Clt, &Gego, &Ve1, &Ve2})
        size(*column, seed_slots);
    for (auto* column : {&O2, &Afr10, &Mat, &Pw1, &Pw2, &Dc1, &Dc2}) size(*column, seed_slots);
    for (LogChannel& channel : Channels)
        channel.values.Allocate(ValueWidth(channel.type), slots, reserve);
}

void LogStore::Release() {
    // Channels, Bound and the two counts are kept, since the Allocate that follows reads the
    // channel types.
    slots_ = 0;
    MarkPositions.Release();
    TimeText.Release();
    EngineBits.Release();
    for (auto* column : {&SecL, &Rpm100, &MapKpa, &Tps, &Clt, &Gego, &Ve1, &Ve2}) column->Release();
    for (auto* column : {&O2, &Afr10, &Mat, &Pw1, &Pw2, &Dc1, &Dc2}) column->Release();
    for (LogChannel& channel : Channels) channel.values.Release();
}

void LogStore::ClearSlots(int64_t from, int64_t to) {
    if (from >= to) return;
    if (from < 0 || to > slots_) platform::RaiseRangeError();
    if (TimeText.Size() > 0) TimeText.Clear(from, to);
    if (!SeedArrays) {
        for (LogChannel& channel : Channels) {
            const size_t width = ValueWidth(channel.type);
            if (width == 0) continue;
            // Channel columns are raw bytes, so slots are scaled by the width: slot 1005 of a
            // 4-byte column starts at byte 4,020.
            std::memset(channel.values.Data() + from * int64_t(width), 0,
                        size_t(to - from) * width);
        }
        return;
    }
    EngineBits.Clear(from, to);
    for (auto* column : {&SecL, &Rpm100, &MapKpa, &Tps, &Clt, &Gego, &Ve1, &Ve2})
        std::memset(column->Data() + from, 0, size_t(to - from) * sizeof(int32_t));
    for (auto* column : {&O2, &Afr10, &Mat, &Pw1, &Pw2, &Dc1, &Dc2})
        std::memset(column->Data() + from, 0, size_t(to - from) * sizeof(double));
    for (LogChannel& channel : Channels) {
        const size_t width = ValueWidth(channel.type);
        if (width > 0)
            std::memset(channel.values.Data() + from * int64_t(width), 0,
                        size_t(to - from) * width);
    }
}

void LogStore::MoveSlotsDown(int64_t from, int64_t to, int64_t count) {
    if (count <= 0 || from == to) return;
    if (to < 0 || to > from || from + count > slots_) platform::RaiseRangeError();
    // Works on bytes so that one function serves every width; memmove because the ranges overlap
    // whenever `count` exceeds `from - to`. MarkPositions is not adjusted, which is left to the
    // caller.
    const auto move = [&](uint8_t* data, size_t width) {
        std::memmove(data + to * int64_t(width), data + from * int64_t(width),
                     size_t(count) * width);
    };
    if (TimeText.Size() > 0) TimeText.MoveDown(from, to, count);
    if (SeedArrays) {
        EngineBits.MoveDown(from, to, count);
        for (auto* column : {&SecL, &Rpm100, &MapKpa, &Tps, &Clt, &Gego, &Ve1, &Ve2})
            move(reinterpret_cast<uint8_t*>(column->Data()), sizeof(int32_t));
        for (auto* column : {&O2, &Afr10, &Mat, &Pw1, &Pw2, &Dc1, &Dc2})
            move(reinterpret_cast<uint8_t*>(column->Data()), sizeof(double));
    }
    for (LogChannel& channel : Channels)
        if (const size_t width = ValueWidth(channel.type)) move(channel.values.Data(), width);
}

int64_t LogStore::SlotsInEveryColumn() const {
    int64_t size = slots_;
    if (SeedArrays) {
        size = std::min({size, TimeText.Size(), EngineBits.Size()});
        for (int64_t column : {SecL.Size(), Rpm100.Size(), MapKpa.Size(), Tps.Size(), O2.Size(),
                               Afr10.Size(), Mat.Size(), Clt.Size(), Gego.Size(), Ve1.Size(),
                               Pw1.Size(), Ve2.Size(), Pw2.Size(), Dc1.Size(), Dc2.Size()})
            size = std::min(size, column);
    }
    // A channel of width 0 has no column of its own and must not pull the result down.
    for (const LogChannel& channel : Channels)
        if (ValueWidth(channel.type) > 0) size = std::min(size, channel.values.Size());
    return size;
}

const platform::CheckedArray<int32_t>& LogStore::IntsOf(SeedArray seed) const {
    switch (seed) {
        case SeedArray::SecL:
            return SecL;
        case SeedArray::Rpm100:
            return Rpm100;
        case SeedArray::MapKpa:
            return MapKpa;
        case SeedArray::Tps:
            return Tps;
        case SeedArray::Clt:
            return Clt;
        case SeedArray::Gego:
            return Gego;
        case SeedArray::Ve1:
            return Ve1;
        // Any seed not listed above ends here, so callers must pass only seeds of integer arrays;
        // RealsOf does the same with Dc2.
        default:
            return Ve2;
    }
}

const platform::CheckedArray<double>& LogStore::RealsOf(SeedArray seed) const {
    switch (seed) {
        case SeedArray::O2:
            return O2;
        case SeedArray::Afr10:
            return Afr10;
        case SeedArray::Mat:
            return Mat;
        case SeedArray::Pw1:
            return Pw1;
        case SeedArray::Pw2:
            return Pw2;
        case SeedArray::Dc1:
            return Dc1;
        default:
            return Dc2;
    }
}

}  // namespace velko
