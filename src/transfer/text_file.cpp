// Text data files: a command line from the first line (or a default), a
// marker line for the host, then the data lines through the text streams.
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "base/export_guard.h"
#include "base/last_error.h"
#include "catalog/catalog.h"
#include "catalog/command_header.h"
#include "platform/platform.h"
#include "protocol/frame.h"
#include "protocol/header.h"
#include "records/line_check.h"
#include "registry/registry.h"
#include "text/dbcs.h"
#include "text/field_splitter.h"
#include "text/text_helpers.h"
#include "transfer/data_file.h"
#include "transfer/line_reader.h"
#include "transfer/transfer.h"
#include "transfer/write_window.h"

namespace scalelink::transfer {

namespace {

constexpr std::size_t kMaxLine = kMaxFileLine;
static_assert(kMaxLine == protocol::kBufferSize - 1, "a line fills the text area");
// PLU lines go eight to a round trip, which is one full PLU frame.
constexpr int kPluLinesPerRequest = 8;

// ---- sending ------------------------------------------------------------

// The text streams as a file runs them: its own output areas, records
// separated by tabs and columns by commas.
class Sender {
  public:
    explicit Sender(line::CLine& line) : line_(line), areas_(std::make_unique<Areas>()) {}

    int text(const CMDHEADER& header, const std::string& records) {
        return textStream(line_, &header, {records.c_str(), records.size(), "\t", ",", true},
                          outputs());
    }
    int bram(const CMDHEADER& header, const std::string& records) {
        return bramStream(line_, &header, {records.c_str(), records.size(), "\t", ","}, outputs());
    }
    void progress(long long count) { line_.NotifyMessage(std::to_string(count).c_str()); }
    line::CLine& line() { return line_; }

  private:
    struct Areas {
        std::array<unsigned char, protocol::kBufferSize> bin{};
        std::array<char, protocol::kBufferSize> text{};
    };
    Outputs outputs() {
        return {areas_->bin.data(), static_cast<int>(areas_->bin.size()), areas_->text.data(),
                static_cast<int>(areas_->text.size())};
    }

    line::CLine& line_;
    std::unique_ptr<Areas> areas_;
};

// ---- turning lines into requests ----------------------------------------

bool headerOf(const std::string& commandLine, CMDHEADER* out) {
    return StrToBinCmd(commandLine.c_str(), static_cast<unsigned long>(commandLine.size()), out,
                       sizeof *out, ",") == static_cast<int>(sizeof *out);
}

std::string col(const text::FieldSplitter& columns, std::size_t n) {
    return std::string(columns.column(n));
}

// What the first line makes of a file.
struct FileCommand {
    std::string headerLine;  // mode 4's header line; empty in the other modes
    std::string commandLine = "PLU,WRITE,0,0,0,0";
    bool deleteAll = false;   // mode 3's "D:A": every PLU record goes first
    bool readable = true;     // false: the first line is too long or holds a NUL
    long long linesRead = 0;  // 1 when the first line was taken as no data line
};

// "prices.txt line 812" before the reason a line of the file failed.
void atLine(const char* path, long long lineNumber) {
    addErrorContext(text::FormatText("%.300s line %lld", path, lineNumber));
}

// Reads the first line as the mode says: ignored (1), a delete-all of every
// PLU record or the first data line (3), the header line (4); any other mode
// leaves it to the data lines.
FileCommand readCommand(LineReader& lines, int mode) {
    FileCommand command;
    if (mode != 1 && mode != 3 && mode != 4) return command;
    std::string first;
    const LineRead read = lines.next(first);
    command.readable = read == LineRead::Line || read == LineRead::End;
    command.linesRead = 1;
    if (mode == 3) {
        if (text::equalsIgnoreCase(first, "D:A")) {
            command.deleteAll = true;
        } else {
            lines.rewind();
            command.linesRead = 0;
        }
    } else if (mode == 4) {
        command.headerLine = first;
        const text::FieldSplitter columns(command.headerLine, ",");
        command.commandLine = text::FormatText("%s,%s,0,0,0,0,0,0,0,0,0,0,0",
                                               col(columns, 2).c_str(), col(columns, 3).c_str());
    }
    return command;
}

void sendDeleteAll(Sender& sender) {
    CMDHEADER deleteAll{};
    const std::string text = "PLU,DELETE ALL,0,0,0,0";
    if (headerOf(text, &deleteAll)) sender.text(deleteAll, text);
    sender.line().NotifyMessage("1");
}

// The line the host's data callback gets first, naming the type and command.
std::string markerLine(const std::string& commandLine) {
    const text::FieldSplitter c(commandLine, ",");
    return text::FormatText("[%s,%s,%s,%s,%s,%s,%s]%s", "QZ_STAND_FIRE", col(c, 1).c_str(),
                            col(c, 2).c_str(), col(c, 3).c_str(), col(c, 4).c_str(),
                            col(c, 5).c_str(), col(c, 6).c_str(), "\r\n");
}

// A read, delete or BRAM file: one stream call over the header line's range
// or image; read all becomes a read greater or equal over every key.
int runCommand(Sender& sender, CMDHEADER& header, const std::string& headerLine) {
    protocol::Header h = protocol::loadHeader(&header);
    const text::FieldSplitter columns(headerLine, ",");
    const bool all = h.command == catalog::kReadAll;
    if (all) {
        h.command = catalog::kReadGreaterOrEqual;
        protocol::storeHeader(&header, h);
    }
    if (h.dataType == catalog::kBramType) {
        return sender.bram(
            header, text::FormatText("%d,%d,%s,%s,%s", 262144, 4194304, col(columns, 6).c_str(),
                                     col(columns, 7).c_str(), col(columns, 8).c_str()));
    }
    const std::string first = all ? std::string("0") : col(columns, 4);
    const std::string last = all ? std::string("9999999") : col(columns, 5);
    return sender.text(
        header, text::FormatText("%s,%s,0,0,0,0,0,0,0,0,0,0,0,0,", first.c_str(), last.c_str()));
}

// The text a write sends next: linesPerRequest data lines joined by tabs.
class WriteRequest {
  public:
    explicit WriteRequest(int linesPerRequest) : linesPerRequest_(linesPerRequest) {
        text_.reserve(protocol::kBufferSize);
    }
    // Adds a data line; true once the request is full.
    bool add(const std::string& line) {
        text_ += line;
        text_ += '\t';
        return ++lines_ == linesPerRequest_;
    }
    bool pending() const { return lines_ > 0; }
    // The text without its last tab; the next request starts empty.
    std::string take() {
        text_.pop_back();
        std::string text = std::move(text_);
        text_.clear();
        lines_ = 0;
        return text;
    }

