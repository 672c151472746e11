// CSV (RFC 4180, through libcsv) and JSON (an array of objects, or JSON
// Lines) files of a shop, mapped onto a type's write line.
#include "core/table_input.h"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "core/failure.h"
#include "core/line.h"
#include "core/output.h"
#include "core/transfers.h"
#include "scalelink.h"

#ifdef SCALECTL_HAVE_CSV
#include <csv.h>
#endif

namespace scalectl {

namespace {

// The added words promise that the scale is unchanged, so this may be thrown only before the first
// record goes out. Reading from the scale beforehand is fine.
Failure refusal(const std::string& what) {
    return Failure(kExitFile, what + "; nothing was sent");
}

std::string rowLabel(const Table& table, long row) {
    return table.name + " row " + std::to_string(row);
}

// The extension decides first, so a .txt file that begins with '[' is still read as CSV. Any other
// extension, including an upper-case .JSON, leaves it to the first byte that is not blank; an
// empty file then counts as CSV.
bool isJsonFile(const std::string& path, const std::string& bytes) {
    const std::string ext = std::filesystem::path(path).extension().string();
    if (ext == ".json" || ext == ".jsonl" || ext == ".ndjson") return true;
    if (ext == ".csv" || ext == ".txt") return false;
    const std::size_t first = bytes.find_first_not_of(" \t\r\n");
    return first != std::string::npos && (bytes[first] == '[' || bytes[first] == '{');
}

// The separator of "auto": the one of ',', ';' and tab that the first row
// holds most often outside quotes.
char detectSeparator(std::string_view bytes) {
    // For a first row Name;"Preis, EUR";PLU the counts are 0 commas, 2 semicolons and 0 tabs, so
    // ';' is taken.
    std::size_t counts[3] = {0, 0, 0};
    bool quoted = false;
    for (char c : bytes) {
        // A doubled quote inside a quoted field flips the state twice and so leaves it as it was.
        // While it is set, a line end belongs to the field and does not end the first row.
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '\n') break;
        if (c == ',') ++counts[0];
        if (c == ';') ++counts[1];
        if (c == '\t') ++counts[2];
    }
    const char seps[3] = {',', ';', '\t'};
    // max_element returns the first of equal counts, so a tie goes to the comma, then to the
    // semicolon.
    const std::size_t best =
        static_cast<std::size_t>(std::max_element(counts, counts + 3) - counts);
    // A file with a single column holds none of the three; the comma then serves as well as any.
    return counts[best] == 0 ? ',' : seps[best];
}

std::string separatorName(char sep) {
    return sep == '\t' ? "tab" : std::string("'") + sep + "'";
}

#ifdef SCALECTL_HAVE_CSV
// What the two libcsv callbacks build together: csvField adds cells to current, csvRowEnd moves
// current into rows. A blank line becomes a row without cells.
struct CsvRows {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> current;
    bool afterCr = false;  // the last row ended at a CR
};

void csvField(void* data, std::size_t len, void* target) {
    auto* rows = static_cast<CsvRows*>(target);
    // The bytes are copied because the parser uses its field buffer again for the next field.
    rows->current.emplace_back(static_cast<const char*>(data), data == nullptr ? 0 : len);
}

// Every line end is reported (CSV_REPALL_NL), so that a blank line keeps
// its row number as a spreadsheet shows it; the LF of a CR LF ends nothing.
void csvRowEnd(int c, void* target) {
    auto* rows = static_cast<CsvRows*>(target);
    // The CR has already closed the row, so an LF that follows with no cell collected is the
    // second half of the pair. In "a\rb\n" the cell b is there, and the LF ends a row of its own.
    const bool lfOfCrLf = c == '\n' && rows->afterCr && rows->current.empty();
    // Set before the early return, so that the flag covers one LF only: in "a\r\n\n" the second LF
    // counts as blank row 2.
    rows->afterCr = c == '\r';
    if (lfOfCrLf) return;
    rows->rows.push_back(std::move(rows->current));
    // A moved-from vector has no promised content, so it is emptied before the next row uses it.
    rows->current.clear();
}

int noSpace(unsigned char) {
    return 0;  // blanks belong to the field: names keep them, numbers are the library's to judge
}
#endif

// Runs the whole text through libcsv and numbers the rows from 1, header and blank lines included.
// Those numbers stay with the rows when the header or blank rows drop out later, so messages agree
// with a spreadsheet.
void readCsv(Table& table, const std::string& bytes, char sep) {
#ifdef SCALECTL_HAVE_CSV
    csv_parser parser;
    // The strict options make a stray quote an error, and also a quoted field still open at the
    // end of the file; without them libcsv would take both and cells could run together.
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL) != 0) {
        throw refusal("cannot read " + table.name + ": out of memory");
    }
    csv_set_delim(&parser, static_cast<unsigned char>(sep));
    // libcsv otherwise strips spaces and tabs around unquoted fields.
    csv_set_space_func(&parser, noSpace);
    CsvRows rows;
    const std::size_t done =
        csv_parse(&parser, bytes.data(), bytes.size(), csvField, csvRowEnd, &rows);
    // csv_parse stops short of the size at an error. csv_fini runs only after a full parse; it
    // delivers a last row that has no line end, so leaving it out would lose that row.
    const bool failed = done != bytes.size() || csv_fini(&parser, csvField, csvRowEnd, &rows) != 0;
    // Fetched before csv_free, while the parser still holds its error state.
    const std::string error = failed ? csv_strerror(csv_error(&parser)) : "";
    csv_free(&parser);
    if (failed) {
        // The rows completed so far plus one is the row being read: with 11 rows finished, the
        // message names row 12.
        throw refusal(rowLabel(table, static_cast<long>(rows.rows.size()) + 1) +
                      ": not CSV as RFC 4180 writes it (" + error +
                      "; a quote inside a quoted field is doubled)");
    }
    long number = 0;
    for (auto& cells : rows.rows) {
        ++number;
        table.rows.push_back({number, std::move(cells)});
    }
