#include "viewer/core/chart_geometry.h"

#include <algorithm>

#include "platform/core/conversions.h"

namespace velko {

int32_t RecordAtColumn(int32_t current, int x, int32_t records) {
    const int32_t p = platform::CheckedAdd(current, platform::CheckedSub(x, kCursorX));
    return std::clamp(p, 0, records);
}

}  // namespace velko
