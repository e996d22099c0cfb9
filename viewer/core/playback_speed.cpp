/*
 * Moves the playback step up and down a fixed list by index, stopping at either end, and words the
 * step as a multiple or fraction of the normal one.
 */
#include "viewer/core/playback_speed.h"

#include <algorithm>

#include "viewer/core/log_store.h"

namespace velko {

static_assert(kPlaybackSteps.back() < kMarginSlots, "a tick past the end must stay in the margin");

namespace {

// Index of `step` in kPlaybackSteps, or -1.
int StepIndex(int32_t step) {
    const auto it = std::find(kPlaybackSteps.begin(), kPlaybackSteps.end(), step);
    return it == kPlaybackSteps.end() ? -1 : int(it - kPlaybackSteps.begin());
}

}  // namespace

int32_t FasterPlaybackStep(int32_t step) {
    const int i = StepIndex(step);
    if (i < 0) return kNormalPlaybackStep;
    // The index stops at the last entry, so 96 goes to 192 and 192 stays.
    return kPlaybackSteps[size_t(std::min(i + 1, int(kPlaybackSteps.size()) - 1))];
}

int32_t SlowerPlaybackStep(int32_t step) {
    const int i = StepIndex(step);
    if (i < 0) return kNormalPlaybackStep;
    return kPlaybackSteps[size_t(std::max(i - 1, 0))];
}

std::string PlaybackSpeedText(int32_t step) {
    if (step == kNormalPlaybackStep || step <= 0) return {};
    const std::string times = "\xD7";
    // Integer division loses nothing for listed steps, as each is a multiple or a divisor of 6: 48
    // gives 8, and 3 gives 1/2.
    if (step > kNormalPlaybackStep) return times + std::to_string(step / kNormalPlaybackStep);
    return times + "1/" + std::to_string(kNormalPlaybackStep / step);
}

}  // namespace velko
