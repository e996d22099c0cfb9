// The in-memory copy of one loaded log: one array per channel, record r at slot r + 1000.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/checked_array.h"

namespace velko {

// Slots before the first record, and at least as many after the last.
constexpr int32_t kMarginSlots = 1000;

// Texts packed into one buffer: 8 bytes a slot plus the characters. Every access is
// bounds-tested; an unwritten slot reads as empty text.
class TextColumn {
  public:
    void Reset(int64_t size);
    void Release();
    int64_t Size() const { return spans_.Size(); }
    std::string_view operator[](int64_t slot) const;
    void Set(int64_t slot, std::string_view text);

  private:
    struct Span {
        uint32_t offset = 0;
        uint32_t length = 0;
    };
    platform::CheckedArray<Span> spans_;
    std::string chars_;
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

    // Takes over the counts, makes every per-record array records + 2000 slots of zeros or
    // empty text and MarkPositions `marks` entries, then sets LogLoaded. The old arrays are
    // freed first, so a load never holds two logs at once. Without the memory it raises
    // "Out of memory" and leaves an empty log (no records, margins only) with LogLoaded set.
    void ResizeForLoad(int32_t records, int32_t marks);
    // Frees every array.
    void Release();
    // Bytes held by the arrays.
    int64_t BytesUsed() const;

  private:
    void Allocate(int32_t records, int32_t marks, int32_t slots);
};

}  // namespace velko
