// A shop's own CSV or JSON file turned, through its map, into the loader
// file of a type: every row checked by the library's line check before
// anything is sent, every refusal a file Failure (exit 6) naming the row as a
// spreadsheet numbers it and the column by its header.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/map.h"

namespace scalectl {

class Line;
struct ScaleSession;

// The file as rows of text cells.
struct Table {
    std::string name;                 // the file as messages name it
    std::vector<std::string> header;  // the CSV header row, or the JSON keys in order
    struct Row {
        long number = 0;  // as a spreadsheet numbers it (the header row is 1)
        std::vector<std::string> cells;
    };
    std::vector<Row> rows;
    std::string separator;  // CSV: the one used
};

// One row as the write line's columns: a value, or nothing where the map
// leaves the column to the scale's record.
struct MappedRow {
    long number = 0;
    std::uint32_t key = 0;
    std::vector<std::optional<std::string>> columns;  // index 0: write column 1
};

struct MappedFile {
    ShopMap map;
    Table table;
    std::vector<MappedRow> rows;
    int writeColumns = 0;  // columns of the type's write line
    std::vector<std::uint32_t> keys() const;
};

// Reads the map and the file, maps every row and checks it as a new record
// would be written; nothing of a scale is touched.
MappedFile mapShopFile(const std::string& path, const std::string& mapPath);

// The records of these keys the scale holds, as read lines: one keyed read
// per key (the library's windowed keyed read would take its place here).
std::map<std::uint32_t, std::string> readStoredRecords(Line& line, const TypeInfo& type,
                                                       const std::vector<std::uint32_t>& keys);

// The loader file of the mapped rows: for an existing record (in stored) the
// columns the map does not name keep the scale's values, for a new one they
// are empty. Every line is checked again; the records carry their rows as
// line numbers. The file is written to a scratch path to send.
DataFile mappedDataFile(const MappedFile& mapped,
                        const std::map<std::uint32_t, std::string>& stored);

// The loader file's text: the marker line and one line per row, CR LF.
std::string loaderText(const DataFile& file);

// send, sync and diff with --map: the map and the file checked first, then
// a session to the scale opened here, which reads the records of the file's
// keys; the loader file that results.
DataFile mappedInputFromScale(const std::string& path, const std::string& mapPath,
                              const std::string& scale, std::unique_ptr<ScaleSession>& session);

// convert --map: the loader file (UTF-8 as the file is, every record new)
// to out; typeName, when given, must be the map's type.
int convertWithMap(const std::string& typeName, const std::string& in, const std::string& out,
                   const std::string& mapPath);

}  // namespace scalectl
