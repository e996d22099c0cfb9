// What the chart reads of a store's default channels, as the typed arrays of a MegaTune log: so
// that a column log's store can be checked slot for slot like one of those.
#pragma once

#include "viewer/core/default_bindings.h"
#include "viewer/core/log_store.h"

namespace velko::testing {

// `to` holds, at every slot of `from`, what SeedInt, SeedReal and SeedText give there.
inline void MaterialiseSeed(const LogStore& from, LogStore& to) {
    to.Channels.clear();
    to.SeedArrays = true;
    to.ResizeForLoad(std::max<int32_t>(int32_t(from.SlotCount() - 2 * kMarginSlots), 0),
                     from.MarkCount);
    to.RecordCount = from.RecordCount;
    using C = ColumnChannel;
    const struct {
        C channel;
        platform::CheckedArray<int32_t> LogStore::*array;
    } ints[] = {{C::SecL, &LogStore::SecL},  {C::Rpm, &LogStore::Rpm100},
                {C::Map, &LogStore::MapKpa}, {C::Tps, &LogStore::Tps},
                {C::Clt, &LogStore::Clt},    {C::Gego, &LogStore::Gego},
                {C::Ve1, &LogStore::Ve1},    {C::Ve2, &LogStore::Ve2}};
    const struct {
        C channel;
        platform::CheckedArray<double> LogStore::*array;
    } reals[] = {{C::Afr, &LogStore::Afr10}, {C::Mat, &LogStore::Mat}, {C::Pw1, &LogStore::Pw1},
                 {C::Pw2, &LogStore::Pw2},   {C::Dc1, &LogStore::Dc1}, {C::Dc2, &LogStore::Dc2}};
    for (int64_t slot = 0; slot < from.SlotCount() && slot < to.SlotCount(); ++slot) {
        for (const auto& i : ints) (to.*i.array)[slot] = SeedInt(from, i.channel, slot);
        for (const auto& r : reals) (to.*r.array)[slot] = SeedReal(from, r.channel, slot);
        to.TimeText.Set(slot, SeedText(from, C::Time, slot));
        to.EngineBits.Set(slot, SeedText(from, C::Engine, slot));
        if (from.SeedArrays) to.O2[slot] = from.O2[slot];
    }
    for (int32_t m = 0; m < from.MarkCount && m < from.MarkPositions.Size(); ++m)
        to.MarkPositions[m] = from.MarkPositions[m];
}

}  // namespace velko::testing
