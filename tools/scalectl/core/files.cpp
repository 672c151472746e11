// Data files as the loader reads them, and record texts as reads deliver them.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "core/failure.h"
#include "core/files.h"
#include "core/output.h"

namespace scalectl {

namespace {

// N separators give N+1 pieces, empty ones included: "a,,b" gives "a", "" and "b", and an empty
// text gives one empty piece. Callers can therefore read piece 0 without a size test, but have to
// drop empty pieces themselves.
std::vector<std::string> splitAt(std::string_view text, char sep) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = text.find(sep, start);
        pieces.emplace_back(text.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos) return pieces;
        start = at + 1;
    }
}

// Columns 1 and 2 are joined again, as in "PLU,WRITE", and put through the library's own
// conversion; only a result of 8 makes a header line. Column 0 is not compared with anything, and
// further columns are ignored.
bool isHeaderLine(const std::vector<std::string>& columns) {
    if (columns.size() < 3) return false;
    std::string names = columns[1] + "," + columns[2];
    CMDHEADER header{};
    return StrToBinCmd(names.c_str(), names.size(), &header, sizeof header, ",") == 8;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The casts matter: tolower is undefined for negative values, which a signed char gives
        // for bytes above 127.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Looks only at the bytes before the first line feed, or at all of them when there is none. An
// empty first line or a NUL in it rules text out; the record check against PLU comes last, after
// the two cheaper forms.
bool isTextFirstLine(std::string_view bytes) {
    std::string_view first = bytes.substr(0, bytes.find('\n'));
    if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
    if (first.empty() || first.find('\0') != std::string_view::npos) return false;
    if (isHeaderLine(splitAt(first, ',')) || equalsNoCase(first, "D:A")) return true;
    return checkRecordLine(findType("PLU"), std::string(first), 0).bad.empty();
}

}  // namespace

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw Failure(kExitFile, "cannot open " + path + ": " + std::strerror(errno) +
                                     "; check the path and that the file is readable");
    }
    std::ostringstream bytes;
    // An empty file sets the fail bit of the string stream here, but its text is still the empty
    // string, so an empty file is returned as such and is no Failure.
    bytes << in.rdbuf();
    return bytes.str();
}

void writeWholeFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw Failure(kExitFile, "cannot write " + path + ": " + std::strerror(errno) +
                                     "; check the directory and the free space");
    }
}

std::string readInput(const std::string& path) {
    if (!path.empty() && path != "-") return readWholeFile(path);
    std::ostringstream bytes;
    bytes << std::cin.rdbuf();
    return bytes.str();
}

void writeOutput(const std::string& path, std::string_view bytes) {
    if (!path.empty() && path != "-") return writeWholeFile(path, bytes);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

bool DataFile::isWrite() const {
    return equalsNoCase(command, "WRITE");
}

std::string scratchPath(const std::string& name) {
    namespace fs = std::filesystem;
    // Built on the first call and destroyed at normal program exit, so a run that needs no scratch
    // file creates no directory. The process id in the name keeps commands running side by side
    // apart.
    static const struct Scratch {
        fs::path dir;
        Scratch() {
            std::error_code ignored;
            dir = fs::temp_directory_path(ignored) /
                  ("scalectl-" + std::to_string(static_cast<long>(getpid())));
            fs::create_directories(dir, ignored);
        }
        ~Scratch() {
            // With an error code remove_all reports failure instead of throwing; an exception
            // leaving this destructor would end the program.
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        }
    } scratch;
    return (scratch.dir / name).string();
}

DataFile inspectDataFile(const std::string& path, int mode) {
    DataFile file;
    file.path = path == "-" ? std::string("standard input") : path;
    file.type = &findType("PLU");
    file.command = "WRITE";
    file.bytes = readInput(path);
    file.sendPath = path;
    if (path.empty() || path == "-") {
        // The library reads files by name: standard input goes through a copy.
        file.fromStdin = true;
        file.sendPath = scratchPath("standard-input");
        writeWholeFile(file.sendPath, file.bytes);
    }
    const std::string& bytes = file.bytes;

    // The first line tells text from binary: a header line, "D:A" or a line
    // of the type makes a text file, whatever bytes follow (they are lines,
    // checked as such); else a NUL makes it binary.
    if (mode < 0 && bytes.find('\0') != std::string::npos && !isTextFirstLine(bytes)) mode = 0;
    // A binary file leaves here with type PLU, command WRITE and no lines or records; the types
    // its blocks really name come from binaryBlocks.
    if (mode == 0) {
        file.mode = 0;
        return file;
    }

    std::vector<std::string> lines = splitAt(bytes, '\n');
    for (std::string& l : lines) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
    }
    // A final line feed leaves one empty piece behind it, so "a\nb\n" is two lines, not three.
    // Only that one is dropped; other blank lines stay, which keeps the line numbers right.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    const std::string first = lines.empty() ? std::string() : lines.front();
    const std::vector<std::string> firstColumns = splitAt(first, ',');
    // A mode the caller gave is kept; only a negative one is guessed, with the header line tried
    // before "D:A" and mode 2 for the rest.
    if (mode < 0) {
        mode = isHeaderLine(firstColumns) ? 4 : equalsNoCase(first, "D:A") ? 3 : 2;
    }
    file.mode = mode;

    // Mode 1 skips its first line whatever it holds, mode 3 only if it is "D:A", mode 2 none. For
    // an empty file in mode 1 this index lies past the end of lines, so compare it with the size
    // before using it.
    std::size_t from = 0;
    if (mode == 1) from = 1;
    if (mode == 3 && equalsNoCase(first, "D:A")) from = 1;
    if (mode == 4) {
        from = 1;
        // This test has to precede the uses of columns 1 and 2 below.
        if (firstColumns.size() < 3) {
            throw Failure(kExitFile, file.path +
                                         ":1: the first line is no header line; in mode 4 it "
                                         "names the type and the command, for example "
                                         "[QZ_STAND_FIRE,PLU,WRITE,0,0,0,0]");
        }
        // The type is looked up before the header as a whole is tested, so that a refusal by
        // isHeaderLine can be put down to the command name.
        file.type = &findType(firstColumns[1]);
        if (!isHeaderLine(firstColumns)) {
            throw Failure(kExitFile,
                          file.path + ":1: unknown command name \"" + firstColumns[2] +
                              "\" in the header line; the commands are WRITE, DELETE, READ, "
                              "READ GE, READ LE, READ G, READ L, READ ALL and DELETE ALL");
        }
        file.command = firstColumns[2];
    }
    file.firstDataLine = from;
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        ++file.dataLines;
        for (std::string& record : splitAt(lines[i], '\t')) {
            if (!record.empty()) {
                file.records.push_back({static_cast<long>(i + 1), std::move(record)});
            }
        }
    }
    file.lines = std::move(lines);
    if (!file.isWrite()) file.dataLines = 0;
    return file;
}

