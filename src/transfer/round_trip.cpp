// One command with its binary records to a scale and back.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "base/bytes.h"
#include "base/export_guard.h"
#include "base/last_error.h"
#include "base/scope_guard.h"
#include "catalog/catalog.h"
#include "platform/platform.h"
#include "protocol/frame.h"
#include "protocol/header.h"
#include "protocol/reply.h"
#include "protocol/request_frame.h"
#include "registry/registry.h"
#include "text/text_helpers.h"
#include "transfer/transfer.h"

namespace scalelink::transfer {

namespace {

using Buffer = std::array<std::uint8_t, protocol::kBufferSize>;

using protocol::kDeleteAllRecordSize;

// The delete-all frame: the header as it is and the first 8 record bytes;
// values the caller did not give go out as 0.
int deleteAllFrame(const CMDHEADER* header, const Records& records, std::span<std::uint8_t> frame) {
    std::array<std::uint8_t, kDeleteAllRecordSize> values{};
    if (records.data && records.len > 0) {
        std::memcpy(values.data(), records.data,
                    records.len < kDeleteAllRecordSize ? static_cast<std::size_t>(records.len)
                                                       : values.size());
    }
    return static_cast<int>(
        protocol::writeFrame(frame, protocol::loadHeader(header), 1, kDeleteAllRecordSize, values));
}

void clearOutputs(const Outputs& out) {
    if (out.bin && out.binSize > 0) std::memset(out.bin, 0, static_cast<std::size_t>(out.binSize));
    if (out.text && out.textSize > 0) {
        std::memset(out.text, 0, static_cast<std::size_t>(out.textSize));
    }
}

// The line failed to answer: the receive recorded why (time-out, closed).
int noReply(line::CLine& line) {
    return failLine(line, kNoReply);
}

int malformed(line::CLine& line, const protocol::Header& h) {
    recordError(SCALELINK_E_BAD_REPLY,
                text::FormatText("read of data type %d: the reply is malformed (CRC, length, "
                                 "record size, type or key)",
                                 h.dataType));
    return failLine(line, kMalformedReply);
}

// Whether the got bytes at buf are a whole reply by its own length fields;
// a lone status byte other than STX counts as whole.
bool replyWhole(const std::uint8_t* buf, std::size_t got, std::size_t recordSize) {
    if (got == 1 && buf[0] != protocol::kStx) return true;
    const std::size_t needed =
        protocol::expectedReplyLength(buf, got, recordSize, &catalog::ReportRecordCount);
    return needed != 0 && got >= needed;
}

// The status bytes of a write or delete: every frame acknowledged, the
// scale refused one (the line stays open), or anything else (the line is
// closed).
WriteAnswer judgeStatuses(line::CLine& line, const std::uint8_t* status, int received, int expected,
                          const char* what) {
    if (received < expected) {
        if (received > 0 && line.PeerClosed()) {
            // The close (or reset) that the receive recorded is the cause.
            addErrorContext(
                text::FormatText("%s: %d of %d frames answered", what, received, expected));
        } else if (received > 0) {
            recordError(SCALELINK_E_TIMEOUT,
                        text::FormatText("%s: %d of %d frames answered within %d ms", what,
                                         received, expected, line::kRecvTimeoutMs));
        }
        noReply(line);
        return WriteAnswer::Failed;
    }
    bool refused = false;
    for (int i = 0; i < expected; ++i) {
        if (status[i] == protocol::kNak) {
            refused = true;
        } else if (status[i] != protocol::kAck) {
            recordRefusal(status[i], what);
            failLine(line, kMalformedReply);
            return WriteAnswer::Failed;
        }
    }
    if (refused) recordRefusal(protocol::kNak, what);
    return refused ? WriteAnswer::Refused : WriteAnswer::Acknowledged;
}

// awaitStatuses, telling also how many status bytes arrived.
WriteAnswer awaitCounted(line::CLine& line, int frames, const char* what, std::uint8_t* status,
                         int& received) {
    std::array<std::uint8_t, protocol::kBufferSize> reply{};
    const int expected = std::min(frames, static_cast<int>(reply.size()));
    received = receiveExactly(line, reply.data(), expected);
    if (status && received > 0) *status = reply[0];
    return judgeStatuses(line, reply.data(), received, expected, what);
}

// A data reply answers this read only when it is well formed, carries the
// data type asked for with records of the type's size, and the record of
// the key asked for (a read) or of no smaller key (a read greater or
// equal): a late reply to an earlier request must not pass for this one's.
bool answersRead(const protocol::Header& h, const registry::FILEHANDLER& handler,
                 std::span<const std::uint8_t> frame, const std::uint8_t* reply, std::size_t len) {
    protocol::DataReply d;
    switch (protocol::checkDataReply(reply, len, &d)) {
        case protocol::DataReplyCheck::Acknowledged:
            return true;
        case protocol::DataReplyCheck::Invalid:
            return false;
        case protocol::DataReplyCheck::NoRecords:
            return d.dataType == h.dataType;
        case protocol::DataReplyCheck::Records:
            break;
    }
    if (d.dataType != h.dataType) return false;
    if (d.count == 0) return true;
    if (d.recordSize != static_cast<std::size_t>(handler.recordSize)) return false;
    if (handler.keyWidth <= 0) return true;
    const auto at = static_cast<std::size_t>(handler.keyOffset);
    const int width = handler.keyWidth;
    if (frame.size() < protocol::request::kRecords + at + static_cast<std::size_t>(width) ||
        d.recordSize < at + static_cast<std::size_t>(width)) {
        return false;
    }
    const std::uint32_t asked = loadLE(frame.data() + protocol::request::kRecords + at, width);
    const std::uint32_t got = loadLE(d.records + at, width);
    // A read gives the key asked for, a read greater or equal no smaller one.
    return h.command == catalog::kRead ? got == asked : got >= asked;
}

int readExchange(line::CLine& line, const protocol::Header& h, const registry::FILEHANDLER& handler,
                 std::span<const std::uint8_t> frame, const Outputs& out, const char* sep,
                 std::uint8_t* status) {
    Buffer reply{};
    const int received = receiveReply(line, reply.data(), static_cast<int>(reply.size()),
                                      static_cast<std::size_t>(handler.recordSize));
    if (received <= 0) {
        clearOutputs(out);
        return noReply(line);
    }
    if (status) *status = reply[0];
    const auto len = static_cast<std::size_t>(received);
    // From here a reply arrived: one the library refuses leaves the outputs
    // as they were; only the reply handler writes them.
    if (len == 1 && reply[0] == protocol::kNak) {
        recordRefusal(reply[0], "read");
        return -1;  // refused: the line is in step
    }
    const bool report = catalog::IsReportType(h.dataType);
    if (!report && !answersRead(h, handler, frame, reply.data(), len)) {
        return malformed(line, h);
    }
    const int result = handler.handleReply(
        reply.data(), static_cast<unsigned long>(received), out.binSize > 0 ? out.bin : nullptr,
        out.binSize > 0 ? static_cast<unsigned long>(out.binSize) : 0,
        out.textSize > 0 ? out.text : nullptr,
        out.textSize > 0 ? static_cast<unsigned long>(out.textSize) : 0, sep);
    // A report reply that its parser does not take is out of step too.
    // (-2 is the end of the report, not a fault).
    if (report && result == -1) return malformed(line, h);
    if (result == -1) {
        recordError(SCALELINK_E_BUFFER_TOO_SMALL,
                    text::FormatText("read of data type %d: the records do not fit the buffers",
                                     h.dataType));
    }
    return result;
}

// Sends the frames and judges the reply by the command.
int exchange(line::CLine& line, const protocol::Header& h, const registry::FILEHANDLER* handler,
             std::span<const std::uint8_t> frame, const Outputs& out, const char* sep,
             std::uint8_t* status) {
    if (!readyLine(line) || !sendFrames(line, frame)) return -1;
    Buffer reply{};
    switch (h.command) {
        case catalog::kRead:
        case catalog::kReadGreaterOrEqual:
            return readExchange(line, h, *handler, frame, out, sep, status);
        case catalog::kWrite:
        case catalog::kDelete:
        case catalog::kDeleteAll: {
            // Every frame of a write is answered by one status byte.
            const int expected =
                h.command == catalog::kWrite ? protocol::frameCount(frame.data(), frame.size()) : 1;
            int received = 0;
            const WriteAnswer answer =
                awaitCounted(line, expected, h.command == catalog::kWrite ? "write" : "delete",
                             status, received);
            // Nothing arrived: the outputs are cleared, as for every command.
            if (received <= 0) clearOutputs(out);
            return answer == WriteAnswer::Acknowledged ? 0 : -1;
        }
        default: {
            const int received =
                line.Recv(reinterpret_cast<char*>(reply.data()), static_cast<int>(reply.size()));
            if (received <= 0) {
                clearOutputs(out);
                return noReply(line);
            }
            if (status) *status = reply[0];
            return 0;
        }
    }
}

}  // namespace

const registry::FILEHANDLER* handlerFor(int dataType) {
    const registry::FILEHANDLER* handler = registry::findHandler(dataType);
    if (handler) return handler;
    if (registry::registeredCount() == 0) {
        recordError(SCALELINK_E_NOT_IDENTIFIED,
                    text::FormatText("data type %d: the scale is not identified yet (call "
                                     "Check_Scale_type first)",
                                     dataType));
    } else {
        recordError(SCALELINK_E_BAD_ARGUMENT,
                    text::FormatText("data type %d is not a type this scale takes", dataType));
    }
    return nullptr;
}

void recordRefusal(std::uint8_t status, const char* what) {
    if (status == protocol::kNak) {
        recordError(SCALELINK_E_NAK, text::FormatText("%s: the scale answered NAK", what));
    } else {
        recordError(SCALELINK_E_BAD_REPLY,
                    text::FormatText("%s: the scale answered 0x%02X", what, status));
    }
}

bool ensureOpen(line::CLine& line) {
    return line.IsOpen() || line.Open();
}

bool readyLine(line::CLine& line) {
    if (!ensureOpen(line)) return false;
    discardStale(line);
    // A scale that closed the connection since the last exchange (it
    // restarted, or timed the line out) gets a new one first.
    if (!line.PeerClosed()) return true;
    line.Close();
    return line.Open();
}

int failLine(line::CLine& line, const char* text) {
    // Set_Active(handle, 0) closes the line under a running exchange: the
    // send or receive that fails then fails because the host stopped it.
    if (!line.m_bActive.load()) recordError(SCALELINK_E_CANCELLED, "stopped by the host");
    line.Close();
    line.NotifyFailure(text);
    return -1;
}

bool sendFrames(line::CLine& line, std::span<const std::uint8_t> frame) {
    const int frameLen = static_cast<int>(frame.size());
    const int sent = line.Send(reinterpret_cast<const char*>(frame.data()), frameLen);
    if (sent == frameLen) return true;
    if (sent >= 0) {
        recordError(SCALELINK_E_CONNECTION_CLOSED,
                    text::FormatText("only %d of %d bytes went out", sent, frameLen));
    }
    failLine(line, kSendFailed);
    return false;
}

WriteAnswer awaitStatuses(line::CLine& line, int frames, const char* what, std::uint8_t* status) {
    int received = 0;
    return awaitCounted(line, frames, what, status, received);
}

int requestFrames(const CMDHEADER* header, const Records& records, std::uint16_t variant,
                  std::span<std::uint8_t> frame, const registry::FILEHANDLER** handler) {
    const protocol::Header h = protocol::loadHeader(header);
    if (h.command == catalog::kDeleteAll) return deleteAllFrame(header, records, frame);
    *handler = handlerFor(h.dataType);
    if (!*handler) return -1;
    const int frameLen = (*handler)->buildFrames(
        header, records.data, records.len > 0 ? static_cast<unsigned long>(records.len) : 0,
        records.count, frame.data(), frame.size(), variant);
    if (frameLen < static_cast<int>(protocol::request::kRecords)) {
        recordError(SCALELINK_E_BAD_ARGUMENT,
                    text::FormatText("%d records of data type %d make no frame (too many, or "
                                     "fewer bytes than they need)",
                                     records.count, h.dataType));
        return -1;
    }
    return frameLen;
}

void discardStale(line::CLine& line) {
    std::array<char, protocol::kBufferSize> sink;
    // Bounded, so a peer that never stops sending cannot hold the call.
    for (int i = 0; i < 64; ++i) {
        if (line.RecvWithin(sink.data(), static_cast<int>(sink.size()), 0) <= 0) return;
    }
}

int receiveExactly(line::CLine& line, std::uint8_t* buf, int n) {
    const std::int64_t deadline = platform::backend().monotonicMs() + line::kRecvTimeoutMs;
    const int first = line.Recv(reinterpret_cast<char*>(buf), n);
    if (first <= 0) return first;
    int got = first;
    while (got < n) {
        const std::int64_t left = deadline - platform::backend().monotonicMs();
        if (left <= 0) break;
        const int more =
            line.RecvWithin(reinterpret_cast<char*>(buf + got), n - got, static_cast<int>(left));
        if (more <= 0) break;
        got += more;
    }
    return got;
}

int receiveReply(line::CLine& line, std::uint8_t* buf, int cap, std::size_t recordSize) {
    const std::int64_t deadline = platform::backend().monotonicMs() + line::kRecvTimeoutMs;
    const int first = line.Recv(reinterpret_cast<char*>(buf), cap);
    if (first <= 0) return first;
    std::size_t got = static_cast<std::size_t>(first);
    const auto capacity = static_cast<std::size_t>(cap);
    while (got < capacity) {
        const std::size_t needed =
            protocol::expectedReplyLength(buf, got, recordSize, &catalog::ReportRecordCount);
        if (needed != 0 && got >= needed) break;
        const std::int64_t left = deadline - platform::backend().monotonicMs();
        if (left <= 0) break;
        const bool loneStatus = got == 1 && buf[0] != protocol::kStx;
        const int wait =
            loneStatus && left > kLoneStatusGraceMs ? kLoneStatusGraceMs : static_cast<int>(left);
        const int more = line.RecvWithin(reinterpret_cast<char*>(buf + got),
                                         static_cast<int>(capacity - got), wait);
        // Nothing within the wait: a lone status byte is whole after its grace
        // time; anything else has had all the time there was, or the peer
        // has closed the line.
        if (more <= 0) break;
        got += static_cast<std::size_t>(more);
    }
    // A reply cut short by the end of the connection is no reply: the close
    // or reset the receive recorded says what happened, not the bytes.
    if (line.PeerClosed() && !replyWhole(buf, got, recordSize)) {
        addErrorContext(
            text::FormatText("a reply cut short after %d bytes", static_cast<int>(got)));
        return 0;
    }
    return static_cast<int>(got);
}

int roundTrip(line::CLine& line, const CMDHEADER* header, const Records& records,
              const Outputs& out, const char* sep, std::uint8_t* status) {
    if (status) *status = 0;
    if (!header) {
        recordError(SCALELINK_E_BAD_ARGUMENT, "no command header (null)");
        return -1;
    }
    const protocol::Header h = protocol::loadHeader(header);
    Buffer frame{};
    const registry::FILEHANDLER* handler = nullptr;
    const int frameLen = requestFrames(header, records, line.GetVariantNumber(), frame, &handler);
    if (frameLen < 0) return -1;

    // Whatever throws on the way leaves the line closed, not half-way
    // through an exchange.
    ScopeGuard closeLine([&] { line.Close(); });
    const int result =
        exchange(line, h, handler,
                 std::span<const std::uint8_t>(frame.data(), static_cast<std::size_t>(frameLen)),
                 out, sep, status);
    closeLine.dismiss();
    return result;
}

}  // namespace scalelink::transfer

using namespace scalelink;

int SCALELINK_CALL ProcBinStream(const CMDHEADER* header, const void* records, int recordsLen,
                                 int count, void* binOut, int binSize, char* textOut, int textSize,
                                 int handle, const char* sep) {
    return guarded(-1, [&] {
        return transfer::onLine(handle, [&](line::CLine& line) {
            return transfer::roundTrip(
                line, header, {records, recordsLen, count},
                {static_cast<unsigned char*>(binOut), binSize, textOut, textSize}, sep);
        });
    });
}
