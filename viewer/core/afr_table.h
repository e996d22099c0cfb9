// The A/FR table: 256 rows of sensor volts and air/fuel ratio, searched by exact voltage.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "platform/core/run_error.h"

namespace velko {

constexpr int kAfrRows = 256;

// A table file that cannot be used; says which line and why, for the user mending the file.
class AfrTableError : public platform::RunError {
  public:
    AfrTableError(int line, const std::string& reason);
    int Line() const { return line_; }

  private:
    int line_;
};

class AfrTable {
  public:
    std::array<double, kAfrRows> Volts{};
    std::array<double, kAfrRows> Ratio{};

    // Builds the search indexes; call after the rows are filled.
    void Index();
    // The ratio of the last row whose volts equal `volts` exactly (0.0 equals -0.0), or false.
    bool Lookup(double volts, double& ratio) const {
        if (volts != volts) return false;  // NaN equals nothing
        const uint64_t key = VoltsKey(volts);
        const size_t home = BucketOf(key);
        // Most searches end in the first two buckets: both are read, with no branch on which.
        const Bucket& first = buckets_[home];
        const Bucket& second = buckets_[(home + 1) & (kBuckets - 1)];
        const bool in_first = first.key == key;
        if (in_first | (second.key == key)) {
            ratio = in_first ? first.ratio : second.ratio;
            return true;
        }
        if ((first.key == kEmpty) | (second.key == kEmpty)) return false;
        for (size_t b = (home + 2) & (kBuckets - 1);; b = (b + 1) & (kBuckets - 1)) {
            const Bucket& bucket = buckets_[b];
            if (bucket.key == key) {
                ratio = bucket.ratio;
                return true;
            }
            if (bucket.key == kEmpty) return false;
        }
    }

    // Lookup of `volts` that were read as `millivolts` / 1000, one quotient rounded once, which
    // is what `millivolts` / 1000.0 is: one read of the index of every millivolt below
    // kIndexedMillivolts, Lookup above it.
    bool LookupMillivolts(uint64_t millivolts, double volts, double& ratio) const {
        if (millivolts >= kIndexedMillivolts) return Lookup(volts, ratio);
        const uint16_t entry = bucket_of_millivolts_[millivolts];
        if (entry == 0) return false;
        ratio = buckets_[entry - 1u].ratio;
        return true;
    }
    // Sensors read 0 to 5 V.
    static constexpr uint64_t kIndexedMillivolts = 5120;

  private:
    // Open addressing on the bits of the volts (-0.0 folded onto 0.0); each distinct voltage
    // holds the ratio of its last row. Small enough to stay in the first-level cache while a
    // log loads.
    static constexpr int kBuckets = 1024;
    static_assert(kBuckets >= 2 * kAfrRows, "a free bucket ends every search");
    static_assert(kBuckets <= 0xFFFF, "a bucket's number and one fit 16 bits");
    // The bits of a NaN, which no row's volts are indexed by.
    static constexpr uint64_t kEmpty = 0x7FF8'0000'0000'0001;
    struct Bucket {
        uint64_t key = kEmpty;
        double ratio = 0;
    };
    static uint64_t VoltsKey(double volts) {
        volts += 0.0;  // -0.0 equals 0.0, and becomes it
        uint64_t bits;
        std::memcpy(&bits, &volts, sizeof bits);
        return bits;
    }
    // The bucket that holds `key`, or the free one where it would go.
    size_t ProbeFor(uint64_t key) const {
        size_t b = BucketOf(key);
        while (buckets_[b].key != kEmpty && buckets_[b].key != key) b = (b + 1) & (kBuckets - 1);
        return b;
    }
    static size_t BucketOf(uint64_t key) {
        key ^= key >> 33;
        key *= 0xff51afd7ed558ccdull;
        key ^= key >> 33;
        return size_t(key) & (kBuckets - 1);
    }
    std::array<Bucket, kBuckets> buckets_{};
    // One more than the bucket of each millivolt's volts, 0 for none (as before Index), 10 KB
    // beside the buckets' 16.
    std::array<uint16_t, kIndexedMillivolts> bucket_of_millivolts_{};
};

// Reads a table file: 257 passes over its lines (a missing line reads as empty text), volts from
// characters 5 to 9 and the ratio from character 11 on, each with "." or "," as its decimal
// point whatever the process-wide separator.
// Returns the table and puts line 257 into `kind`. Raises AfrTableError for a field that is no
// number, and the run-time's I/O messages when the file cannot be read.
AfrTable ReadAfrTable(const std::string& path, std::string& kind);

}  // namespace velko
