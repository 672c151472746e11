// Data files: what a file writes, its lines checked before sending, binary
// blocks, and whole-file input and output.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "scalelink.h"

namespace scalectl {

// One record line of a data file, with its line number for messages.
struct FileRecord {
    long line = 0;
    std::string text;
};

// Text files of the loader.
struct DataFile {
    std::string path;                 // as given ("-": standard input)
    std::string sendPath;             // the file the library reads (a copy for "-")
    int mode = 2;                     // the loader's mode, 0 for a binary data file
    const TypeInfo* type{};           // what the file writes (PLU unless a header says else)
    std::string command;              // "WRITE" unless a header says else
    long dataLines = 0;               // lines that become records (progress total)
    std::vector<FileRecord> records;  // data records, tabs split, empty lines skipped
    std::vector<std::string> lines;   // every line, line ends cut
    std::size_t firstDataLine = 0;    // index in lines of the first record line
    std::string bytes;                // the whole file
    bool fromStdin = false;
    bool isWrite() const;
    bool isMemoryImage() const { return type != nullptr && type->code == 802; }
};
// Reads the file (or standard input for "-") to learn its mode (when mode is
// negative: guessed), type and lines; throws a file Failure when it cannot
// be read or its header line does not parse.
DataFile inspectDataFile(const std::string& path, int mode);

// A temporary directory of this process, removed at exit.
std::string scratchPath(const std::string& name);

// What the check of a file found before sending it.
struct LineProblem {
    long line = 0;
    std::string what;
};
struct FileCheck {
    std::vector<LineProblem> bad;      // the library cannot take the line as it stands
    std::vector<LineProblem> changed;  // the record keeps other values than the line gave
    std::vector<FileRecord> good;      // the records that are not bad (texts shortened)
    bool rewritten = false;            // a text of good was shortened
};
// One record line through the library's line check: bad names the refusal,
// changed the warning; an over-long text is shortened in text to its last
// whole character (shortened says so).
struct RecordVerdict {
    std::string text;
    std::string bad, changed, shortened;
};
RecordVerdict checkRecordLine(const TypeInfo& type, const std::string& line, int codePage);
// Checks every record of a write file and, for a memory image, its image
// files. Prints each problem as FILE:LINE: ... on stderr (the first 20 of
// each kind, then a count).
FileCheck checkDataFile(const DataFile& file);
// The check's verdict for send and push: a file Failure for bad lines
// (unless skipBad) or for changed values under strict; the file to send
// (the good lines only when some were skipped).
struct CheckOptions {
    bool skipBad = false;
    bool strict = false;
};
DataFile preparedForSending(const DataFile& file, const FileCheck& check,
                            const CheckOptions& options);

// Binary data files: blocks of a command header and up to one frame's records.
struct BinaryBlock {
    CMDHEADER header{};
    const TypeInfo* type{};
    std::string records;  // whole records, back to back
    int count = 0;
};
// Splits a binary data file as the library's loader reads it; a file Failure
// for an unknown data type or a block cut short.
std::vector<BinaryBlock> binaryBlocks(const std::string& path, const std::string& bytes);
std::string binaryBlockBytes(const BinaryBlock& block);

std::string readWholeFile(const std::string& path);  // throws a file Failure
void writeWholeFile(const std::string& path, std::string_view bytes);

// Whole-file input and output; an empty path or "-" is standard input or output.
std::string readInput(const std::string& path);
void writeOutput(const std::string& path, std::string_view bytes);

// The marker line the loader hands out, with the command WRITE, so that
// what follows it can be sent back as it stands.
std::string markerLine(const TypeInfo& type);

// Splits a delivered text into record lines, each ending with CR LF.
void splitRecordTexts(std::string_view text, std::vector<std::string>& out);

}  // namespace scalectl
