// Binary MLVLG logs built byte by byte from their layout, for tests, benchmarks and fuzz seeds:
// a header with field descriptors, record blocks with their check byte, marker blocks.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velko::testing {

struct MlgFieldSpec {
    uint8_t type;
    std::string name;
    float scale = 1;
    float transform = 0;
    int8_t digits = 0;
    int32_t size = 0;  // bytes of a field whose type the reader does not know
    std::string units = "unit";
    std::string category = "category";  // version 2 only
};

// Bytes of one field's raw value.
inline int32_t MlgFieldBytes(const MlgFieldSpec& f) {
    switch (f.type) {
        case 0:
        case 1:
        case 10:
            return 1;
        case 2:
        case 3:
        case 11:
            return 2;
        case 4:
        case 5:
        case 7:
        case 12:
            return 4;
        case 6:
            return 8;
        default:
            return f.size;
    }
}

inline int32_t MlgRecordBytes(const std::vector<MlgFieldSpec>& fields) {
    int32_t total = 0;
    for (const MlgFieldSpec& f : fields) total += MlgFieldBytes(f);
    return total;
}

// `bytes` bytes of `value`, most significant first, at the end of `out`.
inline void PutBigEndian(std::string& out, uint64_t value, int bytes) {
    for (int k = bytes - 1; k >= 0; --k) out += char(uint8_t(value >> (8 * k)));
}

// Overwrites `bytes` bytes at `at` with `value`, most significant first.
inline void SetBigEndian(std::string& out, size_t at, uint64_t value, int bytes) {
    for (int k = 0; k < bytes; ++k)
        out[at + size_t(k)] = char(uint8_t(value >> (8 * (bytes - 1 - k))));
}

inline void PutPadded(std::string& out, std::string_view text, size_t size) {
    std::string field(text.substr(0, size));
    field.resize(size, '\0');
    out += field;
}

// Where the header's numbers lie in each version.
struct MlgHeaderOffsets {
    size_t info_offset, data_offset, record_bytes, field_count, first_descriptor, descriptor;
};
inline MlgHeaderOffsets MlgOffsetsOf(int version) {
    return version == 1 ? MlgHeaderOffsets{12, 14, 18, 20, 22, 55}
                        : MlgHeaderOffsets{12, 16, 20, 22, 24, 89};
}

// Signature, version, time stamp, offsets, record length, descriptors, then the info text
// (NUL-terminated); the data blocks go right after it.
inline std::string MlgHeaderBytes(int version, const std::vector<MlgFieldSpec>& fields,
                                  std::string_view info = "\"speeduino test\"\n") {
    const MlgHeaderOffsets at = MlgOffsetsOf(version);
    const size_t info_offset = at.first_descriptor + fields.size() * at.descriptor;
    std::string out("MLVLG\0", 6);
    PutBigEndian(out, uint64_t(version), 2);
    PutBigEndian(out, 1609089075, 4);
    PutBigEndian(out, info_offset, version == 1 ? 2 : 4);
    PutBigEndian(out, info_offset + info.size() + 1, 4);
    PutBigEndian(out, uint64_t(MlgRecordBytes(fields)), 2);
    PutBigEndian(out, fields.size(), 2);
    for (const MlgFieldSpec& f : fields) {
        out += char(f.type);
        PutPadded(out, f.name, 34);
        PutPadded(out, f.units, 10);
        out += char(0);  // display style
        if (f.type >= 10 && f.type <= 12) {
            out += char(0);           // bit-field style
            PutBigEndian(out, 0, 4);  // index into the bit-field names
            out += char(MlgFieldBytes(f) * 8);
            out += std::string(3, '\0');
        } else {
            PutBigEndian(out, std::bit_cast<uint32_t>(f.scale), 4);
            PutBigEndian(out, std::bit_cast<uint32_t>(f.transform), 4);
            out += char(f.digits);
        }
        if (version == 2) PutPadded(out, f.category, 34);
    }
    out += info;
    out += '\0';
    return out;
}

// A record block of raw values, one per field in order (F32 fields as floats, the rest as
// integers; a field of unknown type gets its bytes from the value), with its check byte.
inline std::string MlgRecordBlock(const std::vector<MlgFieldSpec>& fields,
                                  const std::vector<double>& raw, uint8_t counter = 0,
                                  uint16_t stamp = 0) {
    std::string record;
    for (size_t i = 0; i < fields.size(); ++i) {
        const MlgFieldSpec& f = fields[i];
        const uint64_t bits =
            f.type == 7 ? std::bit_cast<uint32_t>(float(raw[i])) : uint64_t(int64_t(raw[i]));
        PutBigEndian(record, bits, MlgFieldBytes(f));
    }
    uint8_t sum = 0;
    for (const char c : record) sum = uint8_t(sum + uint8_t(c));
    std::string block;
    block += char(0);
    block += char(counter);
    PutBigEndian(block, stamp, 2);
    return block + record + char(sum);
}

// A marker block with its message NUL-padded to 50 bytes.
inline std::string MlgMarkerBlock(std::string_view message, uint8_t counter = 0) {
    std::string block;
    block += char(1);
    block += char(counter);
    PutBigEndian(block, 0, 2);
    PutPadded(block, message, 50);
    return block;
}

}  // namespace velko::testing
