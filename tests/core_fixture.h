// Shared test scaffolding without a window: temp folders, log lines, a sample table, running
// the built viewer as a child process.
#pragma once

#include <gtest/gtest.h>
#include <cstdio>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "viewer/core/afr_table.h"
#include "viewer/core/log_store.h"
#include "viewer/core/mark_list.h"

namespace velko::testing {

// A record line of `tabs` tabs (at least 18): every field a plain valid number, field 1 the
// elapsed time, with the fields of `set` (numbered from 1) replaced.
inline std::string RecordLine(const std::map<int, std::string>& set = {}, int tabs = 23) {
    std::string line;
    for (int field = 1; field <= tabs + 1; ++field) {
        if (field > 1) line += '\t';
        auto it = set.find(field);
        if (it != set.end()) {
            line += it->second;
        } else {
            line += field == 1 ? "1.000" : field == 6 ? "0.000" : field == 9 ? "0" : "1";
        }
    }
    return line;
}

// A load's marks as texts, as read.
inline std::vector<std::string> MarkTexts(const MarkList& marks) {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < marks.Count(); ++i) texts.emplace_back(marks.texts[i]);
    return texts;
}

// A mark list entry and the record position it jumps to.
struct MarkEntry {
    int32_t position;
    std::string text;
};

// Every mark's entry, as the mark list would show it before it is cut to the window.
inline std::vector<MarkEntry> MarkEntries(const MarkList& marks, const LogStore& store) {
    std::vector<MarkEntry> entries;
    for (int32_t i = 0; i < marks.Count(); ++i)
        entries.push_back({store.MarkPositions[i], marks.Entry(i, store)});
    return entries;
}

// A status line with its heap figure before " Mem Used ", which varies from run to run, as "N".
inline std::string StatusWithoutFigure(std::string status) {
    const size_t figure_end = status.rfind(" Mem Used ");
    if (figure_end != std::string::npos && figure_end > 0) {
        const size_t figure = status.find_last_not_of("0123456789", figure_end - 1) + 1;
        status.replace(figure, figure_end - figure, "N");
    }
    return status;
}

// A table of count / 51 volts whose ratio is 8 + count / 10.
inline AfrTable SampleTable() {
    AfrTable table;
    for (int n = 0; n < kAfrRows; ++n) {
        table.Volts[size_t(n)] = double(n) / 51;
        table.Ratio[size_t(n)] = 8 + n / 10.0;
    }
    table.Index();
    return table;
}

class TempDir {
  public:
    TempDir() {
        static int serial = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("velko_test_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& Path() const { return path_; }
    std::string Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path_ / name, std::ios::binary) << bytes;
        return (path_ / name).string();
    }
    std::string WriteLines(const std::string& name, const std::vector<std::string>& lines,
                           const char* eol = "\r\n") const {
        std::string bytes;
        for (const std::string& line : lines) bytes += line + eol;
        return Write(name, bytes);
    }

  private:
    std::filesystem::path path_;
};

// The table file as the linear generator writes it, for the program run in `dir`.
inline void WriteLinearTable(const TempDir& dir) {
    std::vector<std::string> table;
    for (int n = 0; n < 256; ++n) {
        char row[32];
        std::snprintf(row, sizeof row, "%-3d;%.3f;%.3f", n, n / 51.0, 8 + n * 0.05);
        table.push_back(row);
    }
    table.push_back("WB");
    dir.WriteLines("velko_afr.txt", table);
}

struct ProcessResult {
    int status;
    std::string out;
    std::string err;
};

// Runs the built viewer in `dir` on the offscreen platform with `args` (shell words), after
// `environment` (shell words such as "env -u NAME NAME=value"), its address space limited to
// `limit_kb` (as `ulimit -v`) when that is not 0. The status is the shell's: 128 + the signal for
// a viewer that a signal ended.
inline ProcessResult RunViewer(const TempDir& dir, const std::string& args,
                               const std::string& environment = "", long limit_kb = 0) {
    const std::string limit = limit_kb > 0 ? "ulimit -v " + std::to_string(limit_kb) + " && " : "";
    const std::string command = "cd '" + dir.Path().string() + "' && " + limit +
                                "QT_QPA_PLATFORM=offscreen " + environment + " '" +
                                std::string(VELKO_BINARY_DIR) + "/viewer/velko' " + args +
                                " >out.txt 2>err.txt";
    const int raw = std::system(command.c_str());
    auto slurp = [&](const char* name) {
        std::ifstream in(dir.Path() / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp("out.txt"), slurp("err.txt")};
}

}  // namespace velko::testing
