// libFuzzer target: bytes as a log file, loaded as the window loads it, then drawn.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    velko_fuzz::EnsureGuiApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string broke =
        velko_fuzz::RunChartInput(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!broke.empty()) {
        std::fprintf(stderr, "invariant broken: %s\n", broke.c_str());
        std::abort();
    }
    return 0;
}
