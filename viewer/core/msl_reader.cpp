#include "viewer/core/msl_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include <emmintrin.h>

#include "platform/core/conversions.h"
#include "platform/core/run_error.h"
#include "platform/core/split.h"
#include "viewer/core/load_pass.h"
#include "viewer/core/text_log_load.h"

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
    {ColumnChannel::Mat, {"MAT", "IAT"}}, {ColumnChannel::Clt, {"CLT"}},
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

int32_t RoundToInt32(double value) {
    // Inside the range no check can fail.
    if (std::fabs(value) < 2147483647.0) return int32_t(platform::RoundedBelow2To52(value));
    // Far outside the 32-bit range, before the rounding could overflow its own 64 bits.
    if (!(std::fabs(value) < 4294967296.0)) platform::RaiseRangeError();
    return platform::CheckedToInt32(platform::RoundHalfEven(value));
}

void StoreValue(ColumnChannel channel, double value, int64_t slot, LogStore& store) {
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

// An empty or NaN cell leaves its slot 0 or empty; any other text that is no number raises. The
// parser may read ahead in the line up to `line_end`.
void StoreCell(ColumnChannel channel, std::string_view cell, const char* line_end, int64_t slot,
               LogStore& store) {
    if (channel == ColumnChannel::Time) {
        if (cell != "NaN") store.TimeText.Set(slot, cell);
        return;
    }
    if (cell.empty()) return;
    double value = 0;
    if (!platform::TryFieldToFloat(cell, line_end, value, '.')) {
        if (cell == "NaN") return;
        platform::RaiseInvalidFloat(cell);
    }
    StoreValue(channel, value, slot, store);
}

// The tabs of a line from left to right, found sixteen bytes at a time.
class TabCursor {
  public:
    explicit TabCursor(std::string_view line) : data_(line.data()), size_(line.size()) { Load(); }

    // The position of the next tab, or the line's size when none is left.
    size_t Next() {
        while (mask_ == 0) {
            block_ += 16;
            if (block_ >= size_) return size_;
            Load();
        }
        const size_t at = block_ + size_t(__builtin_ctz(mask_));
        mask_ &= mask_ - 1;
        return at;
    }

  private:
    // The tab bits of the block at `block_`; a block cut short by the line's end reads the last
    // 16 bytes and drops those before the block.
    void Load() {
        const __m128i tab = _mm_set1_epi8('\t');
        if (block_ + 16 <= size_) {
            mask_ = Mask(data_ + block_, tab);
        } else if (size_ >= 16) {
            mask_ = Mask(data_ + size_ - 16, tab) >> (block_ + 16 - size_);
        } else {
            mask_ = 0;
            for (size_t i = block_; i < size_; ++i)
                mask_ |= unsigned(data_[i] == '\t') << (i - block_);
        }
    }

    static unsigned Mask(const char* p, __m128i tab) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, tab)));
    }

    const char* data_;
    size_t size_;
    size_t block_ = 0;
    unsigned mask_ = 0;
};

}  // namespace

std::array<int32_t, kColumnChannelCount> FindChannelColumns(
    const std::vector<std::string_view>& names) {
    std::array<int32_t, kColumnChannelCount> column{};
    for (const ColumnSpec& spec : kColumns) {
        int32_t found = -1;
        for (std::string_view name : spec.names) {
            if (name.empty() || found >= 0) continue;
            for (size_t i = 0; i < names.size() && found < 0; ++i)
                if (names[i] == name) found = int32_t(i);
        }
        column[size_t(spec.channel)] = found;
    }
    return column;
}

ColumnLayout ParseColumnHeader(std::string_view header, int64_t header_line) {
    const std::vector<std::string_view> names = platform::SplitFields(header, '\t');
    ColumnLayout layout;
    layout.header_line = header_line;
    layout.units_line = header_line + 1;
    layout.column = FindChannelColumns(names);
    int32_t& time = layout.column[size_t(ColumnChannel::Time)];
    if (time < 0 && names[0].empty()) time = 0;
    int32_t last = -1;
    for (const int32_t column : layout.column) last = std::max(last, column);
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
        if (!IsColumnHeaderLine(line) || IsMegaTuneHeader(line)) break;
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
    const char* const end = line.data() + line.size();
    TabCursor tabs(line);
    size_t start = 0;
    // Columns after the last one read are never scanned.
    for (const int8_t channel : layout.channel_of) {
        const size_t stop = tabs.Next();
        if (channel >= 0)
            StoreCell(ColumnChannel(channel), line.substr(start, stop - start), end, slot, store);
        if (stop == line.size()) return;
        start = stop + 1;
    }
}

namespace {

class TunerStudioLoad : public TextLogLoad {
  public:
    explicit TunerStudioLoad(ColumnLayout layout) : layout_(std::move(layout)) {
        rules_.classify = [this](std::string_view line, int64_t index) {
            return ClassifyColumnLine(line, index, layout_);
        };
        rules_.index_needed_below = layout_.units_line + 1;
    }

    bool AfrFromLog() const override { return true; }

  private:
    RecordStore RecordStoreInto(LogStore& store) const override {
        return [this, &store](std::string_view line, int64_t slot) {
            StoreColumnRecord(line, slot, layout_, store);
        };
    }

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
