// Text data files: a command line from the first line (or a default), a
// marker line for the host, then the data lines through the text streams.
#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "base/export_guard.h"
#include "base/last_error.h"
#include "catalog/catalog.h"
#include "catalog/command_header.h"
#include "catalog/registry.h"
#include "platform/platform.h"
#include "protocol/frame.h"
#include "text/field_splitter.h"
#include "text/text_helpers.h"
#include "transfer/transfer.h"

namespace scalelink::transfer {

namespace {

constexpr std::size_t kMaxLine = protocol::kBufferSize - 1;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// One line of at most 2047 bytes, as text-mode reading gives it: the LF is
// dropped, and so is the CR of a CR LF, on every platform. False at the end.
bool readLine(std::FILE* f, std::string& line) {
    line.clear();
    int c = 0;
    while (line.size() < kMaxLine && (c = std::getc(f)) != EOF) {
        if (c == '\n') return true;
        if (c == '\r') {
            const int next = std::getc(f);
            if (next == '\n') return true;
            if (next != EOF) std::ungetc(next, f);
        }
        line.push_back(static_cast<char>(c));
    }
    return !line.empty() || c != EOF;
}

struct Streams {
    int handle;
    int reserved;
    std::array<unsigned char, protocol::kBufferSize> bin{};
    std::array<char, protocol::kBufferSize> text{};

