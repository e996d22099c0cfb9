/*
 * Recognises a tab-separated log by its header line and stores its record lines column by column.
 * DetectColumnLog reads the first lines and builds a ColumnLayout, which TunerStudioLoad keeps to
 * classify lines and declare the store's channels. Channel c stands for column c of the file, and
 * the declaring, the bindings and the cell writing all rest on that index. ColumnRecordWriter
 * takes its rules from the store, so the channels must be declared and their storage in place
 * before a writer is built.
 */
#include "viewer/core/msl_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "platform/core/conversions.h"
#include "platform/core/run_error.h"
#include "platform/core/split.h"
#include "viewer/core/load_pass.h"
#include "viewer/core/text_log_load.h"

namespace velko {
namespace {

std::string_view FirstField(std::string_view line) {
    // Without a tab, find gives npos and substr returns the whole line.
    return line.substr(0, line.find('\t'));
}

bool IsNumber(std::string_view text) {
    double value = 0;
    return platform::TryStrToFloat(text, value, '.');
}

bool IsMarkStart(std::string_view line) {
    return line.starts_with("\"MARK") || line.starts_with("MARK");
}

// Lines that may come before the header: empty, quoted, marks.
bool IsLeadingLine(std::string_view line) {
    // The empty test must come first, since line[0] needs a character.
    return line.empty() || line[0] == '"' || IsMarkStart(line);
}

}  // namespace

ColumnLayout ParseColumnHeader(std::string_view header, int64_t header_line) {
    const std::vector<std::string_view> names = platform::SplitFields(header, '\t');
    ColumnLayout layout;
    layout.header_line = header_line;
    // Provisional: DetectColumnLog overwrites it when marks or quoted lines stand between the
    // header and the units.
    layout.units_line = header_line + 1;
    layout.column = FindChannelColumns(names);
    int32_t& time = layout.column[size_t(ColumnChannel::Time)];
    // `time` refers into layout.column, so this sets the layout itself. "\tRPM\tMAP" splits into
    // "", "RPM" and "MAP", which puts the time at 0 and RPM at 1.
    if (time < 0 && names[0].empty()) time = 0;
    for (const std::string_view name : names) layout.names.emplace_back(name);
    if (time == 0 && layout.names[0].empty()) layout.names[0] = "Time";
    // Sized like the names, so that DeclareColumnChannels can index both with one column number
    // even when no units were read.
    layout.units.resize(layout.names.size());
    return layout;
}

bool IsColumnHeaderLine(std::string_view line) {
    if (line.starts_with("Time")) return true;
    if (!line.starts_with('\t')) return false;
    // The second field tells a header with an unnamed first column from a record: "\tRPM" passes,
    // while "\t900" and "\t\tRPM" do not.
    const std::string_view second = FirstField(line.substr(1));
    return !second.empty() && !IsNumber(second);
}

bool IsMegaTuneHeader(std::string_view line) {
    constexpr std::string_view kRecordFields =
        "Time\tSecL\tRPM\tMAP\tTP\tO2\tMAT\tCLT\tEngine\tGego\tGair\tGwarm\tGbaro\tGammae\tTPSacc"
        "\tGve\tPW\tGve2\tPW2";
    constexpr std::string_view kLongerRecords[] = {
        "\tDutyCycle1\tDutyCycle2",
        "\tUserData1",
        "\tUserData2",
        "\tUserData3",
    };
    if (!line.starts_with(kRecordFields)) return false;
    line.remove_prefix(kRecordFields.size());
    // Strips one group at a time and accepts the line when it ends exactly at a group's end, so
    // 19, 21, 22, 23 or 24 fields match. DutyCycle1 without DutyCycle2 does not.
    for (const std::string_view more : kLongerRecords) {
        if (line.empty()) return true;
        if (!line.starts_with(more)) return false;
        line.remove_prefix(more.size());
    }
    return line.empty();
}

bool IsUnitsLine(std::string_view line) {
    return !IsLeadingLine(line) && !IsNumber(FirstField(line));
}

std::optional<ColumnLayout> DetectColumnLog(platform::TextFileReader& file) {
    std::optional<ColumnLayout> layout;
    std::string_view line;
    int64_t index = 0;
    while (file.ReadLine(line)) {
        if (IsLeadingLine(line)) {
            ++index;
            continue;
        }
        // The first line that is not a leading one decides; later lines are not searched for a
        // header.
        if (!IsColumnHeaderLine(line) || IsMegaTuneHeader(line)) break;
        // `line` is a view that the reads below replace before the header is parsed, hence the
        // copy.
        const std::string header(line);
        const int64_t header_line = index++;
        bool more = file.ReadLine(line);
        for (; more && IsLeadingLine(line); ++index) more = file.ReadLine(line);
        if (more && IsUnitsLine(line)) {
            layout = ParseColumnHeader(header, header_line);
            layout->units_line = index;
            const std::vector<std::string_view> units = platform::SplitFields(line, '\t');
            // Units beyond the last named column are dropped, and columns past the last unit keep
            // an empty one.
            for (size_t i = 0; i < units.size() && i < layout->units.size(); ++i)
                layout->units[i] = std::string(units[i]);
        }
        break;
    }
    file.Rewind();
    return layout;
}

LineClass ClassifyColumnLine(std::string_view line, int64_t index, const ColumnLayout& layout) {
    // The position is tested before the text, because the header and units lines are known by
    // their index alone.
    if (index == layout.header_line || index == layout.units_line) return LineClass::TLine;
    if (line.starts_with("MARK")) return LineClass::Mark;
    return ClassifyLine(line);
}

void DeclareColumnChannels(const ColumnLayout& layout, LogStore& store) {
    store.SeedArrays = false;
    store.Channels.clear();
    // Bindings whose column the log lacks are skipped below, so they keep this -1.
    store.Bound.fill(-1);
    for (size_t c = 0; c < layout.names.size(); ++c) {
        LogChannel channel;
        channel.name = layout.names[c];
        channel.units = layout.units[c];
        store.Channels.push_back(std::move(channel));
    }
    for (const DefaultBinding& binding : kDefaultBindings) {
        const int32_t column = layout.column[size_t(binding.channel)];
        if (column < 0) continue;
        store.Bound[size_t(binding.channel)] = column;
        LogChannel& channel = store.Channels[size_t(column)];
        if (binding.channel == ColumnChannel::Time) {
            channel.type = ValueType::SeedText;
            channel.seed = SeedArray::TimeText;
        } else {
            // What the chart computes from is the value exactly as the cell spells it.
            channel.type = ValueType::F64;
        }
    }
}

namespace {

// Where each column's cells go and how they are read: the conversion that the chart applies to
// the columns of default bindings, which are strict.
struct CellRule {
    uint8_t* values = nullptr;  // null for the time column, held as its text
    ValueType type = ValueType::F32;
    // Set for columns of default bindings: text that is no number raises an error there, and
    // numbers must pass CheckConversion.
    bool strict = false;
    Conversion conversion = Conversion::Real;
};

// Each column's rule, from the store's channels and bindings.
std::vector<CellRule> CellRules(LogStore& store) {
    std::vector<CellRule> rules(store.Channels.size());
    for (size_t c = 0; c < rules.size(); ++c) {
        LogChannel& channel = store.Channels[c];
        // These raw pointers are taken once, so a column's storage must not move while the rules
        // are in use.
        rules[c].values = channel.type == ValueType::SeedText ? nullptr : channel.values.Data();
        rules[c].type = channel.type;
    }
    for (const DefaultBinding& binding : kDefaultBindings) {
        const int32_t column = store.Bound[size_t(binding.channel)];
        if (column >= 0 && size_t(column) < rules.size()) {
            // The time column may be marked strict too, without effect: StoreCell handles a null
            // `values` before it looks at `strict`.
            rules[size_t(column)].strict = true;
            rules[size_t(column)].conversion = binding.conversion;
        }
    }
    return rules;
}

// One record line's cells into their columns.
class ColumnRecordWriter {
  public:
    // The store is held by reference and the facts by pointer, so both must outlive the writer.
    // Null `facts` means nothing is noted.
    ColumnRecordWriter(LogStore& store, ColumnFactsSink* facts)
        : store_(store), facts_(facts), rules_(CellRules(store)) {}

