/*
 * Composes the status line and the mark list entries, and takes a status line apart again.
 * FindStatusPath reads back what LoadedStatus wrote, so the prefix, the "; " and " Records" must
 * stay the same in both.
 */
#include "viewer/core/status_line.h"

namespace velko {

std::string LoadedStatus(const std::string& path, int32_t records) {
    return " Log File: " + path + "; " + std::to_string(records) + " Records";
}

std::optional<StatusPath> FindStatusPath(std::string_view status) {
    constexpr std::string_view kPrefix = " Log File: ";
    constexpr std::string_view kRecords = " Records";
    constexpr std::string_view kMemUsed = " Mem Used ";
    if (!status.starts_with(kPrefix)) return std::nullopt;
    const size_t records = status.rfind(kRecords);
    if (records == std::string_view::npos || records < kPrefix.size()) return std::nullopt;
    // Walks back over the count: in " Log File: /a.log; 12 Records" it stops at the 1, and the two
    // characters before it must be "; ".
    size_t digits = records;
    while (digits > kPrefix.size() && status[digits - 1] >= '0' && status[digits - 1] <= '9')
        --digits;
    // The length test comes before substr, so digits - 2 never reaches into the prefix; an empty
    // path still passes.
    if (digits == records || digits < kPrefix.size() + 2 || status.substr(digits - 2, 2) != "; ")
        return std::nullopt;
    // The path is a view into `status` and lives no longer than that text.
    return StatusPath{status.substr(kPrefix.size(), digits - 2 - kPrefix.size()),
                      status.ends_with(kMemUsed)};
}

std::string AfrTablePhrase(std::string_view table_kind) {
    const size_t first = table_kind.find_first_not_of(" \t");
    const size_t last = table_kind.find_last_not_of(" \t");
    const std::string_view kind = first == std::string_view::npos
                                      ? std::string_view()
                                      : table_kind.substr(first, last - first + 1);
    const bool narrowband = kind.size() == 2 && (kind[0] == 'N' || kind[0] == 'n') &&
                            (kind[1] == 'B' || kind[1] == 'b');
    return narrowband ? "; NB A/FR Table Used; " : "; WB A/FR Table Used; ";
}

std::string_view MarkTextShown(std::string_view mark_text, MarkTextForm form) {
    if (form == MarkTextForm::Whole || !mark_text.starts_with('"')) return mark_text;
    // A lone double quote shows as empty text; size - 2 would wrap around there.
    return mark_text.size() >= 2 ? mark_text.substr(1, mark_text.size() - 2) : std::string_view();
}

std::string MarkEntryText(std::string_view mark_text, std::string_view elapsed, MarkTextForm form) {
    return std::string(MarkTextShown(mark_text, form)) + " at " + std::string(elapsed) +
           " Seconds Elapsed Time ";
}

}  // namespace velko
