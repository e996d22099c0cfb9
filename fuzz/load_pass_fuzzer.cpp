// libFuzzer target: bytes as a log of each kind through the threaded passes with tiny chunks,
// checked against a one-thread and a line-by-line reading.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string broke =
        velko_fuzz::RunLoadPassInput(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!broke.empty()) {
        std::fprintf(stderr, "invariant broken: %s\n", broke.c_str());
        std::abort();
    }
    return 0;
}
