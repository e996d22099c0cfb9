#include "viewer/core/viewer_state.h"

namespace velko {
namespace {

// 0 before start-up, -1 once the table step ran, back to 0 when the store is released.
int g_startup_counter = 0;

}  // namespace

ViewerState& Viewer() {
    static ViewerState state;
    return state;
}

void LoadAfrTable(ViewerState& state, const std::string& path) {
    if (g_startup_counter != 0) return;
    g_startup_counter = -1;
    state.CommandLinePending = true;
    state.Table = ReadAfrTable(path, state.AfrTableKind);
}

void ReleaseLogStore(ViewerState& state) {
    if (++g_startup_counter != 0) return;
    state.Store.Release();
    std::string().swap(state.AfrTableKind);
}

}  // namespace velko
