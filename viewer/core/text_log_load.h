// What the two text kinds share: a log of lines, classed and counted by the passes of
// load_pass.h, whose records a kind of its own stores.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "viewer/core/load_pass.h"
#include "viewer/core/load_pass_run.h"
#include "viewer/core/log_format.h"
#include "viewer/core/status_line.h"

namespace velko {

class TextLogLoad : public LogFormatLoad {
  public:
    LogCounts Count(platform::TextFileReader& file, const LoadPassSizes& sizes) override {
        if (std::optional<LoadingPlan> once = PlanOnePass(file.Descriptor(), sizes)) {
            plan_ = std::move(*once);
        } else {
            plan_ = CountLogLines(file.Descriptor(), rules_, sizes);
        }
        return plan_.Counts();
    }

    void CheckFirstRecord(platform::TextFileReader& file, LogStore& scratch) override {
        const RecordStore store_line = RecordStoreInto(scratch);
        std::string_view line;
        for (int64_t index = 0; file.ReadLine(line); ++index) {
            if (rules_.classify(line, index) != LineClass::Record) continue;
            try {
                store_line(line, 0);
            } catch (const platform::RunError& e) {
                throw LineFailure(e.what(), index + 1);
            }
            break;
        }
        file.Rewind();
    }

    LogCounts Load(platform::TextFileReader& file, LogStore& store, const MarkSink& on_mark,
                   const LoadPassSizes& sizes) override {
        rules_.store = RecordStoreInto(store);
        return RunLoadingPass(file.Descriptor(), store, rules_, plan_, on_mark, sizes);
    }

  protected:
    // Load with the kind's own classify and store in place of the rules' ones, which they must
    // equal; inlined into the loop over the lines.
    template <class Classify, class StoreLine>
    LogCounts LoadWith(platform::TextFileReader& file, LogStore& store, const MarkSink& on_mark,
                       const LoadPassSizes& sizes, const Classify& classify,
                       const StoreLine& store_line) {
        return RunLoadingPassWith(file.Descriptor(), store, classify, store_line, plan_, on_mark,
                                  sizes);
    }

  public:
    MarkTextForm MarkForm() const override { return MarkTextForm::WithoutQuotes; }

  protected:
    // The kind's class of a line, and from which index on the class ignores it; set at once.
    LineRules rules_;

    using RecordStore = std::function<void(std::string_view line, int64_t slot)>;
    // What stores one record line at a slot of `store`, sized as it is now; it raises the
    // run-time's errors for a field it cannot read.
    virtual RecordStore RecordStoreInto(LogStore& store) const = 0;

  private:
    LoadingPlan plan_;
};

}  // namespace velko
