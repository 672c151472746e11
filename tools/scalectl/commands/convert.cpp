// convert: a binary data file to text lines and back, offline, with the
// library's converters; files or pipes. The binary form is the one `send`
// takes as a binary data file (and the library's LoadBinFile): blocks of the
// 8-byte command header (the type, command WRITE) and up to one frame's
// records (8 for PLU, 1 for the other types), record after record.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>

#include "commands/commands.h"
#include "core/failure.h"
#include "core/files.h"
#include "core/line.h"
#include "core/output.h"
#include "core/table_input.h"
#include "core/transfers.h"
#include "core/types.h"

namespace scalectl {

namespace {

// Both conversions start here, so binToStr is known to be set before convertToText calls it; a
// report type is refused even if it has a converter. The result is a reference to the entry
// findType gives, not a copy, because convertToText compares its address with the type of each
// block.
const TypeInfo& convertibleType(const std::string& name) {
    const TypeInfo& type = findType(name);
    if (type.binToStr == nullptr || type.isReport) {
        throw Failure(kExitUsage, std::string("\"") + type.name +
                                      "\" records have no line form to convert; convert works "
                                      "on master data types such as PLU, Tare or Vendor");
    }
    return type;
}

// Standard output holds the JSON document: the converted data goes into it
// or to a file.
bool toStandardOutputWithJson(const std::string& out) {
    return output().json && (out.empty() || out == "-");
}

// Builds the header from its text form, for PLU the string "PLU,WRITE". The comma here is fixed
// and has nothing to do with --sep, which separates only the columns of records. The struct starts
// zeroed, so a byte that StrToBinCmd does not set is zero in the file.
CMDHEADER writeHeader(const TypeInfo& type) {
    const std::string names = std::string(type.name) + ",WRITE";
    CMDHEADER header{};
    StrToBinCmd(names.c_str(), names.size(), &header, sizeof header, ",");
    return header;
}

// Walks block by block and record by record and collects all lines in memory; output starts only
// after the last record, so a bad block or record leaves nothing half written.
int convertToText(const std::string& typeName, const std::string& in, const std::string& out,
                  const std::string& sep) {
    const TypeInfo& type = convertibleType(typeName);
    const std::string source = in.empty() || in == "-" ? std::string("standard input") : in;
    const std::vector<BinaryBlock> blocks = binaryBlocks(source, readInput(in));
    std::string text;
    std::vector<char> line(8192);
    long records = 0;
    for (const BinaryBlock& block : blocks) {
        // Types are compared by address, so both sides must point at the same type table entry.
        // The block number in the message comes from the position in the vector, which works
        // because block is a reference into it: the third block gives 2 + 1 = 3.
        if (block.type != &type) {
            throw Failure(kExitFile, source + ": block " + std::to_string(&block - &blocks[0] + 1) +
                                         " holds " + block.type->name + " records, not " +
                                         type.name);
        }
        for (int i = 0; i < block.count; ++i) {
            // Records lie back to back without separators, so record i starts at i * recordSize;
            // with 100-byte records, record 2 starts at byte 200.
            const char* record =
                block.records.data() + static_cast<std::size_t>(i) * type.recordSize;
            int n = type.binToStr(record, static_cast<unsigned long>(type.recordSize), line.data(),
                                  line.size(), sep.c_str());
            // A negative n is the failure sign; otherwise n is the length of the line, and exactly
            // that many bytes are taken from the reused buffer, whatever an earlier, longer record
            // left behind them.
            if (n < 0) {
                throw Failure(kExitFailed, "record " + std::to_string(records + 1) +
                                               " could not be written as text");
            }
            text.append(line.data(), static_cast<std::size_t>(n));
            // Types whose line ends with the separator get a line break of their own.
            if (text.empty() || text.back() != '\n') text += "\r\n";
            ++records;
        }
    }
    if (toStandardOutputWithJson(out)) {
        nlohmann::json lines = nlohmann::json::array();
        std::vector<std::string> split;
        splitRecordTexts(text, split);
        // Cuts the line end off: in "12,5\r\n" the last other character is at 3, so 4 characters
        // stay. For a line of nothing but line ends the search gives npos, and npos + 1 wraps to
        // 0, an empty string.
        for (const std::string& l : split)
            lines.push_back(l.substr(0, l.find_last_not_of("\r\n") + 1));
        output().doc["lines"] = lines;
    } else {
        writeOutput(out, text);
    }
    output().doc["records"] = records;
    note("converted " + std::to_string(records) + " " + type.name + " records to text");
    return kExitOk;
}

int convertToBinary(const std::string& typeName, const std::string& in, const std::string& out,
                    const std::string& sep) {
    const TypeInfo& type = convertibleType(typeName);
    // Tested before readInput, so a wrong command line fails at once instead of first waiting for
    // standard input.
    if (toStandardOutputWithJson(out)) {
        throw Failure(kExitUsage,
                      "with --json, convert --to-bin writes its records to a file: give -o FILE");
    }
    const std::string text = readInput(in);
    const std::string source = in.empty() || in == "-" ? std::string("standard input") : in;
    const CMDHEADER header = writeHeader(type);
    std::string bin;
    std::vector<unsigned char> record(static_cast<std::size_t>(type.recordSize));
    std::istringstream lines(text);
    std::string line;
    long number = 0, records = 0;
    while (std::getline(lines, line)) {
        // Two counters: number counts every line, skipped ones too, so that messages match the
        // line in the input; records counts only converted lines and decides where headers go.
        ++number;
        // getline removes only the "\n"; a "\r" left over from "\r\n" would otherwise end up in
        // the last column.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Blank lines and the marker line of a read carry no record.
        if (line.empty() || line.rfind("[QZ_STAND_FIRE", 0) == 0) continue;
        int n = type.strToBin(line.c_str(), line.size(), record.data(), record.size(), sep.c_str());
        if (n <= 0) {
            throw Failure(kExitFile, source + ":" + std::to_string(number) + ": no " + type.name +
                                         " record can be made of this line (too few columns?)");
        }
        // A header opens each block just before its first record. Ten PLU records at 8 a frame get
        // headers before records 0 and 8, the second block holding 2. The test needs records
        // before it is incremented; input without records gives no header at all and so an empty
        // output.
        if (records % type.recordsPerFrame == 0) {
            bin.append(reinterpret_cast<const char*>(&header), sizeof header);
        }
        // The full record size is appended, not n bytes, since readers find records at multiples
        // of recordSize.
        bin.append(reinterpret_cast<const char*>(record.data()), record.size());
        ++records;
    }
    writeOutput(out, bin);
    output().doc["records"] = records;
    note("converted " + std::to_string(records) + " " + type.name + " lines to binary records");
    return kExitOk;
}

struct ConvertOptions {
    std::string type, in, out, sep = ",", map;
    bool toText = false, toBin = false;
};

}  // namespace

void addConvertCommand(CLI::App& app, Cli& cli) {
    // CLI11 writes into these fields while it parses, after this function has returned, and the
    // action reads them later still. The copy of the pointer in the callback keeps the struct
    // alive until then.
    auto o = std::make_shared<ConvertOptions>();
    auto* convertCmd = app.add_subcommand(
        "convert",
        "convert between a binary data file (as send takes it) and text lines (files or pipes; "
        "no scale)");
    convertCmd->add_option("TYPE", o->type, "type name (with --map: the map's)");
    auto* textFlag =
        convertCmd->add_flag("--to-text", o->toText, "a binary data file to text lines");
    auto* binFlag = convertCmd->add_flag("--to-bin", o->toBin, "text lines to a binary data file");
    textFlag->excludes(binFlag);
    convertCmd->add_option("-i,--input", o->in, "input file (default or \"-\": standard input)");
    convertCmd->add_option("-o,--output", o->out,
                           "output file (default or \"-\": standard output)");
    convertCmd->add_option("--sep", o->sep, "column separator")->capture_default_str();
    convertCmd->add_option("--map", o->map,
                           "MAP.toml: the CSV or JSON file of -i to the loader file of its type");
    convertCmd->callback(cli.then([o] {
        // This has to come before the checks below: with a map, TYPE may be empty and neither
        // direction flag is needed. --sep is not passed on here.
        if (!o->map.empty()) return convertWithMap(o->type, o->in, o->out, o->map);
        if (o->type.empty()) throw Failure(kExitUsage, "convert needs a TYPE");
        // Both flags together are already refused by excludes during parsing, so equal here means
        // that neither was given.
        if (o->toText == o->toBin) throw Failure(kExitUsage, "convert needs --to-text or --to-bin");
        return o->toText ? convertToText(o->type, o->in, o->out, o->sep)
                         : convertToBinary(o->type, o->in, o->out, o->sep);
    }));
}

}  // namespace scalectl
