#include "viewer/core/msl_reader.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "platform/core/conversions.h"
#include "platform/core/run_error.h"
#include "platform/core/split.h"
#include "viewer/core/load_pass.h"
#include "viewer/core/status_line.h"

namespace velko {
namespace {

struct ColumnSpec {
    ColumnChannel channel;
    std::string_view names[2];  // in order of preference
};

constexpr ColumnSpec kColumns[kColumnChannelCount] = {
    {ColumnChannel::Time, {"Time"}},      {ColumnChannel::SecL, {"SecL"}},
    {ColumnChannel::Rpm, {"RPM"}},        {ColumnChannel::Map, {"MAP"}},
    {ColumnChannel::Tps, {"TPS"}},        {ColumnChannel::Afr, {"AFR"}},
    {ColumnChannel::Mat, {"MAT"}},        {ColumnChannel::Clt, {"CLT"}},
    {ColumnChannel::Engine, {"Engine"}},  {ColumnChannel::Gego, {"EGO cor1", "Gego"}},
    {ColumnChannel::Ve1, {"VE1"}},        {ColumnChannel::Pw1, {"PW"}},
    {ColumnChannel::Ve2, {"VE2"}},        {ColumnChannel::Pw2, {"PW2"}},
    {ColumnChannel::Dc1, {"DutyCycle1"}}, {ColumnChannel::Dc2, {"DutyCycle2"}},
};

std::string_view FirstField(std::string_view line) {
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
    return line.empty() || line[0] == '"' || IsMarkStart(line);
}

// False for an empty or NaN cell, which reads 0; raises for any other text that is no number.
bool CellValue(std::string_view cell, double& value) {
    if (cell.empty() || cell == "NaN") return false;
    if (!platform::TryStrToFloat(cell, value, '.')) platform::RaiseInvalidFloat(cell);
    return true;
}

int32_t RoundToInt32(double value) {
    // Far outside the 32-bit range, before the rounding could overflow its own 64 bits.
    if (!(std::fabs(value) < 4294967296.0)) platform::RaiseRangeError();
    return platform::CheckedToInt32(platform::RoundHalfEven(value));
}

void StoreCell(ColumnChannel channel, std::string_view cell, int64_t slot, LogStore& store) {
    if (channel == ColumnChannel::Time) {
        if (cell != "NaN") store.TimeText.Set(slot, cell);
        return;
    }
    double value = 0;
    if (!CellValue(cell, value)) return;
    switch (channel) {
        case ColumnChannel::Time:
            break;
        case ColumnChannel::SecL:
            store.SecL[slot] = RoundToInt32(value);
            break;
        case ColumnChannel::Rpm:
            store.Rpm100[slot] = RoundToInt32(value / 100);
            break;
        case ColumnChannel::Map:
            store.MapKpa[slot] = RoundToInt32(value);
            break;
        case ColumnChannel::Tps:
            store.Tps[slot] = RoundToInt32(value);
            break;
        case ColumnChannel::Afr:
            store.Afr10[slot] = value * 10;
            break;
        case ColumnChannel::Mat:
            store.Mat[slot] = value;
            break;
        case ColumnChannel::Clt:
            store.Clt[slot] = RoundToInt32(value);
            break;
        case ColumnChannel::Engine: {
            // The indicators read this text as a decimal integer; TunerStudio may write "1.0".
            char text[16];
            const auto end = std::to_chars(text, text + sizeof text, RoundToInt32(value)).ptr;
            store.EngineBits.Set(slot, std::string_view(text, size_t(end - text)));
            break;
        }
        case ColumnChannel::Gego:
            store.Gego[slot] = RoundToInt32(value);
            break;
        case ColumnChannel::Ve1:
            store.Ve1[slot] = RoundToInt32(value);
            break;
        case ColumnChannel::Pw1:
            store.Pw1[slot] = value;
            break;
        case ColumnChannel::Ve2:
            store.Ve2[slot] = RoundToInt32(value);
            break;
        case ColumnChannel::Pw2:
            store.Pw2[slot] = value;
            break;
        case ColumnChannel::Dc1:
            store.Dc1[slot] = value;
            break;
        case ColumnChannel::Dc2:
            store.Dc2[slot] = value;
            break;
    }
}

}  // namespace

ColumnLayout ParseColumnHeader(std::string_view header, int64_t header_line) {
    const std::vector<std::string_view> names = platform::SplitFields(header, '\t');
    ColumnLayout layout;
    layout.header_line = header_line;
    layout.units_line = header_line + 1;
    int32_t last = -1;
    for (const ColumnSpec& spec : kColumns) {
        int32_t found = -1;
        for (std::string_view name : spec.names) {
            if (name.empty() || found >= 0) continue;
            for (size_t i = 0; i < names.size() && found < 0; ++i)
                if (names[i] == name) found = int32_t(i);
        }
        if (found < 0 && spec.channel == ColumnChannel::Time && names[0].empty()) found = 0;
        layout.column[size_t(spec.channel)] = found;
        if (found > last) last = found;
    }
    layout.channel_of.assign(size_t(last + 1), int8_t(-1));
    for (int c = 0; c < kColumnChannelCount; ++c)
        if (layout.column[size_t(c)] >= 0)
            layout.channel_of[size_t(layout.column[size_t(c)])] = int8_t(c);
    return layout;
}

bool IsColumnHeaderLine(std::string_view line) {
    if (line.starts_with("Time")) return true;
    if (!line.starts_with('\t')) return false;
    const std::string_view second = FirstField(line.substr(1));
    return !second.empty() && !IsNumber(second);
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
        if (!IsColumnHeaderLine(line)) break;
        const std::string header(line);
        const int64_t header_line = index++;
        bool more = file.ReadLine(line);
        for (; more && IsLeadingLine(line); ++index) more = file.ReadLine(line);
        if (more && IsUnitsLine(line)) {
            layout = ParseColumnHeader(header, header_line);
            layout->units_line = index;
        }
        break;
    }
    file.Rewind();
    return layout;
}

