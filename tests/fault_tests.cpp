// The viewer against faults from outside: memory running out during a load, a log that cannot
// be read or that changes between the two passes, a table that cannot be read at start-up.
#include <gtest/gtest.h>

#include <grp.h>
#include <locale.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "display_fixture.h"
#include "platform/core/heap.h"
#include "platform/core/run_error.h"
#include "test_config_home.h"
#include "viewer/core/log_reader.h"
#include "viewer_fixture.h"

namespace velko::testing {
namespace {

constexpr int kCannotDropPrivileges = 125;

struct ChildResult {
    int status = -1;  // exit status, or -1 when the child did not exit normally
    std::string text;
};

// Runs `body` in a forked copy of this process and returns the text it produced, so that a
// limit set there or a user taken there ends with the child.
ChildResult InChild(const std::function<std::string()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string text;
        int code = 0;
        try {
            text = body();
        } catch (const std::exception& e) {
            text = std::string("escaped: ") + e.what();
            code = 3;
        }
        if (text == "cannot drop privileges") code = kCannotDropPrivileges;
        for (size_t done = 0; done < text.size();) {
            const ssize_t wrote = write(fds[1], text.data() + done, text.size() - done);
            if (wrote <= 0) break;
            done += size_t(wrote);
        }
        _exit(code);
    }
    close(fds[1]);
    ChildResult result;
    char buffer[4096];
    for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        result.text.append(buffer, size_t(got));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + '\n';
    return text;
}

class FaultTest : public ViewerTest {
  protected:
    // The window's view of a load: errors, counts, status line and the buttons a load reveals.
    std::string Summary() {
        std::string text;
        for (const std::string& e : errors_) text += "error: " + e + '\n';
        text += "records: " + std::to_string(Store().RecordCount) +
                ", slots: " + std::to_string(Store().SecL.Size()) +
                ", marks: " + std::to_string(Store().MarkCount) +
                ", position: " + std::to_string(Store().CurrentPos) + '\n';
        text += "status: " + StatusWithoutFigure(Status()) + '\n';
        text += std::string("buttons: ") +
                (form_->startbtn->isVisibleTo(form_.get()) ? "shown" : "hidden") + '\n';
        return text;
    }
    // Draws every position the viewer can reach and says where each one left CurrentPos.
    std::string DrawEverywhere() {
        std::string text = "drawn:";
        for (auto handler : {&TForm1::FormPaint, &TForm1::endbtnClick, &TForm1::SSReverseClick,
                             &TForm1::startbtnClick, &TForm1::fastforwardClick}) {
            form_->Handle(handler);
            text += ' ' + std::to_string(Store().CurrentPos);
        }
        return text + '\n';
    }
    std::string StatusPrefix(const std::string& path, int records) const {
        return " Log File: " + path + "; " + std::to_string(records) + " Records";
    }
};

#ifndef VELKO_SANITIZED
// The process's address space now, from /proc.
rlim_t AddressSpaceBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) return rlim_t(std::stoull(line.substr(7))) * 1024;
    return 0;
}

