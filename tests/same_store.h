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

// The counts, the mark positions and the typed arrays of a MegaTune log's default channels.
inline void ExpectSameSeed(const LogStore& a, const LogStore& b) {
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

// Every array of the store, slot for slot, and the mark positions.
inline void ExpectSameStore(const LogStore& a, const LogStore& b) {
    ExpectSameSeed(a, b);
    // Every channel, held alike, byte for byte; a reference reading line by line holds the typed
    // arrays alone.
    if (a.Channels.empty() || b.Channels.empty()) return;
    ASSERT_EQ(a.Channels.size(), b.Channels.size());
    EXPECT_EQ(a.SeedArrays, b.SeedArrays);
    for (size_t c = 0; c < a.Channels.size(); ++c) {
        const LogChannel& x = a.Channels[c];
        const LogChannel& y = b.Channels[c];
        EXPECT_EQ(x.name, y.name);
        ASSERT_EQ(x.type, y.type) << x.name;
        EXPECT_EQ(x.digits, y.digits) << x.name;
        ASSERT_EQ(x.values.Size(), y.values.Size()) << x.name;
        const size_t bytes = size_t(x.values.Size()) * ValueWidth(x.type);
        if (bytes > 0) {
            EXPECT_EQ(std::memcmp(x.values.Data(), y.values.Data(), bytes), 0) << x.name;
        }
    }
}

// Two stores that show the same log, however each holds its channels (a column's type comes
// from a sample of its cells): the seed's arrays, and every channel's name, digits and value at
// every slot.
inline void ExpectSameShownValues(const LogStore& a, const LogStore& b) {
    ExpectSameSeed(a, b);
    ASSERT_EQ(a.Channels.size(), b.Channels.size());
    ASSERT_EQ(a.SlotCount(), b.SlotCount());
    for (size_t c = 0; c < a.Channels.size(); ++c) {
        const LogChannel& x = a.Channels[c];
        const LogChannel& y = b.Channels[c];
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.digits, y.digits) << x.name;
        for (int64_t slot = 0; slot < a.SlotCount(); ++slot) {
            const double p = ChannelValue(a, x, slot);
            const double q = ChannelValue(b, y, slot);
            ASSERT_TRUE(p == q || (p != p && q != q)) << x.name << " slot " << slot;
        }
    }
}

}  // namespace velko::testing
