/*
 * Turns what a channel holds for one record into a double, with NaN for a missing value.
 * ChannelValue picks the source by the channel's type: raw bytes in the channel's own column, read
 * with a bounds check and scaled if binary, or one of the store's typed arrays. A column has to be
 * allocated at the width ValueWidth gives for its type before it is read.
 */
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
    // A column of width 0 holds no bytes and reports Size() 0, so any Read from it raises the
    // range error.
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
    // The unsigned cast turns a negative slot into a huge one, so one comparison guards both ends.
    // Size() counts in the allocated width, so T must have that width. memcpy then reads the bytes
    // without relying on alignment.
    if (uint64_t(slot) >= uint64_t(channel.values.Size())) platform::RaiseRangeError();
    T value;
    std::memcpy(&value, channel.values.Data() + slot * int64_t(sizeof(T)), sizeof(T));
    return value;
}

// Indexed by a channel's digits, so a channel with rounds_to_digits needs digits from 0 to 6.
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};

double Scaled(const LogChannel& channel, double raw) {
    // A raw 200 with transform -40 and scale 0.5 gives (200 - 40) * 0.5 = 80.
    return channel.binary ? (raw + channel.transform) * channel.scale : raw;
}

}  // namespace

double ChannelValue(const LogStore& store, const LogChannel& channel, int64_t slot) {
    constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();
    switch (channel.type) {
        case ValueType::U8: {
            const uint8_t raw = Read<uint8_t>(channel, slot);
            // 255 marks a missing value only in a text column; in a binary field it is an ordinary
            // reading.
            if (!channel.binary && raw == 255) return kMissing;
            return Scaled(channel, raw);
        }
        case ValueType::S8:
            return Scaled(channel, Read<int8_t>(channel, slot));
        case ValueType::U16:
            return Scaled(channel, Read<uint16_t>(channel, slot));
        case ValueType::S16: {
            const int16_t raw = Read<int16_t>(channel, slot);
            if (!channel.binary && raw == INT16_MIN) return kMissing;
            return Scaled(channel, raw);
        }
        case ValueType::U32:
            return Scaled(channel, Read<uint32_t>(channel, slot));
        case ValueType::S32:
            return Scaled(channel, Read<int32_t>(channel, slot));
        case ValueType::S64:
            // Integers beyond 2^53 in size may lose their lowest digits here; the narrower types
            // convert exactly.
            return Scaled(channel, double(Read<int64_t>(channel, slot)));
        case ValueType::F32: {
            const double value = Scaled(channel, Read<float>(channel, slot));
            if (!channel.rounds_to_digits || std::isnan(value)) return value;
            // A logged 14.7 is held as about 14.6999998; with one digit it becomes 146.999998,
            // rounds to 147 and comes back as 14.7.
            const double power = kPowersOfTen[channel.digits];
            return std::nearbyint(value * power) / power;
        }
        case ValueType::F64:
            return Scaled(channel, Read<double>(channel, slot));
        case ValueType::SeedInt:
            return store.IntsOf(channel.seed)[slot];
        case ValueType::SeedReal:
            return store.RealsOf(channel.seed)[slot];
        case ValueType::SeedText: {
            double value = 0;
            // Text that does not parse as a number counts as missing, not as 0.
            if (!platform::TryStrToFloat(store.TextOf(channel.seed)[slot], value, '.'))
                return kMissing;
            return value;
        }
    }
    // Reached only by a type value outside the enum, as every case above returns.
    return kMissing;
}

}  // namespace velko
