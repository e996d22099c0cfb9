// The real velkotab binary in its window-less mode: exit codes, messages, and write failures
// forced on a child process (file size limit, unprivileged user).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "platform/core/conversions.h"
#include "platform/widgets/error_box.h"
#include "tablegen/command_line.h"
#include "tablegen/entry_presets.h"
#include "tablegen/linear_table.h"
#include "tablegen/qq.h"
#include "tablegen_test_util.h"

extern char** environ;

using velkotab_test::CommaGoldenTable;
using velkotab_test::GoldenPresetTable;
using velkotab_test::ReadBytes;
using velkotab_test::ScratchDir;
using velkotab_test::WriteBytes;

namespace {

constexpr char kTable[] = "velko_afr.txt";
constexpr char kCommaLocale[] = "de_DE.UTF-8";
constexpr int kCannotDropPrivileges = 125;

struct ChildOptions {
    const char* locale = "C";  // LC_ALL of the child
    rlim_t file_size_limit = RLIM_INFINITY;
    bool ignore_file_size_signal = true;   // a write past the limit then fails with EFBIG
    bool as_nobody = false;                // drop root to uid/gid 65534 before exec
    bool display = true;                   // false: no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM
    std::function<void()> in_child;        // runs in the child just before exec
    std::vector<std::string> environment;  // NAME=value entries added to the child's
};

struct RunResult {
    int status = -1;  // exit status, or -1 when the child did not exit normally
    int signal = 0;   // the signal that ended the child, if one did
    std::string out;
    std::string err;
};

// A child that hangs is ended by this alarm, so a hang fails its test instead of the run.
constexpr unsigned kChildSeconds = 30;

// Both of a child's output pipes to their end, read as they fill so that neither blocks it.
void ReadBoth(int out_fd, int err_fd, std::string& out, std::string& err) {
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* texts[2] = {&out, &err};
    for (int open_count = 2; open_count > 0;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                texts[i]->append(buffer, size_t(got));
            } else if (got == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
}

bool Starts(const char* entry, const char* name) {
    return std::strncmp(entry, name, std::strlen(name)) == 0;
}

// Runs `program` with `args` in the current working directory.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const ChildOptions& options = {}) {
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
        if (Starts(*e, "LC_") || Starts(*e, "LANG")) continue;
        if (!options.display && (Starts(*e, "DISPLAY=") || Starts(*e, "WAYLAND_DISPLAY=") ||
                                 Starts(*e, "QT_QPA_PLATFORM=")))
            continue;
        env_text.emplace_back(*e);
    }
    env_text.push_back(std::string("LC_ALL=") + options.locale);
    env_text.insert(env_text.end(), options.environment.begin(), options.environment.end());
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_text{program};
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
        signal(SIGXFSZ, options.ignore_file_size_signal ? SIG_IGN : SIG_DFL);
        if (options.file_size_limit != RLIM_INFINITY) {
            const rlimit limit{options.file_size_limit, options.file_size_limit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(kCannotDropPrivileges);
        }
        // Opened before the user changes: a folder above the build may be closed to others
        // (a clone under mktemp -d is 0700), and only the program itself must be executable.
        const int binary = open(argv[0], O_RDONLY | O_CLOEXEC);
        if (options.as_nobody && geteuid() == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
                _exit(kCannotDropPrivileges);
        }
        if (options.in_child) options.in_child();
        alarm(kChildSeconds);
        fexecve(binary, argv.data(), envp.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    RunResult result;
    ReadBoth(out_pipe[0], err_pipe[0], result.out, result.err);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

RunResult RunVelkotab(const std::vector<std::string>& args, const ChildOptions& options = {}) {
    return RunProgram(VELKOTAB_BINARY, args, options);
}

// The comma tests run the programs as a user of that locale would, with the C library's
// locale present too; a machine without it has not run scripts/install-deps.
bool LocaleInstalled(const char* name) {
    const locale_t locale = newlocale(LC_ALL_MASK, name, locale_t(0));
    if (locale == locale_t(0)) return false;
    freelocale(locale);
    return true;
}

#define ASSERT_COMMA_LOCALE()                  \
    ASSERT_TRUE(LocaleInstalled(kCommaLocale)) \
        << kCommaLocale << " is not generated on this machine; run scripts/install-deps"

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

enum class Expect { kOld, kGolden, kCommaGolden, kReady, kShippedNarrowband, kCustom, kNoTable };

// A table shipped in packaging/, which the build tree keeps in share/velko beside the programs.
std::string ShippedTable(const char* name) {
    return ReadBytes(std::filesystem::path(VELKO_SOURCE_DIR) / "packaging" / name);
}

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
    ASSERT_COMMA_LOCALE();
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
        // The separator comes from the user's locale at program start: the presets and numbers
        // typed with "." or with the locale's separator all give the table spelt with ",".
        {{"--linear"}, kCommaLocale, true, false, 0, "", Expect::kCommaGolden},
        {{"--linear", "1.0", "8.0", "4.0", "20.0"},
         kCommaLocale,
         true,
         false,
         0,
         "",
         Expect::kCommaGolden},
        {{"--linear", "1,0", "8.0", "4,0", "20.0"},
         kCommaLocale,
         false,
         false,
         0,
         "",
         Expect::kCommaGolden},
        // A text that is no number either way is named as typed.
        {{"--linear", "1.0", "8.0", "4.0 V", "20.0"},
         kCommaLocale,
         true,
         false,
         1,
         "'4.0 V' is not a valid floating point value.\n",
         Expect::kOld},
        {{"--linear", "1.0", "8,0.5", "4.0", "20.0"},
         kCommaLocale,
         true,
         false,
         1,
         "'8,0.5' is not a valid floating point value.\n",
         Expect::kOld},
        // With "." as the separator a "," is no separator.
        {{"--linear", "1,0", "8.0", "4.0", "20.0"},
         "C",
         true,
         false,
         1,
         "'1,0' is not a valid floating point value.\n",
         Expect::kOld},
        {{"--copy", "wbo2"}, "C", true, true, 0, "", Expect::kReady},
        // No nbo2.tbl in the working folder: the one beside the program is copied.
        {{"--copy", "nbo2"}, "C", true, true, 0, "", Expect::kShippedNarrowband},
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
            case Expect::kCommaGolden:
                EXPECT_EQ(ReadBytes(kTable), CommaGoldenTable());
                break;
            case Expect::kReady:
                EXPECT_EQ(ReadBytes(kTable), kReady);
                break;
            case Expect::kShippedNarrowband:
                EXPECT_EQ(ReadBytes(kTable), ShippedTable("nbo2.tbl"));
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
    ASSERT_COMMA_LOCALE();
    ChildOptions options;
    options.locale = kCommaLocale;
    const RunResult r = RunVelkotab({"--linear", "1,0", "8,0", "4,0", "20,0"}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string table = ReadBytes(kTable);
    EXPECT_EQ(table.substr(0, 30), "0  ;0,000;8,0\r\n1  ;0,020;8,0\r\n");
    EXPECT_NE(table.find("\r\n52 ;1,020;8,078\r\n"), std::string::npos);
    EXPECT_EQ(table.find('.'), std::string::npos);
}

struct ArgumentCase {
    char separator;
    const char* typed;
    const char* taken;
};

TEST(TypedEntry, DotIsRespeltOnlyWhereItMakesANumber) {
    const ArgumentCase cases[] = {
        {',', "4.0", "4,0"},
        {',', "4,0", "4,0"},
        {',', " -0.5e1 ", " -0,5e1 "},  // blanks and exponent kept, as the rows carry it
        {',', "20", "20"},
        {',', "4.0 V", "4.0 V"},      // no number either way: the message names the text
        {',', "1.000,5", "1.000,5"},  // both marks: not respelt into "1,000,5"
        {',', "1.0.0", "1.0.0"},
        {',', ".", "."},
        {'.', "4.0", "4.0"},
        {'.', "4,0", "4,0"},
    };
    for (const ArgumentCase& c : cases) {
        SCOPED_TRACE(std::string(1, c.separator) + " " + c.typed);
        platform::SetDecimalSeparator(c.separator);
        EXPECT_EQ(tablegen::TypedEntry(c.typed), c.taken);
    }
    platform::SetDecimalSeparator('.');
}

// The O2 readout's caption in a snapshot report: the o2cb control line's second field.
std::string O2Caption(const std::string& report) {
    const std::string start = "control: o2cb\t";
    const size_t at = report.find(start);
    if (at == std::string::npos) return "(no o2cb line)";
    const size_t from = at + start.size();
    return report.substr(from, report.find('\t', from) - from);
}

// The viewer in the same locale reads the table velkotab wrote: a record whose voltage is on a
// table row shows the same ratio with "," as with ".".
TEST_F(CommandLine, ViewerReadsTheTableOfItsLocale) {
    ASSERT_COMMA_LOCALE();
    const std::string viewer = std::string(VELKO_BINARY_DIR) + "/viewer/velko";
    ASSERT_EQ(access(viewer.c_str(), X_OK), 0) << viewer << " is not built";
    // A MegaTune record of 18 tabs; field 6, the O2 voltage, is count 52 whose ratio is 8.078.
    const std::string record = "1.000\t1\t1\t1\t1\t1.020\t1\t1\t0\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1";
    std::map<std::string, std::string> captions;
    for (const char* locale : {"C", kCommaLocale}) {
        SCOPED_TRACE(locale);
        for (const std::string& name : dir_.Names()) std::filesystem::remove(name);
        WriteBytes("log.xls", "\"title\"\r\n" + record + "\r\n");
        ChildOptions options;
        options.locale = locale;
        const RunResult written = RunVelkotab({"--linear"}, options);
        ASSERT_EQ(written.status, 0) << written.err;
        const RunResult shown = RunProgram(viewer, {"--snapshot", "out.png", "log.xls"}, options);
        ASSERT_EQ(shown.status, 0) << shown.err;
        EXPECT_NE(shown.out.find("1 Records; WB A/FR Table Used"), std::string::npos) << shown.out;
        captions[locale] = O2Caption(shown.out);
    }
    EXPECT_EQ(captions["C"], "AFR: 8.08");
    EXPECT_EQ(captions[kCommaLocale], captions["C"]);
}

// A table written in one locale reads in the other: the record finds its row either way.
TEST_F(CommandLine, ViewerReadsATableOfEitherLocaleInEither) {
    ASSERT_COMMA_LOCALE();
    const std::string viewer = std::string(VELKO_BINARY_DIR) + "/viewer/velko";
    const std::string record = "1.000\t1\t1\t1\t1\t1.020\t1\t1\t0\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1";
    WriteBytes("log.xls", "\"title\"\r\n" + record + "\r\n");
    for (const char* writer : {"C", kCommaLocale}) {
        ChildOptions written_in;
        written_in.locale = writer;
        ASSERT_EQ(RunVelkotab({"--linear"}, written_in).status, 0);
        EXPECT_EQ(ReadBytes(kTable),
                  writer == kCommaLocale ? CommaGoldenTable() : GoldenPresetTable());
        for (const char* reader : {"C", kCommaLocale}) {
            SCOPED_TRACE(std::string("written in ") + writer + ", read in " + reader);
            ChildOptions read_in;
            read_in.locale = reader;
            const RunResult shown =
                RunProgram(viewer, {"--snapshot", "out.png", "log.xls"}, read_in);
            ASSERT_EQ(shown.status, 0) << shown.err;
            EXPECT_EQ(shown.err, "");
            EXPECT_EQ(O2Caption(shown.out), "AFR: 8.08");
        }
    }
}

// The window in a "," locale takes entries typed with ".", as the command line does. The test
// runs its own program again in that locale, where it types into the window and clicks.
TEST(CommaLocaleWindow, EntriesTakeAPoint) {
    if (std::getenv("VELKO_IN_COMMA_LOCALE") == nullptr) {
        ASSERT_COMMA_LOCALE();
        ChildOptions options;
        options.locale = kCommaLocale;
        options.environment = {"VELKO_IN_COMMA_LOCALE=1"};
        const RunResult child = RunProgram(
            "/proc/self/exe", {"--gtest_filter=CommaLocaleWindow.EntriesTakeAPoint"}, options);
        EXPECT_EQ(child.status, 0) << child.out << child.err;
        EXPECT_NE(child.out.find("[  PASSED  ] 1 test."), std::string::npos) << child.out;
        return;
    }
    tablegen::InitGenerator();
    ASSERT_EQ(platform::DecimalSeparator(), ',') << "the separator of " << kCommaLocale;
    ScratchDir dir;
    std::vector<std::string> boxes;
    const platform::ErrorBoxHook previous = platform::SetErrorBoxHook(
        [&](const std::string&, const std::string& text) { boxes.push_back(text); });
    {
        TForm1 form;
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        EXPECT_EQ(form.lowvolt->text(), "1,0");
        const std::pair<QLineEdit*, const char*> typed[] = {{form.lowvolt, "1.5"},
                                                            {form.Lowafr, "10"},
                                                            {form.Highvolt, "3.5"},
                                                            {form.Highafr, "20"}};
        for (const auto& [edit, text] : typed) {
            edit->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, text);
        }
        QTest::mouseClick(form.Button1, Qt::LeftButton);
    }
    platform::SetErrorBoxHook(previous);
    EXPECT_EQ(boxes, std::vector<std::string>{});
    const std::string table = ReadBytes(kTable);
    EXPECT_NE(table.find("0  ;0,000;10\r\n"), std::string::npos);
    EXPECT_NE(table.find("77 ;1,510;10,098\r\n"), std::string::npos);
    EXPECT_NE(table.find("255;5,000;20\r\n"), std::string::npos);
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

// Whether a table may be written is the system's answer: root may write a read-only table, so
// its table is replaced and keeps the read-only bits.
TEST_F(CommandLine, RootOverwritesAReadOnlyTable) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may write a read-only table";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--linear"}, std::vector<std::string>{"--copy", "wbo2"}}) {
        SCOPED_TRACE(args.back());
        WriteBytes("wbo2.tbl", kReady);
        std::filesystem::remove(kTable);
        WriteBytes(kTable, kOld);
        ASSERT_EQ(chmod(kTable, 0444), 0);
        const RunResult r = RunVelkotab(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(ReadBytes(kTable), args.size() == 1 ? GoldenPresetTable() : kReady);
        struct stat info {};
        ASSERT_EQ(stat(kTable, &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0444u);
        EXPECT_EQ(dir_.Names(), (std::set<std::string>{kTable, "wbo2.tbl"}));
    }
}

// A FIFO as the ready-made table is refused at once; nothing waits for a writer.
TEST_F(CommandLine, FifoAsReadyMadeTableIsAccessDenied) {
    WriteBytes(kTable, kOld);
    ASSERT_EQ(mkfifo("wbo2.tbl", 0644), 0);
    const RunResult r = RunVelkotab({"--copy", "wbo2"});
    EXPECT_EQ(r.signal, 0) << "ended by a signal: the copy waited on the FIFO";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "File access denied.\n");
    EXPECT_EQ(ReadBytes(kTable), kOld);
    EXPECT_EQ(dir_.Names(), (std::set<std::string>{kTable, "wbo2.tbl"}));
}

