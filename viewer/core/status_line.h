// The texts the reader writes: the status line and the mark list entries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velko {

// " Log File: " + path + "; " + records + " Records"
std::string LoadedStatus(const std::string& path, int32_t records);

// Where the path lies in a status line that LoadedStatus began (a path holding "; 5 Records"
// itself is taken whole: the last record count ends it), and whether the line is that of a
// complete load, which ends in the memory figure and " Mem Used ".
struct StatusPath {
    std::string_view path;
    bool complete = false;
};
std::optional<StatusPath> FindStatusPath(std::string_view status);

// "; NB A/FR Table Used; " for a table whose kind line reads NB (blanks around it and letter
// case aside), "; WB A/FR Table Used; " otherwise.
std::string AfrTablePhrase(std::string_view table_kind);

// The phrase in place of the table's for a log read by column name, which logs its own A/FR.
inline constexpr const char* kAfrFromLogPhrase = "; A/FR From Log; ";

// How a kind's mark list entries show a mark's text: a text log's MARK line without its
// enclosing double quotes, a binary log's marker message whole.
enum class MarkTextForm { WithoutQuotes, Whole };

// What a mark list entry shows of the mark's text: WithoutQuotes leaves out a MARK line's first
// and last character (a line that does not begin with a double quote stays whole).
std::string_view MarkTextShown(std::string_view mark_text, MarkTextForm form);

// MarkTextShown, " at ", the elapsed time of the record before the mark and
// " Seconds Elapsed Time ".
std::string MarkEntryText(std::string_view mark_text, std::string_view elapsed,
                          MarkTextForm form = MarkTextForm::WithoutQuotes);

// A text log's mark text as shown: the MARK line without its enclosing double quotes.
inline std::string_view MarkLineText(std::string_view mark_line) {
    return MarkTextShown(mark_line, MarkTextForm::WithoutQuotes);
}

}  // namespace velko
