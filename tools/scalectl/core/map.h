// A shop's own CSV or JSON file through a map (--map MAP.toml): which of
// the file's columns fills which column of a type, how the file is written,
// and the values every record gets.
#pragma once

#include <string>
#include <vector>

#include "core/types.h"

namespace scalectl {

// One column of the type's write line that the map fills.
struct MapColumn {
    std::string name;     // the type's column, as scalelink_column_info names it
    int writeColumn = 0;  // its column in the write line, from 1
    int kind = 0;         // SCALELINK_KIND_... as the write line takes it
    // Places the decimal point moves right from the file's value to the write
    // line's: the factor's power of ten, plus the write line's own unit (a
    // tare weight is read in units with 3 places and written in thousandths).
    int shift = 0;
    bool constant = false;  // [constants]: value is what every record gets
    std::string value;
    std::string header;  // [columns] by the file's header text, or
    int number = 0;      // by the file's column number, from 1
};

struct ShopMap {
    std::string path;
    const TypeInfo* type{};
    std::string separator = "auto";  // ",", ";", "\t" or "auto"
    bool header = true;              // the first row names the file's columns
    char decimal = '.';
    int codePage = 0;                // 0: UTF-8 (a BOM is dropped)
    std::vector<MapColumn> columns;  // [columns], then [constants]
};

// Reads and checks a map against the type's columns: a file Failure (exit 6)
// for a map that cannot be read, a key it does not know, or a column the
// type lacks or does not write.
ShopMap loadMap(const std::string& path);

// Whether this scalectl reads CSV files (it was built with libcsv).
bool haveCsvInput();

}  // namespace scalectl
