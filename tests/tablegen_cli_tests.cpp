// The real velkotab binary in its window-less mode: exit codes, messages, and write failures
// forced on a child process (file size limit, unprivileged user).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tablegen/linear_table.h"
#include "tablegen_test_util.h"

extern char** environ;

using velkotab_test::GoldenPresetTable;
using velkotab_test::ReadBytes;
using velkotab_test::ScratchDir;
using velkotab_test::WriteBytes;

namespace {

constexpr char kTable[] = "velko_afr.txt";
constexpr int kCannotDropPrivileges = 125;

struct ChildOptions {
    const char* locale = "C";  // LC_ALL of the child
    rlim_t file_size_limit = RLIM_INFINITY;
    bool as_nobody = false;  // drop root to uid/gid 65534 before exec
};

struct RunResult {
    int status = -1;  // exit status, or -1 when the child did not exit normally
    std::string out;
    std::string err;
};

std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) != 0;) {
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        text.append(buffer, size_t(got));
    }
    close(fd);
    return text;
}

// Runs velkotab with `args` in the current working directory.
RunResult RunVelkotab(const std::vector<std::string>& args, const ChildOptions& options = {}) {
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "LC_", 3) != 0 && std::strncmp(*e, "LANG", 4) != 0)
            env_text.emplace_back(*e);
    env_text.push_back(std::string("LC_ALL=") + options.locale);
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_text{VELKOTAB_BINARY};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(err_pipe[0]);
        if (options.file_size_limit != RLIM_INFINITY) {
            signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
            const rlimit limit{options.file_size_limit, options.file_size_limit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(kCannotDropPrivileges);
        }
        // Opened before the user changes: a folder above the build may be closed to others
        // (a clone under mktemp -d is 0700), and only the program itself must be executable.
        const int program = open(argv[0], O_RDONLY | O_CLOEXEC);
        if (options.as_nobody && geteuid() == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
                _exit(kCannotDropPrivileges);
        }
        fexecve(program, argv.data(), envp.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    RunResult result;
    result.err = ReadAll(err_pipe[0]);
    result.out = ReadAll(out_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

bool IsUsage(const std::string& text) {
    return text.rfind("usage: velkotab", 0) == 0 && text.find("--linear") != std::string::npos &&
           text.find("--copy") != std::string::npos;
}

class CommandLine : public ::testing::Test {
  protected:
    ScratchDir dir_;
};

constexpr char kOld[] = "old table\r\n";
constexpr char kReady[] = "0  ;0.000;9.9\r\nready-made\r\n";

enum class Expect { kOld, kGolden, kReady, kCustom, kNoTable };

struct ExitCase {
    std::vector<std::string> args;
    const char* locale;
    bool table_exists;
    bool wbo2_exists;
    int status;
    const char* err;  // exact text, or "usage"
    Expect table;
};

TEST_F(CommandLine, ExitCodesMessagesAndTables) {
    const ExitCase cases[] = {
        {{"--linear"}, "C", true, false, 0, "", Expect::kGolden},
        {{"--linear"}, "C", false, false, 0, "", Expect::kGolden},
        {{"--linear", "1.5", "10", "3.5", "20"}, "C", true, false, 0, "", Expect::kCustom},
        {{"--linear", "1.0", "8.0", "4.0", "x"},
         "C",
         true,
         false,
         1,
         "'x' is not a valid floating point value.\n",
         Expect::kOld},
        {{"--linear", "1", "8", "1", "20"},
         "C",
         true,
         false,
         1,
         "Floating point division by zero.\n",
         Expect::kOld},
        {{"--linear", "1", "8", "1", "8"},
         "C",
         false,
         false,
         1,
         "Invalid floating point operation.\n",
         Expect::kNoTable},
        // The separator comes from the user's locale at program start.
        {{"--linear"},
         "de_DE.UTF-8",
         true,
         false,
         1,
         "'4.0' is not a valid floating point value.\n",
         Expect::kOld},
        {{"--copy", "wbo2"}, "C", true, true, 0, "", Expect::kReady},
        {{"--copy", "nbo2"}, "C", true, true, 1, "File not found.\n", Expect::kOld},
        {{"--linear", "1", "2", "3"}, "C", true, false, 2, "usage", Expect::kOld},
        {{"--linear", "1", "8", "4", "20", "5"}, "C", true, false, 2, "usage", Expect::kOld},
        {{"--copy"}, "C", true, true, 2, "usage", Expect::kOld},
        {{"--copy", "wbo2.tbl"}, "C", true, true, 2, "usage", Expect::kOld},
        {{"--copy", "wbo2", "nbo2"}, "C", true, true, 2, "usage", Expect::kOld},
        {{"--lineer"}, "C", true, false, 2, "usage", Expect::kOld},
        {{"linear"}, "C", false, false, 2, "usage", Expect::kNoTable},
    };
    for (const ExitCase& c : cases) {
        std::string trace = c.locale;
        for (const std::string& a : c.args) trace += " " + a;
        SCOPED_TRACE(trace);
        for (const std::string& name : dir_.Names()) std::filesystem::remove(name);
        if (c.table_exists) WriteBytes(kTable, kOld);
        if (c.wbo2_exists) WriteBytes("wbo2.tbl", kReady);

        ChildOptions options;
        options.locale = c.locale;
        const RunResult r = RunVelkotab(c.args, options);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        if (std::string(c.err) == "usage") {
            EXPECT_TRUE(IsUsage(r.err)) << r.err;
        } else {
            EXPECT_EQ(r.err, c.err);
        }
        switch (c.table) {
            case Expect::kOld:
                EXPECT_EQ(ReadBytes(kTable), kOld);
                break;
            case Expect::kGolden:
                EXPECT_EQ(ReadBytes(kTable), GoldenPresetTable());
                break;
            case Expect::kReady:
                EXPECT_EQ(ReadBytes(kTable), kReady);
                break;
            case Expect::kCustom:
                EXPECT_EQ(ReadBytes(kTable), tablegen::LinearTableText("1.5", "10", "3.5", "20"));
                break;
            case Expect::kNoTable:
                EXPECT_FALSE(std::filesystem::exists(kTable));
                break;
        }
    }
}

TEST_F(CommandLine, CommaLocaleWritesCommas) {
    ChildOptions options;
    options.locale = "de_DE.UTF-8";
    const RunResult r = RunVelkotab({"--linear", "1,0", "8,0", "4,0", "20,0"}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string table = ReadBytes(kTable);
    EXPECT_EQ(table.substr(0, 30), "0  ;0,000;8,0\r\n1  ;0,020;8,0\r\n");
    EXPECT_NE(table.find("\r\n52 ;1,020;8,078\r\n"), std::string::npos);
    EXPECT_EQ(table.find('.'), std::string::npos);
}

TEST_F(CommandLine, HelpGoesToStandardOutput) {
    const RunResult r = RunVelkotab({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(IsUsage(r.out)) << r.out;
    EXPECT_EQ(r.err, "");
}

// A write cut short by a full disk leaves the old table and no temporary file.
TEST_F(CommandLine, DiskFullKeepsTheOldTable) {
    const std::string big_ready(20000, 'r');
    const std::vector<std::string> runs[] = {{"--linear"}, {"--copy", "wbo2"}};
    for (const auto& args : runs) {
        SCOPED_TRACE(args.back());
        WriteBytes(kTable, kOld);
        WriteBytes("wbo2.tbl", big_ready);
        ChildOptions options;
        options.file_size_limit = 1000;  // the linear table is 4331 bytes
        const RunResult r = RunVelkotab(args, options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Disk full.\n");
        EXPECT_EQ(ReadBytes(kTable), kOld);
        EXPECT_EQ(dir_.Names(), (std::set<std::string>{kTable, "wbo2.tbl"}));
    }
}

// A full disk with no table yet leaves no table and no temporary file behind.
TEST_F(CommandLine, DiskFullWithoutATableLeavesNone) {
    WriteBytes("wbo2.tbl", std::string(20000, 'r'));
    const std::vector<std::string> runs[] = {{"--linear"}, {"--copy", "wbo2"}};
    for (const auto& args : runs) {
        SCOPED_TRACE(args.back());
        ChildOptions options;
        options.file_size_limit = 1000;
        const RunResult r = RunVelkotab(args, options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Disk full.\n");
        EXPECT_EQ(dir_.Names(), std::set<std::string>{"wbo2.tbl"});
    }
}

struct ReadOnlyCase {
    const char* what;
    mode_t folder_mode;
    std::optional<mode_t> table_mode;  // none: no table yet
};

// Permission bits do not stop root, so the child runs as an unprivileged user.
TEST_F(CommandLine, ReadOnlyFolderOrFileIsAccessDenied) {
    const ReadOnlyCase cases[] = {
        {"read-only folder with a table", 0555, 0644},
        {"read-only folder without a table", 0555, std::nullopt},
        {"read-only table in a writable folder", 0777, 0444},
    };
    for (const ReadOnlyCase& c : cases) {
        SCOPED_TRACE(c.what);
        chmod(dir_.Path().c_str(), 0755);
        for (const std::string& name : dir_.Names()) std::filesystem::remove(name);
        WriteBytes("wbo2.tbl", kReady);
        if (c.table_mode) {
            WriteBytes(kTable, kOld);
            chmod(kTable, *c.table_mode);
        }
        chmod(dir_.Path().c_str(), c.folder_mode);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--linear"}, std::vector<std::string>{"--copy", "wbo2"}}) {
            SCOPED_TRACE(args.back());
            ChildOptions options;
            options.as_nobody = true;
            const RunResult r = RunVelkotab(args, options);
            if (r.status == kCannotDropPrivileges)
                GTEST_SKIP() << "cannot run as an unprivileged user";
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "File access denied.\n");
            if (c.table_mode) {
                EXPECT_EQ(ReadBytes(kTable), kOld);
            } else {
                EXPECT_FALSE(std::filesystem::exists(kTable));
            }
            EXPECT_EQ(dir_.Names().size(), c.table_mode ? 2u : 1u);
        }
    }
}

}  // namespace