  private:
    int linesPerRequest_;
    int lines_ = 0;
    std::string text_;
};

// The write requests of a file with a window of more than one frame: each
// request's text made into records and kept in flight.
class WindowedWrites {
  public:
    WindowedWrites(line::CLine& line, int window, const CMDHEADER& header, const char* path)
        : header_(header),
          handler_(handlerFor(protocol::loadHeader(&header).dataType)),
          window_(line, window, path, {"line", "lines"}) {}

    bool send(const std::string& records, long long first, long long last, long long count) {
        if (!handler_) return false;
        const int n =
            writeRecords(*handler_, protocol::loadHeader(&header_).dataType,
                         {records.c_str(), records.size(), "\t", ","}, area_.data(), area_.size());
        if (n < 0) {
            window_.stopAt(first, last);
            return false;
        }
        return window_.send(header_, {area_.data(), n * handler_->recordSize, n}, first, last,
                            count);
    }
    int finish() { return handler_ ? window_.finish() : -1; }
    bool inFlight() const { return window_.inFlight() > 0; }

  private:
    const CMDHEADER& header_;
    const registry::FILEHANDLER* handler_;
    WriteWindow window_;
    std::array<std::uint8_t, protocol::kBufferSize> area_{};
};

// A write file, line by line to its end: 0, the first failing stream's
// result, or -1 when the host stopped the line. lineNumber counts the lines
// of the file read so far, for the failure's detail.
int writeLines(Sender& sender, const CMDHEADER& header, LineReader& lines, File& file,
               const char* path, long long lineNumber) {
    const bool plu = protocol::loadHeader(&header).dataType == catalog::kPluType;
    WriteRequest request(plu ? kPluLinesPerRequest : 1);
    std::unique_ptr<WindowedWrites> windowed;
    // Fences need the window's reading of answers, whatever its size.
    if (const int window = sender.line().m_window.load();
        window > 1 || sender.line().m_fence.load()) {
        windowed = std::make_unique<WindowedWrites>(sender.line(), window, header, path);
    }
    // A PLU batch counts its lines whether or not it went through, a single
    // line only once it did; in a window, a request counts once it and every
    // one before it were acknowledged.
    long long firstOfRequest = 0;
    auto send = [&](long long count) {
        if (windowed)
            return windowed->send(request.take(), firstOfRequest, lineNumber, count) ? 0 : -1;
        const int result = sender.text(header, request.take());
        if (result < 0 && firstOfRequest == lineNumber) atLine(path, lineNumber);
        if (result < 0 && firstOfRequest != lineNumber) {
            addErrorContext(
                text::FormatText("%.300s lines %lld to %lld", path, firstOfRequest, lineNumber));
        }
        if (plu || result >= 0) sender.progress(count);
        return result;
    };
    auto fail = [&](int result) { return windowed ? windowed->finish() : result; };
    std::string lineText;
    lineText.reserve(kMaxLine);
    long long count = 0;
    while (lines.next(lineText) != LineRead::End) {
        ++lineNumber;
        if (lineText.empty()) continue;
        ++count;
        if (!request.pending()) firstOfRequest = lineNumber;
        if (request.add(lineText)) {
            const int result = send(count);
            if (result < 0) return fail(result);
        }
        if (!sender.line().m_bActive.load()) {
            // The answers still due cannot be read in step any more.
            if (windowed && windowed->inFlight()) sender.line().Close();
            recordError(
                SCALELINK_E_CANCELLED,
                text::FormatText("%.300s line %lld: stopped by the host", path, lineNumber));
            file.reset();
            platform::backend().sleepMs(20);
            return -1;
        }
    }
    if (request.pending()) {
        const int result = send(count);
        if (result < 0) return fail(result);
    }
    return windowed ? windowed->finish() : 0;
}

// Where a file's check found it unfit to send; line 0: none.
struct FileFault {
    long long line = 0;
    std::string why;
};

// Every data line of a write file from the current place on: within the
// reader's limit, free of NULs, passed by the line check, and a record to
// its type's reader.
FileFault checkDataLines(LineReader& lines, const registry::FILEHANDLER& handler, int dataType,
                         long long lineNo) {
    const records::TypeNotes* notes = records::writableNotes(dataType);
    const bool* lead = text::leadBytes();
    std::string lineText;
    std::array<unsigned char, protocol::kBufferSize> record{};
    const auto rs = static_cast<unsigned long>(handler.recordSize);
    for (;;) {
        const LineRead read = lines.next(lineText);
        ++lineNo;
        switch (read) {
            case LineRead::End:
                return {};
            case LineRead::TooLong:
                return {lineNo, "longer than 2047 bytes"};
            case LineRead::HasNul:
                return {lineNo, "holds a NUL byte"};
            case LineRead::Line:
                break;
        }
        if (lineText.empty()) continue;
        if (notes) {
            records::LineVerdict verdict =
                records::checkLine(*notes, handler.keyWidth, lineText, ",", lead);
            if (verdict.result == records::LineVerdict::kRefused) {
                return {lineNo, std::move(verdict.detail)};
            }
        }
        if (rs > record.size() ||
            handler.strToBin(lineText.data(), static_cast<unsigned long>(lineText.size()),
                             record.data(), rs, ",") <= 0) {
            return {lineNo, "is not a record of its type"};
        }
    }
}

int loadTextFile(line::CLine& line, const char* path, int mode) {
    File file = openDataFile(path);
    if (!file) return -1;

    // The whole file is read once before anything goes out: a line that
    // cannot be sent must not leave the scale with half the file.
    LineReader lines(file.get());
    const FileCommand command = readCommand(lines, mode);
    if (!command.readable) {
        recordError(SCALELINK_E_BAD_FILE_LINE,
                    text::FormatText("%.300s line 1: longer than 2047 bytes or holds a NUL", path));
        return -1;
    }
    CMDHEADER header{};
    if (!headerOf(command.commandLine, &header)) {
        recordError(SCALELINK_E_BAD_FILE_LINE,
                    text::FormatText("%.300s line 1: '%.100s' names no data type and command", path,
                                     command.headerLine.c_str()));
        return -1;
    }
    const protocol::Header h = protocol::loadHeader(&header);
    const bool bram = h.dataType == catalog::kBramType;
    const bool write = h.command == catalog::kWrite && !bram;
    if (write) {
        const registry::FILEHANDLER* handler = handlerFor(h.dataType);
        if (!handler) return -1;
        const FileFault fault = checkDataLines(lines, *handler, h.dataType, command.linesRead);
        if (fault.line != 0) {
            recordError(SCALELINK_E_BAD_FILE_LINE, text::FormatText("%.300s line %lld: %s", path,
                                                                    fault.line, fault.why.c_str()));
            return -1;
        }
        lines.rewind();
        readCommand(lines, mode);
    }

    Sender sender(line);
    if (command.deleteAll) sendDeleteAll(sender);
    if (!bram) {
        const std::string marker = markerLine(command.commandLine);
        line.NotifyData(reinterpret_cast<std::intptr_t>(marker.c_str()),
                        static_cast<int>(marker.size()));
    }
    if (write) return writeLines(sender, header, lines, file, path, command.linesRead);
    file.reset();
    const int result = runCommand(sender, header, command.headerLine);
    if (result < 0) atLine(path, 1);
    return result;
}

}  // namespace

}  // namespace scalelink::transfer

using namespace scalelink;

int SCALELINK_CALL LoadTxtFile(const char* path, int handle, int /*reserved*/, int mode) {
    return guarded(-1, [&] {
        return transfer::onLine(
            handle, [&](line::CLine& line) { return transfer::loadTextFile(line, path, mode); });
    });
}

int SCALELINK_CALL ProcFile(const char* path, int handle, int scaleType, int mode) {
    return guarded(-1, [&] {
        if (!registry::RegisterHandlers(scaleType)) return 0;
        return transfer::onLine(handle, [&](line::CLine& line) {
            if (mode == 0) return transfer::loadBinaryFile(line, path);
            return transfer::loadTextFile(line, path, mode);
        });
    });
}
