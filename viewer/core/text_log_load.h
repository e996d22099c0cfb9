// What the two text kinds share: a log of lines, classed and counted by the passes of
// load_pass.h, whose records a kind of its own stores.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "viewer/core/column_facts.h"
#include "viewer/core/load_pass.h"
#include "viewer/core/load_pass_run.h"
#include "viewer/core/log_format.h"
#include "viewer/core/log_reader.h"
#include "viewer/core/status_line.h"

namespace velko {

class TextLogLoad : public LogFormatLoad {
  public:
    LogCounts Count(platform::TextFileReader& file, const LoadPassSizes& sizes) override {
        LogStore shape;
        DeclareChannels(shape);
        if (std::optional<LoadingPlan> once = PlanOnePass(file.Descriptor(), sizes, shape)) {
            plan_ = std::move(*once);
        } else {
            plan_ = CountLogLines(file.Descriptor(), rules_, sizes);
        }
        return plan_.Counts();
    }

    // Reads record lines from the start until one stores; when none does, the first one's
    // failure is raised.
    void CheckFirstRecord(platform::TextFileReader& file, LogStore& scratch) override {
        const RecordStore store_line = RecordStoreInto(scratch);
        std::optional<LineFailure> first;
        std::string_view line;
        for (int64_t index = 0; file.ReadLine(line); ++index) {
            if (rules_.classify(line, index) != LineClass::Record) continue;
            try {
                store_line(line, 0);
            } catch (const platform::RunError& e) {
                if (!first) first.emplace(e.what(), index + 1);
                continue;
            }
            first.reset();
            break;
        }
        file.Rewind();
        if (first) throw *first;
    }

    LogCounts Load(platform::TextFileReader& file, LogStore& store, const MarkSink& on_mark,
                   const LoadPassSizes& sizes) override {
        facts_ = std::make_unique<ColumnFactsSink>(store.Channels.size());
        rules_.store = RecordStoreInto(store);
        skipped_ = {};
        return RunLoadingPass(file.Descriptor(), store, rules_, plan_, on_mark, sizes, skipped_);
    }

    const SkippedLines* Skipped() const override { return &skipped_; }

    void FinishChannels(platform::TextFileReader& file, LogStore& store,
                        const LoadPassSizes& sizes) override {
        if (!facts_) return;
        const std::vector<size_t> wider = ApplyColumnFacts(store.Channels, facts_->Merged());
        facts_.reset();
        if (!wider.empty()) ReadAgainIn64Bits(file, store, wider, sizes);
    }

  protected:
    // Load with the kind's own classify and store in place of the rules' ones, which they must
    // equal; inlined into the loop over the lines.
    template <class Classify, class StoreLine>
    LogCounts LoadWith(platform::TextFileReader& file, LogStore& store, const MarkSink& on_mark,
                       const LoadPassSizes& sizes, const Classify& classify,
                       const StoreLine& store_line) {
        skipped_ = {};
        return RunLoadingPassWith(file.Descriptor(), store, classify, store_line, plan_, on_mark,
                                  sizes, skipped_);
    }

  public:
    std::string MarkEntry(std::string_view text, std::string_view elapsed) const override {
        return MarkEntryText(text, elapsed);
    }

  protected:
    // The kind's class of a line, and from which index on the class ignores it; set at once.
    LineRules rules_;

    using RecordStore = std::function<void(std::string_view line, int64_t slot)>;
    // What stores one record line at a slot of `store`, sized as it is now; it raises the
    // run-time's errors for a field it cannot read.
    virtual RecordStore RecordStoreInto(LogStore& store) const = 0;

    // What the loading pass notes of each column's cells.
    std::unique_ptr<ColumnFactsSink> facts_;

  private:
    // The columns `wider` of every record, read again as 64-bit reals; their cells as the
    // loading pass read them, each record at the slot it went to.
    void ReadAgainIn64Bits(platform::TextFileReader& file, LogStore& store,
                           const std::vector<size_t>& wider, const LoadPassSizes& sizes) {
        // A store of the wider columns alone, of the store's slots and at least those the
        // loading pass used before its records moved up over the lines it passed over.
        LogStore again;
        again.SeedArrays = false;
        again.Channels.resize(wider.size());
        for (LogChannel& column : again.Channels) column.type = ValueType::F64;
        const int64_t slot_records = store.SlotCount() - 2 * kMarginSlots;
        again.ResizeForLoad(
            platform::CheckedToInt32(std::max<int64_t>(
                slot_records, int64_t(store.RecordCount) + int64_t(skipped_.lines.size()))),
            store.MarkCount);
        LineRules rules = rules_;
        rules.store = [&](std::string_view line, int64_t slot) {
            const char* end = line.data() + line.size();
            for (size_t k = 0; k < wider.size(); ++k) {
                const double value = LenientCellValue(RecordCell(line, int(wider[k])), end);
                std::memcpy(again.Channels[k].values.Data() + slot * int64_t(sizeof(double)),
                            &value, sizeof value);
            }
        };
        // The same slots as the loading pass, the same lines passed over; the records past where
        // it stopped are not kept.
        SkippedLines passed_over = skipped_;
        try {
            RunLoadingPass(
                file.Descriptor(), again, rules, plan_, [](std::string_view) {}, sizes,
                passed_over);
        } catch (const LineFailure&) {
        }
        again.ClearSlots(kMarginSlots + int64_t(store.RecordCount), again.SlotCount());
        again.ShrinkAfterLoad(platform::CheckedToInt32(slot_records), store.MarkCount);
        for (size_t k = 0; k < wider.size(); ++k) {
            LogChannel& channel = store.Channels[wider[k]];
            channel.values = std::move(again.Channels[k].values);
            channel.type = ValueType::F64;
            channel.rounds_to_digits = false;
        }
    }

    SkippedLines skipped_;
    LoadingPlan plan_;
};

}  // namespace velko
