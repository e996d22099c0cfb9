// The marks of a log as the loader read them: texts packed end to end, so that a mark costs its
// bytes and one offset, and each mark list entry made only when it is shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/core/log_store.h"
#include "viewer/core/status_line.h"

namespace velko {

// Texts in order, packed end to end: a text costs its bytes and 8 more. Every access is
// bounds-tested ("Range check error"); growing raises std::bad_alloc.
class PackedTexts {
  public:
    void Append(std::string_view text) {
        bytes_.append(text);
        ends_.push_back(bytes_.size());
    }
    int64_t Count() const { return int64_t(ends_.size()); }
    std::string_view operator[](int64_t i) const;
    // Room for `count` more texts of `bytes` bytes in all, taken at once.
    void Reserve(int64_t count, size_t bytes);
    // Keeps the first `count` texts, no more than it holds.
    void ShrinkTo(int64_t count);
    // Empties it and gives back its memory.
    void Release();

  private:
    std::string bytes_;
    std::vector<uint64_t> ends_;  // the end of each text in bytes_
};

// The text of each stored mark, as read, in file order; MarkPositions of the store the marks
// were loaded into says where each goes.
struct MarkList {
    PackedTexts texts;
    MarkTextForm form = MarkTextForm::WithoutQuotes;

    int32_t Count() const { return int32_t(texts.Count()); }
    // The mark list entry of mark `i` (MarkEntryText in its kind's form) with the elapsed time of
    // its record in `store`, or its first `max_chars` characters (TextPrefix), which cost no more
    // for a text of megabytes than for a short one. Raises "Range check error" for a mark that is
    // not in both.
    std::string Entry(int32_t i, const LogStore& store, size_t max_chars = SIZE_MAX) const;
};

}  // namespace velko