// With the file size limit's signal left as it comes, the program still reports a full disk
// and leaves no temporary file: it does not let the signal end it.
TEST_F(CommandLine, FileSizeLimitSignalIsAFullDisk) {
    const std::vector<std::string> runs[] = {{"--linear"}, {"--copy", "wbo2"}};
    for (const bool table_exists : {true, false}) {
        for (const auto& args : runs) {
            SCOPED_TRACE(args.back() + (table_exists ? ", over a table" : ", no table yet"));
            for (const std::string& name : dir_.Names()) std::filesystem::remove(name);
            if (table_exists) WriteBytes(kTable, kOld);
            WriteBytes("wbo2.tbl", std::string(20000, 'r'));
            ChildOptions options;
            options.file_size_limit = 2048;  // `ulimit -f 2`; the linear table is 4331 bytes
            options.ignore_file_size_signal = false;
            const RunResult r = RunVelkotab(args, options);
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "Disk full.\n");
            std::set<std::string> expected{"wbo2.tbl"};
            if (table_exists) {
                EXPECT_EQ(ReadBytes(kTable), kOld);
                expected.insert(kTable);
            }
            EXPECT_EQ(dir_.Names(), expected);
        }
    }
}

// A process number that no process has any more.
pid_t EndedProcess() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

std::string TemporaryName(const char* table, pid_t pid, int attempt) {
    return std::string(".") + table + "." + std::to_string(pid) + "-" + std::to_string(attempt) +
           ".tmp";
}

