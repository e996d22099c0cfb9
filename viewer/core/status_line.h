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

// A mark's text: the MARK line without its first and last character, or the whole line when it
// does not begin with a double quote.
std::string_view MarkLineText(std::string_view mark_line);

// MarkLineText, " at ", the elapsed time of the record before it and " Seconds Elapsed Time ".
std::string MarkEntryText(std::string_view mark_line, std::string_view elapsed);

}  // namespace velko
