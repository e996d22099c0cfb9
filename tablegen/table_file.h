// Writing the A/FR table file in the working directory: the linear table or a ready-made copy.
#pragma once

#include <string>

namespace tablegen {

inline constexpr char kTableFileName[] = "velko_afr.txt";
inline constexpr char kWidebandTable[] = "wbo2.tbl";
inline constexpr char kNarrowbandTable[] = "nbo2.tbl";

// Replaces `path` with LinearTableText of the entries. A conversion or division error raises
// before the file is touched; an I/O error leaves the old file as it was.
void WriteLinearTable(const std::string& lowvolt, const std::string& lowafr,
                      const std::string& highvolt, const std::string& highafr,
                      const std::string& path = kTableFileName);

// Replaces `path` with a byte-for-byte copy of `source` (kWidebandTable or kNarrowbandTable).
// A missing or unreadable source raises its I/O message and leaves the old file as it was.
void CopyReadyMadeTable(const std::string& source, const std::string& path = kTableFileName);

}  // namespace tablegen