#else
    (void)table, (void)bytes, (void)sep;
    throw Failure(kExitFile,
                  "this scalectl was built without libcsv and reads no CSV files with --map "
                  "(install libcsv-dev and build it again; JSON files are read)");
#endif
}

// JSON records keep their numbers' digits as written: a price never passes
// through a binary fraction.
class JsonRecords : public nlohmann::json_sax<nlohmann::json> {
  public:
    explicit JsonRecords(Table& table) : m_table(table) {}
    // True inside a record of the array form, where the array itself is depth 1. readJson uses it
    // to tell a fault within a record from one between two records.
    bool inRecord() const { return m_depth == 2; }
    long row = 0;  // the record being read (JSON Lines: set to its line)
    std::string problem;

    // A null gives an empty cell, the same as a key that the record lacks.
    bool null() override { return value(""); }
    bool boolean(bool v) override { return value(v ? "1" : "0"); }
    bool number_integer(number_integer_t v) override { return value(std::to_string(v)); }
    bool number_unsigned(number_unsigned_t v) override { return value(std::to_string(v)); }
    // The parser's text is passed on and the double ignored, so 1.10 stays "1.10".
    bool number_float(number_float_t, const string_t& text) override { return value(text); }
    bool string(string_t& v) override { return value(v); }
    bool binary(binary_t&) override { return fail("binary values are not taken"); }
    bool start_object(std::size_t) override {
        if (m_depth == 1 || (m_depth == 0 && !m_inArray)) {
            ++m_depth;
            if (m_arrayRows) ++row;  // JSON Lines: the caller set the line
            // The row starts as wide as the header known so far; value() widens it when a new key
            // turns up.
            m_table.rows.push_back({row, std::vector<std::string>(m_table.header.size())});
            return true;
        }
        return fail("a record's values are texts, numbers, booleans or null, not objects");
    }
    bool end_object() override {
        --m_depth;
        return true;
    }
    bool start_array(std::size_t) override {
        // Accepts one array, at the top level and before any record has been read.
        if (m_depth == 0 && !m_inArray && !m_arrayRows && m_table.rows.empty()) {
            m_inArray = m_arrayRows = true;
            m_depth = 1;
            return true;
        }
        return fail("a record's values are texts, numbers, booleans or null, not arrays");
    }
    bool end_array() override {
        m_depth = 0;
        m_inArray = false;
        return true;
    }
    bool key(string_t& k) override {
        auto it = std::find(m_table.header.begin(), m_table.header.end(), k);
        // For a new key this is the old header size, which is the place push_back then gives it.
        // It must be computed first, because push_back may invalidate the iterator. With a header
        // of plu and name, a first "price" becomes column 2, counted from 0; rows read earlier
        // stay shorter, and mapShopFile takes their missing cell as empty.
        m_column = static_cast<std::size_t>(it - m_table.header.begin());
        if (it == m_table.header.end()) m_table.header.push_back(k);
        return true;
    }
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& e) override {
        return fail(e.what());
    }

  private:
    bool value(const std::string& text) {
        // Values are taken at depth 2, or at depth 1 when there is no surrounding array. A bare
        // number in the array or alone on a line is refused here.
        if (m_depth != 2 && !(m_depth == 1 && !m_arrayRows)) {
            return fail("the file holds an array of objects, or one object per line");
        }
        std::vector<std::string>& cells = m_table.rows.back().cells;
        if (cells.size() <= m_column) cells.resize(m_column + 1);
        // A key repeated within one record lands in the same cell, so its last value stays.
        cells[m_column] = text;
        return true;
    }
    // Returning false from a callback stops the parser and makes sax_parse return false; readJson
    // then puts problem into its refusal.
    bool fail(const std::string& what) {
        problem = what;
        return false;
    }
    Table& m_table;
    // 0 outside everything. In the array form the array is 1 and a record 2; in JSON Lines a
    // record is 1.
    int m_depth = 0;
    // m_inArray ends with the closing bracket, while m_arrayRows stays set: it says that records
    // are counted here and not numbered by the caller.
    bool m_inArray = false, m_arrayRows = false;
    std::size_t m_column = 0;
};