// Temporary tables of killed runs are removed at the next start, whatever it does; those of a
// running process, of other files and names merely alike stay.
TEST_F(CommandLine, StaleTemporaryTablesAreRemovedAtStart) {
    const pid_t ended = EndedProcess();
    const pid_t running = getpid();
    const std::string stale[] = {TemporaryName(kTable, ended, 0), TemporaryName(kTable, ended, 7)};
    const std::string kept[] = {
        TemporaryName(kTable, running, 0),
        TemporaryName("other.txt", ended, 0),
        TemporaryName(kTable, ended, 0) + "x",
        "." + std::string(kTable) + "." + std::to_string(ended) + ".tmp",
        "." + std::string(kTable) + ".x" + std::to_string(ended) + "-0.tmp",
        std::string(kTable) + "." + std::to_string(ended) + "-0.tmp",
    };
    const std::string folder = TemporaryName(kTable, ended, 9);  // a folder is never removed
    struct Run {
        std::vector<std::string> args;
        int status;
        bool table_written;
    };
    const Run runs[] = {{{"--linear"}, 0, true},
                        {{"--copy", "nbo2"}, 0, true},
                        {{"--linear", "1", "8", "1", "20"}, 1, false},
                        {{"--help"}, 0, false}};
    for (const Run& run : runs) {
        SCOPED_TRACE(run.args[0]);
        for (const std::string& name : dir_.Names()) std::filesystem::remove_all(name);
        for (const std::string& name : stale) WriteBytes(name, "part");
        for (const std::string& name : kept) WriteBytes(name, "part");
        std::filesystem::create_directory(folder);
        // One left by an earlier process of the number the new run gets.
        ChildOptions options;
        options.in_child = [] {
            char name[64];  // no allocation between fork and exec
            std::snprintf(name, sizeof name, ".%s.%d-0.tmp", kTable, int(getpid()));
            close(open(name, O_WRONLY | O_CREAT | O_EXCL, 0644));
        };
        const RunResult r = RunVelkotab(run.args, options);
        EXPECT_EQ(r.status, run.status) << r.err;
        std::set<std::string> expected(std::begin(kept), std::end(kept));
        expected.insert(folder);
        if (run.table_written) expected.insert(kTable);
        EXPECT_EQ(dir_.Names(), expected);
    }
}

