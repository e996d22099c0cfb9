#include "viewer/core/status_line.h"

namespace velko {

std::string LoadedStatus(const std::string& path, int32_t records) {
    return " Log File: " + path + "; " + std::to_string(records) + " Records";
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

std::string MarkEntryText(std::string_view mark_line, std::string_view elapsed) {
    std::string_view inner = mark_line;
    if (mark_line.starts_with('"'))
        inner =
            mark_line.size() >= 2 ? mark_line.substr(1, mark_line.size() - 2) : std::string_view();
    return std::string(inner) + " at " + std::string(elapsed) + " Seconds Elapsed Time ";
}

}  // namespace velko
