// Sending data files and reading key ranges through the library's transfers.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "core/failure.h"
#include "core/output.h"
#include "core/transfers.h"

namespace scalectl {

namespace {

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
    Line::Listener* forward = nullptr;
    bool inFlight = false;  // reads in flight: no output buffer
    bool bytes = false;     // bytes only, no texts
    const TypeInfo* type = nullptr;
    void progress(long count) override {
        if (forward != nullptr) forward->progress(count);
    }
    void data(std::string_view text) override {
        if (inFlight) {
            // Reads in flight deliver bytes; a record of another size is not
            // one of this type's. Its text is the type's own converter's, as
            // the library's text form would be.
            if (text.size() != recordSize) return;
            out->binary.emplace_back(text.begin(), text.end());
            if (bytes || type == nullptr || type->binToStr == nullptr) return;
            std::vector<char> line(4 * Line::kBufferSize);
            const int n = type->binToStr(out->binary.back().data(), recordSize, line.data(),
                                         line.size(), ",");
            if (n > 0) {
                splitRecordTexts(std::string_view(line.data(), static_cast<std::size_t>(n)),
                                 out->records);
            }
            return;
        }
        splitRecordTexts(text, out->records);
        // The binary record of the reply the text was made of.
        const unsigned char* bin = line->binOut();
        out->binary.emplace_back(bin, bin + recordSize);
    }
};

// Each block of a binary data file as one round trip, so that every block
// has its own result (the library's loader keeps none).
SendOutcome sendBinaryBlocks(Line& line, const DataFile& file, ProgressBar& bar) {
    const std::vector<BinaryBlock> blocks = binaryBlocks(file.path, file.bytes);
    SendOutcome outcome;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const BinaryBlock& block = blocks[i];
        int result =
            ProcBinStream(&block.header, block.records.data(),
                          static_cast<int>(block.records.size()), block.count, line.binOut(),
                          Line::kBufferSize, line.textOut(), Line::kBufferSize, line.handle(), ",");
        outcome.blockResults.push_back(result);
        if (result < 0) {
            ++outcome.blocksFailed;
            if (outcome.result == 0) {
                outcome.result = result;
                outcome.failure = transferFailure(line, result,
                                                  "sending block " + std::to_string(i + 1) +
                                                      " of " + std::to_string(blocks.size()) +
                                                      " (" + block.type->name + ")")
                                      .what();
                outcome.failureCode = transferFailure(line, result, "").exitCode();
            }
            warn(file.path + ": block " + std::to_string(i + 1) + " of " +
                 std::to_string(blocks.size()) + " (" + std::to_string(block.count) + " " +
                 block.type->name + " records): no answer");
            continue;
        }
        outcome.sent += block.count;
        bar.progress(static_cast<long>(i + 1));
    }
    return outcome;
}

// Runs one read in flight with the collector on the line, then puts the
// line back to its write window.
template <class Read>
ReadResult readInFlight(Line& line, const TypeInfo& type, bool bytes, Line::Listener* progress,
                        Read read) {
    ReadResult out;
    Collector collector;
    collector.out = &out;
    collector.line = &line;
    collector.recordSize = static_cast<std::size_t>(type.recordSize);
    collector.forward = progress;
    collector.inFlight = true;
    collector.bytes = bytes;
    collector.type = &type;
    line.beginReads(true);
    line.setListener(&collector);
    out.result = read();
    line.setListener(nullptr);
    line.endReads();
    if (out.result >= 0) {
        const std::size_t got = out.binary.size();
        // Every record the library counted must have come whole.
        if (got != static_cast<std::size_t>(out.result)) {
            throw Failure(kExitFailed, "the library delivered " + std::to_string(got) + " of " +
                                           std::to_string(out.result) + " " + type.name +
                                           " records it read");
        }
    }
    return out;
}

}  // namespace

ReadResult readKeys(Line& line, const TypeInfo& type, const std::vector<std::uint32_t>& keys) {
    std::vector<unsigned int> asked(keys.begin(), keys.end());
    return readInFlight(line, type, true, nullptr, [&] {
        return scalelink_read_keys(line.handle(), type.code, asked.data(),
                                   static_cast<unsigned long>(asked.size()));
    });
}

ReadResult readRange(Line& line, const TypeInfo& type, std::uint32_t first, std::uint32_t last,
                     Line::Listener* progress, bool bytes) {
    if (!type.isReport && type.keyWidth > 0 && type.recordSize <= Line::kBufferSize) {
        return readInFlight(line, type, bytes, progress, [&] {
            return scalelink_read_range(line.handle(), type.code, first, last);
        });
    }
    CMDHEADER header = headerFor(type, "READ GE");
    std::string text = rangeText(first, last);
    ReadResult out;
    Collector collector;
    collector.out = &out;
    collector.line = &line;
    collector.recordSize = std::min<std::size_t>(type.recordSize, Line::kBufferSize);
    collector.forward = progress;
    line.setListener(&collector);
    out.result = ProcStrStream(&header, text.c_str(), static_cast<int>(text.size()), line.binOut(),
                               Line::kBufferSize, line.textOut(), Line::kBufferSize, line.handle(),
                               0, "\t", ",");
    line.setListener(nullptr);
    return out;
}

int deleteRange(Line& line, const TypeInfo& type, std::uint32_t first, std::uint32_t last,
                Line::Listener* progress) {
    CMDHEADER header = headerFor(type, "DELETE");
    std::string text = rangeText(first, last);
    line.setListener(progress);
    int result = ProcStrStream(&header, text.c_str(), static_cast<int>(text.size()), line.binOut(),
                               Line::kBufferSize, line.textOut(), Line::kBufferSize, line.handle(),
                               0, "\t", ",");
    line.setListener(nullptr);
    return result;
}

int writeRecords(Line& line, const TypeInfo& type, const unsigned char* records, int count) {
    CMDHEADER header = headerFor(type, "WRITE");
    return ProcBinStream(&header, records, count * type.recordSize, count, line.binOut(),
                         Line::kBufferSize, line.textOut(), Line::kBufferSize, line.handle(), ",");
}

int deleteAll(Line& line, const TypeInfo& type) {
    CMDHEADER header = headerFor(type, "DELETE ALL");
    // Columns 3 and 4 carry the two values of the delete-all frame.
    std::string text = std::string(type.name) + ",DELETE ALL,0,0,0,0";
    return ProcStrStream(&header, text.c_str(), static_cast<int>(text.size()), line.binOut(),
                         Line::kBufferSize, line.textOut(), Line::kBufferSize, line.handle(), 0,
                         "\t", ",");
}

SendOutcome sendDataFile(Line& line, const DataFile& file, bool showProgress) {
    line.beginWrites();
    ProgressBar bar(showProgress, file.dataLines, file.mode == 0 ? "blocks" : "sent");
    auto start = std::chrono::steady_clock::now();
    if (file.mode == 0) {
        SendOutcome outcome = sendBinaryBlocks(line, file, bar);
        outcome.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return outcome;
    }
    line.setListener(&bar);
    SendOutcome outcome;
    outcome.result = LoadTxtFile(file.sendPath.c_str(), line.handle(), 0, file.mode);
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    line.setListener(nullptr);
    // Waiting for each answer, a PLU batch is counted before its result is
    // known; other types, and every type in a window, count only lines the
    // scale took.
    outcome.sent = outcome.result < 0 && file.type->code == 207 && line.window() == 1
                       ? line.previousCount()
                       : line.lastCount();
    return outcome;
}

}  // namespace scalectl
