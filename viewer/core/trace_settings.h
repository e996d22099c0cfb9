// The trace bindings the user chose, kept in the user's settings (QSettings, organisation and
// application "velko") for each set of column names, so that a later log with the same columns
// opens with them.
#pragma once

#include "viewer/core/log_store.h"
#include "viewer/core/trace_bindings.h"

namespace velko {

// What the settings keep for logs of `store`'s column names; nothing kept reads as every slot
// its default.
KeptBindings ReadKeptBindings(const LogStore& store);

// Keeps `kept` for logs of `store`'s column names, in place of what was kept before; with every
// slot its default the entry is removed.
void WriteKeptBindings(const LogStore& store, const KeptBindings& kept);

}  // namespace velko
