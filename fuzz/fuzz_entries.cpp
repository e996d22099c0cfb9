/*
 * Feeds arbitrary bytes to the log loader, the chart drawing, the table reader and the number
 * parsers, and holds the results against layout rules and plain reference versions kept here. An
 * entry point wraps the bytes in a MemoryFile, loads them by path into a LogStore and passes store
 * and LoadResult on to the checks. An empty string means that nothing broke; any other text says
 * what did, and travels up unchanged or with a prefix. Shared between runs are the platform's
 * decimal separator, the static AFR table and the Qt application, which has to exist before
 * anything is drawn.
 */
#include "fuzz/fuzz_entries.h"

#include <sys/mman.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/core/conversions.h"
#include "platform/core/run_error.h"
#include "platform/core/text_file.h"
#include "platform/gui/canvas.h"
#include "tablegen/entry_presets.h"
#include "tablegen/linear_table.h"
#include "viewer/chart/chart.h"
#include "viewer/core/afr_table.h"
#include "viewer/core/chart_geometry.h"
#include "viewer/core/log_format.h"
#include "viewer/core/log_loader.h"
#include "viewer/core/log_reader.h"
#include "viewer/core/log_store.h"
#include "viewer/core/mlg_reader.h"
#include "viewer/core/overview.h"
#include "viewer/core/trace_bindings.h"

namespace velko_fuzz {
namespace {

using velko::LogStore;

// The input as a file the readers can open by name, without touching the disk.
class MemoryFile {
  public:
    // Copies the bytes into an anonymous in-memory file. The path is good only while this object
    // lives, so it has to outlast the loads that use it.
    explicit MemoryFile(std::string_view bytes) {
        fd_ = memfd_create("velko-fuzz", MFD_CLOEXEC);
        if (fd_ < 0) throw std::runtime_error("memfd_create failed");
        // A write may take fewer bytes than offered, so the loop goes on from where the last one
        // stopped. Zero counts as a failure too, or the loop could spin without progress. Empty
        // input writes nothing and leaves an empty file.
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t wrote = write(fd_, bytes.data() + done, bytes.size() - done);
            if (wrote <= 0) throw std::runtime_error("memfd write failed");
            done += size_t(wrote);
        }
        // Descriptor 5, for example, becomes /proc/self/fd/5. Opening that name on Linux gives a
        // fresh file position at the start, so the descriptor needs no rewind after the writes and
        // the same path can be loaded several times.
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemoryFile() { close(fd_); }
    // A copy would close the same descriptor a second time, perhaps after the number had been
    // given to another file.
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    const std::string& Path() const { return path_; }

