// The A/FR table: 256 rows of sensor volts and air/fuel ratio, searched by exact voltage.
#pragma once

#include <array>
#include <cstdint>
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

    // Builds the search index; call after the rows are filled.
    void Index();
    // The ratio of the last row whose volts equal `volts` exactly (0.0 equals -0.0), or false.
    bool Lookup(double volts, double& ratio) const;

  private:
    // Open addressing on the bits of the volts (-0.0 folded onto 0.0); each distinct voltage
    // holds the ratio of its last row.
    static constexpr int kBuckets = 1024;
    struct Bucket {
        uint64_t key = 0;
        double ratio = 0;
        bool used = false;
    };
    std::array<Bucket, kBuckets> buckets_{};
};

// Reads a table file: 257 passes over its lines (a missing line reads as empty text), volts from
// characters 5 to 9 and the ratio from character 11 on, with the process-wide separator.
// Returns the table and puts line 257 into `kind`. Raises AfrTableError for a field that is no
// number, and the run-time's I/O messages when the file cannot be read.
AfrTable ReadAfrTable(const std::string& path, std::string& kind);

}  // namespace velko
