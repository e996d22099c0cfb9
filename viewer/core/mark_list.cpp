/*
 * Keeps many texts end to end in one string, with the end offset of each, and builds the line
 * shown for a mark from its text and its record's time.
 */
#include "viewer/core/mark_list.h"

#include "viewer/core/default_bindings.h"

#include "platform/core/run_error.h"
#include "platform/core/text_decoding.h"

namespace velko {

std::string_view PackedTexts::operator[](int64_t i) const {
    // The cast turns a negative index into a huge one, so one test covers both sides. With ends 3,
    // 3, 8, text 1 is empty and text 2 is bytes 3 to 7.
    if (uint64_t(i) >= ends_.size()) platform::RaiseRangeError();
    const uint64_t begin = i == 0 ? 0 : ends_[size_t(i - 1)];
    return std::string_view(bytes_).substr(begin, ends_[size_t(i)] - begin);
}

void PackedTexts::Reserve(int64_t count, size_t bytes) {
    if (count > 0) ends_.reserve(ends_.size() + size_t(count));
    bytes_.reserve(bytes_.size() + bytes);
}

void PackedTexts::ShrinkTo(int64_t count) {
    if (count < 0 || count >= Count()) return;
    ends_.resize(size_t(count));
    bytes_.resize(count == 0 ? 0 : ends_.back());
}

void PackedTexts::Release() {
    std::string().swap(bytes_);
    std::vector<uint64_t>().swap(ends_);
}

std::string MarkList::Entry(int32_t i, const LogStore& store, size_t max_chars) const {
    const std::string_view text = texts[i];
    if (i >= store.MarkCount) platform::RaiseRangeError();
    const int64_t slot = int64_t(store.MarkPositions[i]) + kMarginSlots;
    const std::string_view shown = platform::TextPrefix(MarkTextShown(text, form), max_chars);
    const std::string time = SeedText(store, ColumnChannel::Time, slot);
    const std::string_view elapsed = platform::TextPrefix(time, max_chars);
    std::string entry = MarkEntryText(shown, elapsed, MarkTextForm::Whole);
    // Both parts were cut already, but joined they can exceed `max_chars` again.
    entry.resize(platform::TextPrefix(entry, max_chars).size());
    return entry;
}

}  // namespace velko
