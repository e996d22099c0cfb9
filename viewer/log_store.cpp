/*
 * Holds one loaded log in memory as parallel arrays, with a slot per record and margins at both
 * ends. ResizeForLoad frees the old arrays before it allocates the new ones, and falls back to a
 * log of margins alone when memory runs out. The text columns append their characters to one
 * buffer and keep an offset and a length per slot.
 */
#include "viewer/log_store.h"

#include <limits>
#include <new>
#include <stdexcept>

#include "platform/conversions.h"
#include "platform/run_error.h"

namespace velko {

void TextColumn::Reset(int64_t size) {
    Release();
    spans_.Reset(size);
}

void TextColumn::Release() {
    spans_.Release();
    // Swapping with a temporary gives the buffer's memory back, which clear() need not do.
    std::string().swap(chars_);
}

std::string_view TextColumn::operator[](int64_t slot) const {
    const Span& span = spans_[slot];
    return std::string_view(chars_.data() + span.offset, span.length);
}

void TextColumn::Set(int64_t slot, std::string_view text) {
    Span& span = spans_[slot];
    // Offsets are 32 bits wide, so the packed characters must stay within 4294967295 bytes; the
    // test comes before the span is changed.
    if (chars_.size() + text.size() > std::numeric_limits<uint32_t>::max())
        platform::RaiseOutOfMemory();
    span.offset = uint32_t(chars_.size());
    span.length = uint32_t(text.size());
    chars_.append(text);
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

int64_t LogStore::BytesUsed() const {
    const int64_t slots = SecL.Size();
    // A slot costs 104 bytes: eight int32 columns, seven double columns and two 8-byte text spans.
    // The 2000 slots of an empty log come to 208000.
    return slots * (8 * 4 + 7 * 8 + 2 * 8) + MarkPositions.Size() * 4;
}

}  // namespace velko
