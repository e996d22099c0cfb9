#include "viewer/core/log_channels.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/core/conversions.h"
#include "platform/core/run_error.h"
#include "viewer/core/log_store.h"

namespace velko {

size_t ValueWidth(ValueType type) {
    switch (type) {
        case ValueType::U8:
        case ValueType::S8:
            return 1;
        case ValueType::U16:
        case ValueType::S16:
            return 2;
        case ValueType::U32:
        case ValueType::S32:
        case ValueType::F32:
            return 4;
        case ValueType::S64:
        case ValueType::F64:
            return 8;
        default:
            return 0;
    }
}

void RawColumn::Allocate(size_t width, int64_t count, bool reserve) {
    width_ = width;
    if (width == 0) {
        bytes_.Release();
        return;
    }
    if (reserve) {
        bytes_.Reserve(count * int64_t(width));
    } else {
        bytes_.Reset(count * int64_t(width));
    }
}

namespace {

template <class T>
T Read(const LogChannel& channel, int64_t slot) {
    if (uint64_t(slot) >= uint64_t(channel.values.Size())) platform::RaiseRangeError();
    T value;
    std::memcpy(&value, channel.values.Data() + slot * int64_t(sizeof(T)), sizeof(T));
    return value;
}

constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};

double Scaled(const LogChannel& channel, double raw) {
    return channel.binary ? (raw + channel.transform) * channel.scale : raw;
}

double SeedRealValue(const LogStore& store, SeedArray seed, int64_t slot) {
    switch (seed) {
        case SeedArray::O2:
            return store.O2[slot];
        case SeedArray::Mat:
            return store.Mat[slot];
        case SeedArray::Pw1:
            return store.Pw1[slot];
        case SeedArray::Pw2:
            return store.Pw2[slot];
        case SeedArray::Dc1:
            return store.Dc1[slot];
        case SeedArray::Dc2:
            return store.Dc2[slot];
        default:
            return store.Afr10[slot];
    }
}

int32_t SeedIntValue(const LogStore& store, SeedArray seed, int64_t slot) {
    switch (seed) {
        case SeedArray::SecL:
            return store.SecL[slot];
        case SeedArray::Rpm100:
            return store.Rpm100[slot];
        case SeedArray::MapKpa:
            return store.MapKpa[slot];
        case SeedArray::Tps:
            return store.Tps[slot];
        case SeedArray::Clt:
            return store.Clt[slot];
        case SeedArray::Gego:
            return store.Gego[slot];
        case SeedArray::Ve1:
            return store.Ve1[slot];
        default:
            return store.Ve2[slot];
    }
}

}  // namespace

double ChannelValue(const LogStore& store, const LogChannel& channel, int64_t slot) {
    constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();
    switch (channel.type) {
        case ValueType::U8:
            return Scaled(channel, Read<uint8_t>(channel, slot));
        case ValueType::S8:
            return Scaled(channel, Read<int8_t>(channel, slot));
        case ValueType::U16:
            return Scaled(channel, Read<uint16_t>(channel, slot));
        case ValueType::S16:
            return Scaled(channel, Read<int16_t>(channel, slot));
        case ValueType::U32:
            return Scaled(channel, Read<uint32_t>(channel, slot));
        case ValueType::S32:
            return Scaled(channel, Read<int32_t>(channel, slot));
        case ValueType::S64:
            return Scaled(channel, double(Read<int64_t>(channel, slot)));
        case ValueType::F32: {
            const double value = Scaled(channel, Read<float>(channel, slot));
            if (!channel.rounds_to_digits || std::isnan(value)) return value;
            const double power = kPowersOfTen[channel.digits];
            return std::nearbyint(value * power) / power;
        }
        case ValueType::F64:
            return Scaled(channel, Read<double>(channel, slot));
        case ValueType::SeedInt:
            return SeedIntValue(store, channel.seed, slot);
        case ValueType::SeedReal:
            return SeedRealValue(store, channel.seed, slot);
        case ValueType::SeedText: {
            const TextColumn& text =
                channel.seed == SeedArray::TimeText ? store.TimeText : store.EngineBits;
            double value = 0;
            if (!platform::TryStrToFloat(text[slot], value, '.')) return kMissing;
            return value;
        }
    }
    return kMissing;
}

}  // namespace velko