// Without a display the window cannot open: a clear message, not a toolkit abort. The
// window-less modes work all the same.
TEST_F(CommandLine, NoDisplayStopsTheWindowButNotTheCommandLine) {
    ChildOptions options;
    options.display = false;
    const RunResult window = RunVelkotab({}, options);
    EXPECT_EQ(window.signal, 0);
    EXPECT_EQ(window.status, 1);
    EXPECT_EQ(window.out, "");
    EXPECT_EQ(window.err,
              "velkotab: no display to show the window on; use --linear or --copy, or set "
              "DISPLAY\n");
    EXPECT_EQ(dir_.Names(), std::set<std::string>{});

    const RunResult linear = RunVelkotab({"--linear"}, options);
    EXPECT_EQ(linear.status, 0) << linear.err;
    EXPECT_EQ(linear.err, "");
    EXPECT_EQ(ReadBytes(kTable), GoldenPresetTable());

    WriteBytes("nbo2.tbl", kReady);
    const RunResult copy = RunVelkotab({"--copy", "nbo2"}, options);
    EXPECT_EQ(copy.status, 0) << copy.err;
    EXPECT_EQ(ReadBytes(kTable), kReady);
}

struct OutputCase {
    std::vector<std::string> args;
    int status;
    const char* err;      // exact text, or "usage"
    const char* written;  // the file that gets the table, or "" for none
    Expect table;
};