// A log of millions of one-character records after one whole record is cheap to count, but its
// arrays do not fit the address space left to the child: the load says so, leaves an empty log,
// and the window goes on drawing it and loading the next log. On one thread, where the store
// cannot be reserved for the most records the file could hold, the file is counted first and
// ends the same way.
TEST_F(FaultTest, LogTooLargeForMemoryShowsOutOfMemoryAndTheWindowGoesOn) {
    constexpr int kRecords = 5'000'000;  // 104 bytes a record in the store, 520 MB
    std::string bytes = "\"title\"\r\n" + RecordLine() + "\r\n";
    bytes.reserve(bytes.size() + 2 * size_t(kRecords));
    for (int i = 1; i < kRecords; ++i) bytes += "1\n";
    const std::string huge = dir_.Write("huge.xls", bytes);
    std::string().swap(bytes);
    const std::string small =
        dir_.WriteLines("small.xls", {RecordLine({{3, "11"}}), RecordLine({{3, "22"}})});

    for (const unsigned threads : {0u, 1u}) {
        SCOPED_TRACE(threads);
        const ChildResult child = InChild([&] {
            if (threads > 0) form_->LogLoadOptions.sizes.threads = threads;
            const rlim_t limit = AddressSpaceBytes() + (256u << 20);
            const rlimit rl{limit, limit};
            if (setrlimit(RLIMIT_AS, &rl) != 0) return std::string("setrlimit failed");
            const int64_t heap_before = platform::AllocatedHeapBytes();
            LoadAsFirstRun(huge);
            const int64_t heap_growth = platform::AllocatedHeapBytes() - heap_before;
            std::string text = Summary() + DrawEverywhere();
            text += heap_growth < (1 << 20) ? "heap: as before\n"
                                            : "heap: grew by " + std::to_string(heap_growth) + '\n';
            errors_.clear();
            LoadThroughOpen(small);
            text += Summary() + "rpm: " + std::to_string(Store().Rpm100[1001]) + '\n';
            return text;
        });
        EXPECT_EQ(child.status, 0);
        EXPECT_EQ(child.text,
                  Lines({
                      "error: Out of memory.",
                      "records: 0, slots: 2000, marks: 0, position: 0",
                      "status: " + StatusPrefix(huge, kRecords),
                      "buttons: hidden",
                      "drawn: 0 0 0 0 0",
                      "heap: as before",
                      "records: 2, slots: 2002, marks: 0, position: 0",
                      "status: " + StatusPrefix(small, 2) + "; WB A/FR Table Used; N Mem Used ",
                      "buttons: shown",
                      "rpm: 22",
                  }));
    }
}
#endif

// Permission bits do not stop root, so the child reads the log as an unprivileged user.
TEST_F(FaultTest, UnreadableLogIsAccessDeniedAndKeepsTheLoadedLog) {
    const std::string loaded = dir_.WriteLines("loaded.xls", {RecordLine({{3, "11"}})});
    const std::string locked = dir_.WriteLines("locked.xls", {RecordLine({{3, "99"}})});
    chmod(locked.c_str(), 0);
    LoadAsFirstRun(loaded);
    ASSERT_TRUE(errors_.empty());
    const std::string before = Summary();

    const ChildResult child = InChild([&] {
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            return std::string("cannot drop privileges");
        LoadThroughOpen(locked);
        return Summary() + "rpm: " + std::to_string(Store().Rpm100[1000]) + '\n';
    });
    if (child.status == kCannotDropPrivileges) GTEST_SKIP() << "cannot run as an unprivileged user";
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.text, "error: File access denied.\n" + before + "rpm: 11\n");
}

struct ChangeCase {
    const char* what;
    std::function<void(const std::string& path)> change;  // run between the two passes
    std::vector<std::string> errors;
    int32_t records;    // what the log holds after the load
    int32_t rpm_first;  // records 0 and 1 as the loading pass found them
    int32_t rpm_second;
    std::string notes;   // the status line's notes of lines passed over and of a stop
    int64_t array_size;  // of each array: a load that stopped keeps those of the records counted
    bool bytes_change = true;  // false where the file's bytes stay as they were
};

