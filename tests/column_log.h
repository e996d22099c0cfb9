// TunerStudio text logs made inside a test: a signature, a header of column names, a units line
// and the records, each a row of cells.
#pragma once

#include <string>
#include <vector>

namespace velko::testing {

struct ColumnLog {
    std::vector<std::string> names;
    std::vector<std::string> units;  // as many as names, or none
    std::vector<std::vector<std::string>> rows;
};

inline std::string Joined(const std::vector<std::string>& cells) {
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) line += (i > 0 ? "\t" : "") + cells[i];
    return line;
}

inline std::string MslText(const ColumnLog& log) {
    std::string text = "\"MS2Extra comms333eM: test\"\r\n\"Capture Date: today\"\r\n";
    text += Joined(log.names) + "\r\n";
    std::vector<std::string> units = log.units;
    units.resize(log.names.size());
    text += Joined(units) + "\r\n";
    for (const std::vector<std::string>& row : log.rows) text += Joined(row) + "\r\n";
    return text;
}

// The default channels' columns, with `extra` after them; rows of plain values unless given.
inline ColumnLog DefaultColumns(const std::vector<std::string>& extra = {}) {
    ColumnLog log;
    log.names = {"Time",   "SecL",     "RPM", "MAP", "TPS",        "AFR", "MAT", "CLT",
                 "Engine", "EGO cor1", "VE1", "PW",  "DutyCycle1", "VE2", "PW2", "DutyCycle2"};
    log.units = {"s",   "s", "RPM", "kPa", "%", "AFR", "C",  "C",
                 "bit", "%", "%",   "ms",  "%", "%",   "ms", "%"};
    for (const std::string& name : extra) {
        log.names.push_back(name);
        log.units.push_back("");
    }
    return log;
}

// A row of DefaultColumns for record r, followed by `extra` cells.
inline std::vector<std::string> DefaultRow(int r, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> row = {std::to_string(r) + ".000",
                                    std::to_string(r % 256),
                                    "2500",
                                    "95.5",
                                    "20.0",
                                    "14.70",
                                    "30.0",
                                    "85.0",
                                    "1",
                                    "100",
                                    "60",
                                    "5.000",
                                    "30.0",
                                    "60",
                                    "5.000",
                                    "30.0"};
    row.insert(row.end(), extra.begin(), extra.end());
    return row;
}

}  // namespace velko::testing
