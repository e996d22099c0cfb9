/*
 * Steps a counter from 0 to -1 and back, pairing the table load with one release.
 */
#include "viewer/core/viewer_state.h"

namespace velko {
ViewerState& Viewer() {
    static ViewerState state;
    return state;
}

void LoadAfrTable(ViewerState& state, const std::string& path) {
    if (state.StartupCounter != 0) return;
    // Set before the read, so ReleaseLogStore still frees after a read that raised.
    state.StartupCounter = -1;
    state.CommandLinePending = true;
    state.Table = ReadAfrTable(path, state.AfrTableKind);
}

void ReleaseLogStore(ViewerState& state) {
    if (++state.StartupCounter != 0) return;
    state.Store.Release();
    state.Marks.texts.Release();
    std::string().swap(state.AfrTableKind);
}

}  // namespace velko
