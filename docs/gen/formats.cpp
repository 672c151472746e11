#include "formats.h"

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/type_info.h"
#include "examples.h"
#include "reports/report_text.h"
#include "scalelink.h"

namespace scalelink::docs {
namespace {

// Joins the pieces in one string. GCC 12 warns falsely (-Wrestrict) at -O3 on
// chains of operator+ that start from a literal; appends are clean.
template <class... Pieces>
std::string cat(const Pieces&... pieces) {
    std::string s;
    (s.append(pieces), ...);
    return s;
}

using records::WriteCol;
using records::WriteForm;

std::string format(const char* fmt, double v, int places) {
    char b[64];
    std::snprintf(b, sizeof b, fmt, places, v);
    return b;
}

std::string number(double v, int places) {
    return format("%.*f", v, places < 0 ? 0 : places);
}

scalelink_type_info_t typeAt(int index) {
    scalelink_type_info_t t{};
    if (scalelink_type_info(index, &t, sizeof t) != static_cast<int>(sizeof t)) {
        throw std::runtime_error("no type at index " + std::to_string(index));
    }
    return t;
}

std::vector<scalelink_column_info_t> columnsOf(const scalelink_type_info_t& t) {
    std::vector<scalelink_column_info_t> cols(static_cast<std::size_t>(t.columnCount));
    for (int i = 0; i < t.columnCount; ++i) {
        if (scalelink_column_info(t.code, i, &cols[static_cast<std::size_t>(i)], sizeof cols[0]) !=
            static_cast<int>(sizeof cols[0])) {
            throw std::runtime_error("no column " + std::to_string(i) + " of " + t.name);
        }
    }
    return cols;
}

std::string kindName(int kind, int decimals) {
    switch (kind) {
        case SCALELINK_KIND_INTEGER:
            return "integer";
        case SCALELINK_KIND_DECIMAL:
            return "decimal";
        case SCALELINK_KIND_TEXT:
            return "text";
        case SCALELINK_KIND_FLAG:
            return "flag";
        case SCALELINK_KIND_CONSTANT:
            return "constant";
        case SCALELINK_KIND_CHOICE:
            return "choice";
        case SCALELINK_KIND_DATE_TIME:
            return "date and time";
        case SCALELINK_KIND_BYTES:
            return "bytes";
        case SCALELINK_KIND_NUMBER:
            return decimals < 0 ? "number" : "decimal";
        default:
            return "-";
    }
}

// Markdown table cells: "|" would end the cell.
std::string cell(std::string s) {
    std::string out;
    for (char c : s) {
        if (c == '|') {
            out += "\\|";
        } else {
            out += c;
        }
    }
    return out;
}

std::string code(const std::string& s) {
    return s.empty() ? "`\"\"`" : cat("`", s, "`");
}

std::string form(const scalelink_column_info_t& c) {
    std::string s = kindName(c.kind, c.decimals);
    if (c.kind == SCALELINK_KIND_CONSTANT) s += " " + code(std::string("\"") + c.constant + "\"");
    if (c.kind == SCALELINK_KIND_FLAG && c.fieldBit >= 0) {
        s += " (bit " + std::to_string(c.fieldBit) + ")";
    }
    return s;
}

std::string widthOrRange(const scalelink_column_info_t& c) {
    switch (c.kind) {
        case SCALELINK_KIND_TEXT:
            return c.width ? "at most " + std::to_string(c.width) + " bytes" : "";
        case SCALELINK_KIND_BYTES:
            return std::to_string(c.width) + " bytes";
        case SCALELINK_KIND_FLAG:
            return "0 or 1";
        case SCALELINK_KIND_INTEGER:
            if (c.fieldSize > 4) return "at most " + std::to_string(c.fieldSize) + " digits";
            break;
        default:
            break;
    }
    if (c.minimum == c.maximum) return "";
    const int places = c.decimals < 0 ? 0 : c.decimals;
    return number(c.minimum, places) + " to " + number(c.maximum, places);
}

std::string decimalsOf(const scalelink_column_info_t& c) {
    if (c.kind == SCALELINK_KIND_DECIMAL) return std::to_string(c.decimals);
    if (c.kind == SCALELINK_KIND_NUMBER) return "by line";
    if (c.kind == SCALELINK_KIND_INTEGER) return "0";
    return "";
}

std::string strToBinOf(const scalelink_column_info_t& c) {
    if (!c.strToBinColumn || c.strToBinKind == SCALELINK_KIND_NONE) {
        return c.strToBinColumn ? "column " + std::to_string(c.strToBinColumn) + ", ignored"
                                : "not taken";
    }
    std::string s = "column " + std::to_string(c.strToBinColumn) + ", " +
                    kindName(c.strToBinKind, c.strToBinDecimals);
    if (c.strToBinKind == SCALELINK_KIND_DECIMAL) {
        s += " (" + std::to_string(c.strToBinDecimals) + ")";
    } else if (c.kind == SCALELINK_KIND_DECIMAL && c.strToBinKind == SCALELINK_KIND_INTEGER) {
        s += c.decimals == 2 ? " in hundredths" : c.decimals == 3 ? " in thousandths" : "";
    }
    return s;
}

std::string fieldType(int size, bool isSigned, int kind) {
    if (kind == SCALELINK_KIND_BYTES || kind == SCALELINK_KIND_DATE_TIME) return "bytes";
    if (kind == SCALELINK_KIND_TEXT || size > 4) return "text";
    return std::string(isSigned ? "s" : "u") + std::to_string(8 * size);
}

const char* lineEndText(int end) {
    switch (end) {
        case SCALELINK_LINE_END_CRLF:
            return "columns joined by the separator, then CR LF";
        case SCALELINK_LINE_END_SEPARATOR_CRLF:
            return "every column followed by the separator, then CR LF";
        case SCALELINK_LINE_END_SEPARATOR:
            return "every column followed by the separator, nothing after";
        default:
            return "no line: BinToStr hands out raw bytes";
    }
}

// Hex, 16 bytes a line; runs of 8 or more equal bytes as "00*49".
std::string hexBlock(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    int onLine = 0;
    char b[32];
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t run = 1;
        while (i + run < bytes.size() && bytes[i + run] == bytes[i]) ++run;
        if (run >= 8) {
            std::snprintf(b, sizeof b, "%02X*%zu", bytes[i], run);
            i += run;
            onLine += 4;
        } else {
            std::snprintf(b, sizeof b, "%02X", bytes[i]);
            ++i;
            ++onLine;
        }
        out += b;
        if (i < bytes.size()) out += onLine >= 16 ? "\n" : " ";
        if (onLine >= 16) onLine = 0;
    }
    return out + "\n";
}

// A text in a code block, its CR LF line ends shown as line breaks.
std::string textBlock(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "\r\n") == 0) {
            out += "\n";
            ++i;
        } else {
            out += text[i];
        }
    }
    if (out.empty() || out.back() != '\n') out += "\n";
    return out;
}

