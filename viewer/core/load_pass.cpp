#include "viewer/core/load_pass.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/core/conversions.h"
#include "platform/core/text_file.h"
#include "viewer/core/crew.h"

namespace velko {
namespace {

struct Piece {
    std::string_view text;
    int64_t lines = 0;
    int64_t records = 0;
    int64_t marks = 0;
    int64_t first_line = 0;
    int64_t first_slot = 0;
    int64_t first_mark = 0;
    // What the storing got through before it ended.
    int64_t next_slot = 0;
    int64_t next_mark = 0;
    std::vector<std::string> mark_lines;
    std::exception_ptr error;
    const char* failed_line = nullptr;  // start of the line that failed, within the block
};

// Whole-line blocks of a file, read with pread into two buffers in turn, so that the next block
// can be read while the pieces of the current one are worked on.
class BlockReader {
  public:
    BlockReader(int descriptor, size_t want, size_t part)
        : descriptor_(descriptor),
          want_(std::max<size_t>(want, 1)),
          part_bytes_(std::max<size_t>(part, 1)) {}

    // Reads the block after the one in the other buffer into buffer `which`; false when the file
    // has no more lines. Touches nothing that the other buffer's block is read through.
    bool Load(int which) {
        Prepare(which);
        for (size_t part = 0; part < Parts(); ++part) ReadPart(which, part);
        return Finish(which);
    }

    // Load in three steps, so that the parts can be read on several threads at once: Prepare,
    // then ReadPart for every part, then Finish.
    void Prepare(int which) {
        Buffer& b = buffers_[which];
        const Buffer& other = buffers_[1 - which];
        const size_t carry = other.filled - other.block;
        if (b.data.size() < carry + want_) b.data.resize(carry + want_);
        std::copy_n(other.data.data() + other.block, carry, b.data.data());
        b.file_offset = other.file_offset + int64_t(other.block);
        b.filled = carry;
        b.block = 0;
        b.got.assign(Parts(), 0);
        b.part_error.assign(Parts(), 0);
    }
    size_t Parts() const { return (want_ + part_bytes_ - 1) / part_bytes_; }
    void ReadPart(int which, size_t part) {
        Buffer& b = buffers_[which];
        if (at_end_) return;
        const size_t from = part * part_bytes_;
        const size_t size = std::min(part_bytes_, want_ - from);
        char* into = b.data.data() + b.filled + from;
        size_t& got = b.got[part];
        while (got < size) {
            const ssize_t n =
                pread(descriptor_, into + got, size - got, offset_ + off_t(from + got));
            if (n < 0) {
                if (errno == EINTR) continue;
                b.part_error[part] = errno;
                return;
            }
            if (n == 0) return;
            got += size_t(n);
        }
    }
    bool Finish(int which) {
        Buffer& b = buffers_[which];
        if (!at_end_) {
            // The parts hold the file up to the first one that came back short.
            for (size_t part = 0; part < Parts(); ++part) {
                if (b.part_error[part] != 0) {
                    error_ = b.part_error[part];
                    at_end_ = true;
                    return false;
                }
                b.filled += b.got[part];
                offset_ += off_t(b.got[part]);
                if (b.got[part] < std::min(part_bytes_, want_ - part * part_bytes_)) {
                    at_end_ = true;
                    break;
                }
            }
        }
        size_t searched = 0;
        for (;;) {
            const char* data = b.data.data();
            if (const void* lf = memrchr(data + searched, '\n', b.filled - searched)) {
                b.block = size_t(static_cast<const char*>(lf) - data) + 1;
                return true;
            }
            if (at_end_) {
                b.block = b.filled;
                return b.block > 0;
            }
            searched = b.filled;  // a line longer than the buffer: make room for more of it
            b.data.resize(b.data.size() * 2);
            while (b.filled < b.data.size() && !at_end_) {
                const ssize_t n =
                    pread(descriptor_, b.data.data() + b.filled, b.data.size() - b.filled, offset_);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    error_ = errno;
                    at_end_ = true;
                    return false;
                }
                if (n == 0) at_end_ = true;
                offset_ += n;
                b.filled += size_t(n);
            }
        }
    }

    // Where in the file the block in buffer `which` begins.
    int64_t BlockOffset(int which) const { return buffers_[which].file_offset; }
    std::string_view Block(int which) const {
        return std::string_view(buffers_[which].data.data(), buffers_[which].block);
    }
    // True when the block in buffer `which` holds the rest of the file.
    bool AtEnd(int which) const {
        return at_end_ && buffers_[which].filled == buffers_[which].block;
    }
    // Raises the run-time's message for a read that failed.
    void RaiseIfFailed() const {
        if (error_ != 0) platform::RaiseIoError(error_);
    }

