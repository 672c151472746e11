// scalelink_luagen: writes the tables block of the Wireshark dissector from
// the library's own tables, so that the dissector never holds a second,
// hand-typed copy of a frame offset, a type code or a record layout.
//
//   scalelink_luagen                  the block on stdout
//   scalelink_luagen --update FILE    the block in FILE replaced
//   scalelink_luagen --check FILE     exit 1 when FILE holds another block
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "protocol/frame.h"
#include "scalelink.h"

namespace {

namespace catalog = scalelink::catalog;
namespace frame = scalelink::protocol;

constexpr const char* kBegin = "-- BEGIN GENERATED TABLES";
constexpr const char* kEnd = "-- END GENERATED TABLES";

// A Lua string literal: the library's texts are plain ASCII, but quotes and
// backslashes in a meaning must not end the literal.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char b[8];
            std::snprintf(b, sizeof b, "\\%03u", c);
            out += b;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// A field name for display filters: "Extra Text" -> "extra_text".
std::string abbrevOf(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out += static_cast<char>(c);
        } else if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c - 'A' + 'a');
        } else if (!out.empty() && out.back() != '_') {
            out += '_';
        }
    }
    while (!out.empty() && out.back() == '_') out.pop_back();
    return out;
}

// How the dissector shows a column's binary field; empty: the column holds
// no field of its own (constants, values spread over a line) and is left out.
std::string wireForm(const scalelink_column_info_t& c) {
    if (c.fieldOffset < 0 || c.fieldSize <= 0) return "";
    const bool integerSized = c.fieldSize == 1 || c.fieldSize == 2 || c.fieldSize == 4;
    switch (c.kind) {
        case SCALELINK_KIND_TEXT:
            return "text";
        case SCALELINK_KIND_FLAG:
            if (c.fieldBit >= 0) return "bit";
            break;
        case SCALELINK_KIND_DECIMAL:
            if (integerSized) return "decimal";
            break;
        case SCALELINK_KIND_BYTES:
        case SCALELINK_KIND_DATE_TIME:
            return "bytes";
        default:
            break;
    }
    if (integerSized) return "int";
    // Digits stored as characters (the PLU item code).
    return c.kind == SCALELINK_KIND_INTEGER ? "text" : "bytes";
}

void writeType(std::ostream& out, const scalelink_type_info_t& t) {
    out << "  {code = " << t.code << ", name = " << quoted(t.name)
        << ", abbrev = " << quoted(abbrevOf(t.name)) << ", record_size = " << t.recordSize
        << ", key_width = " << t.keyWidth << ", records_per_frame = " << t.recordsPerFrame
        << ", is_report = " << (t.isReport ? "true" : "false");
    if (t.isReport) {
        out << ", report_kind = " << t.reportKind << ", report_records = " << t.reportRecords;
    }
    out << ",\n   fields = {\n";
    for (int i = 0; i < t.columnCount; ++i) {
        scalelink_column_info_t c{};
        if (scalelink_column_info(t.code, i, &c, sizeof c) != static_cast<int>(sizeof c)) {
            throw std::runtime_error(std::string("no column ") + std::to_string(i) + " of " +
                                     t.name);
        }
        const std::string form = wireForm(c);
        if (form.empty()) continue;
        out << "    {name = " << quoted(c.name) << ", offset = " << c.fieldOffset
            << ", size = " << c.fieldSize << ", form = " << quoted(form);
        if (form == "int" || form == "decimal") {
            out << ", signed = " << (c.fieldSigned ? "true" : "false");
        }
        if (form == "decimal") out << ", decimals = " << c.decimals;
        if (form == "bit") out << ", bit = " << c.fieldBit;
        if (c.unit && *c.unit) out << ", unit = " << quoted(c.unit);
        out << ",\n     blurb = " << quoted(c.meaning ? c.meaning : "") << "},\n";
    }
    out << "   }},\n";
}

