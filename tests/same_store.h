// Two stores compared slot for slot in every array, sizes and counts included.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "viewer/core/log_store.h"

namespace velko::testing {

template <class T>
void ExpectSameColumn(const char* name, const platform::CheckedArray<T>& a,
                      const platform::CheckedArray<T>& b) {
    ASSERT_EQ(a.Size(), b.Size()) << name;
    for (int64_t slot = 0; slot < a.Size(); ++slot)
        ASSERT_EQ(std::memcmp(&a[slot], &b[slot], sizeof(T)), 0) << name << " slot " << slot;
}

inline void ExpectSameText(const char* name, const TextColumn& a, const TextColumn& b) {
    ASSERT_EQ(a.Size(), b.Size()) << name;
    for (int64_t slot = 0; slot < a.Size(); ++slot)
        ASSERT_EQ(a[slot], b[slot]) << name << " slot " << slot;
}

// Every array of the store, slot for slot, and the mark positions.
inline void ExpectSameStore(const LogStore& a, const LogStore& b) {
    EXPECT_EQ(a.RecordCount, b.RecordCount);
    EXPECT_EQ(a.MarkCount, b.MarkCount);
    ExpectSameText("TimeText", a.TimeText, b.TimeText);
    ExpectSameText("EngineBits", a.EngineBits, b.EngineBits);
    ExpectSameColumn("SecL", a.SecL, b.SecL);
    ExpectSameColumn("Rpm100", a.Rpm100, b.Rpm100);
    ExpectSameColumn("MapKpa", a.MapKpa, b.MapKpa);
    ExpectSameColumn("Tps", a.Tps, b.Tps);
    ExpectSameColumn("O2", a.O2, b.O2);
    ExpectSameColumn("Afr10", a.Afr10, b.Afr10);
    ExpectSameColumn("Mat", a.Mat, b.Mat);
    ExpectSameColumn("Clt", a.Clt, b.Clt);
    ExpectSameColumn("Gego", a.Gego, b.Gego);
    ExpectSameColumn("Ve1", a.Ve1, b.Ve1);
    ExpectSameColumn("Pw1", a.Pw1, b.Pw1);
    ExpectSameColumn("Ve2", a.Ve2, b.Ve2);
    ExpectSameColumn("Pw2", a.Pw2, b.Pw2);
    ExpectSameColumn("Dc1", a.Dc1, b.Dc1);
    ExpectSameColumn("Dc2", a.Dc2, b.Dc2);
    ExpectSameColumn("MarkPositions", a.MarkPositions, b.MarkPositions);
}

// Every channel of the store: name, how it is held and shown, and its values slot for slot.
inline void ExpectSameChannels(const LogStore& a, const LogStore& b) {
    ASSERT_EQ(a.Channels.size(), b.Channels.size());
    for (size_t c = 0; c < a.Channels.size(); ++c) {
        const LogChannel& x = a.Channels[c];
        const LogChannel& y = b.Channels[c];
        SCOPED_TRACE(x.name);
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.type, y.type);
        EXPECT_EQ(x.digits, y.digits);
        EXPECT_EQ(x.rounds_to_digits, y.rounds_to_digits);
        ASSERT_EQ(x.values.Size(), y.values.Size());
        const size_t width = ValueWidth(x.type);
        EXPECT_EQ(std::memcmp(x.values.Data(), y.values.Data(), size_t(x.values.Size()) * width),
                  0);
    }
}

}  // namespace velko::testing
