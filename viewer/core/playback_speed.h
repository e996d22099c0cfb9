// The records each playback tick advances: the steps `]` and `[` move between, and the speed
// the overview strip shows against the normal step.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace velko {

// The steps, slowest first; every one is below the store's margin, so the last tick past the
// end stays inside the arrays.
inline constexpr std::array<int32_t, 8> kPlaybackSteps = {1, 3, 6, 12, 24, 48, 96, 192};
// The step at start and after every load.
inline constexpr int32_t kNormalPlaybackStep = 6;

// The next larger step; the largest stays. A step not in the list goes back to the normal one.
int32_t FasterPlaybackStep(int32_t step);
// The next smaller step; the smallest stays. A step not in the list goes back to the normal one.
int32_t SlowerPlaybackStep(int32_t step);

// The speed against the normal step in Latin-1, "\xD7" being the multiplication sign:
// "\xD7" "1/6", "\xD7" "1/2", "\xD7" "2" ... "\xD7" "32"; empty at the normal step and for a
// step below 1.
std::string PlaybackSpeedText(int32_t step);

}  // namespace velko