  private:
    int fd_ = -1;
    std::string path_;
};

// Lines split the plain way: at LF, one CR before it dropped, a last line without LF kept.
std::vector<std::string_view> ReferenceLines(std::string_view bytes) {
    // The views point into the caller's bytes, which must outlive them. ReferenceLoad also depends
    // on this: it subtracts data pointers to find where a line begins.
    std::vector<std::string_view> lines;
    for (size_t start = 0; start < bytes.size();) {
        const size_t lf = bytes.find('\n', start);
        const size_t stop = lf == std::string_view::npos ? bytes.size() : lf;
        std::string_view line = bytes.substr(start, stop - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        // Without an LF the rest was the last line. With one, the loop ends when nothing follows
        // it, so "a\r\n\nb" gives "a", "" and "b", while "a\n" gives "a" alone and no empty line
        // after it.
        if (lf == std::string_view::npos) break;
        start = lf + 1;
    }
    return lines;
}

// The MegaTune kind alone: every file read by field position, as when no other kind claims it.
const velko::LogFormat* MegaTuneFormat() {
    // Found by its display name, which has to match the format table's entry letter for letter.
    // The callers use the pointer directly, so a renamed entry must be renamed here as well.
    for (const velko::LogFormat& format : velko::LogFormats())
        if (std::string_view(format.name) == "MegaTune log") return &format;
    return nullptr;
}

// Loads on one thread, with the loader's own choice of format or, when by_position is set, with a
// format list that holds the MegaTune kind alone, so that no other kind can claim the file.
velko::LoadResult Load(const std::string& path, LogStore& store, const velko::AfrTable& table,
                       bool by_position) {
    velko::LoadOptions options;
    options.sizes.threads = 1;  // the threaded pass has a target of its own
    if (by_position) options.formats = std::span<const velko::LogFormat>(MegaTuneFormat(), 1);
    return velko::LoadLogFile(path, store, table, "WB", options);
}

// A load that ended while still counting has not sized the store for its log, so the layout rules
// say nothing about it. The callers ask this before they look at the arrays.
bool Resized(const velko::LoadResult& result) {
    return result.reached != velko::LoadStage::Counting;
}

// The slot layout: every array RecordCount + 2000 long, the leading margin untouched.
// A load that stopped keeps arrays sized for the records it counted.
// A column log's store: its own columns and its time text, RecordCount + 2000 long, the leading
// margin untouched.
std::string CheckColumnLayout(const LogStore& store, bool complete) {
    // One margin before the records and one after them. A completed load must match this exactly;
    // a stopped one may be longer, because its arrays were sized from the count and not from what
    // was stored.
    const int64_t expected = int64_t(store.RecordCount) + 2 * velko::kMarginSlots;
    for (const velko::LogChannel& channel : store.Channels) {
        // A width of 0 marks the channel whose values are texts. Its slots are those of
        // store.TimeText, so that size is checked in place of channel.values, and there are no raw
        // bytes to scan.
        const size_t width = velko::ValueWidth(channel.type);
        const int64_t size = width == 0 ? store.TimeText.Size() : channel.values.Size();
        if (complete ? size != expected : size < expected)
            return "a column of " + std::to_string(size) + " slots, not " +
                   std::to_string(expected);
        if (width == 0) continue;
        for (size_t b = 0; b < size_t(velko::kMarginSlots) * width; ++b)
            if (channel.values.Data()[b] != 0) return "a margin slot holds a value";
    }
    // A column log may have no time text at all, and then there is no slot to look at. Otherwise
    // the first, the middle and the last margin slot stand for the whole margin.
    if (store.TimeText.Size() > 0)
        for (const int64_t slot : {0, velko::kMarginSlots / 2, velko::kMarginSlots - 1})
            if (!store.TimeText[slot].empty())
                return "margin slot " + std::to_string(slot) + " holds a text";
    return {};
}

// Checks a store that has the seed arrays, and hands any other to CheckColumnLayout. With
// `complete` the sizes must be exact; without it they must be large enough and all equal to the
// first, since the arrays are sized together.
std::string CheckLayout(const LogStore& store, bool complete) {
    if (!store.SeedArrays) return CheckColumnLayout(store, complete);
    const int64_t expected = int64_t(store.RecordCount) + 2 * velko::kMarginSlots;
    const int64_t sizes[] = {store.TimeText.Size(),   store.SecL.Size(), store.Rpm100.Size(),
                             store.MapKpa.Size(),     store.Tps.Size(),  store.O2.Size(),
                             store.Afr10.Size(),      store.Mat.Size(),  store.Clt.Size(),
                             store.EngineBits.Size(), store.Gego.Size(), store.Ve1.Size(),
                             store.Pw1.Size(),        store.Ve2.Size(),  store.Pw2.Size(),
                             store.Dc1.Size(),        store.Dc2.Size()};
    for (const int64_t size : sizes)
        if (complete ? size != expected : size < expected || size != sizes[0])
            return "an array of " + std::to_string(size) + " slots, not " +
                   std::to_string(expected);
    // The same distinction as for the slot arrays: one position for each mark after a full load,
    // at least that many after a stopped one.
    if (complete ? store.MarkPositions.Size() != store.MarkCount
                 : store.MarkPositions.Size() < store.MarkCount)
        return "MarkPositions is shorter than MarkCount";
    // The leading margin, compared as raw memory: a slot-by-slot loop would cost more than the
    // load itself.
    static const std::vector<char> zeros(velko::kMarginSlots * sizeof(double), 0);
    // The arrays are split by element width. This group is compared over four bytes a slot and the
    // next over eight, so an array whose element type changes has to move to the other list.
    const void* margins[] = {store.SecL.Data(), store.Rpm100.Data(), store.MapKpa.Data(),
                             store.Tps.Data(),  store.Clt.Data(),    store.Gego.Data(),
                             store.Ve1.Data(),  store.Ve2.Data()};
    for (const void* margin : margins)
        if (std::memcmp(margin, zeros.data(), velko::kMarginSlots * sizeof(int32_t)) != 0)
            return "a margin slot holds a value";
    const void* real_margins[] = {store.O2.Data(),  store.Afr10.Data(), store.Mat.Data(),
                                  store.Pw1.Data(), store.Pw2.Data(),   store.Dc1.Data(),
                                  store.Dc2.Data()};
    for (const void* margin : real_margins)
        if (std::memcmp(margin, zeros.data(), zeros.size()) != 0)
            return "a margin slot holds a value";
    // Texts cannot be compared as raw memory, so three slots are sampled: the first, the middle
    // and the last of the margin.
    for (const int64_t slot : {0, velko::kMarginSlots / 2, velko::kMarginSlots - 1})
        if (!store.TimeText[slot].empty() || !store.EngineBits[slot].empty())
            return "margin slot " + std::to_string(slot) + " holds a text";
    // A mark holds the index of the last record before it, so -1 is valid and means that the mark
    // comes before the first record. The whole array is walked, including entries beyond MarkCount
    // after a stopped load.
    for (int64_t i = 0; i < store.MarkPositions.Size(); ++i)
        if (store.MarkPositions[i] < -1 || store.MarkPositions[i] > store.RecordCount)
            return "mark position " + std::to_string(store.MarkPositions[i]) + " outside the log";
    return {};
}

// DrawScales, then RenderAt at the positions the viewer passes; each must become CurrentPos.
std::string Draw(LogStore& store) {
    // One image serves all calls and is not cleared here, which spares an allocation for each
    // input. Whatever an earlier input drew may still be on it, so no check may depend on pixels.
    static QImage image(792, 566, QImage::Format_RGB32);
    platform::Canvas canvas(&image);
    velko::TickedChannels all;
    all.set();
    const int32_t count = store.RecordCount;
    // Both ends and one step beyond them: a log of 10 records is drawn at -1, 0, 5, 10 and 15. An
    // empty log gives -1, 0, 0, 0 and 5, so drawing has to cope with positions that have no
    // record.
    const int32_t positions[] = {-1, 0, count / 2, count, count + 5};
    velko::DrawScales(canvas, all);
    for (const int32_t p : positions) {
        (void)velko::RenderAt(canvas, store, all, p);
        // Keeps a clip region set during one render from cutting off the next.
        canvas.ClearClip();
        // The position must be kept as it was passed, even outside the log. Without a loaded log
        // there is no such promise, so the test is skipped.
        if (store.LogLoaded && store.CurrentPos != p)
            return "RenderAt(" + std::to_string(p) + ") left CurrentPos at " +
                   std::to_string(store.CurrentPos);
    }
    // The slots as the window binds them at a load, then every slot on a channel of the log,
    // and the strip of the RPM slot's channel.
    try {
        velko::TraceBindings bindings = velko::DefaultTraceBindings(store);
        // The first round draws with the default bindings. The loop's end then binds slots to
        // channels for the second round, wrapping round when the log has fewer channels than there
        // are slots: with 5 channels, slot 7 gets channel 2. With no channels the default bindings
        // stay.
        for (int round = 0; round < 2; ++round) {
            velko::DrawScales(canvas, all, bindings);
            for (const int32_t p : positions) {
                (void)velko::RenderAt(canvas, store, all, p, bindings);
                canvas.ClearClip();
            }
            (void)velko::BuildOverview(store, velko::kOverviewColumns,
                                       bindings[size_t(velko::Channel::Rpm)]);
            const size_t channels = store.Channels.size();
            for (const velko::ChannelSpec& spec : velko::kChannels)
                if (channels > 0)
                    bindings[size_t(spec.id)] =
                        velko::BoundTo(store, int32_t(size_t(spec.id) % channels));
        }
    } catch (const platform::RunError&) {
        // As the window shows it in its error box.
    }
    canvas.Flush();
    return {};
}

// One text for each of the store's marks, and every mark's list entry can be made.
std::string CheckMarkEntries(const velko::LoadResult& result, const LogStore& store) {
    // Comes before the loop because the loop runs to the store's MarkCount and would otherwise ask
    // for texts that the list may not have.
    if (result.marks.Count() != store.MarkCount)
        return std::to_string(result.marks.Count()) + " mark texts for " +
               std::to_string(store.MarkCount) + " marks";
    for (int32_t i = 0; i < store.MarkCount; ++i) {
        // Whatever is thrown counts as a broken rule here, not only RunError: after a complete
        // load, building a list entry has no permitted way to fail.
        try {
            (void)result.marks.Entry(i, store, velko::kClientWidth);
        } catch (...) {
            return "mark " + std::to_string(i) + " has no list entry";
        }
    }
    return {};
}

// Picks the checks that fit the stage reached: none before the store is sized, the looser layout
// rules for a stopped load, exact layout and mark entries for a complete one. `which` goes in
// front of the finding, so that the two loads of RunLogInput can be told apart.
std::string CheckLoad(const velko::LoadResult& result, LogStore& store, const char* which) {
    if (!Resized(result)) return {};
    std::string broke = CheckLayout(store, result.reached == velko::LoadStage::Complete);
    if (broke.empty() && result.reached == velko::LoadStage::Complete)
        broke = CheckMarkEntries(result, store);
    return broke.empty() ? broke : std::string(which) + ": " + broke;
}

// A made-up table built once and shared by the loads and their references; both sides must use the
// same one or the stored ratios would differ. Row 51 is 1.0 V with ratio 13.1, row 102 is 2.0 V
// with 18.2.
const velko::AfrTable& Table() {
    static const velko::AfrTable table = [] {
        velko::AfrTable t;
        for (int n = 0; n < velko::kAfrRows; ++n) {
            t.Volts[size_t(n)] = double(n) / 51;
            t.Ratio[size_t(n)] = 8 + n / 10.0;
        }
        // Must follow the filling of the rows, because the index is built from them.
        t.Index();
        return t;
    }();
    return table;
}

// Whether a record line can be stored, tried alone in a store of one slot.
bool Stores(std::string_view line, const velko::AfrTable& table, std::string& message) {
    // Runs the real StoreRecordLine on a throwaway store, so the reference and the loader share
    // one idea of what a storable line is. Only RunError means a refusal; any other exception
    // passes through and ends the run as a failure.
    LogStore one;
    one.ResizeForOneRecord();
    try {
        velko::StoreRecordLine(line, 0, one, table);
        return true;
    } catch (const platform::RunError& e) {
        message = e.what();
        return false;
    }
}

// The positional load's counts against a plain classification of the reference lines: every
// record line that can be stored, every mark.
std::string CheckCounts(std::string_view bytes, const LogStore& store,
                        const velko::LoadResult& result) {
    // A load that stopped early may have counts that differ from the lines, so only complete loads
    // are compared.
    if (result.reached != velko::LoadStage::Complete) return {};
    int64_t records = 0;
    int64_t marks = 0;
    std::string message;
    for (const std::string_view line : ReferenceLines(bytes)) {
        if (line.empty()) continue;
        // Mark lines start with a quote and therefore fail the record test below; no line is
        // counted twice. Lines that StoreRecordLine refuses are left out of the records, as the
        // loader passes over them. ReferenceLoad sorts lines by the same rule, and the two must
        // change together.
        if (line.starts_with("\"MARK")) ++marks;
        if (line[0] != '"' && line[0] != 'T') records += Stores(line, Table(), message);
    }
    if (records != store.RecordCount || marks != store.MarkCount)
        return "counted " + std::to_string(store.RecordCount) + " records and " +
               std::to_string(store.MarkCount) + " marks, the lines hold " +
               std::to_string(records) + " and " + std::to_string(marks);
    return {};
}

// --- Numbers ---------------------------------------------------------------------------------

// The syntax of a real: blanks, sign, digits with one separator, exponent, blanks.
bool ReferenceRealSyntax(std::string_view text, char separator) {
    // Walks the text once from left to right and accepts it only if the walk reaches the end.
    // Blanks are allowed at the two ends alone, so "1 2" stops at the inner blank and fails.
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && text[i] == ' ') ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    // Digits on both sides of the separator go into one count, so "5." and ".5" pass, while a lone
    // separator or a lone sign fails. An exponent needs digits of its own: "1e" and "1e+" fail.
    size_t digits = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    if (i < n && text[i] == separator) {
        ++i;
        while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        size_t exponent_digits = 0;
        while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++exponent_digits;
        if (exponent_digits == 0) return false;
    }
    while (i < n && text[i] == ' ') ++i;
    return i == n;
}

// The value of a text of that syntax, read by the standard library, or nothing out of range.
std::optional<double> ReferenceReal(std::string_view text, char separator) {
    // Rewrites the text for from_chars, which takes no leading plus or blanks and knows only the
    // point as separator: with a comma as separator, " +1,5e+3 " becomes "1.5e3" and gives 1500.
    // Dropping blanks anywhere would accept too much, so the text must have passed
    // ReferenceRealSyntax first.
    std::string plain;
    for (const char c : text) {
        if (c == ' ' || c == '+') continue;
        plain += c == separator ? '.' : c;
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (ec == std::errc::result_out_of_range) return std::nullopt;
    if (ec != std::errc() || end != plain.data() + plain.size()) return std::nullopt;
    return value;
}

// Tests in both directions: what the platform accepts must have the syntax and be finite, and what
// has the syntax must be accepted with the value the standard library reads. The comparison is
// exact, so a last-digit rounding difference is reported.
std::string CheckReal(std::string_view text, char separator) {
    double value = 0;
    const bool ok = platform::TryStrToFloat(text, value, separator);
    const bool syntax = ReferenceRealSyntax(text, separator);
    if (ok && !syntax) return "'" + std::string(text) + "' read as a real";
    if (ok && !std::isfinite(value)) return "'" + std::string(text) + "' read as infinite";
    if (!syntax) return {};
    const std::optional<double> reference = ReferenceReal(text, separator);
    if (!reference) return {};  // overflow is no number, underflow reads as zero
    if (!ok) return "'" + std::string(text) + "' not read as a real";
    if (value != *reference)
        return "'" + std::string(text) + "' read as " + std::to_string(value) + ", not " +
               std::to_string(*reference);
    return {};
}

// Builds the expected answer from the rule of leading blanks, one optional sign, then digits only
// to the end. A trailing blank is therefore a refusal.
std::string CheckInteger(std::string_view text) {
    int32_t value = 0;
    const bool ok = platform::TryStrToInt(text, value);
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::string_view digits = text.substr(i);
    bool syntax = !digits.empty();
    for (const char c : digits) syntax = syntax && c >= '0' && c <= '9';
    std::optional<int64_t> reference;
    if (syntax) {
        // The minus goes back on before parsing because the 32-bit range is not symmetric:
        // "-2147483648" fits, while "2147483648" does not and must be refused. A plus is left off,
        // since from_chars would not take it.
        const std::string signed_digits = (negative ? "-" : "") + std::string(digits);
        int32_t parsed = 0;
        const auto [end, ec] = std::from_chars(signed_digits.data(),
                                               signed_digits.data() + signed_digits.size(), parsed);
        if (ec == std::errc() && end == signed_digits.data() + signed_digits.size())
            reference = parsed;
    }
    // Acceptance must agree first, then the value. A text outside the 32-bit range has no
    // reference, so reading it as any number at all is an error.
    if (ok != reference.has_value() || (ok && value != *reference))
        return "'" + std::string(text) +
               "' as an integer: " + (ok ? std::to_string(value) : "refused") + ", reference " +
               (reference ? std::to_string(*reference) : "refused");
    return {};
}

// The voltage search against the scan of every row that it stands in for.
std::string CheckLookup(const velko::AfrTable& table) {
    // Each row's own voltage should hit; the closest doubles on either side should miss, unless
    // another row holds them. Both zeros are tried because they compare equal but differ in their
    // bits.
    std::vector<double> probes(table.Volts.begin(), table.Volts.end());
    probes.push_back(0.0);
    probes.push_back(-0.0);
    for (const double v : table.Volts) {
        probes.push_back(std::nextafter(v, INFINITY));
        probes.push_back(std::nextafter(v, -INFINITY));
    }
    for (const double v : probes) {
        std::optional<double> scanned;
        // The scan runs through all rows without stopping, so when several rows share a voltage
        // the last one wins. Lookup has to make the same choice.
        for (int k = 0; k < velko::kAfrRows; ++k)
            if (table.Volts[size_t(k)] == v) scanned = table.Ratio[size_t(k)];
        double found = 0;
        const bool hit = table.Lookup(v, found);
        // Ratios are compared by their bytes, which lets a NaN match itself and tells 0 from -0.
        if (hit != scanned.has_value() ||
            (hit && std::memcmp(&found, &*scanned, sizeof found) != 0))
            return "lookup of " + std::to_string(v) + " differs from the scan of the rows";
    }
    // Tries every whole millivolt the index covers, the upper bound included: 1234 becomes 1.234 V
    // for both calls. The indexed path must give the search's result, hit or miss, down to the
    // last bit.
    for (uint64_t millivolts = 0; millivolts <= velko::AfrTable::kIndexedMillivolts; ++millivolts) {
        const double volts = double(millivolts) / 1000;
        double searched = 0;
        double indexed = 0;
        const bool hit = table.Lookup(volts, searched);
        if (table.LookupMillivolts(millivolts, volts, indexed) != hit ||
            (hit && std::memcmp(&searched, &indexed, sizeof indexed) != 0))
            return "lookup of " + std::to_string(millivolts) + " mV differs from the search";
    }
    return {};
}

// The linear table of four entries: 256 rows and the kind line, whatever the entries hold.
std::string CheckLinearTable(const std::array<std::string, 4>& entries) {
    std::string text;
    // Entries the generator refuses are a valid outcome; the rules below hold only for a table
    // that was produced.
    try {
        text = tablegen::LinearTableText(entries[0], entries[1], entries[2], entries[3]);
    } catch (const platform::RunError&) {
        return {};
    }
    size_t lines = 0;
    // Each line ends in an LF, so 256 rows and the kind line make 257. The ending test also
    // demands a CR LF before the kind, which puts it on a line of its own.
    for (const char c : text) lines += c == '\n';
    if (lines != 257 || !text.ends_with("\r\nWB\r\n"))
        return "a linear table of " + std::to_string(lines) + " lines";
    return {};
}

// Sets the decimal separator for one scope and puts the previous one back on every way out, early
// returns and exceptions included, so one round of RunTableInput cannot affect what runs next.
class SeparatorScope {
  public:
    explicit SeparatorScope(char separator) : previous_(platform::DecimalSeparator()) {
        platform::SetDecimalSeparator(separator);
    }
    ~SeparatorScope() { platform::SetDecimalSeparator(previous_); }

  private:
    char previous_;
};
}  // namespace

void EnsureGuiApplication() {
    // Qt allows one application object per process, so later calls return here. That makes it
    // cheap to call for each input.
    if (QCoreApplication::instance() != nullptr) return;
    // Has to be set before the application is constructed, because Qt picks its platform plugin
    // then. The offscreen plugin needs no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QGuiApplication keeps references to argc and argv for as long as it lives, so these are
    // static. The application itself is not deleted and lasts until the process ends.
    static int argc = 1;
    static char name[] = "velko-fuzz";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
    // The fonts load once here, not inside the first input.
    QImage image(8, 8, QImage::Format_RGB32);
    platform::Canvas canvas(&image);
    canvas.TextOut(0, 0, "0");
    canvas.Flush();
}

// Loads the log as the format table recognises it and checks layout and marks. Only the positional
// reading can be compared with counted lines, so a log claimed by another kind is loaded a second
// time by position for that.
std::string RunLogInput(std::string_view bytes) {
    platform::SetDecimalSeparator('.');
    const MemoryFile file(bytes);

    LogStore recognised;
    const velko::LoadResult as_recognised = Load(file.Path(), recognised, Table(), false);
    if (std::string broke = CheckLoad(as_recognised, recognised, "as recognised"); !broke.empty())
        return broke;
    // The first load already was the positional reading, so a second would only repeat it.
    if (as_recognised.kind == std::string_view(MegaTuneFormat()->name))
        return CheckCounts(bytes, recognised, as_recognised);

    // Another kind claimed it: read it by field position too.
    LogStore positional;
    const velko::LoadResult by_position = Load(file.Path(), positional, Table(), true);
    if (std::string broke = CheckCounts(bytes, positional, by_position); !broke.empty())
        return broke;
    return CheckLoad(by_position, positional, "by position");
}

namespace {

// The store, marks and lines passed over that reading `bytes` one line after another gives.
struct ReferenceOutcome {
    LogStore store;
    std::vector<std::string> marks;
    std::vector<int64_t> skipped;  // record lines that cannot be stored, by number from 1
    std::string skipped_message;   // the first one's
    std::string kept_bytes;        // the bytes without those lines
    int64_t records = 0;           // record lines, stored or not
    // Stays false when the store refuses the size; the store and the marks are then not filled and
    // must not be compared.
    bool sized = false;
};

// Reads the log in three passes: sort the lines and try each record, gather the bytes without the
// refused lines, then size the store and fill it. Sizing needs the final counts, so it cannot
// start before the first pass has ended.
void ReferenceLoad(std::string_view bytes, const velko::AfrTable& table, ReferenceOutcome& out) {
    const std::vector<std::string_view> lines = ReferenceLines(bytes);
    auto is_mark = [](std::string_view l) { return l.substr(0, 5) == "\"MARK"; };
    auto is_record = [](std::string_view l) { return !l.empty() && l[0] != '"' && l[0] != 'T'; };
    // Starts out false, and only a record that can be stored turns its entry true. Marks, headers
    // and empty lines therefore fall through the last loop without being stored.
    std::vector<bool> stores(lines.size());
    int64_t kept = 0;
    int64_t marks = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        marks += is_mark(lines[i]);
        if (!is_record(lines[i])) continue;
        ++out.records;
        std::string message;
        stores[i] = Stores(lines[i], table, message);
        kept += stores[i];
        if (stores[i]) continue;
        // The message is kept for the first refused line alone, since that is the one the loader
        // has to report.
        if (out.skipped.empty()) out.skipped_message = message;
        out.skipped.push_back(int64_t(i) + 1);
    }
    // Each line's bytes run from its first to the next line's first.
    for (size_t i = 0; i < lines.size(); ++i) {
        // Leaves out a refused record together with its line ending. All other lines keep their
        // bytes exactly, CR and LF included.
        if (is_record(lines[i]) && !stores[i]) continue;
        const size_t from = size_t(lines[i].data() - bytes.data());
        const size_t to =
            i + 1 < lines.size() ? size_t(lines[i + 1].data() - bytes.data()) : bytes.size();
        out.kept_bytes.append(bytes.substr(from, to - from));
    }
    try {
        out.store.ResizeForLoad(int32_t(kept), int32_t(marks));
    } catch (const platform::RunError&) {
        return;
    }
    out.sized = true;
    // Records begin after the leading margin. A mark takes the index of the last record stored
    // before it: after three stored records slot is margin + 3 and the mark gets 2; before any
    // record it gets -1. Refused lines do not advance slot, so they shift no mark.
    int64_t slot = velko::kMarginSlots;
    int64_t mark = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (is_mark(lines[i])) {
            out.store.MarkPositions[mark++] = int32_t(slot - velko::kMarginSlots - 1);
            out.marks.emplace_back(lines[i]);
        }
        if (stores[i]) velko::StoreRecordLine(lines[i], slot++, out.store, table);
    }
}

// Compares the first slot_count elements as bytes, so equal NaNs match and 0 differs from -0.
// Arrays shorter than that count as different, which also keeps memcmp within bounds; a count of 0
// skips the call, as an empty array's pointer may be null.
template <class T>
bool SameColumn(const platform::CheckedArray<T>& a, const platform::CheckedArray<T>& b,
                int64_t slot_count) {
    return slot_count <= a.Size() && slot_count <= b.Size() &&
           (slot_count == 0 ||
            std::memcmp(a.Data(), b.Data(), size_t(slot_count) * sizeof(T)) == 0);
}

// The size test comes first so that no slot beyond either column is read. Longer columns still
// match if their first slot_count texts do.
bool SameText(const velko::TextColumn& a, const velko::TextColumn& b, int64_t slot_count) {
    if (slot_count > a.Size() || slot_count > b.Size()) return false;
    for (int64_t slot = 0; slot < slot_count; ++slot)
        if (a[slot] != b[slot]) return false;
    return true;
}

// Which array of the two stores differs in the first `slot_count` slot_count, or empty.
std::string SeedDifference(const LogStore& a, const LogStore& b, int64_t slot_count);

std::string StoreDifference(const LogStore& a, const LogStore& b, int64_t slot_count) {
    // A reference store read line by line holds the typed arrays alone.
    const bool both_have_channels = !a.Channels.empty() && !b.Channels.empty();
    // A store without channels is the line-by-line reference, and then only the seed arrays can be
    // compared. The loop below relies on the equal channel counts established here.
    if (a.SeedArrays != b.SeedArrays ||
        (both_have_channels && a.Channels.size() != b.Channels.size()))
        return "channels";
    for (size_t c = 0; both_have_channels && c < a.Channels.size(); ++c) {
        const velko::LogChannel& x = a.Channels[c];
        const velko::LogChannel& y = b.Channels[c];
        const size_t width = velko::ValueWidth(x.type);
        // Type and digits come before the bytes: the width is taken from x alone, and bytes of two
        // different types would mean nothing side by side.
        if (x.type != y.type || x.digits != y.digits) return x.name;
        if (width == 0) continue;
        if (slot_count > x.values.Size() || slot_count > y.values.Size() ||
            std::memcmp(x.values.Data(), y.values.Data(), size_t(slot_count) * width) != 0)
            return x.name;
    }
    return SeedDifference(a, b, slot_count);
}

// Which of the time texts and the typed arrays of a MegaTune log's default channels differs in
// the first `slot_count` slots, or empty.
std::string SeedDifference(const LogStore& a, const LogStore& b, int64_t slot_count) {
    // Without the seed arrays only the time texts are left to compare; the typed arrays below
    // belong to seed stores.
    if (!a.SeedArrays) return SameText(a.TimeText, b.TimeText, slot_count) ? "" : "TimeText";
    if (!SameText(a.TimeText, b.TimeText, slot_count)) return "TimeText";
    if (!SameText(a.EngineBits, b.EngineBits, slot_count)) return "EngineBits";
    const std::pair<const char*, bool> columns[] = {
        {"SecL", SameColumn(a.SecL, b.SecL, slot_count)},
        {"Rpm100", SameColumn(a.Rpm100, b.Rpm100, slot_count)},
        {"MapKpa", SameColumn(a.MapKpa, b.MapKpa, slot_count)},
        {"Tps", SameColumn(a.Tps, b.Tps, slot_count)},
        {"O2", SameColumn(a.O2, b.O2, slot_count)},
        {"Afr10", SameColumn(a.Afr10, b.Afr10, slot_count)},
        {"Mat", SameColumn(a.Mat, b.Mat, slot_count)},
        {"Clt", SameColumn(a.Clt, b.Clt, slot_count)},
        {"Gego", SameColumn(a.Gego, b.Gego, slot_count)},
        {"Ve1", SameColumn(a.Ve1, b.Ve1, slot_count)},
        {"Pw1", SameColumn(a.Pw1, b.Pw1, slot_count)},
        {"Ve2", SameColumn(a.Ve2, b.Ve2, slot_count)},
        {"Pw2", SameColumn(a.Pw2, b.Pw2, slot_count)},
        {"Dc1", SameColumn(a.Dc1, b.Dc1, slot_count)},
        {"Dc2", SameColumn(a.Dc2, b.Dc2, slot_count)},
    };
    // The results stand in declaration order, so when several arrays differ the first in the list
    // is named.
    for (const auto& [name, same] : columns)
        if (!same) return name;
    return {};
}

// Which channel of two stores of the same log shows another name, digits or value in the first
// `slot_count` slots, however each holds its values, or which of the seed's arrays differs.
std::string ShownDifference(const LogStore& a, const LogStore& b, int64_t slot_count) {
    // Compares values as ChannelValue gives them rather than stored bytes, because the same log
    // with and without its refused lines may keep a channel in different types.
    if (a.SeedArrays != b.SeedArrays || a.Channels.size() != b.Channels.size()) return "channels";
    for (size_t c = 0; c < a.Channels.size(); ++c) {
        const velko::LogChannel& x = a.Channels[c];
        const velko::LogChannel& y = b.Channels[c];
        if (x.name != y.name || x.digits != y.digits) return x.name;
        for (int64_t slot = 0; slot < slot_count; ++slot) {
            const double p = velko::ChannelValue(a, x, slot);
            const double q = velko::ChannelValue(b, y, slot);
            // NaN is unequal to itself, so two of them need a case of their own or each missing
            // value would count as a difference.
            if (!(p == q || (std::isnan(p) && std::isnan(q)))) return x.name;
        }
    }
    return SeedDifference(a, b, slot_count);
}

// Which array of the two stores differs, in its size or in any slot, or which count; empty
// when they are the same.
std::string WholeStoreDifference(const LogStore& a, const LogStore& b) {
    if (a.RecordCount != b.RecordCount) return "RecordCount";
    if (a.MarkCount != b.MarkCount) return "MarkCount";
    // SameColumn accepts arrays of different lengths when their beginnings match, so sizes are
    // compared separately and first. The finding then reads "the size of Tps" instead of naming a
    // value.
    const std::pair<const char*, bool> sizes[] = {
        {"TimeText", a.TimeText.Size() == b.TimeText.Size()},
        {"EngineBits", a.EngineBits.Size() == b.EngineBits.Size()},
        {"SecL", a.SecL.Size() == b.SecL.Size()},
        {"Rpm100", a.Rpm100.Size() == b.Rpm100.Size()},
        {"MapKpa", a.MapKpa.Size() == b.MapKpa.Size()},
        {"Tps", a.Tps.Size() == b.Tps.Size()},
        {"O2", a.O2.Size() == b.O2.Size()},
        {"Afr10", a.Afr10.Size() == b.Afr10.Size()},
        {"Mat", a.Mat.Size() == b.Mat.Size()},
        {"Clt", a.Clt.Size() == b.Clt.Size()},
        {"Gego", a.Gego.Size() == b.Gego.Size()},
        {"Ve1", a.Ve1.Size() == b.Ve1.Size()},
        {"Pw1", a.Pw1.Size() == b.Pw1.Size()},
        {"Ve2", a.Ve2.Size() == b.Ve2.Size()},
        {"Pw2", a.Pw2.Size() == b.Pw2.Size()},
        {"Dc1", a.Dc1.Size() == b.Dc1.Size()},
        {"Dc2", a.Dc2.Size() == b.Dc2.Size()},
        {"MarkPositions", a.MarkPositions.Size() == b.MarkPositions.Size()},
    };
    for (const auto& [name, same] : sizes)
        if (!same) return std::string("the size of ") + name;
    if (!SameColumn(a.MarkPositions, b.MarkPositions, a.MarkPositions.Size()))
        return "MarkPositions";
    return StoreDifference(a, b, a.SecL.Size());
}

// The status line with its heap figure, which differs from load to load, left out.
std::string WithoutHeapFigure(std::string status) {
    const size_t end = status.rfind(" Mem Used ");
    if (end == std::string::npos) return status;
    // Steps back over the digits that stand before " Mem Used ": in "ok 5312 Mem Used x" the erase
    // starts at 3 and takes 4 characters. If there are only digits before it, npos + 1 wraps to 0
    // and the erase starts at the beginning. The rest of the line stays comparable.
    const size_t figure = status.find_last_not_of("0123456789", end - 1) + 1;
    return status.erase(figure, end - figure);
}

// Loads the file as the kinds of `formats` recognise it, on four threads with the input cut
// into chunks, ranges and tasks of a few bytes, and on one thread; the two must end alike:
// stage, failure, status line, marks and every array of the store.
std::string CompareThreadedWithOneThread(const std::string& path, size_t input_bytes,
                                         std::span<const velko::LogFormat> formats,
                                         const char* which) {
    velko::LoadOptions threaded;
    // Sizes come from the input's length, so they vary between inputs while one input always gets
    // the same cuts and a finding can be repeated. For 100 bytes, piece is 3 and the sizes are 42,
    // 3, 4 threads and 10. The 1 + keeps them above zero.
    const size_t piece = 1 + input_bytes % 7;
    threaded.sizes = {piece + input_bytes % 61, piece, 4, 1 + input_bytes % 13};
    threaded.formats = formats;
    velko::LoadOptions alone;
    alone.sizes.threads = 1;
    alone.formats = formats;
    LogStore many;
    LogStore one;
    const velko::LoadResult got = velko::LoadLogFile(path, many, Table(), "WB", threaded);
    const velko::LoadResult want = velko::LoadLogFile(path, one, Table(), "WB", alone);
    const auto differs = [&](const std::string& what) {
        return std::string(which) + " on four threads and on one: " + what;
    };
    // From coarse to fine: kind, stage and failure are settled first, so a finding names the first
    // thing that went apart and not its consequences in the arrays.
    if (std::string_view(got.kind) != want.kind) return differs("another kind");
    if (got.reached != want.reached) return differs("another stage");
    if (got.failure.has_value() != want.failure.has_value() ||
        (got.failure && (got.failure->message != want.failure->message ||
                         got.failure->line != want.failure->line)))
        return differs("another failure");
    if (WithoutHeapFigure(got.status) != WithoutHeapFigure(want.status))
        return differs("status '" + got.status + "' against '" + want.status + "'");
    if (got.marks.Count() != want.marks.Count() || got.marks.form != want.marks.form)
        return differs("another mark list");
    for (int32_t m = 0; m < got.marks.Count(); ++m) {
        if (got.marks.texts[m] != want.marks.texts[m]) return differs("other marks");
        // A stopped load can leave more texts than the stores have marks, so positions and entries
        // are read only for marks that both stores hold.
        if (m < many.MarkCount && m < one.MarkCount &&
            (many.MarkPositions[m] != one.MarkPositions[m] ||
             got.marks.Entry(m, many) != want.marks.Entry(m, one)))
            return differs("mark list entry " + std::to_string(m));
    }
    if (std::string array = WholeStoreDifference(many, one); !array.empty())
        return differs("the stores differ in " + array);
    return {};
}

// The MegaTune kind with tiny chunks and reads on several threads, so that every input crosses
// chunk boundaries, against a plain line-by-line reading.
std::string CompareWithLineByLine(const MemoryFile& file, std::string_view bytes) {
    // The pieces depend on the input's length, as in the comparison above: 100 bytes give 40, 1, 4
    // threads and 10.
    const size_t chunk = 1 + bytes.size() % 61;
    velko::LoadOptions options;
    options.sizes = {chunk, 1, 4, 1 + bytes.size() % 13};
    options.formats = std::span<const velko::LogFormat>(MegaTuneFormat(), 1);
    LogStore store;
    const velko::LoadResult result = velko::LoadLogFile(file.Path(), store, Table(), "WB", options);
    ReferenceOutcome expected;
    ReferenceLoad(bytes, Table(), expected);
    // The reference could not size its store for these counts, so there is nothing to hold the
    // load against.
    if (!expected.sized) return {};
    const std::string error = result.failure ? result.failure->message : "";
    const int64_t error_line = result.failure ? result.failure->line : 0;
    const int64_t first_skipped = expected.skipped.empty() ? 0 : expected.skipped.front();
    // A failure can accompany a load that completed: it names the first line passed over. Message
    // and line number must both match the reference; with no refused line they are empty and 0, so
    // a failure for any other reason is caught here too.
    if (error != expected.skipped_message || error_line != first_skipped)
        return "the load failed with '" + error + "' at line " + std::to_string(error_line) +
               ", the line-by-line reading first with '" + expected.skipped_message + "' at line " +
               std::to_string(first_skipped);
    // Needs at least one record line, so a log without records is not taken for a log whose
    // records were all refused.
    if (expected.records > 0 && int64_t(expected.skipped.size()) == expected.records) {
        // No record could be stored: the loader refuses the log before sizing the store.
        if (result.reached != velko::LoadStage::Counting)
            return "a log none of whose records stores was not refused";
        return {};
    }
    if (result.reached != velko::LoadStage::Complete) return "the load did not complete";
    const std::string note = "; " + std::to_string(expected.skipped.size()) +
                             " damaged lines skipped, first at line " +
                             std::to_string(first_skipped) + ";";
    if ((result.status.find(note) != std::string::npos) != !expected.skipped.empty())
        return "the status line does not count the lines passed over";
    if (result.marks.Count() != int64_t(expected.marks.size())) return "the marks differ";
    for (int32_t m = 0; m < result.marks.Count(); ++m)
        if (result.marks.texts[m] != expected.marks[size_t(m)]) return "the marks differ";
    const int64_t slot_count = expected.store.SecL.Size();
    // The reference was sized from the storable records alone, so refused lines must not leave
    // spare slots in the loaded store.
    if (store.SecL.Size() != slot_count) return "the arrays are not sized for the records stored";
    if (std::string column = StoreDifference(store, expected.store, slot_count); !column.empty())
        return "the stores differ in " + column;
    for (int32_t m = 0; m < store.MarkCount; ++m)
        if (store.MarkPositions[m] != expected.store.MarkPositions[m])
            return "mark " + std::to_string(m) + " is at another position";
    if (expected.skipped.empty()) return {};
    // The lines passed over leave no trace: their channels, digits included, are those of the
    // log without them.
    const MemoryFile kept(expected.kept_bytes);
    // Loads the kept lines with the same options. As every refused record is gone, this load must
    // report no failure at all.
    LogStore without;
    const velko::LoadResult clean =
        velko::LoadLogFile(kept.Path(), without, Table(), "WB", options);
    if (clean.failure) return "the log without its damaged lines fails";
    // Its header line may now be among the first lines, where the kind looks for it.
    const auto names = [](const LogStore& s) {
        std::vector<std::string> list;
        for (const velko::LogChannel& channel : s.Channels) list.push_back(channel.name);
        return list;
    };
    // Other channel names mean that another header was picked, and the channels can no longer be
    // paired, so the comparison ends without a finding.
    if (names(store) != names(without)) return {};
    if (without.SlotCount() != slot_count) return "the log without its damaged lines is longer";
    if (std::string column = ShownDifference(store, without, slot_count); !column.empty())
        return "the log without its damaged lines differs in " + column;
    return {};
}

}  // namespace

