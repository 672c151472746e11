// Sending data files and reading key ranges through the library's transfers.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "scalectl.h"

namespace scalectl {

namespace {

// Has the library parse "name,command", for instance "PLU,READ GE", into the binary header that
// the transfers below start from. A header is filled only when the parser reports exactly 8 bytes.
// Any other result throws before the caller sends anything, so no half-built header reaches the
// scale.
CMDHEADER headerFor(const TypeInfo& type, const char* command) {
    std::string names = std::string(type.name) + "," + command;
    CMDHEADER header{};
    if (StrToBinCmd(names.c_str(), names.size(), &header, sizeof header, ",") != 8) {
        throw Failure(kExitFailed, "the library does not accept the command line \"" + names +
                                       "\"; this scalectl and its library do not match");
    }
    return header;
}

// The loader's range text: first and last key, then zero columns enough for
// every type's reader to take the line as its request record.
std::string rangeText(std::uint32_t first, std::uint32_t last) {
    return std::to_string(first) + "," + std::to_string(last) + ",0,0,0,0,0,0,0,0,0,0,0,0,";
}

struct Collector : Line::Listener {
    ReadResult* out;
    Line* line;
    std::size_t recordSize;
    void progress(long) override {}
    void data(std::string_view text) override {
        splitRecordTexts(text, out->records);
        // The binary record of the reply the text was made of.
        const unsigned char* bin = line->binOut();
        out->binary.emplace_back(bin, bin + recordSize);
    }
};

}  // namespace

ReadResult readRange(Line& line, const TypeInfo& type, std::uint32_t first, std::uint32_t last) {
    CMDHEADER header = headerFor(type, "READ GE");
    std::string text = rangeText(first, last);
    ReadResult out;
    Collector collector;
    collector.out = &out;
    collector.line = &line;
    collector.recordSize = std::min<std::size_t>(type.recordSize, Line::kBufferSize);
    line.setListener(&collector);
    line.markEvent();
    out.result = ProcStrStream(&header, text.c_str(), static_cast<int>(text.size()), line.binOut(),
                               Line::kBufferSize, line.textOut(), Line::kBufferSize, line.handle(),
                               0, "\t", ",");
    line.setListener(nullptr);
    return out;
}

int deleteRange(Line& line, const TypeInfo& type, std::uint32_t first, std::uint32_t last) {
    CMDHEADER header = headerFor(type, "DELETE");
    std::string text = rangeText(first, last);
    line.markEvent();
    return ProcStrStream(&header, text.c_str(), static_cast<int>(text.size()), line.binOut(),
                         Line::kBufferSize, line.textOut(), Line::kBufferSize, line.handle(), 0,
                         "\t", ",");
}

// Expects count records lying back to back, each type.recordSize bytes long: 3 records of 40 bytes
// make a block of 120. The count is passed on unchecked and not split here, so callers have to
// keep it within what one transfer may carry.
int writeRecords(Line& line, const TypeInfo& type, const unsigned char* records, int count) {
    CMDHEADER header = headerFor(type, "WRITE");
    line.markEvent();
    return ProcBinStream(&header, records, count * type.recordSize, count, line.binOut(),
                         Line::kBufferSize, line.textOut(), Line::kBufferSize, line.handle(), ",");
}

int deleteAll(Line& line, const TypeInfo& type) {
    CMDHEADER header = headerFor(type, "DELETE ALL");
    // Columns 3 and 4 carry the two values of the delete-all frame.
    std::string text = std::string(type.name) + ",DELETE ALL,0,0,0,0";
    line.markEvent();
    return ProcStrStream(&header, text.c_str(), static_cast<int>(text.size()), line.binOut(),
                         Line::kBufferSize, line.textOut(), Line::kBufferSize, line.handle(), 0,
                         "\t", ",");
}

SendOutcome sendDataFile(Line& line, const DataFile& file, bool showProgress) {
    ProgressBar bar(showProgress, isatty(STDERR_FILENO) != 0, file.dataLines);
    line.setListener(&bar);
    line.markEvent();
    auto start = std::chrono::steady_clock::now();
    SendOutcome outcome;
    outcome.result = file.mode == 0 ? LoadBinFile(file.path.c_str(), line.handle(), 0, 0)
                                    : LoadTxtFile(file.path.c_str(), line.handle(), 0, file.mode);
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    line.setListener(nullptr);
    // A PLU batch is counted before its result is known; other types count
    // only lines the scale took.
    outcome.sent =
        outcome.result < 0 && file.type->code == 207 ? line.previousCount() : line.lastCount();
    return outcome;
}

}  // namespace scalectl
