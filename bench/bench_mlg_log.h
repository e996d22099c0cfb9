// The binary log the .mlg benchmarks read: a Speeduino drive of 70 fields, the channels first, a
// marker block every `mark_every` records; written with the test suite's MLVLG builder.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "tests/mlg_builder.h"

namespace velko_bench {

// Every channel's field as a Speeduino logger writes it, then 54 more of the usual kinds.
inline std::vector<velko::testing::MlgFieldSpec> MlgDriveFields() {
    // WriteMlgDriveLog fills its values by position, so the first sixteen entries must keep the
    // order of raw[0] to raw[15] there; a field added or moved here has to be moved there too.
    std::vector<velko::testing::MlgFieldSpec> fields = {{7, "Time", 1, 0, 3},
                                                        {0, "SecL"},
                                                        {2, "RPM"},
                                                        {2, "MAP"},
                                                        {0, "TPS"},
                                                        {0, "AFR", 0.1f, 0, 3},
                                                        {7, "IAT"},
                                                        {7, "CLT"},
                                                        {10, "Engine"},
                                                        {0, "Gego"},
                                                        {0, "VE1"},
                                                        {0, "VE2"},
                                                        {2, "PW", 0.001f, 0, 3},
                                                        {2, "PW2", 0.001f, 0, 3},
                                                        {7, "DutyCycle1", 1, 0, 1},
                                                        {7, "DutyCycle2", 1, 0, 1}};
    // The three loops add 22 + 20 + 12 = 54 fields to the 16 named ones, which makes 70; the
    // number in each name keeps the names distinct.
    for (int k = 0; k < 22; ++k) fields.push_back({0, "Byte " + std::to_string(k)});
    for (int k = 0; k < 20; ++k) fields.push_back({2, "Word " + std::to_string(k), 0.1f});
    for (int k = 0; k < 12; ++k) fields.push_back({7, "Real " + std::to_string(k)});
    return fields;
}

// Writes the drive of `records` records to `path`.
inline void WriteMlgDriveLog(const std::string& path, int records, int mark_every) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot create " + path);
    const std::vector<velko::testing::MlgFieldSpec> fields = MlgDriveFields();
    // The header and every record block are built from the same list, so that the layout announced
    // matches the bytes that follow.
    WriteOrThrow(f, velko::testing::MlgHeaderBytes(2, fields));
    // One slot for each field, reused by all records: the lines below overwrite every slot each
    // time, so nothing carries over from the record before.
    std::vector<double> raw(fields.size());
    std::string chunk;
    for (int r = 0; r < records; ++r) {
        raw[0] = r * 0.01;              // Time
        // Integer division gives 100 records a second, in step with Time, and the count wraps like
        // a byte: record 25,600 has Time 256 but SecL 0.
        raw[1] = r / 100 % 256;         // SecL
        raw[2] = 800 + r % 6000;        // RPM
        raw[3] = 30 + r % 70;           // MAP
        raw[4] = r % 100;               // TPS
        raw[5] = 100 + r % 80;          // AFR
        raw[6] = 20 + (r % 300) * 0.1;  // IAT
        raw[7] = 40 + (r % 500) * 0.1;  // CLT
        raw[8] = r % 8;                 // Engine
        raw[9] = 90 + r % 20;           // Gego
        raw[10] = 40 + r % 60;          // VE1
        raw[11] = 40 + r % 60;          // VE2
        raw[12] = 1500 + r % 10000;     // PW
        raw[13] = 1500 + r % 10000;     // PW2
        raw[14] = (r % 1000) * 0.1;     // DutyCycle1
        raw[15] = (r % 1000) * 0.1;     // DutyCycle2
        // The factor 7 sets neighbouring fields apart: in record 0 field 16 holds 112 and field 17
        // holds 119, and field 29 wraps from 203 to 3.
        for (size_t k = 16; k < fields.size(); ++k) raw[k] = double((r + int(k) * 7) % 200);
        // Both casts wrap by design of unsigned types: the first restarts at record 256, the
        // second passes 65,535 at record 13,108, where 65,540 becomes 4.
        chunk += velko::testing::MlgRecordBlock(fields, raw, uint8_t(r), uint16_t(r * 5));
        // `mark_every` must be above zero, as it divides. With 5,000 the first marker follows
        // record 4,999 and is numbered 0, the next follows record 9,999 and is numbered 1.
        if (r % mark_every == mark_every - 1)
            chunk += velko::testing::MlgMarkerBlock("MARK " + std::to_string(r / mark_every) +
                                                    " - Manual - Mon Dec 28 13:30:44 CET 2020");
        // Blocks are gathered to just over 1 MiB before a write, which spares a library call for
        // each record; the test comes after whole blocks, so none is split between chunks.
        if (chunk.size() > (size_t(1) << 20)) {
            WriteOrThrow(f, chunk);
            chunk.clear();
        }
    }
    // Writes what the last full chunk left over; an empty rest passes too, as zero bytes asked for
    // equal zero written.
    WriteOrThrow(f, chunk);
    // Closing flushes the stream's buffer, so a full disk may show only here.
    if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path);
}

}  // namespace velko_bench