    void Store(std::string_view line, int64_t slot) const {
        // As unsigned, a negative slot becomes a huge number, so one comparison catches both ends
        // of the range.
        if (uint64_t(slot) >= uint64_t(store_.SlotCount())) platform::RaiseRangeError();
        ColumnFacts* facts = facts_ != nullptr ? facts_->Local() : nullptr;
        FactsJournal journal;
        const char* const end = line.data() + line.size();
        // The line's tabs found at once, up to the last column's; a log of very many columns
        // looks for each in turn.
        constexpr size_t kMostFound = 512;
        int32_t tabs[kMostFound + kTabsPastMost];
        const size_t columns = rules_.size();
        size_t c = 0;      // the cell being stored
        size_t cells = 0;  // the line's cells, of the columns
        try {
            const char* p = line.data();
            if (columns <= kMostFound) {
                // Cell c ends at tab c, the last one at the line's end.
                const size_t found = FindTabs(line, tabs, columns);
                // With 5 columns, "1\t2\t3" has 2 tabs and so 3 cells, leaving columns 3 and 4 to
                // MissingFrom. Cells beyond the last column are ignored.
                cells = std::min(columns, found + 1);
                for (; c < cells; ++c) {
                    const char* from = c == 0 ? p : line.data() + tabs[c - 1] + 1;
                    const char* stop = c < found ? line.data() + tabs[c] : end;
                    StoreCell(c, std::string_view(from, size_t(stop - from)), end, slot, facts,
                              journal);
                }
            } else {
                for (; c < columns; ++c) {
                    const char* tab =
                        static_cast<const char*>(std::memchr(p, '\t', size_t(end - p)));
                    const char* stop = tab != nullptr ? tab : end;
                    StoreCell(c, std::string_view(p, size_t(stop - p)), end, slot, facts, journal);
                    // The last cell has no tab after it. `c` is raised by hand because the break
                    // skips the loop's own increment, and `cells` must count this cell as stored.
                    // A line that ends in a tab gives an empty last cell here.
                    if (tab == nullptr) {
                        ++c;
                        break;
                    }
                    p = tab + 1;
                }
                cells = c;
            }
        } catch (...) {
            // The failing cell and those after it are missing, and the facts are as they were.
            MissingFrom(c, slot);
            // Covers the whole line's facts, although the values of the cells before `c` stay
            // stored.
            journal.Undo();
            throw;
        }
        MissingFrom(cells, slot);
    }