// Sets the separator to a point, since the loads and the reference both read numbers with the
// platform's setting.
std::string RunLoadPassInput(std::string_view bytes) {
    platform::SetDecimalSeparator('.');
    const MemoryFile file(bytes);
    // The kind the format table recognises (a TunerStudio or a binary log, or a MegaTune one)
    // on four threads and on one; then the MegaTune kind by field position on four threads
    // against a line-by-line reading.
    if (std::string broke = CompareThreadedWithOneThread(file.Path(), bytes.size(),
                                                         velko::LogFormats(), "as recognised");
        !broke.empty())
        return broke;
    return CompareWithLineByLine(file, bytes);
}

// Loads the bytes and draws the result at several positions. Stopped loads are drawn too once the
// store is sized, but only after the layout holds, because drawing reads those arrays.
std::string RunChartInput(std::string_view bytes) {
    EnsureGuiApplication();
    const MemoryFile file(bytes);
    LogStore store;
    const velko::LoadResult result = Load(file.Path(), store, Table(), false);
    if (!Resized(result)) return {};
    if (std::string broke = CheckLayout(store, result.reached == velko::LoadStage::Complete);
        !broke.empty())
        return broke;
    return Draw(store);
}

std::string RunTableInput(std::string_view bytes) {
    const MemoryFile file(bytes);
    // The same bytes are read under both separators. A refusal ends only that round, and the scope
    // object restores the separator on `continue` as well.
    for (const char separator : {'.', ','}) {
        const SeparatorScope scope(separator);
        std::string kind;
        velko::AfrTable table;
        try {
            table = velko::ReadAfrTable(file.Path(), kind);
        } catch (const platform::RunError&) {
            continue;
        }
        if (std::string broke = CheckLookup(table); !broke.empty()) return broke;
    }

    // Presets fill in for missing lines, so short input still reaches the generator: two lines
    // replace the low voltage and the low ratio and leave the high pair at its presets. Lines
    // after the fourth are not used.
    std::array<std::string, 4> entries = {tablegen::kPresetLowvolt, tablegen::kPresetLowafr,
                                          tablegen::kPresetHighvolt, tablegen::kPresetHighafr};
    const std::vector<std::string_view> lines = ReferenceLines(bytes);
    for (size_t i = 0; i < entries.size() && i < lines.size(); ++i) entries[i] = lines[i];
    for (const char separator : {'.', ','}) {
        const SeparatorScope scope(separator);
        if (std::string broke = CheckLinearTable(entries); !broke.empty()) return broke;
        for (const std::string& entry : entries)
            if (std::string broke = CheckReal(entry, separator); !broke.empty()) return broke;
    }
    // Integers have no decimal separator, so one pass outside the separator loop is enough.
    for (const std::string& entry : entries)
        if (std::string broke = CheckInteger(entry); !broke.empty()) return broke;
    return {};
}

}  // namespace velko_fuzz
