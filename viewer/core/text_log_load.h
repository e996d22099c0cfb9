// What the two text kinds share: a log of lines, classed and counted by the passes of
// load_pass.h, whose records a kind of its own stores.
#pragma once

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
        facts_ = std::make_unique<ColumnFactsSink>(store.Channels.size());
        rules_.store = RecordStoreInto(store);
        return RunLoadingPass(file.Descriptor(), store, rules_, plan_, on_mark, sizes);
    }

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
        const int64_t end_slot = kMarginSlots + int64_t(store.RecordCount);
        LineRules rules = rules_;
        rules.store = [&](std::string_view line, int64_t slot) {
            if (slot >= end_slot) return;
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
        ReadKeptRecords(file, store, rules, sizes);
        return facts;
    }

    // The loading pass once more with `rules`' store, the records at the slots they went to; the
    // records past where the load stopped are not read, nor is the store's mark list touched.
    void ReadKeptRecords(platform::TextFileReader& file, const LogStore& store,
                         const LineRules& rules, const LoadPassSizes& sizes) {
        LogStore marks;
        marks.RecordCount = store.RecordCount;
        marks.MarkCount = store.MarkCount;
        marks.MarkPositions.Reset(store.MarkCount);
        try {
            RunLoadingPass(
                file.Descriptor(), marks, rules, plan_, [](std::string_view) {}, sizes);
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
        std::vector<RawColumn> columns(wider.size());
        const int64_t slots = store.SlotCount();
        for (size_t k = 0; k < wider.size(); ++k)
            columns[k].Allocate(ValueWidth(wider[k].type), slots, false);
        LineRules rules = rules_;
        rules.store = [&](std::string_view line, int64_t slot) {
            if (slot >= slots) return;
            const char* end = line.data() + line.size();
            bool overflow = false;
            for (size_t k = 0; k < wider.size(); ++k) {
                const double value = LenientCellValue(RecordCell(line, int(wider[k].column)), end);
                StoreTextValue(wider[k].type, columns[k].Data(), slot, value, overflow);
            }
        };
        ReadKeptRecords(file, store, rules, sizes);
        for (size_t k = 0; k < wider.size(); ++k) {
            LogChannel& channel = store.Channels[wider[k].column];
            channel.values = std::move(columns[k]);
            channel.type = wider[k].type;
            channel.rounds_to_digits = wider[k].type == ValueType::F32;
        }
    }

    std::vector<CellRange> narrow_;
    LoadingPlan plan_;
};

}  // namespace velko
