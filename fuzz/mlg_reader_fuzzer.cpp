// libFuzzer target: bytes as a binary log, loaded through the one loader, its invariants checked.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/mlg_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string broke =
        velko_fuzz::RunMlgInput(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!broke.empty()) {
        std::fprintf(stderr, "invariant broken: %s\n", broke.c_str());
        std::abort();
    }
    return 0;
}