  private:
    struct Buffer {
        std::vector<char> data;
        size_t filled = 0;            // bytes read into data
        size_t block = 0;             // of which whole lines
        std::vector<size_t> got;      // bytes each part read
        std::vector<int> part_error;  // errno of a part whose read failed
        int64_t file_offset = 0;      // where data[0] lies in the file
    };
    int descriptor_;
    size_t want_;
    size_t part_bytes_;
    off_t offset_ = 0;
    bool at_end_ = false;
    int error_ = 0;
    Buffer buffers_[2];
};

// Cuts `block` into about `count` pieces, each ending at a line end.
std::vector<Piece> CutIntoPieces(std::string_view block, size_t count) {
    std::vector<Piece> pieces;
    size_t start = 0;
    for (size_t k = 1; k <= count && start < block.size(); ++k) {
        size_t stop = k == count ? block.size() : std::max(start, block.size() * k / count);
        if (stop < block.size()) {
            const size_t lf = block.find('\n', stop);
            stop = lf == std::string_view::npos ? block.size() : lf + 1;
        }
        Piece piece;
        piece.text = block.substr(start, stop - start);
        pieces.push_back(std::move(piece));
        start = stop;
    }
    return pieces;
}

void CountPieceLines(Piece& piece) {
    piece.lines = 0;
    ForEachLine(piece.text, [&](std::string_view) { ++piece.lines; });
}

void CountClasses(Piece& piece, const LineRules& rules) {
    int64_t index = piece.first_line;
    ForEachLine(piece.text, [&](std::string_view line) {
        const LineClass kind = rules.classify(line, index++);
        piece.records += kind == LineClass::Record;
        piece.marks += kind == LineClass::Mark;
    });
}

// Stores the piece's lines; the first failure ends the piece and is kept with it.
void StorePiece(Piece& piece, LogStore& store, const LineRules& rules) {
    piece.next_slot = piece.first_slot;
    piece.next_mark = piece.first_mark;
    // A file that grew after it was counted: its extra records would land in the margin.
    const int64_t slot_end = kMarginSlots + int64_t(store.RecordCount);
    try {
        int64_t index = piece.first_line;
        ForEachLine(piece.text, [&](std::string_view line) {
            piece.failed_line = line.data();
            const LineClass kind = rules.classify(line, index++);
            if (kind == LineClass::Mark) {
                store.MarkPositions[piece.next_mark] =
                    platform::CheckedToInt32(piece.next_slot - (kMarginSlots + 1));
                ++piece.next_mark;
                piece.mark_lines.emplace_back(line);
            }
            if (kind != LineClass::Record) return;
            if (piece.next_slot >= slot_end) platform::RaiseRangeError();
            rules.store(line, piece.next_slot);
            ++piece.next_slot;
        });
        piece.lines = index - piece.first_line;
        piece.failed_line = nullptr;
    } catch (...) {
        piece.error = std::current_exception();
    }
}

// The helpers of one pass, started the first time a block is worth more than one thread.
class PieceCrew {
  public:
    explicit PieceCrew(unsigned threads) : threads_(threads) {}

    template <class Work>
    void OnEveryPiece(std::vector<Piece>& pieces, Work work) {
        RunTasks(pieces.size(), [&](size_t k) { work(pieces[k]); });
    }

    // Runs task(0) ... task(count - 1) at once.
    template <class Task>
    void RunTasks(size_t count, Task task) {
        if (count == 1 || threads_ <= 1) {
            for (size_t k = 0; k < count; ++k) task(k);
            return;
        }
        if (!crew_) crew_ = std::make_unique<Crew>(threads_ - 1);
        crew_->Run(count, task);
    }

