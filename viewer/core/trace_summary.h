// Placeholder until the summary lands: spans by direct scan.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "viewer/core/channels.h"
#include "viewer/core/log_store.h"
#include "viewer/core/trace_bindings.h"

namespace velko {

struct YSpan {
    int32_t top;
    int32_t bottom;
};

class TraceSummary {
  public:
    TraceSummary(const LogStore& store, Channel slot, const TraceBinding& binding)
        : store_(&store), slot_(slot), binding_(binding) {}
    void ColumnSpans(int64_t first, int64_t z, int columns,
                     std::vector<std::optional<YSpan>>& out) const {
        out.clear();
        const ChannelSpec& spec = ChannelOf(slot_);
        for (int i = 0; i < columns; ++i) {
            std::optional<YSpan> span;
            const int64_t a = std::max<int64_t>(first + i * z, 0);
            const int64_t b = std::min<int64_t>(first + (i + 1) * z, store_->RecordCount);
            for (int64_t r = a; r < b; ++r) {
                std::optional<int32_t> y;
                if (binding_.seed) {
                    y = ChannelY(spec, *store_, r + kMarginSlots);
                } else {
                    y = BoundY(BoundValue(*store_, binding_, r + kMarginSlots), binding_.scale,
                               BandBottom(slot_));
                }
                if (!y) continue;
                if (!span) span = YSpan{*y, *y};
                span->top = std::min(span->top, *y);
                span->bottom = std::max(span->bottom, *y);
            }
            out.push_back(span);
        }
    }

  private:
    const LogStore* store_;
    Channel slot_;
    TraceBinding binding_;
};

class TraceSummaries {
  public:
    const TraceSummary& For(const LogStore& store, Channel slot, const TraceBinding& binding) {
        held_.emplace_back(store, slot, binding);
        return held_.back();
    }
    void Clear() { held_.clear(); }

  private:
    std::vector<TraceSummary> held_;
};

}  // namespace velko
