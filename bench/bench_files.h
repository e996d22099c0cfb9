// What the benchmarks share: a temporary folder for the large inputs they generate, checked
// writes, and the resident memory a piece of work takes at its peak.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velko_bench {

// One folder for the whole run, made at first use; the caller removes it at the end.
inline std::filesystem::path BenchFolder() {
    static const std::filesystem::path folder = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velko-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
        return std::filesystem::path(pattern);
    }();
    return folder;
}

inline void WriteOrThrow(std::FILE* f, std::string_view bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        throw std::runtime_error("cannot write the benchmark input");
}

// A resident-set figure of this process from /proc/self/status ("VmRSS:", "VmHWM:"), in bytes.
inline int64_t StatusBytes(const char* key) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    int64_t kb = -1;
    const size_t length = std::strlen(key);
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::strncmp(line, key, length) == 0) kb = std::atoll(line + length);
    std::fclose(f);
    return kb * 1024;
}

// The highest resident set while `work` runs, above what the process held before it.
template <class Work>
int64_t PeakBytesOf(Work&& work) {
    if (std::FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", clear);  // restarts the high-water mark
        std::fclose(clear);
    }
    const int64_t before = StatusBytes("VmRSS:");
    work();
    return StatusBytes("VmHWM:") - before;
}

// Runs the registered benchmarks, then removes the folder of their inputs.
inline int RunBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(BenchFolder(), ec);
    return 0;
}

}  // namespace velko_bench
