// The summaries behind a zoomed-out chart: each column's span against the lowest and highest
// SlotY of its records one by one, on logs of typed arrays and of own columns, seed and bound
// slots, at several zooms and first records; a spike of one record; the error of a record whose
// y raises; the cache of the fourteen slots; and SlotY against the chart's own y of a record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/core/run_error.h"
#include "tests/core_fixture.h"
#include "viewer/core/channels.h"
#include "viewer/core/log_loader.h"
#include "viewer/core/log_store.h"
#include "viewer/core/trace_bindings.h"
#include "viewer/core/trace_summary.h"

namespace velko {

void PrintTo(const YSpan& span, std::ostream* os) {
    *os << "[" << span.top << ", " << span.bottom << "]";
}

namespace {

using Spans = std::vector<std::optional<YSpan>>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kColumns = 600;

// What a chart of z records a column shows: the spans of the columns before any error, and the
// error's text.
struct Outcome {
    Spans spans;
    std::string error;
};

// Record by record, as the chart reads one record a column: the lowest and highest SlotY of
// each column's records, kept within the summary's range of y.
Outcome RecordByRecord(const LogStore& store, Channel slot, const TraceBinding& binding,
                       int64_t first, int64_t z, int columns = kColumns) {
    Outcome outcome;
    try {
        for (int i = 0; i < columns; ++i) {
            const __int128 start = __int128(first) + __int128(i) * z;
            const int64_t a = int64_t(std::clamp<__int128>(start, 0, store.RecordCount));
            const int64_t b = int64_t(std::clamp<__int128>(start + z, 0, store.RecordCount));
            std::optional<YSpan> span;
            for (int64_t r = a; r < b; ++r) {
                const std::optional<int32_t> y = SlotY(store, slot, binding, r + kMarginSlots);
                if (!y) continue;
                const int32_t kept =
                    std::clamp(*y, TraceSummary::kLowestY, TraceSummary::kHighestY);
                span = span ? YSpan{std::min(span->top, kept), std::max(span->bottom, kept)}
                            : YSpan{kept, kept};
            }
            outcome.spans.push_back(span);
        }
    } catch (const platform::RunError& e) {
        outcome.error = e.what();
    }
    return outcome;
}

Outcome Summarised(const TraceSummary& summary, int64_t first, int64_t z, int columns = kColumns) {
    Outcome outcome;
    try {
        summary.ColumnSpans(first, z, columns, outcome.spans);
    } catch (const platform::RunError& e) {
        outcome.error = e.what();
    }
    return outcome;
}

// What the cache of all slots gave one slot.
Outcome OutcomeOf(const TraceSummaries::SlotSpans& slot) {
    Outcome outcome;
    outcome.spans = slot.columns;
    try {
        if (slot.error) std::rethrow_exception(slot.error);
    } catch (const platform::RunError& e) {
        outcome.error = e.what();
    }
    return outcome;
}

// The same through the cache of all slots, which spreads runs of each slot's columns over its
// threads.
Outcome SummarisedWithTheOthers(const LogStore& store, Channel slot, const TraceBinding& binding,
                                int64_t first, int64_t z, int columns = kColumns) {
    TraceSummaries summaries;
    TraceBindings bindings;
    bindings[size_t(slot)] = binding;
    TraceSummaries::AllSlotSpans all;
    summaries.SpansOf(store, bindings, TraceSummaries::Slots().set(), first, z, columns, all);
    return OutcomeOf(all[size_t(slot)]);
}

void ExpectSame(const Outcome& expected, const Outcome& got) {
    EXPECT_EQ(got.error, expected.error);
    ASSERT_EQ(got.spans.size(), expected.spans.size());
    for (size_t i = 0; i < got.spans.size(); ++i)
        if (got.spans[i] != expected.spans[i]) {
            ADD_FAILURE() << "column " << i << ": " << ::testing::PrintToString(got.spans[i])
                          << " instead of " << ::testing::PrintToString(expected.spans[i]);
            return;
        }
}

// A random walk with now and then a jump far out and back: runs, plateaus and spikes.
class Walk {
  public:
    Walk(uint32_t seed, double low, double high) : rnd_(seed), low_(low), high_(high) {
        value_ = (low + high) / 2;
    }
    double Next() {
        if (rnd_() % 97 == 0) return rnd_() % 2 ? low_ : high_;
        value_ =
            std::clamp(value_ + double(int(rnd_() % 11) - 5) * (high_ - low_) / 200, low_, high_);
        return value_;
    }