// The counting pass sizes the store; whatever the loading pass then finds, it stays inside the
// arrays, keeps what it read before anything that does not fit, and the next load works.
TEST_F(FaultTest, LogThatChangesBetweenThePassesStaysInsideTheStore) {
    const std::vector<std::string> log = {"\"title\"", RecordLine({{3, "11"}}), "\"MARK 1\"",
                                          RecordLine({{3, "22"}}), RecordLine({{3, "33"}})};
    const auto rewrite = [](const std::string& bytes) {
        return [bytes](const std::string& path) {
            std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        };
    };
    const std::string first_record = RecordLine({{3, "11"}}) + "\r\n";
    std::string grown = Lines(log);
    for (int i = 0; i < 1003; ++i) grown += RecordLine() + "\n";
    const ChangeCase cases[] = {
        {"truncated to nothing: the mark is missing from the list",
         rewrite(""),
         {"Range check error."},
         0,
         0,
         0,
         "",
         2003},
        {"truncated after the first record: the mark is missing from the list",
         rewrite("\"title\"\r\n" + first_record),
         {"Range check error."},
         1,
         11,
         0,
         "",
         2003},
        {"truncated inside the second record, which is passed over",
         rewrite("\"title\"\r\n" + first_record + "\"MARK 1\"\r\n1.000\t1\t"),
         {"'' is not a valid integer value."},
         1,
         11,
         0,
         "; 1 damaged lines skipped, first at line 4",
         2001},
        {"removed: the open file still reads whole",
         [](const std::string& path) { std::filesystem::remove(path); },
         {},
         3,
         11,
         22,
         "",
         2003,
         false},
        {"rewritten with a second mark",
         rewrite(Lines(log) + "\"MARK 2\"\n"),
         {"Range check error."},
         3,
         11,
         22,
         "; stopped at line 6",
         2003},
        {"grown by one record: it would land in the margin",
         rewrite(Lines(log) + RecordLine({{3, "44"}}) + "\n"),
         {"Range check error."},
         3,
         11,
         22,
         "; stopped at line 6",
         2003},
        {"grown by one mark before the first record",
         rewrite("\"title\"\r\n\"MARK 0\"\r\n" + Lines(log).substr(Lines(log).find('\n') + 1)),
         {"Range check error."},
         1,
         11,
         0,
         "; stopped at line 4",
         2003},
        {"grown past the margin after the last record",
         rewrite(grown),
         {"Range check error."},
         3,
         11,
         22,
         "; stopped at line 6",
         2003},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        errors_.clear();
        const std::string path = dir_.WriteLines("changing.xls", log);
        // Two passes on several threads, whatever processors this machine lets the test use.
        form_->LogLoadOptions.sizes.threads = 4;
        form_->LogLoadOptions.between_passes = [&] { c.change(path); };
        LoadThroughOpen(path);
        form_->LogLoadOptions.between_passes = nullptr;
        EXPECT_EQ(errors_, c.errors);
        EXPECT_EQ(Store().RecordCount, c.records);
        EXPECT_EQ(Store().SecL.Size(), c.array_size);
        EXPECT_EQ(Store().Rpm100[1000], c.rpm_first);
        EXPECT_EQ(Store().Rpm100[1001], c.rpm_second);
        // A file whose bytes changed: the records loaded, and a note that says why.
        const std::string note = c.bytes_change ? "; the file changed while it was read" : "";
        const std::string& status = form_->StatusText();
        EXPECT_EQ(status.rfind(
                      StatusPrefix(path, c.records) + c.notes + note + "; WB A/FR Table Used; ", 0),
                  0u)
            << status;
        const int32_t r = c.records;
        EXPECT_EQ(DrawEverywhere(), "drawn: 0 " + std::to_string(r) + ' ' +
                                        std::to_string(r >= 2 ? r - 1 : r) + " 0 " +
                                        std::to_string(r) + '\n');
        EXPECT_EQ(errors_, c.errors);

        errors_.clear();
        LoadThroughOpen(dir_.WriteLines("next.xls", log));
        EXPECT_TRUE(errors_.empty());
        EXPECT_EQ(Store().Rpm100[1002], 33);
    }
}

#ifndef VELKO_SANITIZED
// A file of one line with no end is read for its first record, counted and refused; the line is
// never held twice at once, so an address space of two and a half times its size is enough to
// say what is wrong with it.
TEST_F(FaultTest, OneHugeLineIsRefusedForWhatItIsNotForWantOfMemory) {
    constexpr size_t kBytes = size_t(200) << 20;
    const std::string huge = dir_.Write("line.xls", std::string(kBytes, 'x'));
    const std::string small = dir_.WriteLines("small.xls", {RecordLine({{3, "11"}})});
    LoadAsFirstRun(small);
    const ChildResult child = InChild([&] {
        // One thread: each helper thread's stack and heap arena take address space of their own.
        form_->LogLoadOptions.sizes.threads = 1;
        const rlim_t limit = AddressSpaceBytes() + 5 * kBytes / 2 + (64u << 20);
        const rlimit rl{limit, limit};
        if (setrlimit(RLIMIT_AS, &rl) != 0) return std::string("setrlimit failed");
        LoadThroughOpen(huge);
        return Summary();
    });
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.text,
              Lines({"error: '' is not a valid integer value.",
                     "records: 1, slots: 2001, marks: 0, position: 0",
                     "status: " + StatusPrefix(small, 1) + "; WB A/FR Table Used; N Mem Used ",
                     "buttons: shown"}));
}
#endif

