// Loading a MegaTune log: both passes, the slot layout, the field rules and what a failure keeps.
#include <gtest/gtest.h>

#include <regex>

#include "viewer/core/log_reader.h"
#include "viewer/core/status_line.h"
#include "viewer_fixture.h"

namespace velko::testing {
namespace {

using LoadTest = ViewerTest;

// Reads back the rows the list box really holds, in row order, so a test compares the finished
// entries with their count and order in one step.
std::vector<std::string> MarkItems(const TForm1& form) {
    std::vector<std::string> items;
    for (int i = 0; i < form.marklbox->Count(); ++i)
        items.push_back(form.marklbox->EntryText(i).toStdString());
    return items;
}

// Takes the length from the array itself, so a position left over from an earlier load would show
// up as an extra element.
std::vector<int32_t> MarkPositions(const LogStore& store) {
    std::vector<int32_t> positions;
    for (int64_t i = 0; i < store.MarkPositions.Size(); ++i)
        positions.push_back(store.MarkPositions[i]);
    return positions;
}

struct PassCase {
    const char* what;
    std::vector<std::string> lines;
    int32_t records;
    // Zero-based index of the last record before each mark, and -1 when no record comes before it.
    std::vector<int32_t> marks;
    std::vector<std::string> times;  // TimeText of the stored records
};

// All cases go through the same form one after another, so each load also has to clear away the
// records and marks of the case before it. The expected sizes come from the counting pass and the
// times from the storing pass, and a line that the two classified differently would break one of
// them.
TEST_F(LoadTest, BothPassesClassifyEveryLineAlike) {
    const std::string a = RecordLine({{1, "0.100"}});
    const std::string b = RecordLine({{1, "0.200"}});
    const PassCase cases[] = {
        {"first line a record is counted and stored", {a, b}, 2, {}, {"0.100", "0.200"}},
        {"first line a MARK is a mark before every record",
         {"\"MARK 001\"", a},
         1,
         {-1},
         {"0.100"}},
        {"quoted title and T header are skipped", {"\"title\"", "Time\tSecL", a}, 1, {}, {"0.100"}},
        {"T line anywhere is skipped", {a, "Tx", b}, 2, {}, {"0.100", "0.200"}},
        {"empty lines are skipped", {"", a, "", b}, 2, {}, {"0.100", "0.200"}},
        {"two marks with no record between share a position",
         {a, "\"MARK 001\"", "\"MARK 002\"", b},
         2,
         {0, 0},
         {"0.100", "0.200"}},
        {"a quote and MARK make a mark whatever follows; \"Mark\" does not",
         {"\"MARKER\"x", "\"Mark\"", a},
         1,
         {-1},
         {"0.100"}},
    };
    for (const PassCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The list collects messages across loads, so it is emptied for each case to make the
        // check after the load speak for that load alone.
        errors_.clear();
        LoadThroughOpen(dir_.WriteLines("log.xls", c.lines));
        EXPECT_TRUE(errors_.empty()) << (errors_.empty() ? "" : errors_[0]);
        EXPECT_EQ(Store().RecordCount, c.records);
        // The arrays keep 1000 margin slots on each side of the log, so 2 records give 2002 slots
        // and record r lies at slot r + 1000.
        EXPECT_EQ(Store().SecL.Size(), c.records + 2000);
        EXPECT_EQ(MarkPositions(Store()), c.marks);
        for (size_t r = 0; r < c.times.size(); ++r)
            EXPECT_EQ(Store().TimeText[int64_t(r) + 1000], c.times[r]);
        EXPECT_EQ(Store().TimeText[c.records + 1000], "");  // first margin slot after the log
    }
}

// A mark shows the time text of the last record before it. The first mark has none, which leaves
// two spaces after "at", and the last two marks share 81.250 because no record lies between them.
TEST_F(LoadTest, MarkListEntriesNameTheElapsedTimeBefore) {
    LoadAsFirstRun(dir_.WriteLines(
        "log.xls", {"\"MARK 000 before\"", RecordLine({{1, "81.250"}}),
                    "\"MARK 001 manual 2026-05-01T10:15:00+02:00\"", "\"MARK 002\""}));
    ASSERT_TRUE(errors_.empty());
    EXPECT_EQ(MarkItems(*form_),
              (std::vector<std::string>{
                  "MARK 000 before at  Seconds Elapsed Time ",
                  "MARK 001 manual 2026-05-01T10:15:00+02:00 at 81.250 Seconds Elapsed Time ",
                  "MARK 002 at 81.250 Seconds Elapsed Time "}));
    EXPECT_TRUE(form_->MARKList->isVisibleTo(form_.get()));
}

// One log line and what loading it alone should give: either the two duty cycles or the exact text
// of the error.
struct FieldCase {
    const char* what;
    std::string line;
    std::string error;  // empty: the line loads
    double dc1;
    double dc2;
};

TEST_F(LoadTest, TabCountsDecideWhichFieldsAreRead) {
    const std::map<int, std::string> duty = {{19, "2.5"}, {20, "40.5"}, {21, "41.5"}};
    const FieldCase cases[] = {
        {"18 tabs: no duty cycles", RecordLine(duty, 18), "", 0, 0},
        {"21 tabs", RecordLine(duty, 21), "", 40.5, 41.5},
        {"22 tabs", RecordLine(duty, 22), "", 40.5, 41.5},
        {"23 tabs", RecordLine(duty, 23), "", 40.5, 41.5},
        {"24 tabs", RecordLine(duty, 24), "", 40.5, 41.5},
        {"19 tabs: field 19 holds a tab", RecordLine(duty, 19),
         "'2.5\t40.5' is not a valid floating point value.", 0, 0},
        {"20 tabs: field 21 is empty", RecordLine(duty, 20),
         "'' is not a valid floating point value.", 0, 0},
        {"25 tabs", RecordLine(duty, 25), "Range check error.", 0, 0},
        {"17 tabs: field 18 is empty", RecordLine(duty, 17), "'' is not a valid integer value.", 0,
         0},
        {"lower-case t line is a record", "tick", "'' is not a valid integer value.", 0, 0},
        {"integer field with a fraction", RecordLine({{3, "35.0"}}),
         "'35.0' is not a valid integer value.", 0, 0},
        {"real field that is text", RecordLine({{7, "hot"}}),
         "'hot' is not a valid floating point value.", 0, 0},
        {"coolant beyond 32 bits", RecordLine({{8, "2147483647.5"}}), "Range check error.", 0, 0},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.what);
        errors_.clear();
        LoadThroughOpen(dir_.WriteLines("log.xls", {c.line}));
        if (c.error.empty()) {
            // The message is evaluated only when the expectation fails, and then the list has a
            // first element to read.
            EXPECT_TRUE(errors_.empty()) << errors_.front();
            // Slot 1000 is the first slot after the front margin and so holds the only record of
            // the file.
            EXPECT_EQ(Store().Dc1[1000], c.dc1);
            EXPECT_EQ(Store().Dc2[1000], c.dc2);
            // Pulse width 2 comes from field 19, which is read in every row that loads, with or
            // without duty cycles after it.
            EXPECT_EQ(Store().Pw2[1000], 2.5);
        } else {
            // The store is not checked here, because a file whose first record fails leaves the
            // earlier log in place. Comparing the whole list also proves that one message appears,
            // not several.
            EXPECT_EQ(errors_, std::vector<std::string>{c.error});
        }
    }
}

// The first record gives nearly every field a value of its own, so two swapped columns would show.
// Fields 11 and 15 hold letters and still load, which shows that they are not converted to
// numbers.
TEST_F(LoadTest, FieldsLandInTheirArrays) {
    state_->Table.Volts[7] = 0.451;
    state_->Table.Ratio[7] = 14.7;
    // The row has to be written and indexed before the load, since the air-fuel column is looked
    // up from the oxygen sensor voltage while the records are stored.
    state_->Table.Index();
    LoadAsFirstRun(dir_.WriteLines("log.xls", {RecordLine({{1, "12.5"},
                                                           {2, "200"},
                                                           {3, "35"},
                                                           {4, "98"},
                                                           {5, "-4"},
                                                           {6, "0.4510"},
                                                           {7, "-5.25"},
                                                           {8, "85.5"},
                                                           {9, "193"},
                                                           {10, "103"},
                                                           {11, "x"},
                                                           {15, "y"},
                                                           {16, "-3"},
                                                           {17, " 4.0 "},
                                                           {18, "77"},
                                                           {19, "1e1"},
                                                           {20, "50.5"},
                                                           {21, "0"}}),
                                               RecordLine({{6, "0.4512"}, {8, "84.5"}, {9, ""}})}));
    ASSERT_TRUE(errors_.empty()) << errors_.front();
    const LogStore& s = Store();
    EXPECT_EQ(s.TimeText[1000], "12.5");
    EXPECT_EQ(s.SecL[1000], 200);
    EXPECT_EQ(s.Rpm100[1000], 35);
    EXPECT_EQ(s.MapKpa[1000], 98);
    EXPECT_EQ(s.Tps[1000], -4);
    // "0.4510" and 0.451 convert to the same double, and the table lookup relies on that because
    // it matches by equality.
    EXPECT_EQ(s.O2[1000], 0.451);
    // The column holds ten times the table's ratio, 14.7 giving 147. The comparison allows for
    // rounding in the multiplication.
    EXPECT_DOUBLE_EQ(s.Afr10[1000], 147);
    EXPECT_EQ(s.Mat[1000], -5.25);
    // Halves round to the even neighbour: 85.5 becomes 86 here, while 84.5 in the second record
    // becomes 84.
    EXPECT_EQ(s.Clt[1000], 86);
    // The engine bits stay text, which is why the empty field of the second record is accepted
    // where an empty number would be an error.
    EXPECT_EQ(s.EngineBits[1000], "193");
    EXPECT_EQ(s.Gego[1000], 103);
    EXPECT_EQ(s.Ve1[1000], -3);
    // The blanks around " 4.0 " do not disturb the conversion, and "1e1" in field 19 shows that
    // exponents are accepted too.
    EXPECT_EQ(s.Pw1[1000], 4.0);
    EXPECT_EQ(s.Ve2[1000], 77);
    EXPECT_EQ(s.Pw2[1000], 10.0);
    EXPECT_EQ(s.Dc1[1000], 50.5);
    EXPECT_EQ(s.Afr10[1001], 0);  // 0.4512 equals no row
    EXPECT_EQ(s.Clt[1001], 84);
    EXPECT_EQ(s.EngineBits[1001], "");
}

// The second log must read as if it had been loaded into fresh arrays. Its lines have only 18 tabs
// and carry no duty cycles, so the zeros expected there can come only from clearing the 9s of the
// first log.
TEST_F(LoadTest, AShorterLogLeavesNothingOfTheLongerOne) {
    std::vector<std::string> longer;
    for (int i = 0; i < 50; ++i)
        longer.push_back(RecordLine({{1, std::to_string(i)}, {6, "1.000"}, {20, "9"}, {21, "9"}}));
    // Gives the longer log a mark, so that the mark count of zero after the second load proves a
    // reset.
    longer.push_back("\"MARK 001\"");
    LoadAsFirstRun(dir_.WriteLines("long.xls", longer));
    ASSERT_EQ(Store().RecordCount, 50);
    LoadThroughOpen(dir_.WriteLines(
        "short.xls", {RecordLine({{6, "0.999"}}, 18), RecordLine({{6, "0.999"}}, 18)}));
    ASSERT_TRUE(errors_.empty());
    EXPECT_EQ(Store().RecordCount, 2);
    EXPECT_EQ(Store().TimeText.Size(), 2002);
    EXPECT_EQ(Store().Afr10[1000], 0);
    EXPECT_EQ(Store().Dc1[1000], 0);
    EXPECT_EQ(Store().Dc2[1001], 0);
    // Two records fill slots 1000 and 1001. Slot 1002 held the third record of the longer log,
    // with the time "2", and is now the first slot of the rear margin.
    EXPECT_EQ(Store().TimeText[1002], "");
    EXPECT_EQ(Store().SecL[1002], 0);
    EXPECT_EQ(Store().MarkCount, 0);
    // MARK List stays shown once an earlier load revealed it.
    EXPECT_TRUE(form_->MARKList->isVisibleTo(form_.get()));
}

// A load that stores no record must leave the whole session as it was: records, marks, position,
// status text and picture. The bad file differs from a log with a damaged line further on in that
// its very first record fails, so there is nothing to keep.
TEST_F(LoadTest, CancelAndFilesThatCannotBeLoadedChangeNothing) {
    const std::string path = dir_.WriteLines(
        "log.xls", {RecordLine({{3, "11"}}), "\"MARK 1\"", RecordLine({{3, "22"}}), RecordLine()});
    LoadAsFirstRun(path);
    ASSERT_TRUE(errors_.empty());
    // Moves off the first record, so that a failed load which reset the position would be noticed.
    form_->SSForward->click();
    const std::string status = Status();
    // A deep copy, so that later painting into the form's image cannot change the picture it is
    // compared with.
    const QImage picture = form_->ChartImage().copy();
    struct Case {
        const char* why;
        // No value stands for a dialog that was cancelled, which must not show a message either.
        std::optional<std::string> choice;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"cancel", std::nullopt, {}},
        {"missing file", (dir_.Path() / "missing.xls").string(), {"File not found."}},
        {"missing folder", (dir_.Path() / "nofolder" / "x.xls").string(), {"Invalid filename."}},
        {"a folder", dir_.Path().string(), {"File access denied."}},
        {"a failing first record",
         dir_.WriteLines("bad.xls", {"\"t\"", RecordLine({{2, "x"}})}),
         {"'x' is not a valid integer value."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        errors_.clear();
        LoadThroughOpen(c.choice);
        EXPECT_EQ(errors_, c.errors);
        EXPECT_EQ(Status(), status);
        EXPECT_EQ(Store().CurrentPos, 1);
        EXPECT_EQ(Store().RecordCount, 3);
        // Slot 1001 is the second record, the one the form stands on.
        EXPECT_EQ(Store().Rpm100[1001], 22);
        EXPECT_EQ(Store().MarkCount, 1);
        EXPECT_EQ(MarkItems(*form_),
                  std::vector<std::string>{"MARK 1 at 1.000 Seconds Elapsed Time "});
        EXPECT_TRUE(form_->MARKList->isVisibleTo(form_.get()));
        EXPECT_EQ(form_->ChartImage(), picture);
    }
    form_->SSForward->click();
    EXPECT_EQ(Store().CurrentPos, 2) << "the next step goes on from where the log was";
}

// Once a record has been stored, a bad line is skipped and counted instead of ending the load. The
// damaged line is number 5 in both cases, because the title, the mark and the two records before
// it all count as lines. It takes no slot, so "MARK 002" after it is tied to the record at 1.5.
TEST_F(LoadTest, ADamagedLineCostsOnlyItself) {
    const std::vector<std::string> head = {"\"title\"", RecordLine({{1, "0.5"}, {3, "11"}}),
                                           "\"MARK 001\"", RecordLine({{1, "1.5"}, {3, "22"}})};
    struct Case {
        const char* why;
        std::string bytes;
        std::string error;
        int line;
        int records;
        std::vector<std::string> marks;
    };
    std::string lines;
    for (const std::string& line : head) lines += line + "\r\n";
    const std::string last = RecordLine({{1, "2.5"}, {3, "33"}});
    const Case cases[] = {
        {"a bad field in the middle, before a mark",
         lines + RecordLine({{3, "x"}}) + "\r\n\"MARK 002\"\r\n" + last + "\r\n",
         "'x' is not a valid integer value.",
         5,
         3,
         {"MARK 001 at 0.5 Seconds Elapsed Time ", "MARK 002 at 1.5 Seconds Elapsed Time "}},
        {"the last record cut off",
         lines + last.substr(0, 12),
         "'' is not a valid integer value.",
         5,
         2,
         {"MARK 001 at 0.5 Seconds Elapsed Time "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        errors_.clear();
        const std::string path = dir_.Write("cut.xls", c.bytes);
        LoadThroughOpen(path);
        EXPECT_EQ(errors_, std::vector<std::string>{c.error}) << "the box shows once";
        // The line is compared only up to the table phrase and at its end, because the amount of
        // memory in between varies from run to run.
        const std::string expected_start = " Log File: " + path + "; " + std::to_string(c.records) +
                                           " Records; 1 damaged lines skipped, first at line " +
                                           std::to_string(c.line) + "; WB A/FR Table Used; ";
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // that the status begins with the expected text.
        EXPECT_EQ(Status().rfind(expected_start, 0), 0u) << Status();
        EXPECT_TRUE(Status().ends_with(" Mem Used ")) << Status();
        EXPECT_EQ(Store().RecordCount, c.records);
        EXPECT_EQ(MarkItems(*form_), c.marks) << "every mark, at the last record before it";
        // The second case starts after the first has moved around in its log, so this also shows
        // that a successful load goes back to the first record.
        EXPECT_EQ(Store().CurrentPos, 0);
        // The stored speed is in hundreds, so 11 appears as 1100.
        EXPECT_EQ(form_->rpmcb->text().toStdString(), "RPM: 1100");
        for (QPushButton* b :
             {form_->startbtn, form_->endbtn, form_->runbtn, form_->SSForward, form_->MARKList})
            EXPECT_TRUE(b->isVisibleTo(form_.get())) << b->objectName().toStdString();

        form_->SSForward->click();
        EXPECT_EQ(Store().CurrentPos, 1);
        EXPECT_EQ(form_->rpmcb->text().toStdString(), "RPM: 2200");
        form_->SSForward->click();
        // With three records the second step reaches the 33 stored after the damaged line. With
        // two there is no further record to show and the label stays at 2200.
        EXPECT_EQ(form_->rpmcb->text().toStdString(), c.records > 2 ? "RPM: 3300" : "RPM: 2200")
            << "the record after the damaged line follows the one before it";
        form_->endbtn->click();
        // The end button goes to the record count, which is one past the index of the last record.
        EXPECT_EQ(Store().CurrentPos, c.records);
        form_->startbtn->click();
        form_->runbtn->click();
        // The timer handler is called directly, so the test does not wait for real time. One call
        // brings the position to 6, beyond the end of both logs, and the next one finds that and
        // stops the timer.
        form_->Handle(&TForm1::runevt);
        EXPECT_EQ(Store().CurrentPos, 6);
        form_->Handle(&TForm1::runevt);
        EXPECT_FALSE(form_->runtimer->isActive()) << "playback stops past the stored records";
        form_->MARKList->click();
        form_->marklbox->SetCurrentRow(int(c.marks.size()) - 1);
        form_->Handle(&TForm1::marklboxClick);
        // Choosing a mark jumps to the record before it. "MARK 002" follows record 1 and sits in
        // row 1, and "MARK 001" follows record 0 in row 0, so in these logs row and position are
        // equal.
        EXPECT_EQ(Store().CurrentPos, int32_t(c.marks.size()) - 1);
        EXPECT_EQ(errors_.size(), 1u) << "the box shows once";
    }
}

TEST_F(LoadTest, StatusLineNamesFileRecordsTableAndMemory) {
    const std::regex loaded(
        " Log File: .*/log\\.xls; 3 Records; WB A/FR Table Used; [0-9]+ Mem Used ");
    LoadAsFirstRun(dir_.WriteLines("log.xls", {RecordLine(), RecordLine(), RecordLine()}, "\n"));
    EXPECT_TRUE(std::regex_match(Status(), loaded)) << Status();
    // Blanks and mixed case together still have to select the narrowband phrase. The kind is set
    // before the load because the status line is built during it.
    state_->AfrTableKind = " nB ";
    // The name contains an ampersand, which has to reach the status line unchanged, and the file
    // has no lines, which is a valid log of 0 records.
    LoadThroughOpen(dir_.WriteLines("a&b.xls", {}));
    EXPECT_TRUE(std::regex_match(
        Status(),
        std::regex(" Log File: .*/a&b\\.xls; 0 Records; NB A/FR Table Used; [0-9]+ Mem Used ")))
        << Status();
    // Even an empty log reveals the playback button, while the mark list button stays hidden
    // because no load in this test has brought a mark.
    EXPECT_TRUE(form_->runbtn->isVisibleTo(form_.get()));
    EXPECT_FALSE(form_->MARKList->isVisibleTo(form_.get()));
    EXPECT_EQ(AfrTablePhrase("WB"), "; WB A/FR Table Used; ");
    EXPECT_EQ(AfrTablePhrase("NBX"), "; WB A/FR Table Used; ");
    EXPECT_EQ(AfrTablePhrase(""), "; WB A/FR Table Used; ");
    // Every letter case of the kind line names the narrowband table on the status line.
    for (const char* kind : {"nb", "Nb", "NB"}) {
        SCOPED_TRACE(kind);
        state_->AfrTableKind = kind;
        LoadThroughOpen(dir_.WriteLines(std::string(kind) + ".xls", {RecordLine()}));
        EXPECT_TRUE(std::regex_match(
            Status(),
            std::regex(" Log File: .*\\.xls; 1 Records; NB A/FR Table Used; [0-9]+ Mem Used ")))
            << Status();
    }
}

struct TablePhraseCase {
    const char* kind;  // the table's line 257
    bool narrowband;
};

// Only the two letters NB in either case count, after spaces and tabs at both ends are dropped. A
// carriage return is not dropped and a space between the letters is not ignored, so both of those
// rows fall back to the wideband phrase.
TEST(StatusLine, TablePhraseOfTheKindLine) {
    const TablePhraseCase cases[] = {
        {"NB", true},     {"nb", true},   {"Nb", true},    {"nB", true},   {" nb ", true},
        {"\tNb\t", true}, {"  NB", true}, {"WB", false},   {"wb", false},  {"", false},
        {"N", false},     {"B", false},   {"NBX", false},  {"XNB", false}, {"N B", false},
        {"mb", false},    {"nc", false},  {"Nb\r", false}, {"NB.", false}, {"nbnb", false},
    };
    for (const TablePhraseCase& c : cases) {
        SCOPED_TRACE(std::string("'") + c.kind + "'");
        EXPECT_EQ(AfrTablePhrase(c.kind),
                  c.narrowband ? "; NB A/FR Table Used; " : "; WB A/FR Table Used; ");
    }
}

// One status text and what is read back from it. When found is false, the path and complete values
// are placeholders that the test does not compare.
struct StatusPathCase {
    const char* status;
    bool found;
    const char* path;
    bool complete;
};

// The path may itself contain something like "; 5 Records" and must still come back whole. A
// status that stops right after the record count gives a path but is not complete, and one without
// a number before "Records" gives nothing.
TEST(StatusLine, ThePathAndWhetherTheLoadCompleted) {
    const StatusPathCase cases[] = {
        {" Log File: /logs/a.xls; 12 Records; WB A/FR Table Used; 4096 Mem Used ", true,
         "/logs/a.xls", true},
        {" Log File: /logs/a.xls; 12 Records", true, "/logs/a.xls", false},
        {" Log File: /x; 5 Records/b.xls; 7 Records; A/FR From Log; 1 Mem Used ", true,
         "/x; 5 Records/b.xls", true},
        {" Log File: ; 0 Records", true, "", false},
        {" Log File: a.xls; Records", false, "", false},
        {" NO LOG FILE LOADED - Click on \"Open\" button below to load a logfile ", false, "",
         false},
    };
    for (const StatusPathCase& c : cases) {
        SCOPED_TRACE(c.status);
        const std::optional<StatusPath> found = FindStatusPath(c.status);
        // This has to stop the test on a mismatch, since the lines below read the optional's
        // value.
        ASSERT_EQ(found.has_value(), c.found);
        if (!found) continue;
        EXPECT_EQ(found->path, c.path);
        EXPECT_EQ(found->complete, c.complete);
    }
    // Ties the reader to the function that writes the line, so a change in the wording of one
    // alone fails here.
    EXPECT_EQ(FindStatusPath(LoadedStatus("/p/q.xls", 3))->path, "/p/q.xls");
}

// The first activation clears the pending flag, so the second has no argument left to take, and
// neither opens a dialog. The click on the open button then shows that the hook does count
// dialogs.
TEST_F(LoadTest, FirstRunTakesTheArgumentOnlyOnce) {
    int dialogs = 0;
    // The hook refers to the local counter, so the previous hook is kept and put back before the
    // test returns. Returning no value plays the part of a cancelled dialog.
    auto previous = platform::SetOpenDialogHook([&](const platform::OpenDialogSettings& s) {
        ++dialogs;
        EXPECT_EQ(s.filters.at(0).description, "MS Log Files");
        EXPECT_EQ(s.filters.at(0).pattern, "*.XLS");
        EXPECT_TRUE(s.hide_side_bar);
        EXPECT_FALSE(s.must_exist);
        return std::optional<std::string>();
    });
    state_->CommandLinePending = true;
    state_->FirstArgument = "";
    form_->FirstActivation();
    form_->FirstActivation();
    EXPECT_EQ(dialogs, 0);
    EXPECT_FALSE(state_->CommandLinePending);
    form_->openlog->click();
    EXPECT_EQ(dialogs, 1);
    platform::SetOpenDialogHook(std::move(previous));
}

}  // namespace
}  // namespace velko::testing