  private:
    // The columns from `first` on, past the line's last cell, are missing.
    void MissingFrom(size_t first, int64_t slot) const {
        bool overflow = false;
        // The time column has no `values` and is stepped over, so its text at this slot is left as
        // it was.
        for (size_t c = first; c < rules_.size(); ++c)
            if (rules_[c].values != nullptr)
                StoreTextValue(rules_[c].type, rules_[c].values, slot,
                               std::numeric_limits<double>::quiet_NaN(), overflow);
    }

    // Takes one of three ways: time text, lenient, or strict. `end` is the end of the line, not of
    // the cell. Changes to the facts go through `journal`, so that Store can undo them if a later
    // cell fails.
    [[gnu::always_inline]] void StoreCell(size_t c, std::string_view cell, const char* end,
                                          int64_t slot, ColumnFacts* facts,
                                          FactsJournal& journal) const {
        const CellRule& rule = rules_[c];
        uint8_t* column = rule.values;
        if (column == nullptr) {
            // The time column, as written.
            if (cell != "NaN") store_.TimeText.Set(slot, cell);
            if (facts == nullptr) return;
            int32_t shown = 0;
            // The time is held as text, so its facts get a value of 0; what counts is the shown
            // form, or the cell's text where no short form is found.
            if (TryShownOfText(cell, end, shown)) {
                journal.NoteShort(facts[c], shown, 0, false);
            } else {
                journal.Note(facts[c], cell, 0, false);
            }
            return;
        }
        if (!rule.strict) {
            StoreLenientCell(rule.type, cell, end, column, slot,
                             facts != nullptr ? &facts[c] : nullptr, &journal);
            return;
        }
        // An empty cell skips the full parse below and keeps this NaN, which makes it missing.
        double value = std::numeric_limits<double>::quiet_NaN();
        int32_t shown = 0;
        const bool short_form = platform::short_path::TryShortDecimalShown(cell.data(), cell.size(),
                                                                           end, '.', value, shown);
        if (!short_form && !cell.empty() && !platform::TryFieldToFloat(cell, end, value, '.')) {
            // Of the texts that fail to parse, just the exact "NaN" passes as a missing value. The
            // NaN is set again so that the result does not depend on what the failed parse left in
            // `value`.
            if (cell != "NaN") platform::RaiseInvalidFloat(cell);
            value = std::numeric_limits<double>::quiet_NaN();
        }
        if (!std::isnan(value)) {
            // Runs before the value is noted or stored, so a refused value leaves no trace and
            // Store marks the cell missing.
            CheckConversion(rule.conversion, value);
            if (facts != nullptr) {
                const bool as_float = rule.type != ValueType::F64;
                if (short_form) {
                    journal.NoteShort(facts[c], shown, value, as_float);
                } else {
                    journal.Note(facts[c], cell, value, as_float);
                }
            }
        }
        bool overflow = false;
        StoreTextValue(rule.type, column, slot, value, overflow);
        if (overflow && facts != nullptr) {
            // The flag is set directly rather than through Note, so the journal needs the earlier
            // copy to restore it.
            const ColumnFacts before = facts[c];
            facts[c].overflow = true;
            journal.Changed(facts[c], before);
        }
    }