#ifndef VELKO_SANITIZED
// The bundled sample log in snapshot mode under address space limits from 96 to 200 MB: the
// log loads whole, or "Out of memory" says why (offscreen, the box's text goes to standard
// error); never a crash. From 136 MB on it loads whole.
TEST(ViewerUnderMemoryLimits, SampleLogLoadsOrSaysOutOfMemory) {
    TempDir dir;
    const std::filesystem::path data(VELKO_TEST_DATA);
    std::filesystem::copy_file(data / "linear_presets.txt", dir.Path() / "velko_afr.txt");
    std::filesystem::copy_file(data / ".." / ".." / "examples" / "sample.xls",
                               dir.Path() / "sample.xls");
    const auto status_of = [](const ProcessResult& run) {
        const size_t at = run.out.find("status: ");
        return at == std::string::npos
                   ? std::string()
                   : StatusWithoutFigure(run.out.substr(at, run.out.find('\n', at) - at));
    };
    const ProcessResult free = RunViewer(dir, "--snapshot x.png sample.xls");
    ASSERT_EQ(free.status, 0) << free.err;
    const std::string whole = status_of(free);
    ASSERT_NE(whole.find("; 3000 Records; WB A/FR Table Used; N Mem Used "), std::string::npos)
        << whole;
    // Every 2 MB, not only every 8: helpers' stacks of 8 MB each made every other 4 MB crash.
    for (long mb = 96; mb <= 200; mb += 2) {
        SCOPED_TRACE(std::to_string(mb) + " MB");
        const ProcessResult run = RunViewer(dir, "--snapshot x.png sample.xls", "", mb * 1024);
        EXPECT_LT(run.status, 128) << "ended by signal " << run.status - 128 << '\n' << run.err;
        const bool loaded = status_of(run) == whole;
        const bool refused = run.err.find("Out of memory") != std::string::npos;
        EXPECT_TRUE(loaded || refused) << run.out << run.err;
        if (mb >= 136) {
            EXPECT_TRUE(loaded) << run.err;
            EXPECT_EQ(run.status, 0) << run.err;
        }
    }
}
#endif

// A table that is a folder stops the start-up like a missing one, and stays as it was.
TEST(ViewerStartUpFaults, TableThatIsAFolderIsFatal) {
    TempDir dir;
    std::filesystem::create_directory(dir.Path() / "velko_afr.txt");
    const ProcessResult folder = RunViewer(dir, "--snapshot x.png");
    EXPECT_EQ(folder.status, 217);
    EXPECT_NE(folder.err.find("velko_afr.txt: File access denied"), std::string::npos)
        << folder.err;
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "x.png"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "velko_afr.txt"));
}

// --- The real window on a display of the test's own ----------------------------------------

class RealWindow : public RealWindowTest {
  protected:
    void SetUp() override {
        RealWindowTest::SetUp();
        std::filesystem::copy_file(std::filesystem::path(VELKO_TEST_DATA) / "linear_presets.txt",
                                   dir_.Path() / "velko_afr.txt");
    }
    std::string At(const std::string& name) const { return (dir_.Path() / name).string(); }
    void Fifo(const std::string& name) const { ASSERT_EQ(mkfifo(At(name).c_str(), 0644), 0); }
};

