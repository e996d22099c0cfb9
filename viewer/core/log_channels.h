// The channels of a loaded log: every column of the file, with its name, units, display digits
// and category, and one value or "missing" a record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/core/checked_array.h"

namespace velko {

// How a channel's values are held: a binary field's raw value at its own width, a text column's
// value as a 32- or 64-bit real (NaN for missing), or one of the typed arrays that hold a
// MegaTune log's default channels.
enum class ValueType : uint8_t {
    U8,
    S8,
    U16,
    S16,
    U32,
    S32,
    S64,
    F32,
    F64,
    SeedInt,   // a 32-bit integer array of the store
    SeedReal,  // a 64-bit real array of the store
    SeedText,  // a text column of the store, its value the number the text spells
};

// Bytes a record of an own column takes; 0 for the seed's arrays.
size_t ValueWidth(ValueType type);

// The store's typed arrays that a channel can be held in.
enum class SeedArray : uint8_t {
    None,
    TimeText,
    SecL,
    Rpm100,
    MapKpa,
    Tps,
    O2,
    Mat,
    Clt,
    EngineBits,
    Gego,
    Ve1,
    Pw1,
    Ve2,
    Pw2,
    Dc1,
    Dc2,
    Afr10,  // the ratio a MegaTune log's oxygen reading turns into: derived, not a channel
};

// A per-record array of raw values of one width, record r at slot r + kMarginSlots.
class RawColumn {
  public:
    void Allocate(size_t width, int64_t count, bool reserve);
    void ShrinkTo(int64_t count) { bytes_.ShrinkTo(count * int64_t(width_)); }
    void Release() { bytes_.Release(); }
    int64_t Size() const { return width_ == 0 ? 0 : bytes_.Size() / int64_t(width_); }
    // Slot 0's first byte; every access beyond Size() is the caller's to rule out.
    uint8_t* Data() { return bytes_.Data(); }
    const uint8_t* Data() const { return bytes_.Data(); }

  private:
    size_t width_ = 0;
    platform::CheckedArray<uint8_t> bytes_;
};

struct LogChannel {
    std::string name;
    std::string units;
    std::string category;
    // Decimals the values are shown with.
    int32_t digits = 0;
    ValueType type = ValueType::F32;
    // A binary field's shown value is (raw + transform) * scale; a text column's is its value.
    bool binary = false;
    double scale = 1;
    double transform = 0;
    // Where a seed-held channel's values are.
    SeedArray seed = SeedArray::None;
    // A 32-bit real column whose every value is the nearest real to its text at `digits`
    // decimals, so that rounding it there gives the logged value back exactly.
    bool rounds_to_digits = false;
    RawColumn values;
};

}  // namespace velko