    int runText(const CMDHEADER& header, const std::string& records) {
        return textStream(&header, records.c_str(), static_cast<int>(records.size()), bin.data(),
                          static_cast<int>(bin.size()), text.data(), static_cast<int>(text.size()),
                          handle, reserved, "\t", ",");
    }
    int runBram(const CMDHEADER& header, const std::string& records) {
        return bramStream(&header, records.c_str(), static_cast<int>(records.size()), bin.data(),
                          static_cast<int>(bin.size()), text.data(), static_cast<int>(text.size()),
                          handle, reserved, "\t", ",");
    }
};

bool headerOf(const std::string& commandLine, CMDHEADER* out) {
    return StrToBinCmd(commandLine.c_str(), static_cast<unsigned long>(commandLine.size()), out,
                       sizeof *out, ",") == static_cast<int>(sizeof *out);
}

std::string col(const text::FieldSplitter& columns, std::size_t n) {
    return std::string(columns.column(n));
}

}  // namespace

void recordFileOpenFailure(const char* path) {
    const int error = errno;
    const char* why = error == ENOENT   ? "no such file"
                      : error == EACCES ? "permission denied"
                      : error == EISDIR ? "it is a directory"
                                        : "it cannot be opened";
    recordError(SCALELINK_E_FILE_OPEN, text::FormatText("%.300s: %s (%d)", path, why, error));
}

namespace {

// "prices.txt line 812", before the reason a line failed.
void atLine(const char* path, long long lineNumber) {
    addErrorContext(text::FormatText("%.300s line %lld", path, lineNumber));
}

int loadTextFile(const char* path, int handle, int reserved, int mode) {
    if (!path) {
        recordError(SCALELINK_E_BAD_ARGUMENT, "no file path (null)");
        return -1;
    }
    const line::LinePtr line = line::findLineOrFail(handle);
    if (!line) return -1;
    errno = 0;
    File file(std::fopen(path, "rb"));
    if (!file) {
        recordFileOpenFailure(path);
        return -1;
    }
    long long lineNumber = 0;  // of the line last read

    auto streams = std::make_unique<Streams>();
    streams->handle = handle;
    streams->reserved = reserved;
    std::string lineText;
    lineText.reserve(kMaxLine);

    // The first line, as the mode reads it.
    std::string headerLine;
    std::string commandLine = "PLU,WRITE,0,0,0,0";
    if (mode == 1 || mode == 3 || mode == 4) {
        readLine(file.get(), lineText);
        lineNumber = 1;
        if (mode == 3) {
            if (text::equalsIgnoreCase(lineText, "D:A")) {
                CMDHEADER deleteAll{};
                const std::string text = "PLU,DELETE ALL,0,0,0,0";
                if (headerOf(text, &deleteAll)) streams->runText(deleteAll, text);
                line->NotifyMessage("1");
            } else {
                std::rewind(file.get());
                lineNumber = 0;
            }
        } else if (mode == 4) {
            headerLine = lineText;
            const text::FieldSplitter columns(headerLine, ",");
            commandLine = text::FormatText("%s,%s,0,0,0,0,0,0,0,0,0,0,0", col(columns, 2).c_str(),
                                           col(columns, 3).c_str());
        }
    }

    CMDHEADER header{};
    if (!headerOf(commandLine, &header)) {
        recordError(SCALELINK_E_BAD_FILE_LINE,
                    text::FormatText("%.300s line 1: '%.100s' names no data type and command", path,
                                     headerLine.c_str()));
        return -1;
    }
    catalog::Header h = catalog::loadHeader(&header);

    const text::FieldSplitter commandColumns(commandLine, ",");
    const std::string marker =
        text::FormatText("[%s,%s,%s,%s,%s,%s,%s]%s", "QZ_STAND_FIRE",
                         col(commandColumns, 1).c_str(), col(commandColumns, 2).c_str(),
                         col(commandColumns, 3).c_str(), col(commandColumns, 4).c_str(),
                         col(commandColumns, 5).c_str(), col(commandColumns, 6).c_str(), "\r\n");
    if (h.dataType != catalog::kBramType) {
        line->NotifyData(reinterpret_cast<std::intptr_t>(marker.c_str()),
                         static_cast<int>(marker.size()));
    }

    const text::FieldSplitter headerColumns(headerLine, ",");
    std::string a = col(headerColumns, 4);
    std::string b = col(headerColumns, 5);
    if (h.command == catalog::kReadAll) {
        h.command = catalog::kReadGreaterOrEqual;
        catalog::storeHeader(&header, h);
        a = "0";
        b = "9999999";
    }
    if (h.dataType == catalog::kBramType) {
        const std::string text =
            text::FormatText("%d,%d,%s,%s,%s", 262144, 4194304, col(headerColumns, 6).c_str(),
                             col(headerColumns, 7).c_str(), col(headerColumns, 8).c_str());
        file.reset();
        const int result = streams->runBram(header, text);
        if (result < 0) atLine(path, 1);
        return result;
    }
    if (h.command != catalog::kWrite) {
        file.reset();
        const int result = streams->runText(
            header, text::FormatText("%s,%s,0,0,0,0,0,0,0,0,0,0,0,0,", a.c_str(), b.c_str()));
        if (result < 0) atLine(path, 1);
        return result;
    }

    // A write, line by line; PLU lines go eight to a round trip, which is one
    // full PLU frame, however long the lines are.
    const bool plu = h.dataType == catalog::kPluType;
    std::string batch;
    int inBatch = 0;
    long long count = 0;
    long long batchStart = 0;
    auto sendBatch = [&]() -> int {
        batch.pop_back();  // the last tab
        const int result = streams->runText(header, batch);
        if (result < 0) {
            addErrorContext(
                text::FormatText("%.300s lines %lld to %lld", path, batchStart, lineNumber));
        }
        batch.clear();
        line->NotifyMessage(decimalText(count).c_str());
        inBatch = 0;
        return result;
    };
    while (readLine(file.get(), lineText)) {
        ++lineNumber;
        if (lineText.empty()) continue;
        if (plu) {
            if (inBatch == 0) batchStart = lineNumber;
            batch += lineText;
            batch += '\t';
            ++count;
            if (++inBatch == 8) {
                const int result = sendBatch();
                if (result < 0) return result;
            }
        } else {
            const int result = streams->runText(header, lineText);
            if (result < 0) {
                atLine(path, lineNumber);
                return result;
            }
            ++count;
            line->NotifyMessage(decimalText(count).c_str());
        }
        if (!line->m_bActive.load()) {
            recordError(
                SCALELINK_E_CANCELLED,
                text::FormatText("%.300s line %lld: stopped by the host", path, lineNumber));
            file.reset();
            platform::backend().sleepMs(20);
            return -1;
        }
    }
    if (plu && batch.size() > 1 && inBatch > 0) {
        const int result = sendBatch();
        if (result < 0) return result;
    }
    return 0;
}

}  // namespace

}  // namespace scalelink::transfer

using namespace scalelink;

int SCALELINK_CALL LoadTxtFile(const char* path, int handle, int reserved, int mode) {
    return guarded(-1, [&] {
        const line::TransferClaim claim(handle);
        if (!claim) return -1;
        return transfer::loadTextFile(path, handle, reserved, mode);
    });
}

int SCALELINK_CALL ProcFile(const char* path, int handle, int scaleType, int mode) {
    return guarded(-1, [&] {
        if (!catalog::RegisterHandlers(scaleType)) return 0;
        const line::TransferClaim claim(handle);
        if (!claim) return -1;
        if (mode == 0) return transfer::loadBinaryFile(path, handle);
        return transfer::loadTextFile(path, handle, scaleType, mode);
    });
}
