// The logs the loading and parsing benchmarks read, line by line: a MegaTune "Full" record of 23
// tabs with the voltages of the table, and a TunerStudio record of 100 columns, the channels in
// the first 26. Lines come without their line end; the Write functions make whole files of them.
#pragma once

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

#include "bench/bench_files.h"
#include "viewer/core/afr_table.h"

namespace velko_bench {

constexpr int kMslColumns = 100;

// 256 rows, volts in steps of 5 V / 256 to three decimals.
inline const velko::AfrTable& Table() {
    static const velko::AfrTable table = [] {
        velko::AfrTable t;
        for (int i = 0; i < velko::kAfrRows; ++i) {
            t.Volts[size_t(i)] = std::round(i * 5000.0 / 256) / 1000;
            t.Ratio[size_t(i)] = 9.0 + i * 0.05;
        }
        t.Index();
        return t;
    }();
    return table;
}

// Record r, its oxygen reading one of the table's voltages, so that every lookup finds its row.
inline std::string MegaTuneRecordLine(int r) {
    char line[512];
    const int n = std::snprintf(
        line, sizeof line,
        "%.3f\t%d\t%d\t%d\t%d\t%.3f\t%.1f\t%.1f\t%d\t%d\t100\t100\t100\t100\t0\t%d\t%.1f\t%d\t"
        "%.1f\t%.1f\t%.1f\t0\t0\t0",
        r * 0.1, r % 256, 8 + r % 60, 30 + r % 70, r % 100, Table().Volts[size_t(r % 256)],
        20 + (r % 300) * 0.1, 40 + (r % 500) * 0.1, r % 8, 90 + r % 20, 40 + r % 60,
        2 + (r % 100) * 0.1, 40 + r % 60, 2 + (r % 100) * 0.1, (r % 1000) * 0.1, (r % 1000) * 0.1);
    if (n < 0 || n >= int(sizeof line)) throw std::runtime_error("cannot format the record");
    return std::string(line, size_t(n));
}

// The header of the TunerStudio log, as a 3.3.3 firmware names its columns.
inline std::string MslColumnNames() {
    std::string names =
        "Time\tSecL\tRPM\tMAP\tBoost psi\tTPS\tAFR\tAFR2\tMAT\tCLT\tEngine\tBatt V\tEGO cor1\t"
        "EGO cor2\tFuel: Air cor\tFuel: Warmup cor\tFuel: Baro cor\tFuel: Total cor\t"
        "Fuel: Accel enrich\tAccel PW\tVE1\tPW\tDutyCycle1\tVE2\tPW2\tDutyCycle2";
    for (int c = 26; c < kMslColumns; ++c) names += "\tExtra " + std::to_string(c);
    return names;
}

inline std::string MslRecordLine(int r) {
    static const std::string rest = [] {
        std::string columns;
        for (int c = 26; c < kMslColumns; ++c)
            columns += c % 3 == 0 ? "\t0.0" : c % 3 == 1 ? "\t100" : "\t2.46";
        return columns;
    }();
    char line[1024];
    const int n = std::snprintf(
        line, sizeof line,
        "%.3f\t%d\t%d\t%.1f\t%.1f\t%.1f\t%.2f\t%.2f\t%.1f\t%.1f\t%d\t14.0\t%.1f\t%.1f\t99.3\t"
        "100\t100.0\t99\t100\t0.000\t%d\t%.3f\t%.1f\t%d\t%.3f\t%.1f",
        1244.001 + r * 0.05, 1329 + r / 20, 1000 + r % 7000, 30 + (r % 700) * 0.1,
        -10 + (r % 100) * 0.1, (r % 1000) * 0.1, 10 + (r % 80) * 0.1, 10 + (r % 80) * 0.1,
        7 + (r % 300) * 0.1, 70 + (r % 200) * 0.1, r % 8, 90 + (r % 200) * 0.1,
        90 + (r % 200) * 0.1, 40 + r % 60, 1.5 + (r % 1000) * 0.01, (r % 1000) * 0.1, 40 + r % 60,
        1.5 + (r % 1000) * 0.01, (r % 1000) * 0.1);
    if (n < 0 || n >= int(sizeof line)) throw std::runtime_error("cannot format the record");
    return std::string(line, size_t(n)) + rest;
}

// A "Full" log of `records` records at `path`: CR LF, a MARK line every 5,000 records.
inline void WriteMegaTuneLog(const std::string& path, int records) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot create " + path);
    WriteOrThrow(f,
                 "\"MSnS-extra format 029y3 *********\"\r\nTime\tSecL\tRPM\tMAP\tTP\tO2\tMAT\tCLT\t"
                 "Engine\tGego\tGair\tGwarm\tGbaro\tGammae\tTPSacc\tGve\tPW\tGve2\tPW2\t"
                 "DutyCycle1\tDutyCycle2\tUserData1\tUserData2\tUserData3\r\n");
    char mark[128];
    for (int r = 0; r < records; ++r) {
        WriteOrThrow(f, MegaTuneRecordLine(r) + "\r\n");
        if (r % 5000 == 4999) {
            std::snprintf(mark, sizeof mark, "\"MARK %03d manual 2026-05-01T10:15:00+02:00\"\r\n",
                          r / 5000 + 1);
            WriteOrThrow(f, std::string_view(mark));
        }
    }
    if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path);
}

// A TunerStudio log of `records` records at `path`: 100 columns as a 3.3.3 firmware writes
// them, the channels first, then the rest.
inline void WriteTunerStudioLog(const std::string& path, int records) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot create " + path);
    const std::string head =
        "\"MS2Extra comms333eM: MS2/Extra release 3.3.3\"\n\"Capture Date: Mon Jan 18 2016\"\n" +
        MslColumnNames() + "\n";
    std::string units =
        "s\ts\tRPM\tkPa\t\t%\tAFR\tAFR\t\xB0"
        "C\t\xB0"
        "C\tbit\tv\t%\t%\t%\t%\t%\t%"
        "\t%\tms\t%\tms\t%\t%\tms\t%";
    for (int c = 26; c < kMslColumns; ++c) units += "\tdeg";
    units += "\n";
    WriteOrThrow(f, std::string_view(head));
    WriteOrThrow(f, std::string_view(units));
    for (int r = 0; r < records; ++r) WriteOrThrow(f, std::string_view(MslRecordLine(r) + "\n"));
    if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path);
}

}  // namespace velko_bench