    LogStore& store_;
    ColumnFactsSink* facts_;
    std::vector<CellRule> rules_;
};

}  // namespace

// Builds a writer, and with it the rules of all columns, on every call; a load shares one writer
// across its lines instead. `layout` is not consulted, since the store's channels and bindings
// already hold the columns.
void StoreColumnRecord(std::string_view line, int64_t slot, const ColumnLayout& layout,
                       LogStore& store, ColumnFactsSink* facts) {
    (void)layout;
    ColumnRecordWriter(store, facts).Store(line, slot);
}

namespace {

class TunerStudioLoad : public TextLogLoad {
  public:
    explicit TunerStudioLoad(ColumnLayout layout) : layout_(std::move(layout)) {
        // The lambda captures `this` and reads layout_ on each call, so the load must stay at its
        // address while the rule is in use.
        rules_.classify = [this](std::string_view line, int64_t index) {
            return ClassifyColumnLine(line, index, layout_);
        };
        rules_.index_needed_below = layout_.units_line + 1;
    }

    bool AfrFromLog() const override { return true; }

    void DeclareChannels(LogStore& store) const override {
        DeclareColumnChannels(layout_, store);
        // Must follow the declaration, which clears the channels and builds them anew.
        Narrow(store);
    }

  private:
    RecordStore RecordStoreInto(LogStore& store) const override {
        // Copies of the returned callable share one writer, whose rules are built once. Store is
        // const and keeps its tabs and journal on the stack, so calls share no scratch state in
        // the writer.
        return [writer = std::make_shared<ColumnRecordWriter>(store, facts_.get())](
                   std::string_view line, int64_t slot) { writer->Store(line, slot); };
    }

    ColumnLayout layout_;
};

}  // namespace

// Neither the head nor the table is used; the lines read from the file decide. On null the file
// has been rewound, ready to be read from its start again.
std::unique_ptr<LogFormatLoad> RecogniseTunerStudioLog(std::string_view,
                                                       platform::TextFileReader& file,
                                                       const AfrTable&) {
    std::optional<ColumnLayout> layout = DetectColumnLog(file);
    if (!layout) return nullptr;
    return std::make_unique<TunerStudioLoad>(std::move(*layout));
}

}  // namespace velko