std::string fence(const std::string& body) {
    return "```\n" + body + "```\n\n";
}

// A field of the record and what shows it: a column, or a column on some
// lines of a report (line numbers from 1, with the line's label).
struct Shown {
    std::string name;
    std::vector<int> lines;
    std::string label;
};

struct Field {
    int offset, size;
    bool isSigned;
    int kind;
    std::vector<Shown> shown;
};

void addField(std::map<int, Field>& fields, int offset, int size, bool isSigned, int kind,
              const std::string& name, int line = 0, const std::string& label = "") {
    auto [it, added] = fields.try_emplace(offset, Field{offset, size, isSigned, kind, {}});
    if (it->second.size < size) it->second.size = size;
    for (auto& s : it->second.shown) {
        if (s.name == name) {
            if (line) s.lines.push_back(line);
            s.label.clear();  // on several lines
            return;
        }
    }
    it->second.shown.push_back({name, line ? std::vector<int>{line} : std::vector<int>{}, label});
}

std::string shownText(const Shown& s) {
    std::string t = s.name;
    if (s.lines.size() == 1) {
        t += " of line " + std::to_string(s.lines[0]);
    } else if (s.lines.size() > 1) {
        const bool run = s.lines.back() - s.lines.front() + 1 == static_cast<int>(s.lines.size());
        t += " of lines ";
        if (run) {
            t += std::to_string(s.lines.front()) + " to " + std::to_string(s.lines.back());
        } else {
            for (std::size_t i = 0; i < s.lines.size(); ++i) {
                t += (i ? ", " : "") + std::to_string(s.lines[i]);
            }
        }
    }
    return s.label.empty() ? t : t + " (" + s.label + ")";
}