// A first byte '[' selects the array form; anything else is read line by line, so a single object
// spread over several lines is refused at its first line.
void readJson(Table& table, const std::string& bytes) {
    const std::size_t first = bytes.find_first_not_of(" \t\r\n");
    JsonRecords records(table);
    if (first != std::string::npos && bytes[first] == '[') {
        if (!nlohmann::json::sax_parse(bytes, &records)) {
            // Between records, the fault is in the next one.
            throw refusal(rowLabel(table, records.row + (records.inRecord() ? 0 : 1)) + ": " +
                          records.problem);
        }
        return;
    }
    // JSON Lines: a record per line, numbered as the line.
    std::size_t at = 0;
    long number = 0;
    // After a last line without an LF, at is size + 1 and the loop ends. After a final LF, at
    // equals size and one more empty line is seen, which is skipped below. An empty file gives no
    // records and no error.
    while (at <= bytes.size()) {
        std::size_t end = bytes.find('\n', at);
        if (end == std::string::npos) end = bytes.size();
        const std::string line = bytes.substr(at, end - at);
        ++number;
        at = end + 1;
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        // The reader is new for each line but the table is shared, so a key keeps its column from
        // line to line.
        JsonRecords one(table);
        one.row = number;
        if (!nlohmann::json::sax_parse(line, &one)) {
            throw refusal(rowLabel(table, number) + ": " + one.problem);
        }
    }
}

// The header's cells name the file's columns; a header row is not a record.
void takeHeader(Table& table, const ShopMap& map) {
    // Without a header row table.header stays empty, and the map can find columns by number only.
    // The remaining rows keep their numbers: the first record after the header is still row 2.
    if (!map.header || table.rows.empty()) return;
    table.header = table.rows.front().cells;
    table.rows.erase(table.rows.begin());
}

// A number as the map writes it into the write line: the decimal comma made
// a point, the point moved by shift places. A text that is no plain decimal
// is left as it stands for the line check to refuse.
std::optional<std::string> movedNumber(std::string text, char decimal, int shift) {
    if (decimal == ',') {
        // With a decimal comma a point could only be a thousands mark, and 1.299,00 is refused
        // rather than read as some other price.
        if (text.find('.') != std::string::npos) return std::nullopt;
        std::replace(text.begin(), text.end(), ',', '.');
    }
    // With nothing to shift, blanks, sign and leading zeros stay as written; only the comma has
    // changed.
    if (shift == 0) return text;
    const std::size_t from = text.find_first_not_of(' ');
    const std::size_t to = text.find_last_not_of(' ');
    if (from == std::string::npos) return text;  // empty: 0 either way
    std::string body = text.substr(from, to - from + 1);
    std::string sign;
    if (body[0] == '-' || body[0] == '+') {
        sign = body.substr(0, 1);
        body.erase(0, 1);
    }
    // The shift works on the digits as text, so no rounding can occur. "1.99" with shift 2: digits
    // "199", pointAt 1 + 2 = 3, result "199".
    const std::size_t point = body.find('.');
    std::string whole = body.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : body.substr(point + 1);
    const std::string digits = whole + fraction;
    // Refuses a lone sign or point, an exponent, and a second point, which would still be in the
    // fraction.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    long pointAt = static_cast<long>(whole.size()) + shift;
    std::string all = digits;
    // Zeros in front make room for a shift to the left. "5" with shift -3: pointAt is -2, the
    // digits become "005" and the result is "0.005".
    if (pointAt < 0) {
        all.insert(0, static_cast<std::size_t>(-pointAt), '0');
        pointAt = 0;
    }
    // A shift past the last digit needs zeros behind. "1.5" with shift 3: pointAt is 4, "15"
    // becomes "1500".
    if (pointAt > static_cast<long>(all.size()))
        all.append(static_cast<std::size_t>(pointAt) - all.size(), '0');
    whole = all.substr(0, static_cast<std::size_t>(pointAt));
    fraction = all.substr(static_cast<std::size_t>(pointAt));
    // For zeros only, find_first_not_of gives npos; the min turns that into the full length, and
    // the return puts a single "0" back.
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    return sign + (whole.empty() ? "0" : whole) + (fraction.empty() ? "" : "." + fraction);
}

