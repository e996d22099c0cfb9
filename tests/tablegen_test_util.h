// Helpers for the generator's tests: a fresh working directory and whole-file bytes.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace velkotab_test {

inline std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

inline std::string GoldenPresetTable() {
    return ReadBytes(std::filesystem::path(VELKO_TEST_DATA) / "linear_presets.txt");
}

// The preset table as a "," locale spells it: every "." of the golden file is a separator.
inline std::string CommaGoldenTable() {
    std::string table = GoldenPresetTable();
    std::replace(table.begin(), table.end(), '.', ',');
    return table;
}

// A new empty folder, made the working directory for the lifetime of the object.
class ScratchDir {
  public:
    ScratchDir() {
        char pattern[] = "/tmp/velkotab-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        path_ = made;
        chmod(made, 0755);  // reachable by an unprivileged child
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir() {
        std::filesystem::current_path(previous_);
        std::error_code ec;
        chmod(path_.c_str(), 0755);
        std::filesystem::remove_all(path_, ec);
    }

    const std::filesystem::path& Path() const { return path_; }

    // The names in the folder, hidden ones included.
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.insert(entry.path().filename().string());
        return names;
    }

  private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

}  // namespace velkotab_test