int writeKind(const WriteCol& c) {
    switch (c.form) {
        case WriteForm::Integer:
            return SCALELINK_KIND_INTEGER;
        case WriteForm::Decimal:
            return SCALELINK_KIND_DECIMAL;
        case WriteForm::Text:
        case WriteForm::DbcsText:
            return SCALELINK_KIND_TEXT;
        case WriteForm::Bit:
            return SCALELINK_KIND_FLAG;
        default:
            return SCALELINK_KIND_NONE;
    }
}

int bytesOf(records::FieldType t) {
    using records::FieldType;
    return t == FieldType::U8 || t == FieldType::S8     ? 1
           : t == FieldType::U16 || t == FieldType::S16 ? 2
                                                        : 4;
}

bool signedOf(records::FieldType t) {
    using records::FieldType;
    return t == FieldType::S8 || t == FieldType::S16 || t == FieldType::S32;
}

bool sameColumn(const WriteCol& a, const WriteCol& b) {
    const std::string at = a.text ? a.text : "", bt = b.text ? b.text : "";
    return a.form == b.form && a.type == b.type && a.offset == b.offset && a.arg == b.arg &&
           at == bt && a.fn == b.fn;
}

std::string lineCell(const WriteCol& c, bool offsetsVary) {
    if (c.form == WriteForm::Constant) return code(c.text);
    if (c.form == WriteForm::Custom) {
        return offsetsVary ? "byte " + std::to_string(c.offset) : std::to_string(c.arg);
    }
    std::string s = "offset " + std::to_string(c.offset) + ", " +
                    fieldType(bytesOf(c.type), signedOf(c.type), writeKind(c));
    if (c.form == WriteForm::Decimal) s += ", " + std::to_string(c.arg) + " places";
    return s;
}

// The lines of a report whose text is a fixed list of lines: the columns
// that change from line to line.
void linesSection(std::string& out, const records::TypeNotes& notes,
                  const std::vector<scalelink_column_info_t>& cols, std::map<int, Field>& fields) {
    const auto first = notes.line(0);
    std::vector<std::size_t> varying;
    std::vector<bool> offsetsVary(first.size(), false);
    for (std::size_t k = 0; k < first.size(); ++k) {
        bool differs = false;
        for (std::size_t i = 1; i < notes.lineCount; ++i) {
            differs = differs || !sameColumn(first[k], notes.line(i)[k]);
            offsetsVary[k] = offsetsVary[k] || notes.line(i)[k].offset != first[k].offset;
        }
        if (differs) varying.push_back(k);
    }
    out +=
        "### Lines\n\nOne line of each row, in this order; the columns not shown are the same "
        "on every line.\n\n| Line |";
    for (std::size_t k : varying) out += cat(" ", std::to_string(k + 1), " `", cols[k].name, "` |");
    out += "\n|---|";
    for (std::size_t i = 0; i < varying.size(); ++i) out += "---|";
    out += "\n";
    for (std::size_t i = 0; i < notes.lineCount; ++i) {
        const auto line = notes.line(i);
        std::string label;
        out += "| " + std::to_string(i + 1) + " |";
        for (std::size_t k : varying) {
            out.append(" ").append(cell(lineCell(line[k], offsetsVary[k]))).append(" |");
            if (line[k].form == WriteForm::Constant) label = line[k].text;
        }
        out += "\n";
        for (std::size_t k : varying) {
            const WriteCol& c = line[k];
            // A custom column that moves from line to line shows the byte
            // it stands at.
            const bool byte = c.form == WriteForm::Custom && offsetsVary[k];
            const int kind = byte ? SCALELINK_KIND_INTEGER : writeKind(c);
            if (kind == SCALELINK_KIND_NONE) continue;
            const int size = byte ? 1 : kind == SCALELINK_KIND_TEXT ? c.arg : bytesOf(c.type);
            addField(fields, c.offset, size, !byte && signedOf(c.type), kind,
                     std::string("`").append(cols[k].name).append("`"), static_cast<int>(i + 1),
                     label);
        }
    }
    out += "\n";
}