  private:
    std::mt19937 rnd_;
    double low_;
    double high_;
    double value_;
};

// A typed array of the store walked between its low and high values.
template <class T>
struct WalkedColumn {
    platform::CheckedArray<T>* array;
    double low;
    double high;
};

// A MegaTune log's store: every default channel in its typed array.
std::unique_ptr<LogStore> TypedArrayStore(int32_t records, uint32_t seed) {
    auto store = std::make_unique<LogStore>();
    store->ResizeForLoad(records, 0);
    const WalkedColumn<int32_t> ints[] = {{&store->SecL, 0, 255},    {&store->Rpm100, 0, 90},
                                          {&store->MapKpa, 10, 250}, {&store->Tps, 0, 100},
                                          {&store->Clt, -40, 250},   {&store->Gego, 60, 140},
                                          {&store->Ve1, 0, 255},     {&store->Ve2, 0, 255}};
    const WalkedColumn<double> reals[] = {{&store->Pw1, 0, 25},    {&store->Pw2, 0, 25},
                                          {&store->Dc1, 0, 100},   {&store->Dc2, 0, 100},
                                          {&store->Mat, -40, 150}, {&store->Afr10, 60, 200}};
    uint32_t n = seed;
    for (const WalkedColumn<int32_t>& c : ints) {
        Walk walk(++n, c.low, c.high);
        for (int32_t r = 0; r < records; ++r)
            (*c.array)[r + kMarginSlots] = int32_t(std::lround(walk.Next()));
    }
    for (const WalkedColumn<double>& c : reals) {
        Walk walk(++n, c.low, c.high);
        for (int32_t r = 0; r < records; ++r)
            (*c.array)[r + kMarginSlots] = std::round(walk.Next() * 10) / 10;
    }
    return store;
}

// The typed arrays named as a MegaTune log names its columns, for slots bound to them.
void NameTypedArrays(LogStore& store) {
    const struct {
        const char* name;
        ValueType type;
        SeedArray seed;
    } columns[] = {{"RPM", ValueType::SeedInt, SeedArray::Rpm100},
                   {"PW", ValueType::SeedReal, SeedArray::Pw1},
                   {"MAT", ValueType::SeedReal, SeedArray::Mat},
                   {"CLT", ValueType::SeedInt, SeedArray::Clt},
                   {"Time", ValueType::SeedText, SeedArray::TimeText}};
    for (const auto& c : columns) {
        LogChannel& channel = store.Channels.emplace_back();
        channel.name = c.name;
        channel.type = c.type;
        channel.seed = c.seed;
    }
    for (int32_t r = 0; r < store.RecordCount; ++r)
        store.TimeText.Set(r + kMarginSlots, r % 7 == 0 ? "" : std::to_string(r % 300) + ".5");
}

template <class T>
void SetRaw(LogChannel& channel, int64_t record, T raw) {
    std::memcpy(channel.values.Data() + (record + kMarginSlots) * int64_t(sizeof(T)), &raw,
                sizeof(T));
}

// A binary or text log's store: its own columns of several widths, with missing values.
enum Column { kProbe, kWord, kByte, kReal, kSparse, kEmpty, kColumnCount };

std::unique_ptr<LogStore> OwnColumnStore(int32_t records, uint32_t seed) {
    auto store = std::make_unique<LogStore>();
    store->SeedArrays = false;
    for (const auto& [name, type] :
         {std::pair{"Probe", ValueType::F64}, std::pair{"Word", ValueType::S16},
          std::pair{"Byte", ValueType::U8}, std::pair{"Real", ValueType::F32},
          std::pair{"Sparse", ValueType::F64}, std::pair{"Empty", ValueType::F64}}) {
        LogChannel& channel = store->Channels.emplace_back();
        channel.name = name;
        channel.type = type;
    }
    // A binary field that falls as its raw value rises.
    store->Channels[kByte].binary = true;
    store->Channels[kByte].scale = -0.5;
    store->Channels[kByte].transform = 3;
    store->Channels[kReal].rounds_to_digits = true;
    store->Channels[kReal].digits = 2;
    // The seed slots of such a log read its default channels through these.
    store->Bound[size_t(ColumnChannel::Rpm)] = kWord;
    store->Bound[size_t(ColumnChannel::Map)] = kProbe;
    store->Bound[size_t(ColumnChannel::Pw1)] = kReal;
    store->Bound[size_t(ColumnChannel::Clt)] = kByte;
    store->ResizeForLoad(records, 0);
    std::mt19937 rnd(seed);
    Walk probe(seed + 1, -50, 150);
    Walk word(seed + 2, -3000, 9000);
    Walk byte(seed + 3, 0, 254);
    Walk real(seed + 4, 0, 30);
    for (int32_t r = 0; r < records; ++r) {
        SetRaw<double>(store->Channels[kProbe], r, rnd() % 10 == 0 ? kNaN : probe.Next());
        SetRaw<int16_t>(store->Channels[kWord], r,
                        rnd() % 50 == 0 ? INT16_MIN : int16_t(std::lround(word.Next())));
        SetRaw<uint8_t>(store->Channels[kByte], r, uint8_t(std::lround(byte.Next())));
        SetRaw<float>(store->Channels[kReal], r, float(real.Next()));
        SetRaw<double>(store->Channels[kSparse], r, r % 1000 == 7 ? double(r % 13) : kNaN);
        SetRaw<double>(store->Channels[kEmpty], r, kNaN);
    }
    return store;
}

// Slot k bound to column k of the own columns, a slot without a channel among them.
TraceBindings BoundBindings(const LogStore& store) {
    TraceBindings bindings;
    for (const ChannelSpec& spec : kChannels) {
        const int32_t k = int32_t(spec.id);
        bindings[size_t(k)] = BoundTo(store, k < kColumnCount ? k : k == 13 ? -1 : k % 4);
    }
    return bindings;
}

constexpr int32_t kRecords = 12000;

struct ZoomCase {
    int64_t z;
    int64_t first;
};

// Every z the cases name, at first records before the log, across its start unaligned, in its
// middle, across its end and past it.
std::vector<ZoomCase> ZoomCases() {
    std::vector<ZoomCase> cases;
    for (const int64_t z : {1, 2, 3, 16, 100, 256, 1000, 4096}) {
        for (const int64_t first :
             {int64_t(-1'000'000'000'000), -200 * z + 37, int64_t(kRecords / 3 + 5),
              kRecords - 300 * z + 11, int64_t(kRecords + 10)})
            cases.push_back({z, first});
    }
    // Far out both ways, z as large as a 64-bit position allows.
    cases.push_back({INT64_MAX / 1000, INT64_MIN / 2});
    cases.push_back({int64_t(1) << 40, -(int64_t(1) << 41) + 3});
    return cases;
}

// Each slot alone and through the cache of all slots.
void ExpectEveryZoomAsRecordByRecord(const LogStore& store, const TraceBindings& bindings) {
    TraceSummaries summaries;
    for (const ChannelSpec& spec : kChannels) {
        SCOPED_TRACE(spec.name);
        const TraceBinding& binding = bindings[size_t(spec.id)];
        const TraceSummary summary = TraceSummary::Build(store, spec.id, binding);
        for (const ZoomCase& c : ZoomCases()) {
            SCOPED_TRACE("z " + std::to_string(c.z) + ", first " + std::to_string(c.first));
            const Outcome expected = RecordByRecord(store, spec.id, binding, c.first, c.z);
            ExpectSame(expected, Summarised(summary, c.first, c.z));
            TraceSummaries::AllSlotSpans all;
            summaries.SpansOf(store, bindings, TraceSummaries::Slots().set(size_t(spec.id)),
                              c.first, c.z, kColumns, all);
            ExpectSame(expected, OutcomeOf(all[size_t(spec.id)]));
        }
    }
}

TEST(TraceSummary, EveryColumnSpansItsRecordsOnALogOfTypedArrays) {
    const auto store = TypedArrayStore(kRecords, 11);
    ExpectEveryZoomAsRecordByRecord(*store, kSeedBindings);
}

TEST(TraceSummary, EveryColumnSpansItsRecordsOnBoundColumnsWithMissingValues) {
    const auto store = OwnColumnStore(kRecords, 23);
    ExpectEveryZoomAsRecordByRecord(*store, BoundBindings(*store));
}

TEST(TraceSummary, EveryColumnSpansItsRecordsOnSlotsBoundToTypedArrays) {
    const auto store = TypedArrayStore(kRecords, 31);
    NameTypedArrays(*store);
    TraceBindings bindings;
    for (const ChannelSpec& spec : kChannels)
        bindings[size_t(spec.id)] = BoundTo(*store, int32_t(spec.id) % 5);
    ExpectEveryZoomAsRecordByRecord(*store, bindings);
}

TEST(TraceSummary, EveryColumnSpansItsRecordsOnSeedSlotsReadFromOwnColumns) {
    const auto store = OwnColumnStore(kRecords, 37);
    ExpectEveryZoomAsRecordByRecord(*store, kSeedBindings);
}

// A log the build spreads over several tasks, with levels above what one task fills.
TEST(TraceSummary, EveryColumnSpansItsRecordsOnALongLog) {
    constexpr int32_t kLong = 300000;
    const auto store = TypedArrayStore(kLong, 29);
    for (const ChannelSpec& spec : kChannels) {
        SCOPED_TRACE(spec.name);
        const TraceSummary summary = TraceSummary::Build(*store, spec.id, TraceBinding{});
        for (const int64_t z : {100, 4096, 1024 * 512}) {
            SCOPED_TRACE("z " + std::to_string(z));
            const int64_t first = kLong / 2 - 200 * z + 13;
            ExpectSame(RecordByRecord(*store, spec.id, TraceBinding{}, first, z),
                       Summarised(summary, first, z));
        }
    }
}

TEST(TraceSummary, LogsShorterThanABlockOrTheirLevels) {
    for (const int32_t records : {0, 1, 7, 8, 9, 33, 200}) {
        SCOPED_TRACE(std::to_string(records) + " records");
        const auto store = TypedArrayStore(records, 5);
        const TraceSummary summary = TraceSummary::Build(*store, Channel::Rpm, kSeedBindings[0]);
        for (const int64_t z : {1, 2, 8, 16, 64}) {
            for (const int64_t first : {int64_t(-3), int64_t(0), int64_t(5)}) {
                SCOPED_TRACE("z " + std::to_string(z) + ", first " + std::to_string(first));
                ExpectSame(RecordByRecord(*store, Channel::Rpm, kSeedBindings[0], first, z, 40),
                           Summarised(summary, first, z, 40));
            }
        }
    }
}

// One record far out of a flat trace shows in its column, wherever the column's records begin.
TEST(TraceSummary, ASpikeOfOneRecordShowsInItsColumn) {
    constexpr int32_t kSpike = 54321;
    constexpr int64_t kZ = 256;
    auto seed_store = TypedArrayStore(100000, 3);
    for (int32_t r = 0; r < 100000; ++r) seed_store->Rpm100[r + kMarginSlots] = 30;
    seed_store->Rpm100[kSpike + kMarginSlots] = 80;
    auto bound_store = OwnColumnStore(100000, 3);
    for (int32_t r = 0; r < 100000; ++r)
        SetRaw<double>(bound_store->Channels[kProbe], r, r == kSpike ? 90.0 : 10.0);
    TraceBinding probe = BoundTo(*bound_store, kProbe);
    probe.scale = {0, 100};
    struct Case {
        const char* name;
        const LogStore& store;
        TraceBinding binding;
        YSpan flat;
        YSpan spike;
    };
    // RPM in hundreds at y 200 - v; the probe 100 rows over its scale above row 200.
    const Case cases[] = {{"seed", *seed_store, TraceBinding{}, {170, 170}, {120, 170}},
                          {"bound", *bound_store, probe, {190, 190}, {110, 190}}};
    for (const Case& c : cases) {
        const TraceSummary summary = TraceSummary::Build(c.store, Channel::Rpm, c.binding);
        // The spike first, in the middle and last in its column.
        for (const int64_t into : {int64_t(0), int64_t(77), kZ - 1}) {
            SCOPED_TRACE(std::string(c.name) + ", spike at " + std::to_string(into));
            const int64_t first = kSpike - into - 200 * kZ;
            Spans spans;
            summary.ColumnSpans(first, kZ, kColumns, spans);
            ASSERT_EQ(spans.size(), size_t(kColumns));
            for (int i = 0; i < kColumns; ++i) {
                const int64_t start = first + i * kZ;
                if (start + kZ <= 0 || start >= 100000) {
                    EXPECT_FALSE(spans[size_t(i)]) << "column " << i;
                } else {
                    EXPECT_EQ(spans[size_t(i)], i == 200 ? c.spike : c.flat) << "column " << i;
                }
            }
        }
    }
}

// The first record whose y raises raises its error, with the columns before its own done; a
// record that raises outside the columns does not.
TEST(TraceSummary, ARecordWhoseYRaisesRaisesItsErrorAfterTheColumnsBeforeIt) {
    struct Case {
        const char* name;
        Channel slot;
        void (*set)(LogStore& store);
        bool own_columns;  // else typed arrays
        int64_t first;
        int64_t z;
        const char* error;
    };
    constexpr int64_t m = kMarginSlots;
    const Case cases[] = {
        {"RPM overflows", Channel::Rpm, [](LogStore& s) { s.Rpm100[5003 + m] = INT32_MIN; }, false,
         10, 16, "Integer overflow"},
        {"a pulse width past 32 bits", Channel::Pw1, [](LogStore& s) { s.Pw1[5003 + m] = 1e10; },
         false, -3000, 256, "Range check error"},
        {"the first of two in one column", Channel::Pw1,
         [](LogStore& s) {
             s.Pw1[5003 + m] = 1e10;
             s.Pw1[5001 + m] = 1e300;
         },
         false, 4000, 16, "Invalid floating point operation"},
        {"a missing pulse width", Channel::Pw1, [](LogStore& s) { s.Pw1[700 + m] = kNaN; }, false,
         400, 1, "Invalid floating point operation"},
        {"in the first column", Channel::Gego, [](LogStore& s) { s.Gego[40 + m] = INT32_MIN; },
         false, 33, 256, "Range check error"},
        {"in a column at the log's end", Channel::Dc1, [](LogStore& s) { s.Dc1[9000 + m] = 1e300; },
         false, -6000, 4096, "Invalid floating point operation"},
        {"before the first column", Channel::Rpm, [](LogStore& s) { s.Rpm100[5 + m] = INT32_MIN; },
         false, 6, 16, ""},
        {"after the last column", Channel::Rpm,
         [](LogStore& s) { s.Rpm100[11000 + m] = INT32_MIN; }, false, 0, 3, ""},
        {"a seed read from a column past 32 bits", Channel::Map,
         [](LogStore& s) { SetRaw<double>(s.Channels[kProbe], 5003, 1e12); }, true, 10, 16,
         "Range check error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = c.own_columns ? OwnColumnStore(kRecords, 17) : TypedArrayStore(kRecords, 17);
        c.set(*store);
        const TraceSummary summary = TraceSummary::Build(*store, c.slot, TraceBinding{});
        const Outcome expected = RecordByRecord(*store, c.slot, TraceBinding{}, c.first, c.z);
        EXPECT_EQ(expected.error, c.error);
        ExpectSame(expected, Summarised(summary, c.first, c.z));
        ExpectSame(expected, SummarisedWithTheOthers(*store, c.slot, TraceBinding{}, c.first, c.z));
    }
}

TEST(TraceSummary, AYFarOffTheChartCountsAsTheNearestKeptOne) {
    auto store = TypedArrayStore(kRecords, 9);
    store->Rpm100[500 + kMarginSlots] = -100000;   // y 100200
    store->Rpm100[9000 + kMarginSlots] = 2000000;  // y -1999800
    const TraceSummary summary = TraceSummary::Build(*store, Channel::Rpm, TraceBinding{});
    Spans spans;
    summary.ColumnSpans(0, 1000, 12, spans);
    ASSERT_EQ(spans.size(), 12u);
    EXPECT_EQ(spans[0]->bottom, TraceSummary::kHighestY);
    EXPECT_EQ(spans[9]->top, TraceSummary::kLowestY);
    EXPECT_LT(spans[1]->bottom, 201);
}

// SlotY is the y the chart draws at one record a column, the margins' slots included.
TEST(TraceSummary, SlotYIsTheChartsYOfTheSlot) {
    const auto typed = TypedArrayStore(300, 4);
    const auto own = OwnColumnStore(300, 4);
    const TraceBindings bound = BoundBindings(*own);
    for (const ChannelSpec& spec : kChannels) {
        SCOPED_TRACE(spec.name);
        const TraceBinding& binding = bound[size_t(spec.id)];
        for (int64_t slot = kMarginSlots - 3; slot < kMarginSlots + 303; ++slot) {
            EXPECT_EQ(SlotY(*typed, spec.id, TraceBinding{}, slot), ChannelY(spec, *typed, slot));
            EXPECT_EQ(SlotY(*own, spec.id, TraceBinding{}, slot), ChannelY(spec, *own, slot));
            EXPECT_EQ(SlotY(*own, spec.id, binding, slot),
                      BoundY(BoundValue(*own, binding, slot), binding.scale, BandBottom(spec.id)));
        }
        EXPECT_THROW(SlotY(*typed, spec.id, TraceBinding{}, typed->SlotCount()),
                     platform::RunError);
    }
}

// The blocks hold no more than two thirds of a byte a record; a slot without a channel none.
TEST(TraceSummary, HoldsLittleMemoryForItsRecords) {
    const auto store = OwnColumnStore(kRecords, 2);
    const TraceSummary probe = TraceSummary::Build(*store, Channel::Rpm, BoundTo(*store, kProbe));
    EXPECT_GT(probe.MemoryBytes(), size_t(kRecords) / 2);
    EXPECT_LT(probe.MemoryBytes(), size_t(kRecords) * 3 / 4 + 1024);
    const TraceSummary none = TraceSummary::Build(*store, Channel::Rpm, BoundTo(*store, -1));
    EXPECT_LT(none.MemoryBytes(), 64u);
}

// A cache that rebuilt would follow a changed value in the middle of a column; one that kept
// the old summary shows the old span there.
TEST(TraceSummaries, RebuildForAChangedBindingOrAfterClearAndNotOtherwise) {
    auto store = OwnColumnStore(kRecords, 8);
    TraceBinding probe = BoundTo(*store, kProbe);
    probe.scale = {0, 100};
    TraceBinding wider = probe;
    wider.scale = {-100, 100};
    for (int32_t r = 0; r < kRecords; ++r) SetRaw<double>(store->Channels[kProbe], r, 50.0);
    const auto column_at_4000 = [&](const TraceSummary& summary) {
        Spans spans;
        summary.ColumnSpans(4000 - 64, 256, 1, spans);
        return spans.at(0);
    };
    TraceSummaries summaries;
    EXPECT_EQ(column_at_4000(summaries.For(*store, Channel::Map, probe)), (YSpan{150, 150}));
    // A change in the middle of the column's blocks, where only the summary is read.
    SetRaw<double>(store->Channels[kProbe], 4000, 100.0);
    EXPECT_EQ(column_at_4000(summaries.For(*store, Channel::Map, probe)), (YSpan{150, 150}))
        << "the same binding kept its summary";
    EXPECT_EQ(column_at_4000(summaries.For(*store, Channel::Tps, probe)), (YSpan{101, 150}))
        << "another slot has its own";
    EXPECT_EQ(column_at_4000(summaries.For(*store, Channel::Map, wider)), (YSpan{101, 125}))
        << "a changed scale rebuilt it";
    SetRaw<double>(store->Channels[kProbe], 4000, 0.0);
    EXPECT_EQ(column_at_4000(summaries.For(*store, Channel::Map, wider)), (YSpan{101, 125}));
    summaries.Clear();
    EXPECT_EQ(column_at_4000(summaries.For(*store, Channel::Map, wider)), (YSpan{125, 150}))
        << "a cleared cache rebuilt it";
    EXPECT_GT(summaries.MemoryBytes(), 0u);
}

#ifdef VELKO_REAL_LOGS
// A real TunerStudio drive, its slots on their default channels.
TEST(TraceSummary, EveryColumnSpansItsRecordsOnARealLog) {
    const std::filesystem::path log =
        std::filesystem::path(VELKO_REAL_LOGS) / "ts_ms2extra333_2016-01-18_drive.msl";
    if (!std::filesystem::exists(log)) GTEST_SKIP() << "no real logs here";
    LogStore store;
    const LoadResult result = LoadLogFile(log.string(), store, testing::SampleTable(), "WB");
    ASSERT_FALSE(result.failure) << result.failure->message;
    ASSERT_GT(store.RecordCount, 1000);
    const TraceBindings bindings = DefaultTraceBindings(store);
    for (const ChannelSpec& spec : kChannels) {
        SCOPED_TRACE(spec.name);
        const TraceBinding& binding = bindings[size_t(spec.id)];
        const TraceSummary summary = TraceSummary::Build(store, spec.id, binding);
        for (const int64_t z : {2, 16, 128}) {
            const int64_t first = store.RecordCount / 2 - 200 * z + 3;
            ExpectSame(RecordByRecord(store, spec.id, binding, first, z),
                       Summarised(summary, first, z));
        }
    }
}
#endif

}  // namespace
}  // namespace velko