// An unset column and an empty one look alike in the line, so the difference has to be used before
// joining. Nothing is quoted or escaped: mapShopFile has already refused values with a comma or a
// line end.
std::string joined(const std::vector<std::optional<std::string>>& columns) {
    std::string line;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i) line += ',';
        if (columns[i]) line += *columns[i];
    }
    return line;
}

// The reverse of joined(): empty columns are kept, also at the end, so "7,,x," gives four pieces
// and positions still match the write columns.
std::vector<std::string> splitColumns(const std::string& line) {
    std::vector<std::string> columns;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = line.find(',', start);
        columns.push_back(line.substr(start, at == std::string::npos ? at : at - start));
        if (at == std::string::npos) return columns;
        start = at + 1;
    }
}

// How many columns the type's write line has: its last column that holds a value.
int writeColumnCount(const TypeInfo& type) {
    int count = 0;
    for (int i = 0;; ++i) {
        // Cleared and sized anew for each call, so that nothing of the previous column is left in
        // it.
        scalelink_column_info_t info{};
        info.size = sizeof info;
        if (scalelink_column_info(type.code, i, &info, sizeof info) < 0) break;
        count = std::max(count, info.strToBinColumn);
    }
    return count;
}

// The library's sentence about a mapped row, with the row and the file's
// column: "prices.csv row 812, column "Preis": '1.9.9' is not a number".
std::string rowProblem(const MappedFile& mapped, const MappedRow& row, const std::string& detail,
                       const std::vector<std::string>& given) {
    const Table& table = mapped.table;
    std::string where = rowLabel(table, row.number);
    std::string sentence = detail;
    // A sentence that begins "column N: " is taken apart to find the map's entry for N; any other
    // is passed on whole after the row label.
    const std::size_t column =
        detail.rfind("column ", 0) == 0 ? detail.find(": ") : std::string::npos;
    if (column != std::string::npos) {
        // 7 is the length of "column "; atoi stops at the colon.
        const int number = std::atoi(detail.c_str() + 7);
        for (const MapColumn& c : mapped.map.columns) {
            if (c.writeColumn != number) continue;
            sentence = detail.substr(column + 2);
            if (c.constant) {
                where += ", [constants] " + c.name;
            } else {
                where +=
                    ", column \"" + (c.header.empty() ? std::to_string(c.number) : c.header) + "\"";
                // The value as the file holds it, not as the map rewrote it.
                const std::string& original = given[static_cast<std::size_t>(number - 1)];
                // The map may have rewritten the value: a cell 1,99 with shift 2 was checked as
                // '199', and the message should show '1,99'. The caller's given must have a place
                // for each write column; an empty text there leaves the sentence as it is.
                const auto& written = row.columns[static_cast<std::size_t>(number - 1)];
                const std::size_t at =
                    written ? sentence.find("'" + *written + "'") : std::string::npos;
                if (at != std::string::npos && !original.empty())
                    sentence.replace(at + 1, written->size(), original);
            }
            return where + ": " + sentence;
        }
        where +=
            ", " + detail.substr(0, column) + " (not in the file; the scale's record or empty)";
    }
    return where + ": " + sentence;
}

}  // namespace

