/*
 * Draws nothing; rendering only stores p as the current position, and only while a log is loaded.
 */
#include "viewer/chart.h"

namespace velko {

void DrawScales(platform::Canvas&, const ChartPanel&) {}

void RenderAt(platform::Canvas&, LogStore& store, ChartPanel&, int32_t p) {
    if (!store.LogLoaded) return;
    store.CurrentPos = p;
}

}  // namespace velko
