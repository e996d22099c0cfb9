// Long use of the real window: a large log, thousands of playback ticks, steps, jumps to marks
// and check-box clicks in a mixed order, each position checked against the step rules and the
// heap checked for growth.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/core/heap.h"
#include "viewer_fixture.h"

namespace velko::testing {
namespace {

constexpr int32_t kRecords = 200'000;
constexpr int kActions = 20'000;
// The heap is first measured after this many actions, so that memory taken once in early use
// doesn't count as growth.
constexpr int kSettleActions = 1'000;
// 1 MiB over the 19,000 actions that follow is about 55 bytes an action, so even a small steady
// leak goes over it.
constexpr int64_t kAllowedGrowth = 1 << 20;

// The step rules, kept apart from the window's code: where each action leaves the position.
struct Model {
    int32_t records = 0;
    // Not confined to the records: the mark before the first record puts it at -1, and a playback
    // tick can carry it past `records`.
    int32_t pos = 0;
    bool playing = false;

    // A step that would end below 1 isn't shortened but dropped: from 21 a step of 20 leads to 1,
    // from 20 it leads nowhere. Position 0 is therefore never reached by stepping back.
    void Back(int32_t step) {
        if (pos - step >= 1) pos -= step;
    }
    // Stops at the last record, 199,999, and doesn't go on to `records` as the larger steps do.
    void PlusOne() {
        if (pos + 1 < records) pos += 1;
    }
    void PlusTwenty() { pos = pos + 20 >= records ? records : pos + 20; }
    // The limit comes one record earlier than in PlusTwenty: from 199,799 the step would reach
    // 199,999, and goes to 200,000 instead.
    void PlusTwoHundred() { pos = pos + 200 >= records - 1 ? records : pos + 200; }
    void Tick() {
        if (pos < records) {
            // Not cut off at the end: from 199,999 it leads to 200,005. Playback stops only at the
            // next tick, which leaves the position alone.
            pos += 6;
        } else {
            playing = false;
        }
    }
};

enum class Action {
    Tick,
    FastReverse,
    SlowReverse,
    OneBack,
    OneForward,
    SlowForward,
    FastForward,
    Start,
    End,
    RunButton,
    CheckBox,
    Mark,
    MarkList,
};

// How often each action comes, out of the sum: mostly ticks and steps, now and then a jump.
const std::vector<std::pair<Action, int>> kMix = {
    {Action::Tick, 40},       {Action::FastReverse, 6}, {Action::SlowReverse, 6},
    {Action::OneBack, 6},     {Action::OneForward, 6},  {Action::SlowForward, 6},
    {Action::FastForward, 8}, {Action::Start, 1},       {Action::End, 1},
    {Action::RunButton, 3},   {Action::CheckBox, 12},   {Action::Mark, 3},
    {Action::MarkList, 2},
};

using SoakTest = ViewerTest;

// Every action is done on the window and on the model, and position, playback and button text are
// compared after each one, so a failure names the first action where the two part.
TEST_F(SoakTest, PlaybackStepsMarksAndBoxesKeepTheRulesAndTheHeapFlat) {
    // One mark before the first record, then one every 20,000 records.
    std::vector<int32_t> mark_positions = {-1};
    std::string bytes = "\"MARK before\"\r\n";
    bytes.reserve(size_t(kRecords) * 80);
    for (int32_t r = 0; r < kRecords; ++r) {
        bytes += RecordLine({{1, std::to_string(r) + ".000"}, {3, std::to_string(r % 80)}}, 21);
        bytes += "\r\n";
        // A mark follows each 20,000th record and takes that record's index: 19,999, 39,999 and so
        // on up to 199,999. With the one at -1 that makes 11.
        if (r % 20'000 == 19'999) {
            bytes += "\"MARK " + std::to_string(r) + "\"\r\n";
            mark_positions.push_back(r);
        }
    }
    LoadAsFirstRun(dir_.Write("soak.xls", bytes));
    // Swapping with an empty string gives the buffer of some 16 MB back, which clear() need not
    // do.
    std::string().swap(bytes);
    ASSERT_TRUE(errors_.empty()) << errors_.front();
    ASSERT_EQ(Store().RecordCount, kRecords);
    // A mark's index serves below both as the list's row and as the place in mark_positions, so
    // the two must have the same length.
    ASSERT_EQ(form_->marklbox->Count(), int(mark_positions.size()));

    TForm1& form = *form_;
    Model model{kRecords, 0, false};
    // The fixed seed repeats the same sequence in each run, so a failing action number can be
    // reached again.
    std::mt19937 random(20260501);
    std::vector<int> weights;
    for (const auto& [action, weight] : kMix) weights.push_back(weight);
    std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
    std::uniform_int_distribution<int> box_pick(0, kChannelCount - 1);
    std::uniform_int_distribution<size_t> mark_pick(0, mark_positions.size() - 1);

    int64_t settled_heap = 0;
    int64_t largest_growth = 0;
    int reached_end = 0;
    int reached_start = 0;
    for (int i = 1; i <= kActions; ++i) {
        const Action action = kMix[pick(random)].first;
        switch (action) {
            case Action::Tick:
                // The model's tick assumes playback is on, so a stopped window is started through
                // its button first.
                if (!form.runtimer->isActive()) {
                    form.runbtn->click();
                    model.playing = true;
                }
                // The timer's handler is called directly, so thousands of ticks don't have to wait
                // for the clock.
                form.Handle(&TForm1::runevt);
                model.Tick();
                break;
            case Action::FastReverse:
                form.fastreverse->click();
                model.Back(200);
                break;
            case Action::SlowReverse:
                form.slowreverse->click();
                model.Back(20);
                break;
            case Action::OneBack:
                form.SSReverse->click();
                model.Back(1);
                break;
            case Action::OneForward:
                form.SSForward->click();
                model.PlusOne();
                break;
            case Action::SlowForward:
                form.slowforward->click();
                model.PlusTwenty();
                break;
            case Action::FastForward:
                form.fastforward->click();
                model.PlusTwoHundred();
                break;
            case Action::Start:
                form.startbtn->click();
                model.pos = 0;
                break;
            case Action::End:
                form.endbtn->click();
                model.pos = model.records;
                break;
            case Action::RunButton:
                form.runbtn->click();
                model.playing = !model.playing;
                break;
            case Action::CheckBox: {
                QCheckBox* box = form.ChannelBox(Channel(box_pick(random)));
                const bool was = box->isChecked();
                box->click();
                ASSERT_NE(box->isChecked(), was) << "action " << i;
                break;
            }
            case Action::Mark: {
                const size_t mark = mark_pick(random);
                // An earlier MarkList action may have left the list open, and another click would
                // then close it.
                if (!form.marklbox->isVisibleTo(&form)) form.MARKList->click();
                form.marklbox->SetCurrentRow(int(mark));
                form.Handle(&TForm1::marklboxClick);
                model.pos = mark_positions[mark];
                ASSERT_FALSE(form.marklbox->isVisibleTo(&form)) << "action " << i;
                break;
            }
            case Action::MarkList:
                // Only shows or hides the list, so the model stays as it is and the checks below
                // prove that the position does too.
                form.MARKList->click();
                break;
        }
        ASSERT_EQ(Store().CurrentPos, model.pos) << "action " << i;
        ASSERT_EQ(form.runtimer->isActive(), model.playing) << "action " << i;
        ASSERT_EQ(form.runbtn->text().toStdString(), model.playing ? "STOP" : "RUN")
            << "action " << i;
        ASSERT_TRUE(errors_.empty()) << "action " << i << ": " << errors_.front();
        // The comparisons take in positions beyond the ends: a tick may overshoot `records`, and
        // the first mark gives -1.
        if (model.pos >= model.records) ++reached_end;
        if (model.pos <= 0) ++reached_start;

        if (i == kSettleActions) settled_heap = platform::AllocatedHeapBytes();
        if (i > kSettleActions && i % 100 == 0) {
            // Negative when the heap has shrunk since the first measurement, which passes and
            // leaves largest_growth alone.
            const int64_t growth = platform::AllocatedHeapBytes() - settled_heap;
            largest_growth = std::max(largest_growth, growth);
            ASSERT_LE(growth, kAllowedGrowth) << "heap grew by " << growth << " after action " << i;
        }
    }
    // The random mix may end during playback, which would leave the timer running.
    form.runtimer->stop();
    // The mix did reach both ends of the log, where the rules differ.
    EXPECT_GT(reached_end, 0);
    EXPECT_GT(reached_start, 0);
    RecordProperty("largest_heap_growth", std::to_string(largest_growth));
}

}  // namespace
}  // namespace velko::testing
