#include "viewer/core/csv_export.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/core/conversions.h"
#include "platform/core/run_error.h"
#include "platform/core/text_decoding.h"
#include "viewer/core/crew.h"
#include "viewer/core/mlg_reader.h"
#include "viewer/core/status_line.h"

namespace velko {

void AppendValueText(std::string& out, double value, int32_t digits) {
    if (value != value) return;
    char text[kFastFixedBytes];
    const size_t length = FastFixedText(value, digits, text);
    if (length > 0) {
        out.append(text, length);
    } else {
        out += platform::FormatFixed(value, digits, 17);
    }
}

bool HeldAsText(const LogChannel& channel) {
    return channel.type == ValueType::SeedText;
}

std::string_view ChannelText(const LogStore& store, const LogChannel& channel, int64_t slot) {
    const std::string_view text = store.TextOf(channel.seed)[slot];
    return text == "NaN" ? std::string_view() : text;
}

std::string Utf8Text(std::string_view bytes) {
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return uint8_t(c) < 0x80; }))
        return std::string(bytes);
    return platform::DecodeText(bytes).toUtf8().toStdString();
}

void AppendCsvCell(std::string& out, std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += text;
        return;
    }
    out += '"';
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

namespace {

constexpr std::string_view kRowEnd = "\r\n";
constexpr std::string_view kMarkSeparator = " | ";
// About the bytes of rows a task formats at once, at most the records it takes, and the tasks a
// thread takes between two writes: a batch holds some 60 MB on 15 threads, twice, whatever the
// log's width.
constexpr int64_t kBytesPerTask = 1 << 20;
constexpr int64_t kMostRecordsPerTask = 4096;
constexpr size_t kTasksPerThread = 4;

// The records of a task for rows of `channels` cells of some 8 bytes.
int64_t RecordsPerTask(size_t channels) {
    return std::clamp<int64_t>(kBytesPerTask / (8 * int64_t(channels) + 8), 16,
                               kMostRecordsPerTask);
}

// The Mark column's cell of each record that marks follow, in record order. Marks before the
// first record (position -1) have no row of their own: they go on the first record's row, ahead
// of the marks that follow it. Without records they are not written.
std::vector<std::pair<int32_t, std::string>> MarkCells(const LogStore& store,
                                                       const MarkList& marks) {
    std::vector<std::pair<int32_t, std::string>> texts;
    if (store.RecordCount == 0) return texts;
    const size_t count = std::min(size_t(store.MarkCount), size_t(marks.Count()));
    for (size_t i = 0; i < count; ++i)
        texts.emplace_back(std::clamp(store.MarkPositions[int64_t(i)], 0, store.RecordCount - 1),
                           Utf8Text(MarkTextShown(marks.texts[int64_t(i)], marks.form)));
    std::stable_sort(texts.begin(), texts.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<int32_t, std::string>> cells;
    for (size_t i = 0; i < texts.size();) {
        std::string joined = texts[i].second;
        size_t next = i + 1;
        for (; next < texts.size() && texts[next].first == texts[i].first; ++next)
            joined += std::string(kMarkSeparator) + texts[next].second;
        std::string cell;
        AppendCsvCell(cell, joined);
        cells.emplace_back(texts[i].first, std::move(cell));
        i = next;
    }
    return cells;
}

// Whether every value of `channel` is a whole number of at most 32 bits, which is then written
// with its digits as zeros: the text FormatFixed gives it, without its rounding.
bool HoldsWholeNumbers(const LogChannel& channel) {
    if (channel.digits < 0 || channel.digits > 9) return false;
    switch (channel.type) {
        case ValueType::U8:
        case ValueType::S8:
        case ValueType::U16:
        case ValueType::S16:
        case ValueType::U32:
        case ValueType::S32:
            return channel.scale == 1 && channel.transform == 0;
        case ValueType::SeedInt:
            return true;
        default:
            return false;
    }
}

// The text of a task's rows, written at its end through a pointer: the numbers' cells go
// straight into room made for them, without a call a character. One to a cache line, as the
// tasks of a batch write theirs at once.
class alignas(64) RowsText {
  public:
    // Room for `bytes` more at the text's end.
    char* Room(size_t bytes) {
        if (capacity_ - size_ < bytes) Grow(bytes);
        return data_.get() + size_;
    }
    void Advance(char* end) { size_ = size_t(end - data_.get()); }
    void Append(std::string_view text) {
        std::memcpy(Room(text.size()), text.data(), text.size());
        size_ += text.size();
    }
    void Clear() { size_ = 0; }
    std::string_view Text() const { return {data_.get(), size_}; }

  private:
    void Grow(size_t bytes) {
        const size_t capacity = std::max(capacity_ * 2, size_ + bytes + 4096);
        std::unique_ptr<char[]> data(new char[capacity]);
        if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
        data_ = std::move(data);
        capacity_ = capacity;
    }

    std::unique_ptr<char[]> data_;
    size_t capacity_ = 0;
    size_t size_ = 0;
};

// Room for a number's cell and the comma before it.
constexpr size_t kNumberRoom = 1 + kFastFixedBytes;

char* PutWholeNumber(char* p, double value, int32_t digits) {
    p = std::to_chars(p, p + 24, int64_t(value)).ptr;
    if (digits == 0) return p;
    *p++ = '.';
    std::memset(p, '0', size_t(digits));
    return p + digits;
}

enum class CellWay : uint8_t { Text, Whole, Value };

// The rows of records [first, end) at the end of `out`.
void AppendRows(const LogStore& store, const std::vector<CellWay>& ways,
                const std::vector<std::pair<int32_t, std::string>>& marks, bool mark_column,
                int32_t first, int32_t end, RowsText& out) {
    auto mark =
        std::lower_bound(marks.begin(), marks.end(), first,
                         [](const auto& cell, int32_t record) { return cell.first < record; });
    const std::vector<LogChannel>& channels = store.Channels;
    std::string cell;
    for (int32_t r = first; r < end; ++r) {
        const int64_t slot = int64_t(r) + kMarginSlots;
        for (size_t c = 0; c < channels.size(); ++c) {
            const LogChannel& channel = channels[c];
            char* p = out.Room(kNumberRoom);
            if (c > 0) *p++ = ',';
            if (ways[c] == CellWay::Whole) {
                // A text column's whole numbers may be missing.
                const double value = ChannelValue(store, channel, slot);
                out.Advance(std::isnan(value) ? p : PutWholeNumber(p, value, channel.digits));
                continue;
            }
            out.Advance(p);
            if (ways[c] == CellWay::Value) {
                const double value = ChannelValue(store, channel, slot);
                if (value != value) continue;
                p = out.Room(kFastFixedBytes);
                const size_t length = FastFixedText(value, channel.digits, p);
                if (length > 0) {
                    out.Advance(p + length);
                    continue;
                }
            }
            cell.clear();
            if (ways[c] == CellWay::Text) {
                AppendCsvCell(cell, Utf8Text(ChannelText(store, channel, slot)));
            } else {
                AppendValueText(cell, ChannelValue(store, channel, slot), channel.digits);
            }
            out.Append(cell);
        }
        if (mark_column) {
            if (!channels.empty()) out.Append(",");
            if (mark != marks.end() && mark->first == r) out.Append((mark++)->second);
        }
        out.Append(kRowEnd);
    }
}

void AppendHeaderRow(const std::vector<std::string>& cells, bool mark_column,
                     std::string_view mark_cell, std::string& out) {
    for (size_t c = 0; c < cells.size(); ++c) {
        if (c > 0) out += ',';
        AppendCsvCell(out, Utf8Text(cells[c]));
    }
    if (mark_column) {
        if (!cells.empty()) out += ',';
        out += mark_cell;
    }
    out += kRowEnd;
}

// Writes the texts of one batch on a thread of its own, one batch at a time.
class BatchWriter {
  public:
    explicit BatchWriter(platform::FileReplacement& file) : file_(file) {}
    BatchWriter(const BatchWriter&) = delete;
    BatchWriter& operator=(const BatchWriter&) = delete;
    ~BatchWriter() {
        if (thread_.joinable()) thread_.join();
    }

    // Writes texts[0, count) in order; on this thread when no other can be had.
    void Start(const std::vector<RowsText>& texts, size_t count) {
        const auto write = [this, &texts, count] {
            try {
                for (size_t k = 0; k < count; ++k) file_.Write(texts[k].Text());
            } catch (...) {
                error_ = std::current_exception();
            }
        };
        try {
            thread_ = std::thread(write);
        } catch (const std::system_error&) {
            write();
        }
    }

    // Waits for the batch under way; raises its write's error.
    void Finish() {
        if (thread_.joinable()) thread_.join();
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    }

  private:
    platform::FileReplacement& file_;
    std::thread thread_;
    std::exception_ptr error_;
};

}  // namespace

void WriteCsv(const LogStore& store, const MarkList& marks, platform::FileReplacement& file,
              unsigned threads) {
    platform::SetDecimalSeparator('.');
    const bool mark_column = store.MarkCount > 0;
    std::vector<std::string> names, units;
    for (const LogChannel& channel : store.Channels) {
        names.push_back(channel.name);
        units.push_back(channel.units);
    }
    std::string header;
    AppendHeaderRow(names, mark_column, "Mark", header);
    AppendHeaderRow(units, mark_column, "", header);
    file.Write(header);

    const std::vector<std::pair<int32_t, std::string>> mark_cells = MarkCells(store, marks);
    std::vector<CellWay> ways;
    for (const LogChannel& channel : store.Channels)
        ways.push_back(HeldAsText(channel)          ? CellWay::Text
                       : HoldsWholeNumbers(channel) ? CellWay::Whole
                                                    : CellWay::Value);
    threads = std::max(threads, 1u);
    std::unique_ptr<Crew> crew;
    if (threads > 1) crew = std::make_unique<Crew>(threads - 1);
    // The rows of one batch are formatted while those of the one before are written.
    const size_t batch = threads * kTasksPerThread;
    std::vector<RowsText> formatted(batch), written(batch);
    std::vector<std::exception_ptr> errors(batch);
    BatchWriter writer(file);
    const int64_t per_task = RecordsPerTask(store.Channels.size());
    for (int64_t batch_first = 0; batch_first < store.RecordCount;) {
        const size_t tasks = std::min<size_t>(
            batch, size_t((store.RecordCount - batch_first + per_task - 1) / per_task));
        const auto format = [&](size_t task) {
            const int64_t first = batch_first + int64_t(task) * per_task;
            const int64_t end = std::min<int64_t>(store.RecordCount, first + per_task);
            formatted[task].Clear();
            try {
                AppendRows(store, ways, mark_cells, mark_column, int32_t(first), int32_t(end),
                           formatted[task]);
            } catch (...) {
                errors[task] = std::current_exception();
            }
        };
        if (crew) {
            crew->Run(tasks, format);
        } else {
            for (size_t task = 0; task < tasks; ++task) format(task);
        }
        writer.Finish();
        for (size_t task = 0; task < tasks; ++task)
            if (errors[task]) std::rethrow_exception(errors[task]);
        formatted.swap(written);
        writer.Start(written, tasks);
        batch_first += int64_t(tasks) * per_task;
    }
    writer.Finish();
}

void ExportCsv(const LogStore& store, const MarkList& marks, const std::string& path,
               unsigned threads) {
    platform::FileReplacement file(path);
    WriteCsv(store, marks, file, threads);
    file.Commit();
}

}  // namespace velko
