// convert: binary records to text lines and back, offline, with the
// library's converters; files or pipes.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <sstream>

#include "scalectl.h"

namespace scalectl {

namespace {

// Both directions pass through this check before any input is read, so a report type or one
// without a text converter ends as a usage error with no output touched.
const TypeInfo& convertibleType(const std::string& name) {
    const TypeInfo& type = findType(name);
    if (type.binToStr == nullptr || type.isReport) {
        throw Failure(kExitUsage, std::string("\"") + type.name +
                                      "\" records have no line form to convert; convert works "
                                      "on master data types such as PLU, Tare or Vendor");
    }
    return type;
}

int convertToText(const std::string& typeName, const std::string& in, const std::string& out,
                  const std::string& sep) {
    const TypeInfo& type = convertibleType(typeName);
    const std::string bin = readInput(in);
    const std::size_t size = static_cast<std::size_t>(type.recordSize);
    std::string text;
    std::vector<char> line(4096);
    std::size_t offset = 0;
    // Only whole records are taken. With 100-byte records and 250 bytes of input, the loop
    // converts offsets 0 and 100 and stops at 200, leaving 50 bytes for the check after the write.
    for (; offset + size <= bin.size(); offset += size) {
        int n = type.binToStr(bin.data() + offset, size, line.data(), line.size(), sep.c_str());
        if (n < 0) {
            throw Failure(kExitFailed, "record " + std::to_string(offset / size + 1) +
                                           " could not be written as text");
        }
        text.append(line.data(), static_cast<std::size_t>(n));
        // Types whose line ends with the separator get a line break of their own.
        if (text.empty() || text.back() != '\n') text += "\r\n";
    }
    // A record that fails to convert throws before this point, so nothing is written then;
    // leftover bytes are reported only afterwards, so the whole records still reach the output
    // although the exit code is 1.
    writeOutput(out, text);
    if (offset != bin.size()) {
        std::fprintf(stderr,
                     "scalectl: the input ends with %zu bytes that make no whole %d-byte %s "
                     "record; they were not converted\n",
                     bin.size() - offset, type.recordSize, type.name);
        return kExitFailed;
    }
    // Messages go to stderr because stdout may be carrying the converted data. Empty input gets
    // here too and counts 0 records.
    std::fprintf(stderr, "converted %zu %s records to text\n", offset / size, type.name);
    return kExitOk;
}

int convertToBinary(const std::string& typeName, const std::string& in, const std::string& out,
                    const std::string& sep) {
    const TypeInfo& type = convertibleType(typeName);
    const std::string text = readInput(in);
    std::string bin;
    std::vector<unsigned char> record(static_cast<std::size_t>(type.recordSize));
    std::istringstream lines(text);
    std::string line;
    long number = 0, records = 0;
    while (std::getline(lines, line)) {
        // Skipped lines count as well, so the number in an error matches the line in the input.
        ++number;
        // getline cuts at the line feed only, so a CRLF file, such as the other direction writes,
        // leaves a carriage return that would end up in the last column.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Blank lines and the marker line of a read carry no record.
        if (line.empty() || line.rfind("[QZ_STAND_FIRE", 0) == 0) continue;
        int n = type.strToBin(line.c_str(), line.size(), record.data(), record.size(), sep.c_str());
        if (n <= 0) {
            throw Failure(kExitFailed, "line " + std::to_string(number) + " is no " + type.name +
                                           " record (too few columns?): " + line);
        }
        // The full record size is appended whatever n says, which keeps the fixed stride
        // convertToText steps by.
        bin.append(reinterpret_cast<const char*>(record.data()), record.size());
        ++records;
    }
    // Reached only when every line converted; one bad line throws first and leaves the output
    // unwritten.
    writeOutput(out, bin);
    std::fprintf(stderr, "converted %ld %s lines to binary records\n", records, type.name);
    return kExitOk;
}

struct ConvertOptions {
    std::string type, in, out, sep = ",";
    bool toText = false, toBin = false;
};

}  // namespace

void addConvertCommand(CLI::App& app, Cli& cli) {
    // The callback runs during parsing, after this function has returned, so its captured shared
    // pointer keeps alive the options that CLI11 fills by reference.
    auto o = std::make_shared<ConvertOptions>();
    auto* convertCmd = app.add_subcommand(
        "convert", "convert between binary records and text lines (files or pipes; no scale)");
    convertCmd->add_option("TYPE", o->type, "type name")->required();
    auto* textFlag = convertCmd->add_flag("--to-text", o->toText, "binary records to text lines");
    auto* binFlag = convertCmd->add_flag("--to-bin", o->toBin, "text lines to binary records");
    textFlag->excludes(binFlag);
    convertCmd->add_option("-i,--input", o->in, "input file (default: standard input)");
    convertCmd->add_option("-o,--output", o->out, "output file (default: standard output)");
    convertCmd->add_option("--sep", o->sep, "column separator")->capture_default_str();
    convertCmd->callback(cli.then([o] {
        // The flags exclude each other, so equal values here mean that neither was given.
        if (o->toText == o->toBin) throw Failure(kExitUsage, "convert needs --to-text or --to-bin");
        return o->toText ? convertToText(o->type, o->in, o->out, o->sep)
                         : convertToBinary(o->type, o->in, o->out, o->sep);
    }));
}

}  // namespace scalectl
