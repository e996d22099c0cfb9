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

void TextColumn::Release() {
    slots_.Release();
    std::unordered_map<int64_t, std::string>().swap(side_);
    has_side_.store(false, std::memory_order_relaxed);
}

std::string_view TextColumn::operator[](int64_t slot) const {
    const Slot& s = slots_[slot];
    if (s.length != kInSideTable) return std::string_view(s.bytes, s.length);
    std::lock_guard lock(side_mutex_);
    return side_.at(slot);
}

void TextColumn::SetApart(int64_t slot, std::string_view text) {
    Slot& s = slots_[slot];
    if (text.size() < kInSideTable && text.size() <= sizeof s.bytes) {
        if (s.length == kInSideTable) {
            std::lock_guard lock(side_mutex_);
            side_.erase(slot);
        }
        std::copy(text.begin(), text.end(), s.bytes);
        s.length = uint8_t(text.size());
        return;
    }
    std::lock_guard lock(side_mutex_);
    side_[slot].assign(text);
    s.length = kInSideTable;
    has_side_.store(true, std::memory_order_relaxed);
}

void TextColumn::Clear(int64_t from, int64_t to) {
    for (int64_t slot = from; slot < to; ++slot) Set(slot, {});
}

void LogStore::ResizeForLoad(int32_t records, int32_t marks) {
    const int32_t slots = platform::CheckedAdd(records, 2 * kMarginSlots);
    Release();
    try {
        Allocate(records, marks, slots);
    } catch (const std::bad_alloc&) {
        // Leave an empty log behind, so that every later redraw stays inside the arrays.
        Release();
        Allocate(0, 0, 2 * kMarginSlots);
        platform::RaiseOutOfMemory();
    } catch (const std::length_error&) {
        Release();
        Allocate(0, 0, 2 * kMarginSlots);
        platform::RaiseOutOfMemory();
    }
    LogLoaded = true;
}

void LogStore::Allocate(int32_t records, int32_t marks, int32_t slots) {
    RecordCount = records;
    MarkCount = marks;
    MarkPositions.Reset(marks);
    TimeText.Reset(slots);
    EngineBits.Reset(slots);
    for (auto* column : {&SecL, &Rpm100, &MapKpa, &Tps, &Clt, &Gego, &Ve1, &Ve2})
        column->Reset(slots);
    for (auto* column : {&O2, &Afr10, &Mat, &Pw1, &Pw2, &Dc1, &Dc2}) column->Reset(slots);
}

void LogStore::Release() {
    MarkPositions.Release();
    TimeText.Release();
    EngineBits.Release();
    for (auto* column : {&SecL, &Rpm100, &MapKpa, &Tps, &Clt, &Gego, &Ve1, &Ve2}) column->Release();
    for (auto* column : {&O2, &Afr10, &Mat, &Pw1, &Pw2, &Dc1, &Dc2}) column->Release();
}

void LogStore::ClearSlots(int64_t from, int64_t to) {
    if (from >= to) return;
    (void)SecL[from];
    (void)SecL[to - 1];
    TimeText.Clear(from, to);
    EngineBits.Clear(from, to);
    for (auto* column : {&SecL, &Rpm100, &MapKpa, &Tps, &Clt, &Gego, &Ve1, &Ve2})
        std::memset(column->Data() + from, 0, size_t(to - from) * sizeof(int32_t));
    for (auto* column : {&O2, &Afr10, &Mat, &Pw1, &Pw2, &Dc1, &Dc2})
        std::memset(column->Data() + from, 0, size_t(to - from) * sizeof(double));
}

int64_t LogStore::SlotsInEveryColumn() const {
    int64_t size = std::min(TimeText.Size(), EngineBits.Size());
    for (int64_t column : {SecL.Size(), Rpm100.Size(), MapKpa.Size(), Tps.Size(), O2.Size(),
                           Afr10.Size(), Mat.Size(), Clt.Size(), Gego.Size(), Ve1.Size(),
                           Pw1.Size(), Ve2.Size(), Pw2.Size(), Dc1.Size(), Dc2.Size()})
        size = std::min(size, column);
    return size;
}

}  // namespace velko
