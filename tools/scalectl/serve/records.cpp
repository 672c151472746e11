/*
 * Converts between comma-separated record lines and JSON objects keyed by column name.
 * writeColumns builds the column list from the library's table, and recordObject and lineWith both
 * use a column's index in that list as its position in the line. There is no quoting, so a comma
 * is a separator wherever it stands, and lineWith refuses a value that contains one.
 */
#include "serve/records.h"

#include <stdexcept>

#include "scalelink.h"

namespace scalectl::serve {

namespace {

// Gives one cell more than there are commas: an empty line is one empty cell, and "a,,b" is three
// cells with the middle one empty.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == ',') {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

bool isNumberKind(int kind) {
    return kind == SCALELINK_KIND_INTEGER || kind == SCALELINK_KIND_FLAG;
}

}  // namespace

std::vector<Column> writeColumns(const TypeInfo& type) {
    std::vector<Column> columns;
    // The table's length is not asked for; the first index the library refuses ends the loop.
    for (int i = 0;; ++i) {
        scalelink_column_info_t info{};
        info.size = sizeof info;
        if (scalelink_column_info(type.code, i, &info, sizeof info) < 0) break;
        // Entries without a place in the write form are passed over, so i and the column position
        // are independent.
        if (info.strToBinColumn <= 0 || info.strToBinKind == SCALELINK_KIND_NONE) continue;
        const auto at = static_cast<std::size_t>(info.strToBinColumn - 1);
        // Positions count from 1 and need not come in order: a first entry for column 5 makes five
        // columns, four of them still nameless until their own entries arrive.
        if (columns.size() <= at) columns.resize(at + 1);
        columns[at] = {info.name ? info.name : "", info.strToBinKind};
    }
    // A column no entry names keeps a name of its position, so that no value is lost.
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].name.empty()) columns[i].name = "column_" + std::to_string(i + 1);
    return columns;
}

nlohmann::json recordObject(const std::vector<Column>& columns, const std::string& line) {
    const std::vector<std::string> values = split(line);
    nlohmann::json out = nlohmann::json::object();
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Cells beyond the known columns are kept under a name made from their position, as in
        // writeColumns.
        const std::string name =
            i < columns.size() ? columns[i].name : "column_" + std::to_string(i + 1);
        const int kind = i < columns.size() ? columns[i].kind : 0;
        const std::string& v = values[i];
        long long number = 0;
        std::size_t used = 0;
        bool whole = false;
        if (isNumberKind(kind) && !v.empty()) {
            try {
                number = std::stoll(v, &used);
                // The number counts only if it fills the cell. For "2.99" stoll stops after one of
                // four characters, so the cell stays a text; one without digits or out of range
                // throws and stays a text too.
                whole = used == v.size();
            } catch (const std::exception&) {
            }
        }
        out[name] = whole ? nlohmann::json(number) : nlohmann::json(v);
    }
    return out;
}

std::string lineWith(const std::vector<Column>& columns, const std::string& line,
                     const nlohmann::json& values) {
    std::vector<std::string> cells = split(line);
    // A short line is filled up with empty cells so that any known column can be set; a longer one
    // keeps its extra cells.
    if (cells.size() < columns.size()) cells.resize(columns.size());
    for (const auto& [name, value] : values.items()) {
        // The size stands for "not found", as no valid index reaches it.
        std::size_t at = columns.size();
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (columns[i].name == name) at = i;
        if (at == columns.size()) throw std::invalid_argument("no column \"" + name + "\"");
        std::string text;
        if (value.is_string()) {
            text = value.get<std::string>();
        } else if (value.is_number_integer() && isNumberKind(columns[at].kind)) {
            text = std::to_string(value.get<long long>());
        } else {
            // A decimal is a text with its places: a JSON number would lose them.
            throw std::invalid_argument("column \"" + name + "\" takes " +
                                        (isNumberKind(columns[at].kind) ? "an integer" : "a text"));
        }
        // A comma in one cell would push the later ones a column further, and a line end would
        // split the record in two.
        if (text.find_first_of(",\r\n") != std::string::npos)
            throw std::invalid_argument("column \"" + name + "\" holds a separator or a line end");
        cells[at] = text;
    }
    std::string out;
    for (std::size_t i = 0; i < cells.size(); ++i) out += (i ? "," : "") + cells[i];
    return out;
}

}  // namespace scalectl::serve