// Sorted and without repeats, so that readStoredRecords asks for each record once. Rows that share
// a key all stay in rows.
std::vector<std::uint32_t> MappedFile::keys() const {
    std::vector<std::uint32_t> keys;
    for (const MappedRow& row : rows) keys.push_back(row.key);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

// Reads the map and the file, finds each mapped column, then turns the rows into write columns and
// checks them. It needs no scale, and the first bad row refuses the whole file.
MappedFile mapShopFile(const std::string& path, const std::string& mapPath) {
    MappedFile mapped;
    mapped.map = loadMap(mapPath);
    const ShopMap& map = mapped.map;
    const TypeInfo& type = *map.type;
    Table& table = mapped.table;
    table.name = std::filesystem::path(path).filename().string();
    std::string bytes = readInput(path);
    // Left in place, the UTF-8 mark would become part of the first header name, and a map naming
    // that column would not find it.
    if (map.codePage == 0 && bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);

    if (isJsonFile(path, bytes)) {
        readJson(table, bytes);
    } else {
        const char sep = map.separator == "auto" ? detectSeparator(bytes) : map.separator[0];
        table.separator = std::string(1, sep);
        if (map.separator == "auto") {
            note(table.name + ": columns separated by " + separatorName(sep) + " (detected)");
            output().doc["separator"] = table.separator;
        }
        readCsv(table, bytes, sep);
        takeHeader(table, map);
    }

    // Where each mapped column is in the file; a column not there is refused
    // before any row is looked at.
    std::vector<int> source(map.columns.size(), -1);
    for (std::size_t i = 0; i < map.columns.size(); ++i) {
        const MapColumn& c = map.columns[i];
        // A constant keeps source -1; the row loop takes its value from the map and never uses the
        // index.
        if (c.constant) continue;
        if (!c.header.empty()) {
            // Names must agree exactly, in case and blanks too. Of two columns with the same name
            // the first is taken.
            auto it = std::find(table.header.begin(), table.header.end(), c.header);
            if (it == table.header.end()) {
                std::string names;
                for (const std::string& h : table.header)
                    names += (names.empty() ? "\"" : ", \"") + h + "\"";
                throw refusal(map.path + ": [columns] " + c.name + " = \"" + c.header +
                              "\": " + table.name + " has no such column" +
                              (names.empty() ? std::string() : "; its columns are " + names));
            }
            source[i] = static_cast<int>(it - table.header.begin());
        } else {
            // Rows may differ in length and there may be no header, so a column number is refused
            // only when no row reaches it.
            std::size_t widest = table.header.size();
            for (const Table::Row& row : table.rows) widest = std::max(widest, row.cells.size());
            if (static_cast<std::size_t>(c.number) > widest) {
                throw refusal(map.path + ": [columns] " + c.name + " = " +
                              std::to_string(c.number) + ": " + table.name + " has " +
                              std::to_string(widest) + " columns");
            }
            source[i] = c.number - 1;
        }
    }

    // The larger of the type's own count and the map's highest column, so that writeColumn - 1
    // below stays inside the row's columns.
    mapped.writeColumns = writeColumnCount(type);
    for (const MapColumn& c : map.columns)
        mapped.writeColumns = std::max(mapped.writeColumns, c.writeColumn);
    std::vector<unsigned char> bin(static_cast<std::size_t>(type.recordSize));
    for (const Table::Row& row : table.rows) {
        // This also holds for a row without cells, which is what a blank line gives. Constants are
        // not looked at, so they cannot turn a blank row into a record.
        if (std::all_of(row.cells.begin(), row.cells.end(),
                        [](const std::string& s) { return s.empty(); })) {
            continue;  // a blank row of a spreadsheet
        }
        MappedRow out;
        out.number = row.number;
        out.columns.resize(static_cast<std::size_t>(mapped.writeColumns));
        // The cells before any rewriting, by write column, for the messages.
        std::vector<std::string> given(out.columns.size());
        for (std::size_t i = 0; i < map.columns.size(); ++i) {
            const MapColumn& c = map.columns[i];
            // A row shorter than the mapped column gives an empty value and is not refused.
            std::string value = c.constant ? c.value
                                : static_cast<std::size_t>(source[i]) < row.cells.size()
                                    ? row.cells[static_cast<std::size_t>(source[i])]
                                    : std::string();
            const std::size_t at = static_cast<std::size_t>(c.writeColumn - 1);
            given[at] = value;
            const std::string label =
                rowLabel(table, row.number) +
                (c.constant ? ", [constants] " + c.name
                            : ", column \"" +
                                  (c.header.empty() ? std::to_string(c.number) : c.header) + "\"");
            const bool number =
                c.kind == SCALELINK_KIND_DECIMAL || c.kind == SCALELINK_KIND_INTEGER;
            if (number) {
                // The map's decimal mark describes the file; a constant stands in the map itself
                // and is read with a point. The shift applies to both.
                auto moved = movedNumber(value, c.constant ? '.' : map.decimal, c.shift);
                if (!moved) throw refusal(label + ": '" + value + "' is not a number");
                value = *moved;
            }
            // The loader line's separator and line end cannot stand in a value.
            if (value.find_first_of(",\r\n") != std::string::npos) {
                throw refusal(label + ": '" + given[at] + "' " +
                              (number ? std::string("is not a number")
                                      : "holds a ',' or a line end, which a loader line cannot "
                                        "carry"));
            }
            // Set even when the cell is empty. mappedDataFile fills unset columns only, so an
            // empty cell of the shop replaces the scale's value, while an unmapped column keeps
            // it.
            out.columns[at] = value;
        }
        // As a new record: the map's columns, every other one empty.
        std::vector<std::optional<std::string>> asNew = out.columns;
        // A first check before any scale is asked; mappedDataFile checks again once the stored
        // columns are merged in.
        const RecordVerdict verdict = checkRecordLine(type, joined(asNew), map.codePage);
        if (!verdict.bad.empty()) throw refusal(rowProblem(mapped, out, verdict.bad, given));
        // The buffer is shared by all rows, and zeroing it keeps bytes of the previous record out
        // of this one. The binary record serves here only to obtain the key.
        std::fill(bin.begin(), bin.end(), 0);
        const std::string line = joined(out.columns);
        type.strToBin(line.c_str(), line.size(), bin.data(), bin.size(), ",");
        out.key = recordKey(type, bin.data());
        mapped.rows.push_back(std::move(out));
    }
    return mapped;
}

// Asks for one key at a time, as a range from key to key. A key the scale does not return is
// missing from the result, and mappedDataFile then treats its row as a new record.
std::map<std::uint32_t, std::string> readStoredRecords(Line& line, const TypeInfo& type,
                                                       const std::vector<std::uint32_t>& keys) {
    std::map<std::uint32_t, std::string> stored;
    for (std::uint32_t key : keys) {
        ReadResult read = readRange(line, type, key, key);
        if (read.result == -1) {
            throw transferFailure(line, read.result,
                                  "reading " + std::string(type.name) + " " + std::to_string(key) +
                                      " before writing it",
                                  FailureAdvice::RunAgain);
        }
        // binary and records run in parallel, the same index being the same record; the loop ends
        // with the shorter of them.
        for (std::size_t i = 0; i < read.binary.size() && i < read.records.size(); ++i) {
            if (recordKey(type, read.binary[i].data()) == key) stored[key] = read.records[i];
        }
    }
    return stored;
}

// Lays the shop's columns over the stored record and writes the result as a loader file to a
// scratch path. Rows that share a key are each merged with the same stored record, so the second
// does not see what the first changed.
DataFile mappedDataFile(const MappedFile& mapped,
                        const std::map<std::uint32_t, std::string>& stored) {
    const TypeInfo& type = *mapped.map.type;
    DataFile file;
    file.path = mapped.table.name;
    file.mode = 4;
    file.type = &type;
    file.command = "WRITE";
    file.codePage = mapped.map.codePage != 0 ? mapped.map.codePage : textChoice().scalePage();
    // The lines are held without their ends, which loaderText adds; hence the marker line loses
    // its last two characters.
    file.lines.push_back(markerLine(type).substr(0, markerLine(type).size() - 2));
    file.firstDataLine = 1;
    for (const MappedRow& row : mapped.rows) {
        std::vector<std::optional<std::string>> columns = row.columns;
        // The shop's texts in the scale's code page, unless the map's encoding
        // names the one they are in; the scale's own values below already are.
        if (mapped.map.codePage == 0) {
            for (auto& c : columns) {
                if (c) *c = scaleBytesOfText(rowLabel(mapped.table, row.number), *c, textChoice());
            }
        }
        auto it = stored.find(row.key);
        // Without a stored record the unset columns simply come out empty.
        if (it != stored.end()) {
            std::string read = it->second;
            while (!read.empty() && (read.back() == '\n' || read.back() == '\r')) read.pop_back();
            // A record as read differs in form from the line that writes it, so it is converted
            // before its columns can be matched by position. If that fails the row is refused,
            // since writing it would lose the other columns.
            const std::optional<std::string> write = writeForm(type, read);
            if (!write) {
                throw refusal(rowLabel(mapped.table, row.number) + ": the scale's " +
                              std::string(type.name) + " " + std::to_string(row.key) +
                              " has no write line to keep its other columns");
            }
            const std::vector<std::string> held = splitColumns(*write);
            // Grown but never cut, so the shop's columns beyond the stored ones survive.
            if (columns.size() < held.size()) columns.resize(held.size());
            for (std::size_t i = 0; i < held.size(); ++i) {
                // With shop columns 7, unset, 199 and the stored 7, Apples, 150, 2 the line
                // becomes 7,Apples,199,2.
                if (!columns[i]) columns[i] = held[i];
            }
        }
        std::string line = joined(columns);
        const RecordVerdict verdict = checkRecordLine(type, line, file.codePage);
        if (!verdict.bad.empty()) {
            std::vector<std::string> given(
                columns.size());  // the scale's values are in the sentence
            throw refusal(rowProblem(mapped, row, verdict.bad, given));
        }
        // Copied here first, because the next statement moves the line away. The record carries
        // the shop file's row number, so that later messages can name that row.
        file.lines.push_back(line);
        file.records.push_back({row.number, std::move(line)});
    }
    file.dataLines = static_cast<long>(file.records.size());
    // Built after the last row is in, since the scratch file gets exactly these bytes.
    file.bytes = loaderText(file);
    file.sendPath = scratchPath("mapped.txt");
    writeWholeFile(file.sendPath, file.bytes);
    return file;
}

std::string loaderText(const DataFile& file) {
    std::string text;
    for (const std::string& line : file.lines) text += line + "\r\n";
    return text;
}

// The file is mapped before the session is opened, so a fault in it is reported without contacting
// the scale. The session goes back to the caller, which can use the same connection for the write.
DataFile mappedInputFromScale(const std::string& path, const std::string& mapPath,
                              const std::string& scale, std::unique_ptr<ScaleSession>& session) {
    const MappedFile mapped = mapShopFile(path, mapPath);
    session = std::make_unique<ScaleSession>(scale);
    session->line.requireAcknowledge();
    const std::vector<std::uint32_t> keys = mapped.keys();
    note("reading the " + std::to_string(keys.size()) + " " + mapped.map.type->name +
         " records of " + mapped.table.name +
         " the scale holds, to keep the columns the map "
         "does not name");
    return mappedDataFile(mapped, readStoredRecords(session->line, *mapped.map.type, keys));
}

int convertWithMap(const std::string& typeName, const std::string& in, const std::string& out,
                   const std::string& mapPath) {
    if (in.empty() || in == "-") {
        throw Failure(kExitUsage, "convert --map reads a file: give -i FILE");
    }
    const MappedFile mapped = mapShopFile(in, mapPath);
    // Types are compared by address, so the map's type and findType must point into the same set
    // of TypeInfo objects.
    if (!typeName.empty() && &findType(typeName) != mapped.map.type) {
        throw Failure(kExitUsage, mapPath + " maps " + mapped.map.type->name + " records, not " +
                                      findType(typeName).name);
    }
    // No scale is involved, so nothing is stored and columns the map does not name stay empty.
    const DataFile file = mappedDataFile(mapped, {});
    const FileCheck check = checkDataFile(file);  // warnings on stderr, texts shortened
    DataFile written = file;
    // Keeps the marker line alone; the loop then adds the records the check found good, in the
    // text it gives them.
    written.lines.resize(1);
    for (const FileRecord& record : check.good) written.lines.push_back(record.text);
    // Plain lines on stdout would break the JSON document, so they go into it instead, without the
    // marker line. With an output file named, the loader text is written there in both cases.
    if (output().json && (out.empty() || out == "-")) {
        output().doc["lines"] =
            std::vector<std::string>(written.lines.begin() + 1, written.lines.end());
    } else {
        writeOutput(out, loaderText(written));
    }
    output().doc["records"] = check.good.size();
    note("converted " + std::to_string(check.good.size()) + " rows of " + mapped.table.name +
         " to " + mapped.map.type->name + " lines");
    return kExitOk;
}

}  // namespace scalectl