// A log that is no regular file is refused before anything waits on it or reads it: the box
// says so, and the window goes on until it is quit.
TEST_F(RealWindow, LogThatIsNoRegularFileIsAccessDeniedAtOnce) {
    Fifo("fifo.xls");
    std::filesystem::create_symlink(At("fifo.xls"), At("link.xls"));
    for (const char* log : {"fifo.xls", "link.xls", "/dev/zero"}) {
        SCOPED_TRACE(log);
        const DrivenRun run = Drive(std::string("'") + log + "'", {.limit_kb = {}, .seconds = 30});
        EXPECT_EQ(run.boxes, std::vector<std::string>{"File access denied."}) << run.err;
        EXPECT_EQ(run.end, "exit: 0") << run.err;
    }
}

// A table that is no regular file stops the start-up at once: the fatal box, the table named
// on standard error, exit status 217.
TEST_F(RealWindow, TableThatIsNoRegularFileStopsTheStartAtOnce) {
    const struct {
        const char* what;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }},
        {"a link to /dev/zero",
         [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(At("velko_afr.txt"));
        c.make(At("velko_afr.txt"));
        const DrivenRun run = Drive("log.xls", {.limit_kb = {}, .seconds = 30});
        ASSERT_EQ(run.boxes.size(), 1u) << run.err;
        EXPECT_TRUE(std::regex_match(
            run.boxes[0],
            std::regex("Runtime error 217 at [0-9A-F]{8}\n\nvelko_afr\\.txt: File access denied")))
            << run.boxes[0];
        EXPECT_EQ(run.end, "exit: 217");
        EXPECT_NE(run.err.find("velko: velko_afr.txt: File access denied\n"), std::string::npos)
            << run.err;
    }
}

constexpr char kCommaLocale[] = "de_DE.UTF-8";

// Whether the C library can run the programs in `name`; scripts/install-deps generates it.
bool LocaleInstalled(const char* name) {
    const locale_t locale = newlocale(LC_ALL_MASK, name, locale_t(0));
    if (locale == locale_t(0)) return false;
    freelocale(locale);
    return true;
}

// The preset table as velkotab writes it in a "," locale.
std::string CommaPresetTable() {
    std::ifstream in(std::filesystem::path(VELKO_TEST_DATA) / "linear_presets.txt",
                     std::ios::binary);
    std::string table(std::istreambuf_iterator<char>(in), {});
    std::replace(table.begin(), table.end(), '.', ',');
    return table;
}