std::string tablesBlock() {
    std::ostringstream out;
    out << kBegin << " (scalelink_luagen; do not edit by hand)\n";
    out << "local tables = {}\n\n";

    out << "-- Frame layout: offsets of the request frame and of the reply forms.\n";
    out << "tables.frame = {\n"
        << "  stx = " << int{frame::kStx} << ", ack = " << int{frame::kAck}
        << ", nak = " << int{frame::kNak} << ", variant_answer = " << int{frame::kVariantAnswer}
        << ",\n  buffer_size = " << frame::kBufferSize
        << ", report_read_code = " << frame::kReportReadCode
        << ", clock_type = " << catalog::kClockType
        << ", variant_query = " << catalog::kVariantQuery << ",\n"
        << "  delete_all = " << catalog::kDeleteAll
        << ", clock_record_size = " << frame::kClockRecordSize
        << ", variant_mask = " << frame::kVariantMask
        << ", variant_shift = " << frame::kVariantShift << ",\n";
    out << "  -- the delete-all record: two 32-bit values at these offsets\n"
        << "  delete_all_record = {size = " << frame::kDeleteAllRecordSize
        << ", first = " << frame::kDeleteAllFirstValue
        << ", second = " << frame::kDeleteAllSecondValue << "},\n";
    out << "  -- the 8 command header bytes a request carries at request.header\n"
        << "  header = {size = " << sizeof(CMDHEADER)
        << ", head_byte = " << offsetof(CMDHEADER, headByte)
        << ", data_type = " << offsetof(CMDHEADER, dataType)
        << ", command = " << offsetof(CMDHEADER, command)
        << ", mid_word = " << offsetof(CMDHEADER, midWord)
        << ", tail_byte = " << offsetof(CMDHEADER, tailByte) << "},\n";
    namespace rq = frame::request;
    out << "  request = {length = " << rq::kLength << ", record_count = " << rq::kRecordCount
        << ", record_size = " << rq::kRecordSize << ", header = " << rq::kHeader
        << ", data_type = " << rq::kDataType << ", command = " << rq::kCommand
        << ", records = " << rq::kRecords << ",\n             overhead = " << rq::kOverhead
        << ", length_extra = " << rq::kLengthExtra << ", crc_extra = " << rq::kCrcExtra << "},\n";
    namespace dr = frame::data_reply;
    out << "  data_reply = {status = " << dr::kStatus << ", stx = " << dr::kStx
        << ", length = " << dr::kLength << ", record_count = " << dr::kRecordCount
        << ", record_size = " << dr::kRecordSize << ", data_type = " << dr::kDataType
        << ",\n                command = " << dr::kCommand << ", records = " << dr::kRecords
        << ", length_extra = " << dr::kLengthExtra << ", max_command_word = " << dr::kMaxCommandWord
        << ", no_records_bit = " << dr::kNoRecordsBit << "},\n";
    namespace rr = frame::report_reply;
    out << "  report_reply = {read_code = " << rr::kReadCode << ", kind = " << rr::kKind
        << ", data = " << rr::kData << ", overhead = " << rr::kOverhead << "},\n";
    out << "}\n\n";

    out << "-- Command codes and their names.\n";
    out << "tables.commands = {\n";
    for (const auto& c : catalog::CommandTable) {
        out << "  [" << c.code << "] = " << quoted(c.name) << ",\n";
    }
    out << "}\n\n";

    out << "-- Data types and reports in catalogue order, with the binary fields of\n"
           "-- their records (offset and size in the record).\n";
    out << "tables.types = {\n";
    const int count = scalelink_type_count();
    for (int i = 0; i < count; ++i) {
        scalelink_type_info_t t{};
        if (scalelink_type_info(i, &t, sizeof t) != static_cast<int>(sizeof t)) {
            throw std::runtime_error("no type at index " + std::to_string(i));
        }
        writeType(out, t);
    }
    out << "}\n";
    out << kEnd << "\n";
    return out.str();
}

bool readFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream held;
    held << in.rdbuf();
    text = held.str();
    return true;
}

// The file's text with its block (from the begin line to the end line and its
// line break) replaced by `block`; false when the markers are missing.
bool replaceBlock(const std::string& text, const std::string& block, std::string& result) {
    const auto begin = text.find(kBegin);
    if (begin == std::string::npos) return false;
    auto end = text.find(kEnd, begin);
    if (end == std::string::npos) return false;
    end = text.find('\n', end);
    end = end == std::string::npos ? text.size() : end + 1;
    result = text.substr(0, begin) + block + text.substr(end);
    return true;
}

int usage() {
    std::cerr << "usage: scalelink_luagen [--update FILE | --check FILE]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 1 && argc != 3) return usage();
    std::string block;
    try {
        block = tablesBlock();
    } catch (const std::exception& e) {
        std::cerr << "scalelink_luagen: " << e.what() << "\n";
        return 1;
    }
    if (argc == 1) {
        std::cout << block;
        return std::cout.good() ? 0 : 1;
    }
    const std::string option = argv[1];
    const std::string path = argv[2];
    if (option != "--update" && option != "--check") return usage();
    std::string text, replaced;
    if (!readFile(path, text)) {
        std::cerr << "scalelink_luagen: cannot read " << path << "\n";
        return 1;
    }
    if (!replaceBlock(text, block, replaced)) {
        std::cerr << "scalelink_luagen: " << path << " has no " << kBegin << " ... " << kEnd
                  << " block\n";
        return 1;
    }
    if (option == "--check") {
        if (replaced == text) return 0;
        std::cerr << path
                  << ": the generated tables differ from the library's; regenerate them with "
                     "`cmake --build build --target regenerate`\n";
        return 1;
    }
    if (replaced == text) return 0;
    std::ofstream out(path, std::ios::binary);
    out << replaced;
    out.close();
    if (!out) {
        std::cerr << "scalelink_luagen: cannot write " << path << "\n";
        return 1;
    }
    return 0;
}
