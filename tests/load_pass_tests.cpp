// The loading pass gives the store, marks, lines passed over and stopping line of a plain
// line-by-line reading, whatever the sizes of its blocks, pieces, parts and the number of its
// threads.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core_fixture.h"
#include "mlg_builder.h"
#include "platform/core/run_error.h"
#include "same_store.h"
#include "viewer/core/analysis_channels.h"
#include "viewer/core/crew.h"
#include "viewer/core/load_pass.h"
#include "viewer/core/log_format.h"
#include "viewer/core/log_loader.h"
#include "viewer/core/log_reader.h"

namespace velko::testing {
namespace {

struct Outcome {
    std::string error;  // what stopped the pass
    int64_t error_line = 0;
    std::vector<int64_t> skipped;  // the record lines passed over
    std::string skipped_message;   // the first one's message
    std::vector<std::string> marks;
    LogStore store;
};

void LoadWith(const std::string& path, const LoadPassSizes& sizes, const AfrTable& table,
              Outcome& out) {
    platform::TextFileReader file;
    file.Open(path);
    const LineRules rules{
        [](std::string_view line, int64_t) { return ClassifyLine(line); },
        [&](std::string_view line, int64_t slot) { StoreRecordLine(line, slot, out.store, table); },
        0};
    SkippedLines skipped;
    try {
        const LoadingPlan plan = CountLogLines(file.Descriptor(), rules, sizes);
        out.store.ResizeForLoad(plan.Counts().records, plan.Counts().marks);
        RunLoadingPass(
            file.Descriptor(), out.store, rules, plan,
            [&](std::string_view line) { out.marks.emplace_back(line); }, sizes, skipped);
    } catch (const LineFailure& e) {
        out.error = e.what();
        out.error_line = e.Line();
    } catch (...) {
        out.error = platform::CurrentErrorMessage();
    }
    out.skipped = skipped.lines;
    out.skipped_message = skipped.first_message;
}

// Whether a record line can be stored, tried alone in a store of one slot.
bool Stores(std::string_view line, const AfrTable& table, std::string& message) {
    LogStore one;
    one.ResizeForOneRecord();
    try {
        StoreRecordLine(line, 0, one, table);
        return true;
    } catch (const platform::RunError& e) {
        message = e.what();
        return false;
    }
}

// What reading `bytes` one line after another gives: lines split at LF with a CR before it
// dropped, classed by their first characters, the record lines that can be stored stored in
// turn into a store sized for every record line, the others passed over.
void ReferenceLoad(const std::string& bytes, const AfrTable& table, Outcome& out) {
    std::vector<std::string_view> lines;
    for (size_t start = 0; start < bytes.size();) {
        size_t stop = bytes.find('\n', start);
        const size_t next = stop == std::string::npos ? bytes.size() : stop + 1;
        if (stop == std::string::npos) stop = bytes.size();
        std::string_view line(bytes.data() + start, stop - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = next;
    }
    auto is_mark = [](std::string_view l) { return l.substr(0, 5) == "\"MARK"; };
    auto is_record = [](std::string_view l) { return !l.empty() && l[0] != '"' && l[0] != 'T'; };
    int32_t records = 0;
    int32_t marks = 0;
    for (std::string_view line : lines) {
        records += is_record(line);
        marks += is_mark(line);
    }
    out.store.ResizeForLoad(records, marks);
    int64_t slot = kMarginSlots;
    int64_t mark = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (is_mark(lines[i])) {
            out.store.MarkPositions[mark++] = int32_t(slot - kMarginSlots - 1);
            out.marks.emplace_back(lines[i]);
        }
        if (!is_record(lines[i])) continue;
        std::string message;
        if (Stores(lines[i], table, message)) {
            StoreRecordLine(lines[i], slot++, out.store, table);
            continue;
        }
        if (out.skipped.empty()) out.skipped_message = message;
        out.skipped.push_back(int64_t(i) + 1);
    }
}

// About 3000 lines of every kind; the records numbered in `bad` cannot be stored.
std::vector<std::string> MixedLog(const std::vector<int>& bad) {
    std::vector<std::string> lines = {"\"title\"", "Time\tSecL"};
    for (int r = 0; r < 2500; ++r) {
        const std::string n = std::to_string(r);
        if (r % 97 == 0) lines.push_back("\"MARK " + n + "\"");
        if (r % 311 == 0) lines.push_back("");
        if (r % 401 == 0) lines.push_back("\"comment " + n + "\"");
        if (std::find(bad.begin(), bad.end(), r) != bad.end()) {
            // Failing early, or late after long texts and a duty cycle; too many or too few
            // tabs.
            const std::string bad_lines[] = {
                RecordLine({{1, n}, {4, "bad"}}),
                RecordLine({{1, n + " seconds, a long time text"},
                            {9, "a text longer than fifteen"},
                            {20, "7.5"},
                            {21, "x"}}),
                RecordLine({{1, n}}, 25),
                RecordLine({{1, n}}, 17),
            };
            lines.push_back(bad_lines[r % 4]);
            continue;
        }
        lines.push_back(RecordLine({{1, n + ".125"},
                                    {2, n},
                                    {3, std::to_string(r % 90)},
                                    {6, std::to_string(r % 5) + ".000"},
                                    {8, std::to_string(r % 200) + ".5"},
                                    {9, r % 7 == 0 ? "a text longer than fifteen" : n},
                                    {18, std::to_string(-r)},
                                    {21, n}},
                                   r % 3 == 0 ? 18 : 23));
    }
    return lines;
}

TEST(LoadingPass, EverySizeGivesWhatALineByLineReadingGives) {
    TempDir dir;
    const AfrTable table = SampleTable();
    const LoadPassSizes sizes[] = {{size_t(64) << 20, size_t(64) << 20, 1, size_t(64) << 20},
                                   {4096, 256, 4, 1000},
                                   {1 << 16, 1 << 12, 8, 1 << 20},
                                   {300, 1, 3, 7},
                                   {5000, 100, 1, 64}};
    // Record 0 is the first record line; a mark comes before every 97th record; two records in a
    // row; the last one; damage on both sides of chunk boundaries.
    const std::vector<int> bad_records[] = {{},
                                            {0},
                                            {5},
                                            {1234},
                                            {2499},
                                            {7, 2400},
                                            {100, 101},
                                            {96, 97},
                                            {0, 1, 2},
                                            {194, 291},
                                            {388, 389, 390, 2000}};
    for (const std::vector<int>& bad : bad_records) {
        SCOPED_TRACE(::testing::PrintToString(bad));
        const char* eol = bad.size() % 2 ? "\n" : "\r\n";
        std::string bytes;
        for (const std::string& line : MixedLog(bad)) bytes += line + eol;
        const std::string path = dir.Write("mixed.xls", bytes);
        Outcome expected;
        ReferenceLoad(bytes, table, expected);
        EXPECT_EQ(expected.skipped.size(), bad.size());
        for (const LoadPassSizes& size : sizes) {
            SCOPED_TRACE(size.block_bytes);
            Outcome got;
            LoadWith(path, size, table, got);
            EXPECT_EQ(got.error, "");
            EXPECT_EQ(got.skipped, expected.skipped);
            EXPECT_EQ(got.skipped_message, expected.skipped_message);
            EXPECT_EQ(got.marks, expected.marks);
            ExpectSameStore(got.store, expected.store);
        }
    }
}

// A second reading given the first one's lines passed over puts every record where the first
// put it, though its own store would take those lines.
TEST(LoadingPass, LinesPassedOverBeforeArePassedOverAgain) {
    TempDir dir;
    const AfrTable table = SampleTable();
    std::string bytes;
    for (const std::string& line : MixedLog({3, 1500, 1501})) bytes += line + "\n";
    const std::string path = dir.Write("mixed.xls", bytes);
    Outcome first;
    LoadWith(path, {4096, 256, 4, 1000}, table, first);
    ASSERT_EQ(first.skipped.size(), 3u);
    for (const LoadPassSizes& size : {LoadPassSizes{4096, 256, 4, 1000}, {300, 1, 3, 7}}) {
        platform::TextFileReader file;
        file.Open(path);
        LogStore again;
        // Each record's time text, which even a line passed over has.
        const LineRules rules{[](std::string_view line, int64_t) { return ClassifyLine(line); },
                              [&](std::string_view line, int64_t slot) {
                                  again.TimeText.Set(slot, line.substr(0, line.find('\t')));
                              },
                              0};
        const LoadingPlan plan = CountLogLines(file.Descriptor(), rules, size);
        again.ResizeForLoad(plan.Counts().records, plan.Counts().marks);
        SkippedLines skipped{first.skipped, first.skipped_message};
        RunLoadingPass(
            file.Descriptor(), again, rules, plan, [](std::string_view) {}, size, skipped);
        EXPECT_EQ(skipped.lines, first.skipped);
        EXPECT_EQ(skipped.first_message, first.skipped_message);
        ExpectSameText("TimeText", again.TimeText, first.store.TimeText);
        ExpectSameColumn("MarkPositions", again.MarkPositions, first.store.MarkPositions);
    }
}

TEST(LoadingPass, ALineLongerThanTheBlockAndNoFinalLineEnd) {
    TempDir dir;
    const AfrTable table = SampleTable();
    const std::string path =
        dir.Write("long.xls", "\"" + std::string(10000, 'x') + "\"\r\n" + RecordLine({{3, "7"}}) +
                                  "\r\n\"MARK at end\"\r\n" + RecordLine({{3, "8"}}));
    Outcome got;
    LoadWith(path, {512, 64, 4, 100}, table, got);
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(got.store.Rpm100[1000], 7);
    EXPECT_EQ(got.store.Rpm100[1001], 8);
    EXPECT_EQ(got.marks, std::vector<std::string>{"\"MARK at end\""});
    EXPECT_EQ(got.store.MarkPositions[0], 0);
}

TEST(LoadingPass, MoreMarksThanCountedIsARangeError) {
    TempDir dir;
    const AfrTable table = SampleTable();
    const std::string path = dir.WriteLines("m.xls", {RecordLine(), "\"MARK 1\"", "\"MARK 2\""});
    platform::TextFileReader file;
    file.Open(path);
    LogStore store;
    store.ResizeForLoad(1, 1);  // as if the file had grown a mark since it was counted
    const LineRules rules{
        [](std::string_view line, int64_t) { return ClassifyLine(line); },
        [&](std::string_view line, int64_t slot) { StoreRecordLine(line, slot, store, table); }};
    const LoadPassSizes sizes = LoadPassSizes::ForThisMachine();
    const LoadingPlan plan = CountLogLines(file.Descriptor(), rules, sizes);
    std::vector<std::string> marks;
    try {
        SkippedLines skipped;
        RunLoadingPass(
            file.Descriptor(), store, rules, plan,
            [&](std::string_view l) { marks.emplace_back(l); }, sizes, skipped);
        ADD_FAILURE();
    } catch (const platform::RunError& e) {
        EXPECT_STREQ(e.what(), "Range check error");
    }
    EXPECT_EQ(marks, std::vector<std::string>{"\"MARK 1\""});
}

// On one thread the file is read once into a store reserved for the most records it can hold:
// the load ends as one that counts first, with the same arrays, sizes included, and those of
// a line-by-line reading.
TEST(OnePass, LeavesWhatCountingFirstLeaves) {
    TempDir dir;
    const AfrTable table = SampleTable();
    std::span<const LogFormat> by_position;
    for (const LogFormat& format : LogFormats())
        if (std::string_view(format.name) == "MegaTune log")
            by_position = std::span<const LogFormat>(&format, 1);
    struct Case {
        std::string why;
        std::string bytes;
        bool by_name = false;  // a TunerStudio log, which the line-by-line reading here cannot read
    };
    std::vector<Case> cases;
    for (const std::vector<int>& bad : {std::vector<int>{}, {0}, {1234}, {2499}, {7, 2400}}) {
        std::string bytes;
        for (const std::string& line : MixedLog(bad))
            bytes += line + (bad.size() == 1 ? "\n" : "\r\n");
        cases.push_back({"mixed log, bad records " + std::to_string(bad.size()), bytes});
    }
    cases.push_back({"empty file", ""});
    cases.push_back({"marks and no record", "\"MARK 1\"\n\n\"MARK 2\""});
    cases.push_back({"a line longer than a read, no final line end",
                     "\"" + std::string(200000, 'x') + "\"\r\n" + RecordLine({{3, "7"}}) +
                         "\r\n\"MARK at end\"\r\n" + RecordLine({{3, "8"}})});
    cases.push_back(
        {"TunerStudio log", "\"sig\"\nTime\tRPM\ns\tRPM\n0.25\t1000\nMARK 7\n0.50\t2000\n", true});
    cases.push_back({"TunerStudio log with a damaged line 6",
                     "Time\tRPM\ns\tRPM\n0.25\t1000\n0.5\t2000\n\n0.75\tx\n1.0\t3000\n", true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string path = dir.Write("log", c.bytes);
        LoadOptions once;
        once.sizes.threads = 1;
        if (!c.by_name) once.formats = by_position;
        LoadOptions counted = once;
        counted.sizes.one_pass = false;
        {
            platform::TextFileReader file;
            file.Open(path);
            ASSERT_TRUE(PlanOnePass(file.Descriptor(), once.sizes, LogStore()));
            ASSERT_FALSE(PlanOnePass(file.Descriptor(), counted.sizes, LogStore()));
        }
        LogStore got_store;
        LogStore want_store;
        const LoadResult got = LoadLogFile(path, got_store, table, "WB", once);
        const LoadResult want = LoadLogFile(path, want_store, table, "WB", counted);
        EXPECT_EQ(got.reached, want.reached);
        ASSERT_EQ(got.failure.has_value(), want.failure.has_value());
        if (got.failure) {
            EXPECT_EQ(got.failure->message, want.failure->message);
            EXPECT_EQ(got.failure->line, want.failure->line);
        }
        EXPECT_EQ(StatusWithoutFigure(got.status), StatusWithoutFigure(want.status));
        EXPECT_EQ(MarkTexts(got.marks), MarkTexts(want.marks));
        const std::vector<MarkEntry> got_entries = MarkEntries(got.marks, got_store);
        const std::vector<MarkEntry> want_entries = MarkEntries(want.marks, want_store);
        ASSERT_EQ(got_entries.size(), want_entries.size());
        for (size_t m = 0; m < got_entries.size(); ++m) {
            EXPECT_EQ(got_entries[m].position, want_entries[m].position);
            EXPECT_EQ(got_entries[m].text, want_entries[m].text);
        }
        ExpectSameStore(got_store, want_store);
        // A log none of whose records can be stored leaves the old store.
        if (c.by_name || got.reached < LoadStage::Loading) continue;
        Outcome reference;
        ReferenceLoad(c.bytes, table, reference);
        EXPECT_EQ(MarkTexts(got.marks), reference.marks);
        // The lines passed over give their slots to the records after them.
        EXPECT_EQ(got_store.RecordCount,
                  reference.store.RecordCount - int32_t(reference.skipped.size()));
        reference.store.ShrinkAfterLoad(got_store.RecordCount, got_store.MarkCount);
        ExpectSameStore(got_store, reference.store);
    }
}

// --- The helper threads ----------------------------------------------------------------------

// Every task of a job runs once, on the caller or on a helper; a job starts no more helpers
// than it has tasks beside the caller's, so a job of one task runs on the caller alone.
TEST(PassThreads, AJobStartsNoMoreHelpersThanItHasTasksBesideTheCaller) {
    Crew crew(6);
    const struct {
        size_t tasks;
        unsigned helpers_after;  // helpers are kept from job to job
    } jobs[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {2, 2}, {50, 6}, {1, 6}};
    for (const auto& job : jobs) {
        SCOPED_TRACE(job.tasks);
        std::vector<std::atomic<int>> ran(job.tasks);
        crew.Run(job.tasks, [&](size_t k) { ++ran[k]; });
        for (size_t k = 0; k < job.tasks; ++k) EXPECT_EQ(ran[k].load(), 1) << k;
        EXPECT_EQ(crew.Helpers(), job.helpers_after);
    }
}

// Jobs back to back, of fewer and of more tasks than there are helpers: each task of each job
// runs once, and a job sees the results of the one before it.
TEST(PassThreads, JobsInARowRunEachTaskOnce) {
    Crew crew(13);
    std::vector<int> totals(40, 0);
    for (int job = 0; job < 400; ++job) {
        const size_t tasks = size_t(job % 40);
        std::vector<std::atomic<int>> ran(tasks);
        crew.Run(tasks, [&](size_t k) {
            ++ran[k];
            if (k < totals.size()) ++totals[k];  // each job's task k alone writes it
        });
        for (size_t k = 0; k < tasks; ++k) ASSERT_EQ(ran[k].load(), 1) << job << " " << k;
    }
    for (size_t k = 0; k < totals.size(); ++k) EXPECT_EQ(totals[k], int(400 / 40 * (39 - k))) << k;
}

// A crew that has run nothing yet still counts the helpers it may start, so that the first
// job is cut into parts for all of them.
TEST(PassThreads, AFreshCrewCountsTheHelpersItMayStart) {
    Crew crew(3);
    EXPECT_EQ(crew.Threads(), 4u);
    EXPECT_EQ(PartsFor(crew, int64_t(1) << 24), 4u);
    Crew alone(0);
    EXPECT_EQ(PartsFor(alone, int64_t(1) << 24), 1u);
}

// A helper that cannot be started (here: a stack larger than the address space) leaves the
// work to the caller.
TEST(PassThreads, HelpersThatCannotStartLeaveTheWorkToTheCaller) {
    Crew crew(4, size_t(1) << 50);
    std::vector<std::thread::id> ran_on(16);
    crew.Run(ran_on.size(), [&](size_t k) { ran_on[k] = std::this_thread::get_id(); });
    EXPECT_EQ(crew.Helpers(), 0u);
    for (const std::thread::id id : ran_on) EXPECT_EQ(id, std::this_thread::get_id());
}

// The three kinds on helpers that cannot start load what one thread loads, whole.
TEST(PassThreads, ALoadWhoseHelpersCannotStartLoadsOnTheCaller) {
    TempDir dir;
    const AfrTable table = SampleTable();
    std::string megatune;
    for (const std::string& line : MixedLog({})) megatune += line + "\r\n";
    std::string tunerstudio = "Time\tRPM\tMAP\ns\tRPM\tkPa\n";
    const std::vector<MlgFieldSpec> fields = {{7, "Time", 1, 0, 3}, {2, "RPM"}, {0, "MAP"}};
    std::string binary = MlgHeaderBytes(2, fields);
    for (int r = 0; r < 2000; ++r) {
        tunerstudio += std::to_string(r) + ".5\t" + std::to_string(r * 3) + "\t" +
                       std::to_string(r % 200) + "\n";
        binary += MlgRecordBlock(fields, {r * 0.5, double(r * 3), double(r % 200)});
        if (r % 300 == 0) binary += MlgMarkerBlock("mark " + std::to_string(r));
    }
    const struct {
        const char* kind;
        std::string bytes;
    } logs[] = {{"MegaTune", megatune}, {"TunerStudio", tunerstudio}, {"binary", binary}};
    for (const auto& log : logs) {
        SCOPED_TRACE(log.kind);
        const std::string path = dir.Write("log", log.bytes);
        LoadOptions alone;
        alone.sizes.threads = 1;
        LoadOptions stranded;
        stranded.sizes = {4096, 256, 4, 1000};
        stranded.sizes.helper_stack_bytes = size_t(1) << 50;
        LogStore want;
        LogStore got;
        const LoadResult one = LoadLogFile(path, want, table, "WB", alone);
        const LoadResult many = LoadLogFile(path, got, table, "WB", stranded);
        ASSERT_EQ(one.reached, LoadStage::Complete);
        EXPECT_EQ(many.reached, LoadStage::Complete);
        EXPECT_FALSE(many.failure);
        EXPECT_EQ(StatusWithoutFigure(many.status), StatusWithoutFigure(one.status));
        EXPECT_EQ(MarkTexts(many.marks), MarkTexts(one.marks));
        ExpectSameStore(got, want);
    }
}

// A pass runs on no more threads than its file has chunks: a small log on one.
TEST(PassThreads, ASmallLogIsReadByOneThread) {
    LoadPassSizes sizes;
    sizes.threads = 15;
    const struct {
        int64_t bytes;
        unsigned threads;
    } cases[] = {
        {0, 1},
        {100'000, 1},
        {int64_t(256) << 10, 1},
        {267'604, 2},  // the bundled sample log
        {int64_t(1) << 20, 4},
        {int64_t(1) << 30, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(sizes.ThreadsFor(c.bytes), c.threads);
        const int64_t chunk = sizes.ChunkBytes(c.bytes);
        EXPECT_LE(int64_t(sizes.ThreadsFor(c.bytes) - 1) * chunk, c.bytes);
    }
}

// The threads a load plans follow the processors the process may run on, as `taskset` sets
// them, in a child whose affinity is narrowed to one and then two of them.
TEST(PassThreads, ThreadsFollowTheProcessorsTheProcessMayRunOn) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    EXPECT_EQ(UsableProcessors(), unsigned(cpus.size()));
    EXPECT_EQ(LoadPassSizes::ForThisMachine().threads, std::min(unsigned(cpus.size()), 64u));
    for (const size_t count : {size_t(1), size_t(2)}) {
        if (cpus.size() < count) continue;
        SCOPED_TRACE(count);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            cpu_set_t narrow;
            CPU_ZERO(&narrow);
            for (size_t k = 0; k < count; ++k) CPU_SET(cpus[k], &narrow);
            if (sched_setaffinity(0, sizeof narrow, &narrow) != 0) _exit(90);
            const LoadPassSizes planned = LoadPassSizes::ForThisMachine();
            // The plan for a large log, and for one thread the single pass.
            const bool right = UsableProcessors() == count && planned.threads == count &&
                               planned.ThreadsFor(int64_t(1) << 30) == count;
            _exit(right ? 0 : 91);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

}  // namespace
}  // namespace velko::testing