void recordSection(std::string& out, const scalelink_type_info_t& t,
                   const std::map<int, Field>& fields) {
    out += "### Binary record\n\n" + std::to_string(t.recordSize) +
           " bytes, little-endian.\n\n| Offset | Size | Type | Field |\n|---|---|---|---|\n";
    int at = 0;
    for (const auto& [offset, f] : fields) {
        if (offset > at) {
            out += "| " + std::to_string(at) + " | " + std::to_string(offset - at) +
                   " | - | not shown in the text |\n";
        }
        std::string names;
        for (const auto& n : f.shown) names += (names.empty() ? "" : ", ") + shownText(n);
        out += "| " + std::to_string(offset) + " | " + std::to_string(f.size) + " | " +
               fieldType(f.size, f.isSigned, f.kind) + " | " + cell(names) + " |\n";
        if (offset + f.size > at) at = offset + f.size;
    }
    if (at < t.recordSize) {
        out += "| " + std::to_string(at) + " | " + std::to_string(t.recordSize - at) +
               " | - | not shown in the text |\n";
    }
    out += "\n";
}

void exampleSection(std::string& out, const scalelink_type_info_t& t) {
    const Example* e = nullptr;
    for (const auto& x : examples()) {
        if (x.code == t.code) e = &x;
    }
    if (!e) throw std::runtime_error(std::string("no example for ") + t.name);
    const std::string problem = checkExample(*e);
    if (!problem.empty()) {
        throw std::runtime_error(std::string("the example of ") + t.name +
                                 " does not convert: " + problem);
    }
    const std::string writer = std::string("`BinToStr") + t.stem + "`";
    const std::string reader = std::string("`StrToBin") + t.stem + "`";
    const auto lineRecord = *parseHex(e->lineRecord);
    out += "### Example\n\nWith the separator \",\", " + reader + " takes the line\n\n" +
           fence(textBlock(e->line));
    if (t.isReport) {
        out += "and makes the " + std::to_string(lineRecord.size()) + "-byte selector\n\n" +
               fence(hexBlock(lineRecord)) + writer + " turns the report record\n\n" +
               fence(hexBlock(*parseHex(e->record))) + "into\n\n" + fence(textBlock(e->text));
        return;
    }
    out += "into the record (" + std::to_string(lineRecord.size()) + " bytes)\n\n" +
           fence(hexBlock(lineRecord));
    if (e->text) {
        out += "and " + writer + " writes it back as\n\n" + fence(textBlock(e->text));
    } else {
        out += "and " + writer + " hands out its " + std::to_string(lineRecord.size() - 4) +
               " data bytes as they are.\n\n";
    }
}

std::string anchor(const scalelink_type_info_t& t) {
    std::string a;
    for (const char* p = t.name; *p; ++p) {
        const char c = *p;
        if (c >= 'A' && c <= 'Z') {
            a += static_cast<char>(c - 'A' + 'a');
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') {
            a += c;
        } else if (c == ' ') {
            a += '-';
        }
    }
    return a + "-" + std::to_string(t.code);
}

void typeSection(std::string& out, const scalelink_type_info_t& t) {
    const records::TypeNotes* notes = api::notesOf(t.code);
    if (!notes) throw std::runtime_error(std::string("no notes for ") + t.name);
    const auto cols = columnsOf(t);

    out += std::string("## ") + t.name + " (" + std::to_string(t.code) + ")\n\n" + t.meaning +
           "\n\n| | |\n|---|---|\n";
    out += std::string("| Converters | `BinToStr") + t.stem + "`, `StrToBin" + t.stem + "` |\n";
    out += "| Record | " + std::to_string(t.recordSize) + " bytes |\n";
    if (t.keyWidth) {
        out += "| Key | " + std::to_string(t.keyWidth) + (t.keyWidth == 1 ? " byte" : " bytes") +
               " at offset 0, " + std::to_string(t.keyMin) + " to " + std::to_string(t.keyMax) +
               ", step " + std::to_string(t.keyStep) + " |\n";
    } else {
        out += "| Key | none |\n";
    }
    if (t.isReport) {
        out += "| Report | kind " + std::to_string(t.reportKind) + ", " +
               std::to_string(t.reportRecords) + (t.reportRecords == 1 ? " record" : " records") +
               " per reply" + (t.readOnce ? "; a range read makes one round trip" : "") + " |\n";
    } else {
        out += "| Records per frame | " + std::to_string(t.recordsPerFrame) + " |\n";
    }
    out += std::string("| Line end | ") + lineEndText(t.lineEnd) + " |\n";
    if (t.linesPerRecord > 1) {
        out += "| Lines | " + std::to_string(t.linesPerRecord) + " per record at most |\n";
    }
    if (t.minColumns) {
        out += "| Short line | " + std::string("StrToBin gives ") +
               std::to_string(t.shortLineResult) + " for fewer than " +
               std::to_string(t.minColumns) + " columns |\n";
    }
    out +=
        "\n### Text line\n\n| Column | Name | Form | Width or range | Decimals | Unit | "
        "StrToBin takes it from | Meaning |\n|---|---|---|---|---|---|---|---|\n";
    std::map<int, Field> fields;
    for (const auto& c : cols) {
        out += "| " + (c.column ? std::to_string(c.column) : std::string("-")) + " | `" + c.name +
               "` | " + cell(c.column ? form(c) : "-") + " | " + cell(widthOrRange(c)) + " | " +
               decimalsOf(c) + " | " + c.unit + " | " + strToBinOf(c) + " | " + cell(c.meaning) +
               " |\n";
        if (c.fieldOffset >= 0) {
            addField(fields, c.fieldOffset, c.fieldSize, c.fieldSigned != 0,
                     c.column ? c.kind : c.strToBinKind,
                     cat("`", c.name, "`",
                         c.fieldBit >= 0 ? cat(" (bit ", std::to_string(c.fieldBit), ")") : ""));
        }
    }
    out += "\n";
    if (notes->line && notes->lineCount > 1) linesSection(out, *notes, cols, fields);
    recordSection(out, t, fields);
    exampleSection(out, t);
}

}  // namespace