// --output names the file instead of velko_afr.txt, before or after the rest; without a name,
// twice, or with no table to write, it is a usage error. The working folder's table is never
// touched.
TEST_F(CommandLine, OutputNamesTheFileWritten) {
    std::filesystem::create_directory("sub");
    const OutputCase cases[] = {
        {{"--linear", "--output", "mine.txt"}, 0, "", "mine.txt", Expect::kGolden},
        {{"--output", "sub/t.txt", "--linear", "1.5", "10", "3.5", "20"},
         0,
         "",
         "sub/t.txt",
         Expect::kCustom},
        {{"--copy", "wbo2", "--output", "mine.txt"}, 0, "", "mine.txt", Expect::kReady},
        {{"--linear", "--output", "missing/t.txt"}, 1, "File not found.\n", "", Expect::kNoTable},
        {{"--linear", "--output"}, 2, "usage", "", Expect::kNoTable},
        {{"--linear", "--output", ""}, 2, "usage", "", Expect::kNoTable},
        {{"--linear", "--output", "a.txt", "--output", "b.txt"}, 2, "usage", "", Expect::kNoTable},
        {{"--output", "mine.txt"}, 2, "usage", "", Expect::kNoTable},
        {{"--help", "--output", "mine.txt"}, 2, "usage", "", Expect::kNoTable},
    };
    for (const OutputCase& c : cases) {
        std::string trace;
        for (const std::string& a : c.args) trace += " " + a;
        SCOPED_TRACE(trace);
        for (const char* name : {"mine.txt", "sub/t.txt", "a.txt", "b.txt"})
            std::filesystem::remove(name);
        WriteBytes(kTable, kOld);
        WriteBytes("wbo2.tbl", kReady);
        const RunResult r = RunVelkotab(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        if (std::string(c.err) == "usage") {
            EXPECT_TRUE(IsUsage(r.err)) << r.err;
        } else {
            EXPECT_EQ(r.err, c.err);
        }
        EXPECT_EQ(ReadBytes(kTable), kOld);
        for (const char* name : {"mine.txt", "sub/t.txt", "a.txt", "b.txt"}) {
            if (name != std::string(c.written)) {
                EXPECT_FALSE(std::filesystem::exists(name)) << name;
            }
        }
        switch (c.table) {
            case Expect::kGolden:
                EXPECT_EQ(ReadBytes(c.written), GoldenPresetTable());
                break;
            case Expect::kReady:
                EXPECT_EQ(ReadBytes(c.written), kReady);
                break;
            case Expect::kCustom:
                EXPECT_EQ(ReadBytes(c.written),
                          tablegen::LinearTableText("1.5", "10", "3.5", "20"));
                break;
            default:
                break;
        }
    }
}

// A run killed while it wrote FILE left its temporary file beside FILE; the next run that
// writes there removes it.
TEST_F(CommandLine, OutputFolderLosesStaleTemporaryTables) {
    std::filesystem::create_directory("sub");
    const std::string stale = "sub/" + TemporaryName("t.txt", EndedProcess(), 0);
    WriteBytes(stale, "part");
    const RunResult r = RunVelkotab({"--linear", "--output", "sub/t.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_EQ(ReadBytes("sub/t.txt"), GoldenPresetTable());
}

TEST_F(CommandLine, VersionIsTheProjects) {
    const RunResult r = RunVelkotab({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("velkotab ") + VELKO_VERSION + "\n");
    EXPECT_EQ(r.err, "");
    const RunResult extra = RunVelkotab({"--version", "--linear"});
    EXPECT_EQ(extra.status, 2);
    EXPECT_TRUE(IsUsage(extra.err)) << extra.err;
    EXPECT_FALSE(std::filesystem::exists(kTable));
}

struct ReadyMadeCase {
    const char* what;
    const char* in_working;    // the working folder's wbo2.tbl: its text, "" for none, "/" a folder
    const char* in_installed;  // share/velko/wbo2.tbl beside the program, "" for none
    int status;
    const char* copied;  // what velko_afr.txt holds after, "" for none
};

// A copy of the program in BIN/ finds its tables in BIN/../share/velko, wherever it is: the
// working folder's first, the installed one only when the working folder has none, and when
// neither has one the message names the file and both folders.
TEST_F(CommandLine, ReadyMadeTableFromTheWorkingFolderThenBesideTheProgram) {
    const std::filesystem::path root = std::filesystem::canonical(dir_.Path());
    std::filesystem::create_directories(root / "inst" / "bin");
    std::filesystem::create_directories(root / "work");
    const std::filesystem::path program = root / "inst" / "bin" / "velkotab";
    std::filesystem::copy_file(VELKOTAB_BINARY, program);
    const std::filesystem::path installed = root / "inst" / "share" / "velko" / "wbo2.tbl";
    const ReadyMadeCase cases[] = {
        {"both", "working\r\n", "installed\r\n", 0, "working\r\n"},
        {"working folder only", "working\r\n", "", 0, "working\r\n"},
        {"installed only", "", "installed\r\n", 0, "installed\r\n"},
        {"a folder in the working folder is refused, not passed over", "/", "installed\r\n", 1, ""},
        {"neither", "", "", 1, ""},
    };
    std::filesystem::current_path(root / "work");
    for (const ReadyMadeCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(root / "work" / "wbo2.tbl");
        std::filesystem::remove(root / "work" / kTable);
        std::filesystem::remove_all(root / "inst" / "share");
        if (std::string(c.in_working) == "/") {
            std::filesystem::create_directory("wbo2.tbl");
        } else if (*c.in_working != '\0') {
            WriteBytes("wbo2.tbl", c.in_working);
        }
        if (*c.in_installed != '\0') {
            std::filesystem::create_directories(installed.parent_path());
            WriteBytes(installed, c.in_installed);
        }
        const RunResult r = RunProgram(program.string(), {"--copy", "wbo2"});
        EXPECT_EQ(r.status, c.status);
        if (*c.copied != '\0') {
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(ReadBytes(kTable), c.copied);
        } else {
            EXPECT_FALSE(std::filesystem::exists(kTable));
        }
        if (std::string(c.what) == "neither") {
            EXPECT_EQ(r.err, "wbo2.tbl: File not found in " + (root / "work").string() + " or " +
                                 installed.parent_path().string() + ".\n");
        } else if (c.status == 1) {
            EXPECT_EQ(r.err, "File access denied.\n");
        }
    }
    std::filesystem::current_path(root);
}

}  // namespace