// The fatal box keeps its title line and says, in a second paragraph, what stderr says is wrong
// with the table: the file, the line and the reason. Under C and under German separators alike.
TEST_F(RealWindow, UnusableTableIsNamedInTheFatalBox) {
    ASSERT_TRUE(LocaleInstalled(kCommaLocale)) << kCommaLocale << ": run scripts/install-deps";
    std::string both_points = CommaPresetTable();
    both_points.replace(both_points.find("0,039"), 5, "0.0,9");  // row 2, line 3
    std::string short_table = CommaPresetTable();
    short_table.resize(short_table.find("200;"));  // ends after line 200
    const struct {
        const char* what;
        std::optional<std::string> table;  // none: no table file
        const char* locale;
        std::string cause;
    } cases[] = {
        // Not in the working folder, the test's configuration folder nor the build tree's
        // share/velko: every folder tried is named.
        {"no table", std::nullopt, "C",
         "velko_afr.txt: File not found in " + dir_.Path().string() + ", " +
             velko_test::PrivateConfigHome() + "/velko or " + VELKO_BINARY_DIR "/share/velko"},
        {"200 lines", short_table, kCommaLocale,
         "velko_afr.txt line 201: '' is not a valid floating point value"},
        {"volts with both points", both_points, "C",
         "velko_afr.txt line 3: '0.0,9' is not a valid floating point value"},
        {"volts with both points, German", both_points, kCommaLocale,
         "velko_afr.txt line 3: '0.0,9' is not a valid floating point value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(At("velko_afr.txt"));
        if (c.table) dir_.Write("velko_afr.txt", *c.table);
        const DrivenRun run = Drive(
            "", {.limit_kb = {}, .seconds = 30, .environment = std::string("LC_ALL=") + c.locale});
        ASSERT_EQ(run.boxes.size(), 1u) << run.err;
        const std::string& box = run.boxes[0];
        EXPECT_TRUE(std::regex_match(box.substr(0, box.find('\n')),
                                     std::regex("Runtime error 217 at [0-9A-F]{8}")))
            << box;
        EXPECT_EQ(box.substr(box.find('\n'), c.cause.size() + 2), "\n\n" + c.cause) << box;
        EXPECT_NE(run.err.find("velko: " + c.cause), std::string::npos) << run.err;
        EXPECT_EQ(run.end, "exit: 217");
    }
}

// A table written with "." loads where the separator is ",", and one written with "," where it
// is ".": the window starts, shows no box and quits.
TEST_F(RealWindow, TableOfEitherSeparatorLoadsInEitherLocale) {
    ASSERT_TRUE(LocaleInstalled(kCommaLocale)) << kCommaLocale << ": run scripts/install-deps";
    dir_.Write("log.xls", "\"title\"\r\n" + RecordLine() + "\r\n");
    std::ifstream in(At("velko_afr.txt"), std::ios::binary);
    const std::string point_table(std::istreambuf_iterator<char>(in), {});
    for (const char* locale : {"C", kCommaLocale}) {
        for (const std::string& table : {point_table, CommaPresetTable()}) {
            SCOPED_TRACE(std::string(locale) + (table == point_table ? ", \".\"" : ", \",\""));
            dir_.Write("velko_afr.txt", table);
            const DrivenRun run = Drive(
                "log.xls",
                {.limit_kb = {}, .seconds = 30, .environment = std::string("LC_ALL=") + locale});
            EXPECT_EQ(run.boxes, std::vector<std::string>{}) << run.err;
            EXPECT_EQ(run.end, "exit: 0") << run.err;
        }
    }
}

// The picture of snapshot mode is refused at once in place of a FIFO, which would otherwise
// wait for a reader for ever; the report is not printed.
TEST_F(RealWindow, SnapshotIntoAFifoIsRefusedAtOnce) {
    Fifo("out.png");
    const DrivenRun run = Drive("--snapshot out.png", {.limit_kb = {}, .seconds = 30});
    EXPECT_EQ(run.boxes, std::vector<std::string>{});
    EXPECT_EQ(run.end, "exit: 1");
    EXPECT_NE(run.err.find("velko: out.png is not a regular file"), std::string::npos) << run.err;
    EXPECT_EQ(std::filesystem::status(At("out.png")).type(), std::filesystem::file_type::fifo);
}

#ifndef VELKO_SANITIZED
// With the address space limited, a log too large for it ends in the "Out of memory." box
// whether the store itself does not fit or memory runs out in the loading pass with the store
// taken; the window then goes on and quits. No crash, no wait on a thread that cannot start.
TEST_F(RealWindow, OutOfMemoryEndsWithTheBoxAndAWindowThatQuits) {
    // One whole record, then records of one character that are cheap to count.
    std::string bytes = "\"title\"\r\n" + RecordLine() + "\r\n";
    for (int i = 1; i < 2'000'000; ++i) bytes += "1\n";
    dir_.Write("short.xls", bytes);
    // Every elapsed time too long for its slot: its bytes go beside the slots record by record,
    // 200 MB of them after the store was taken.
    std::string().swap(bytes);
    {
        std::ofstream out(dir_.Path() / "long.xls", std::ios::binary);
        out << "\"title\"\r\n";
        const std::string rest = RecordLine().substr(RecordLine().find('\t')) + "\r\n";
        for (int i = 0; i < 1'000'000; ++i) {
            const std::string time = std::to_string(i);
            out << std::string(200 - time.size(), '0') << time << rest;
        }
    }
    const struct {
        const char* what;
        const char* log;
        long limit_kb;
    } cases[] = {
        {"2,000,000 records: the store does not fit", "short.xls", 300'000},
        {"1,000,000 records: the loading pass runs out", "long.xls", 310'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DrivenRun run = Drive(c.log, {.limit_kb = c.limit_kb, .seconds = 90});
        EXPECT_EQ(run.boxes, std::vector<std::string>{"Out of memory."}) << run.err;
        EXPECT_EQ(run.end, "exit: 0") << run.err;
    }
}
#endif

}  // namespace
}  // namespace velko::testing
