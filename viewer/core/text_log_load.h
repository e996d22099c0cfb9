// What the two text kinds share: a log of lines, classed and counted by the passes of
// load_pass.h, whose records a kind of its own stores.
#pragma once

#include <algorithm>
#include <cmath>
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
        ChooseNarrowTypes(file, shape);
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
        try {
            return RunLoadingPass(file.Descriptor(), store, rules_, plan_, on_mark, sizes,
                                  skipped_);
        } catch (const LineFailure& e) {
            skipped_.end_line = e.Line();
            throw;
        }
    }

    const SkippedLines* Skipped() const override { return &skipped_; }

    void FinishChannels(platform::TextFileReader& file, LogStore& store, const LoadPassSizes& sizes,
                        bool whole) override {
        if (!facts_) return;
        // Records past the failing line were read on other threads but are not kept: the facts
        // are those of the records kept.
        if (!whole) facts_ = FactsOfKeptRecords(file, store, sizes);
        std::vector<bool> exact(store.Channels.size(), false);
        for (const int32_t bound : store.Bound)
            if (bound >= 0 && size_t(bound) < exact.size()) exact[size_t(bound)] = true;
        const std::vector<WiderColumn> wider =
            ApplyColumnFacts(store.Channels, facts_->Merged(), exact);
        facts_.reset();
        if (!wider.empty()) ReadAgain(file, store, wider, sizes);
    }

  protected:
    // Load with the kind's own classify and store in place of the rules' ones, which they must
    // equal; inlined into the loop over the lines.
    template <class Classify, class StoreLine>
    LogCounts LoadWith(platform::TextFileReader& file, LogStore& store, const MarkSink& on_mark,
                       const LoadPassSizes& sizes, const Classify& classify,
                       const StoreLine& store_line) {
        skipped_ = {};
        try {
            return RunLoadingPassWith(file.Descriptor(), store, classify, store_line, plan_,
                                      on_mark, sizes, skipped_);
        } catch (const LineFailure& e) {
            skipped_.end_line = e.Line();
            throw;
        }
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

    // What the loading pass notes of each column's cells.
    std::unique_ptr<ColumnFactsSink> facts_;

    // Gives each own column the whole-number type of 8 or 16 bits that its sampled cells fit,
    // as Count chose it; a cell that does not fit later has the column read again after the load.
    void Narrow(LogStore& store) const {
        for (size_t c = 0; c < narrow_.size() && c < store.Channels.size(); ++c) {
            LogChannel& channel = store.Channels[c];
            if (channel.type == ValueType::F32 || channel.type == ValueType::F64)
                channel.type = NarrowTypeOf(narrow_[c], channel.type);
        }
    }

  private:
    // Every cell of the records kept, noted as the loading pass notes them.
    std::unique_ptr<ColumnFactsSink> FactsOfKeptRecords(platform::TextFileReader& file,
                                                        const LogStore& store,
                                                        const LoadPassSizes& sizes) {
        auto facts = std::make_unique<ColumnFactsSink>(store.Channels.size());
        LineRules rules = rules_;
        rules.store = [&](std::string_view line, int64_t) {
            ColumnFacts* noted = facts->Local();
            const char* end = line.data() + line.size();
            const char* p = line.data();
            for (size_t c = 0; c < store.Channels.size(); ++c) {
                const char* tab = static_cast<const char*>(std::memchr(p, '\t', size_t(end - p)));
                const std::string_view cell(p, size_t((tab != nullptr ? tab : end) - p));
                const ValueType type = store.Channels[c].type;
                const double value = LenientCellValue(cell, end);
                if (!std::isnan(value)) {
                    noted[c].Note(cell, value, type != ValueType::F64);
                    uint8_t room[8];
                    StoreTextValue(type, room, 0, value, noted[c].overflow);
                } else if (type == ValueType::SeedText) {
                    noted[c].Note(cell, 0, false);
                }
                if (tab == nullptr) break;
                p = tab + 1;
            }
        };
        // The slots of the records counted, and no arrays: the same lines as the loading pass,
        // up to where it stopped.
        LogStore marks;
        marks.SeedArrays = false;
        marks.ResizeForLoad(platform::CheckedToInt32(store.SlotCount() - 2 * kMarginSlots),
                            store.MarkCount);
        ReadKeptLines(file, marks, rules, sizes);
        return facts;
    }

    // The loading pass once more into `into` with `rules`' store: the lines it read, the damaged
    // ones passed over again, up to where it stopped; its marks are not the store's.
    void ReadKeptLines(platform::TextFileReader& file, LogStore& into, const LineRules& rules,
                       const LoadPassSizes& sizes) const {
        SkippedLines passed_over = skipped_;
        try {
            RunLoadingPass(
                file.Descriptor(), into, rules, plan_, [](std::string_view) {}, sizes, passed_over);
        } catch (const platform::RunError&) {
        }
    }

    void ChooseNarrowTypes(platform::TextFileReader& file, const LogStore& shape) {
        narrow_ = SampleCellRanges(file.Descriptor(), shape.Channels.size(), rules_.classify);
    }

    // The columns `wider` of every record, read again into their new types; their cells as the
    // loading pass read them, each record at the slot it went to.
    void ReadAgain(platform::TextFileReader& file, LogStore& store,
                   const std::vector<WiderColumn>& wider, const LoadPassSizes& sizes) {
        // A store of the wider columns alone, of the store's slots and at least those the
        // loading pass used before its records moved up over the lines it passed over.
        LogStore again;
        again.SeedArrays = false;
        again.Channels.resize(wider.size());
        for (size_t k = 0; k < wider.size(); ++k) again.Channels[k].type = wider[k].type;
        const int64_t slot_records = store.SlotCount() - 2 * kMarginSlots;
        again.ResizeForLoad(
            platform::CheckedToInt32(std::max<int64_t>(
                slot_records, int64_t(store.RecordCount) + int64_t(skipped_.lines.size()))),
            store.MarkCount);
        LineRules rules = rules_;
        rules.store = [&](std::string_view line, int64_t slot) {
            const char* end = line.data() + line.size();
            bool overflow = false;
            for (size_t k = 0; k < wider.size(); ++k) {
                const double value = LenientCellValue(RecordCell(line, int(wider[k].column)), end);
                StoreTextValue(wider[k].type, again.Channels[k].values.Data(), slot, value,
                               overflow);
            }
        };
        // The same slots as the loading pass, the same lines passed over; the records past where
        // it stopped are not kept.
        ReadKeptLines(file, again, rules, sizes);
        again.ClearSlots(kMarginSlots + int64_t(store.RecordCount), again.SlotCount());
        again.ShrinkAfterLoad(platform::CheckedToInt32(slot_records), store.MarkCount);
        for (size_t k = 0; k < wider.size(); ++k) {
            LogChannel& channel = store.Channels[wider[k].column];
            channel.values = std::move(again.Channels[k].values);
            channel.type = wider[k].type;
            channel.rounds_to_digits = wider[k].type == ValueType::F32;
        }
    }

    std::vector<CellRange> narrow_;
    SkippedLines skipped_;
    LoadingPlan plan_;
};

}  // namespace velko