// A block has no record count that is read here: it ends when its frame is full or the file ends.
// With 2 records per frame, a file of 3 records is a header, 2 records, a header and 1 record, so
// only the last block can be short. A header at the very end gives a block of 0 records.
std::vector<BinaryBlock> binaryBlocks(const std::string& path, const std::string& bytes) {
    std::vector<BinaryBlock> blocks;
    std::size_t at = 0;
    while (at < bytes.size()) {
        BinaryBlock block;
        // Comparing what is left, rather than adding to the position, cannot wrap, since the loop
        // keeps the position below the size.
        if (bytes.size() - at < sizeof block.header) {
            throw Failure(kExitFile, path + ": the file ends inside a block header at byte " +
                                         std::to_string(at) + "; it is no binary data file");
        }
        // Copied rather than cast, because the bytes at this position need not be aligned for the
        // struct.
        std::memcpy(&block.header, bytes.data() + at, sizeof block.header);
        at += sizeof block.header;
        for (const TypeInfo& t : types()) {
            if (t.code == block.header.dataType && !t.isReport) block.type = &t;
        }
        if (block.type == nullptr) {
            // The block is not yet in the list, so size plus one is its number counted from 1.
            throw Failure(kExitFile, path + ": block " + std::to_string(blocks.size() + 1) +
                                         " names the data type " +
                                         std::to_string(block.header.dataType) +
                                         ", which the library does not know");
        }
        const std::size_t size = static_cast<std::size_t>(block.type->recordSize);
        while (block.count < block.type->recordsPerFrame && bytes.size() - at >= size) {
            block.records.append(bytes, at, size);
            at += size;
            ++block.count;
        }
        if (block.count < block.type->recordsPerFrame && at < bytes.size()) {
            throw Failure(kExitFile, path + ": block " + std::to_string(blocks.size() + 1) +
                                         " ends with " + std::to_string(bytes.size() - at) +
                                         " bytes that make no whole " + std::to_string(size) +
                                         "-byte " + block.type->name + " record");
        }
        blocks.push_back(std::move(block));
    }
    return blocks;
}

// The header goes out byte for byte as it was read, so joining the results for all blocks of a
// split file gives the file back.
std::string binaryBlockBytes(const BinaryBlock& block) {
    std::string bytes(reinterpret_cast<const char*>(&block.header), sizeof block.header);
    return bytes + block.records;
}

std::string markerLine(const TypeInfo& type) {
    return std::string("[QZ_STAND_FIRE,") + type.name + ",WRITE,0,0,0,0]\r\n";
}

// Appends to out without clearing it, so several deliveries can gather in one list. "A\r\nB" adds
// "A\r\n" and "B\r\n"; an empty text adds nothing.
void splitRecordTexts(std::string_view text, std::vector<std::string>& out) {
    while (!text.empty()) {
        std::size_t end = text.find("\r\n");
        if (end == std::string_view::npos) {
            // A line end of separator only: the record is the rest.
            out.emplace_back(std::string(text) + "\r\n");
            return;
        }
        out.emplace_back(text.substr(0, end + 2));
        text.remove_prefix(end + 2);
    }
}

}  // namespace scalectl