  private:
    unsigned threads_;
    std::unique_ptr<Crew> crew_;
};

struct LogPosition {
    int64_t line;
    int64_t slot;
    int64_t mark;
};

size_t PieceCount(std::string_view block, const LoadPassSizes& sizes) {
    return std::clamp<size_t>(block.size() / std::max<size_t>(sizes.piece_bytes, 1), 1,
                              std::max(sizes.threads, 1u));
}

// Cuts the block into pieces, counts the lines, records and marks of each and numbers them on
// from where the blocks before it ended.
std::vector<Piece> NumberedPieces(PieceCrew& crew, std::string_view block, const LineRules& rules,
                                  const LoadPassSizes& sizes, const LogPosition& at) {
    std::vector<Piece> pieces = CutIntoPieces(block, PieceCount(block, sizes));
    // Past the lines whose class depends on their index, pieces need not know where they start.
    if (at.line < rules.index_needed_below)
        crew.OnEveryPiece(pieces, [](Piece& p) { CountPieceLines(p); });
    int64_t line = at.line;
    for (Piece& p : pieces) {
        p.first_line = line;
        line += p.lines;
    }
    crew.OnEveryPiece(pieces, [&](Piece& p) { CountClasses(p, rules); });
    int64_t slot = at.slot;
    int64_t mark = at.mark;
    for (Piece& p : pieces) {
        p.first_slot = slot;
        p.first_mark = mark;
        slot += p.records;
        mark += p.marks;
    }
    return pieces;
}

// The number, from 1, of the line that begins at byte `offset` of the file.
int64_t LineNumberAt(int descriptor, int64_t offset) {
    const size_t size = size_t(std::clamp<int64_t>(offset, 1, int64_t(1) << 20));
    const std::unique_ptr<char[]> buffer(new char[size]);
    int64_t line = 1;
    for (int64_t at = 0; at < offset;) {
        const size_t want = size_t(std::min<int64_t>(offset - at, int64_t(size)));
        const ssize_t n = pread(descriptor, buffer.get(), want, off_t(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        line += std::count(buffer.get(), buffer.get() + n, '\n');
        at += n;
    }
    return line;
}

// The piece's failure, with the number of its line when it is one of the run-time's errors.
[[noreturn]] void RaisePieceError(const Piece& piece, int descriptor, int64_t block_offset,
                                  std::string_view block) {
    try {
        std::rethrow_exception(piece.error);
    } catch (const platform::RunError& e) {
        if (piece.failed_line == nullptr) throw;
        const int64_t offset = block_offset + (piece.failed_line - block.data());
        throw LineFailure(e.what(), LineNumberAt(descriptor, offset),
                          piece.next_slot - kMarginSlots);
    }
}

}  // namespace

LogCounts CountClassedLines(platform::TextFileReader& file,
                            const std::function<LineClass(std::string_view, int64_t)>& classify) {
    LogCounts counts;
    std::string_view line;
    for (int64_t index = 0; file.ReadLine(line); ++index) {
        switch (classify(line, index)) {
            case LineClass::Record:
                counts.records = platform::CheckedAdd(counts.records, 1);
                break;
            case LineClass::Mark:
                counts.marks = platform::CheckedAdd(counts.marks, 1);
                break;
            default:
                break;
        }
    }
    return counts;
}

LoadPassSizes LoadPassSizes::ForThisMachine() {
    LoadPassSizes sizes;
    sizes.threads = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
    return sizes;
}

LogCounts RunLoadingPass(platform::TextFileReader& file, LogStore& store, const LineRules& rules,
                         const std::function<void(std::string_view)>& on_mark,
                         const LoadPassSizes& sizes) {
    PieceCrew crew(sizes.threads);
    // A block never needs to be larger than the whole file.
    struct stat info {};
    size_t block_bytes = sizes.block_bytes;
    if (fstat(file.Descriptor(), &info) == 0 && S_ISREG(info.st_mode))
        block_bytes = std::clamp<size_t>(size_t(info.st_size) + 1, 1, block_bytes);
    BlockReader reader(file.Descriptor(), block_bytes, sizes.part_bytes);
    LogPosition at{0, kMarginSlots, 0};
    int current = 0;
    bool more = reader.Load(current);
    while (more) {
        std::vector<Piece> pieces = NumberedPieces(crew, reader.Block(current), rules, sizes, at);
        // The next block is read while this one is stored.
        const bool read_ahead = !reader.AtEnd(current);
        if (read_ahead) reader.Prepare(1 - current);
        const size_t parts = read_ahead ? reader.Parts() : 0;
        crew.RunTasks(pieces.size() + parts, [&](size_t k) {
            if (k < parts) {
                reader.ReadPart(1 - current, k);
            } else {
                StorePiece(pieces[k - parts], store, rules);
            }
        });
        const bool next = read_ahead && reader.Finish(1 - current);
        for (size_t k = 0; k < pieces.size(); ++k) {
            Piece& p = pieces[k];
            for (const std::string& line : p.mark_lines) on_mark(line);
            if (!p.error) continue;
            // Nothing after the failing line may stay: undo the pieces that followed it.
            for (size_t later = k + 1; later < pieces.size(); ++later) {
                const Piece& q = pieces[later];
                store.ClearSlots(q.first_slot, q.next_slot);
                for (int64_t m = q.first_mark; m < q.next_mark; ++m) store.MarkPositions[m] = 0;
            }
            RaisePieceError(p, file.Descriptor(), reader.BlockOffset(current),
                            reader.Block(current));
        }
        const Piece& last = pieces.back();
        at = {last.first_line + last.lines, last.next_slot, last.next_mark};
        current = 1 - current;
        more = read_ahead && next;
    }
    reader.RaiseIfFailed();
    return {platform::CheckedToInt32(at.slot - kMarginSlots), platform::CheckedToInt32(at.mark)};
}

}  // namespace velko
