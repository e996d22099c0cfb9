// Replays the fuzz targets' seed corpus and every input a fuzzer found failing through the same
// entry functions, so each fault stays mended in the ordinary build.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/fuzz_entries.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> InputsOf(const fs::path& folder) {
    std::vector<fs::path> files;
    if (!fs::is_directory(folder)) return files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Target {
    const char* name;
    std::vector<const char*> corpora;  // the seed folders it starts from
    std::function<std::string(std::string_view)> run;
};

const Target kTargets[] = {
    {"log_reader", {"log_reader"}, velko_fuzz::RunLogInput},
    // The threaded passes of every kind: the text logs' seeds and the binary logs'.
    {"load_pass", {"log_reader", "mlg_reader"}, velko_fuzz::RunLoadPassInput},
    {"chart", {"log_reader"}, velko_fuzz::RunChartInput},
    {"table_reader", {"table_reader"}, velko_fuzz::RunTableInput},
};

void PrintTo(const Target& target, std::ostream* out) {
    *out << target.name;
}

class FuzzRegression : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzRegression, SeedsAndFoundInputsKeepEveryInvariant) {
    const Target& target = GetParam();
    std::vector<fs::path> inputs;
    for (const char* corpus : target.corpora) {
        const std::vector<fs::path> seeds = InputsOf(fs::path(VELKO_FUZZ_DIR) / "corpus" / corpus);
        ASSERT_FALSE(seeds.empty()) << "no seed corpus " << corpus;
        inputs.insert(inputs.end(), seeds.begin(), seeds.end());
    }
    for (const fs::path& found : InputsOf(fs::path(VELKO_FUZZ_DIR) / "regressions" / target.name))
        inputs.push_back(found);
    for (const fs::path& input : inputs) {
        SCOPED_TRACE(input.parent_path().filename().string() + "/" + input.filename().string());
        std::string broke;
        EXPECT_NO_THROW(broke = target.run(Bytes(input)));
        EXPECT_EQ(broke, "");
    }
}

INSTANTIATE_TEST_SUITE_P(EveryTarget, FuzzRegression, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