std::string formatsPage() {
    std::string out =
        "# Record and report formats\n\n"
        "<!-- Generated by scalelink_docgen from the converters' own tables; do not edit. "
        "Regenerate with `cmake --build build --target regenerate`. -->\n\n"
        "Every data type and report has a pair of converters. `BinToStr<stem>` turns one "
        "binary record into text: the line a read from the scale delivers. `StrToBin<stem>` "
        "turns one line into a record: the line a write sends. The two lines are mostly the "
        "same; where they are not, the column tables say which column of the line "
        "`StrToBin` takes a value from, and in which form (a tare weight is read in units "
        "with three places and written as whole thousandths).\n\n"
        "Columns are numbered from 1 and separated by a separator string of the caller's "
        "choice, written whole after each column; there is no escaping. Numbers in records "
        "are little-endian. Money is kept in hundredths of the currency unit and weights in "
        "thousandths of the weight unit. A missing column reads as 0 or as the empty text; "
        "an integer column reads like C's `strtol`, a decimal column the exact value of its "
        "digits (white space, a sign, digits, \".\" and an exponent; places beyond the "
        "column's are dropped toward zero), and decimals are written exactly. The field keeps "
        "the low bits of a value within 32 bits (-2147483648 to 4294967295 for an unsigned "
        "field, to 2147483647 for a signed one); a value beyond them is held at the nearest of "
        "those limits first. Width or range is what the record's field holds.\n\n"
        "Column forms: *integer* (decimal digits, \"-\" before a negative value), *decimal* "
        "(a fixed number of places after \".\"), *text* (bytes of the code page, at most the "
        "field's width), *flag* (\"0\" or \"1\", one bit of a field), *constant* (a fixed text "
        "the record does not hold), *choice* (a name or small code from a fixed list), *date "
        "and time*, *bytes* (raw bytes, not a text) and *number* (integer or decimal, as each "
        "line of a report decides).\n\n"
        "Hosts read the same facts at run time with `scalelink_type_count`, "
        "`scalelink_type_info` and `scalelink_column_info`. In the hex of the examples, "
        "`00*49` stands for 49 bytes 00.\n\n"
        "Reports come from the scale as report records. Their `StrToBin` converters do not "
        "make a report record: they read column 4 of a line split by \",\" into the " +
        std::to_string(reports::kSelectorSize) +
        "-byte selector of a report read (selector kind u8, first number u32, last number u32). "
        "Report lines start with the column \"0,0,0\", with commas whatever the separator, so "
        "that with \",\" the next column is column 4.\n\n";
    out += "## Contents\n\n";
    for (int i = 0; i < scalelink_type_count(); ++i) {
        const auto t = typeAt(i);
        out += std::string("- [") + t.name + " (" + std::to_string(t.code) + ")](#" + anchor(t) +
               ")\n";
    }
    out += "\n";
    for (int i = 0; i < scalelink_type_count(); ++i) typeSection(out, typeAt(i));
    while (out.size() > 1 && out[out.size() - 2] == '\n') out.pop_back();
    return out;
}

}  // namespace scalelink::docs