LineClass ClassifyColumnLine(std::string_view line, int64_t index, const ColumnLayout& layout) {
    if (index == layout.header_line || index == layout.units_line) return LineClass::TLine;
    if (line.starts_with("MARK")) return LineClass::Mark;
    return ClassifyLine(line);
}

void StoreColumnRecord(std::string_view line, int64_t slot, const ColumnLayout& layout,
                       LogStore& store) {
    const char* begin = line.data();
    const char* end = begin + line.size();
    const char* cell = begin;
    // Columns after the last one read are never scanned.
    for (const int8_t channel : layout.channel_of) {
        const void* tab = std::memchr(cell, '\t', size_t(end - cell));
        const char* stop = tab != nullptr ? static_cast<const char*>(tab) : end;
        if (channel >= 0)
            StoreCell(ColumnChannel(channel), std::string_view(cell, size_t(stop - cell)), slot,
                      store);
        if (tab == nullptr) return;
        cell = stop + 1;
    }
}

namespace {

class TunerStudioLoad : public LogFormatLoad {
  public:
    explicit TunerStudioLoad(ColumnLayout layout) : layout_(std::move(layout)) {}

    LogCounts Count(platform::TextFileReader& file) override {
        return CountClassedLines(file, [&](std::string_view line, int64_t index) {
            return ClassifyColumnLine(line, index, layout_);
        });
    }

    void CheckFirstRecord(platform::TextFileReader& file, LogStore& scratch) override {
        std::string_view line;
        for (int64_t index = 0; file.ReadLine(line); ++index) {
            if (ClassifyColumnLine(line, index, layout_) != LineClass::Record) continue;
            try {
                StoreColumnRecord(line, kMarginSlots, layout_, scratch);
            } catch (const platform::RunError& e) {
                throw LineFailure(e.what(), index + 1);
            }
            break;
        }
        file.Rewind();
    }

    void Load(platform::TextFileReader& file, LogStore& store, const MarkSink& on_mark,
              const LoadPassSizes& sizes) override {
        const LineRules rules{[&](std::string_view line, int64_t index) {
                                  return ClassifyColumnLine(line, index, layout_);
                              },
                              [&](std::string_view line, int64_t slot) {
                                  StoreColumnRecord(line, slot, layout_, store);
                              },
                              layout_.units_line + 1};
        RunLoadingPass(file, store, rules, on_mark, sizes);
    }

    bool AfrFromLog() const override { return true; }

    std::string MarkEntry(std::string_view text, std::string_view elapsed) const override {
        return MarkEntryText(text, elapsed);
    }

  private:
    ColumnLayout layout_;
};

}  // namespace

std::unique_ptr<LogFormatLoad> RecogniseTunerStudioLog(std::string_view,
                                                       platform::TextFileReader& file,
                                                       const AfrTable&) {
    std::optional<ColumnLayout> layout = DetectColumnLog(file);
    if (!layout) return nullptr;
    return std::make_unique<TunerStudioLoad>(std::move(*layout));
}

}  // namespace velko
