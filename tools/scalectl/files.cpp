// Data files as the loader reads them, and record texts as reads deliver them.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "scalectl.h"

namespace scalectl {

namespace {

// Cuts at each separator and keeps empty pieces, so the result has one piece more than there are
// separators: "a,,b" gives "a", "" and "b". Empty text gives one empty piece, never an empty
// vector.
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

// The first column is not looked at: columns two and three, for instance "PLU,WRITE", go through
// the library's own command parser, and only a result of 8 counts as a header.
bool isHeaderLine(const std::vector<std::string>& columns) {
    if (columns.size() < 3) return false;
    std::string names = columns[1] + "," + columns[2];
    CMDHEADER header{};
    return StrToBinCmd(names.c_str(), names.size(), &header, sizeof header, ",") == 8;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

}  // namespace

// Binary mode keeps CR LF pairs and zero bytes as they are, which the mode guess in
// inspectDataFile depends on. An empty file yields an empty string, not a Failure.
std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw Failure(kExitFile, "cannot open " + path + ": " + std::strerror(errno) +
                                     "; check the path and that the file is readable");
    }
    std::ostringstream bytes;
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

DataFile inspectDataFile(const std::string& path, int mode) {
    DataFile file;
    file.path = path;
    file.type = &findType("PLU");
    file.command = "WRITE";
    const std::string bytes = readWholeFile(path);

    // Only a guess is settled by a zero byte; a text mode the caller asked for stays. In mode 0
    // the function returns early, with no records, dataLines at 0, and type and command at their
    // defaults.
    if (mode < 0 && bytes.find('\0') != std::string::npos) mode = 0;
    if (mode == 0) {
        file.mode = 0;
        return file;
    }

    std::vector<std::string> lines = splitAt(bytes, '\n');
    // Without this, the "D:A" comparison would miss in a CR LF file, and a blank line would hold a
    // CR and count as data.
    for (std::string& l : lines) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
    }
    const std::string first = lines.empty() ? std::string() : lines.front();
    const std::vector<std::string> firstColumns = splitAt(first, ',');
    if (mode < 0) {
        // The header test comes first, then the "D:A" line; anything else is taken as mode 2,
        // whose first line is already data.
        mode = isHeaderLine(firstColumns) ? 4 : equalsNoCase(first, "D:A") ? 3 : 2;
    }
    file.mode = mode;

    // Mode 1 drops its first line whatever it holds, while mode 3 drops it only when it really is
    // "D:A". In mode 2 every line is data.
    std::size_t from = 0;
    if (mode == 1) from = 1;
    if (mode == 3 && equalsNoCase(first, "D:A")) from = 1;
    if (mode == 4) {
        from = 1;
        if (firstColumns.size() < 3) {
            throw Failure(kExitUsage, path +
                                          ": the first line is no header line; in mode 4 it "
                                          "names the type and the command, for example "
                                          "[QZ_STAND_FIRE,PLU,WRITE,0,0,0,0]");
        }
        // The lookup runs before the header check so that an unknown type gets findType's own
        // message. What still fails after it can then be put down to the command name.
        file.type = &findType(firstColumns[1]);
        if (!isHeaderLine(firstColumns)) {
            throw Failure(kExitUsage,
                          path + ": unknown command name \"" + firstColumns[2] +
                              "\" in the header line; the commands are WRITE, DELETE, READ, "
                              "READ GE, READ LE, READ G, READ L, READ ALL and DELETE ALL");
        }
        file.command = firstColumns[2];
    }
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        // Counted before the tab split, so a line "a<TAB>b" adds one to dataLines but two entries
        // to records.
        ++file.dataLines;
        for (std::string& record : splitAt(lines[i], '\t')) {
            if (!record.empty()) file.records.push_back(std::move(record));
        }
    }
    // With a command other than WRITE the total is 0, although the records stay filled.
    if (!equalsNoCase(file.command, "WRITE")) file.dataLines = 0;
    return file;
}

std::string markerLine(const TypeInfo& type) {
    return std::string("[QZ_STAND_FIRE,") + type.name + ",WRITE,0,0,0,0]\r\n";
}

// Appends to out without clearing it, so texts from several calls can gather in one vector.
// "A\r\nB" adds "A\r\n" and "B\r\n"; empty text adds nothing.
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
