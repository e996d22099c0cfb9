// Writing the A/FR table file in the working directory: the linear table or a ready-made copy.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tablegen {

inline constexpr char kTableFileName[] = "velko_afr.txt";
inline constexpr char kWidebandTable[] = "wbo2.tbl";
inline constexpr char kNarrowbandTable[] = "nbo2.tbl";

// A table just written: where it lies and how many lines it holds.
struct WrittenTable {
    std::string path;  // absolute
    int64_t lines = 0;
};

// Replaces `path` with LinearTableText of the entries. A conversion or division error raises
// before the file is touched; an I/O error leaves the old file as it was.
WrittenTable WriteLinearTable(const std::string& lowvolt, const std::string& lowafr,
                              const std::string& highvolt, const std::string& highafr,
                              const std::string& path = kTableFileName);

// Replaces `path` with a byte-for-byte copy of `source` (kWidebandTable or kNarrowbandTable).
// A missing or unreadable source, or one that is no regular file, raises its I/O message and
// leaves the old file as it was.
WrittenTable CopyReadyMadeTable(const std::string& source,
                                const std::string& path = kTableFileName);

// Where the ready-made tables are looked for, in order: the working folder, then the installed
// data beside the program (PackageDataFolder), where the build tree keeps them too.
std::vector<std::string> ReadyMadeTableFolders();

// `name` in the first of `folders` that holds something of that name; raises
// "wbo2.tbl: File not found in /a or /b" naming both when none does.
std::string FindReadyMadeTable(const std::string& name, const std::vector<std::string>& folders);

// The copy buttons: the ready-made table `name` (kWidebandTable or kNarrowbandTable), found in
// ReadyMadeTableFolders, copied over `path` as CopyReadyMadeTable does.
WrittenTable CopyFoundReadyMadeTable(const std::string& name,
                                     const std::string& path = kTableFileName);

// What the window says after a write: "Wrote 257 lines to /full/path/velko_afr.txt".
std::string WrittenMessage(const WrittenTable& table);

// Removes the temporary tables that a killed run left beside `path`.
void RemoveStaleTemporaryTables(const std::string& path = kTableFileName);

}  // namespace tablegen
