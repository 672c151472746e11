// One command with its binary records to a scale and back.
#include <array>
#include <chrono>
#include <cstring>

#include "base/bytes.h"
#include "base/export_guard.h"
#include "base/last_error.h"
#include "catalog/catalog.h"
#include "catalog/command_header.h"
#include "catalog/registry.h"
#include "protocol/crc16.h"
#include "protocol/frame.h"
#include "text/text_helpers.h"
#include "transfer/transfer.h"

namespace scalelink::transfer {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes the reply in buf needs to be whole: 0 while that is not yet known.
std::size_t neededLength(const std::uint8_t* buf, std::size_t got, std::size_t recordSize) {
    if (buf[0] == protocol::kAck) return 1;
    if (buf[0] == protocol::kStx) {
        if (got < protocol::report_reply::kKind) return 0;
        if (loadLE16(buf + protocol::report_reply::kReadCode) == catalog::kReportReadCode) {
            if (got < protocol::report_reply::kData) return 0;
            const int kind = loadLE16(buf + protocol::report_reply::kKind);
            return static_cast<std::size_t>(catalog::ReportRecordCount(kind)) * recordSize +
                   protocol::report_reply::kOverhead;
        }
    }
    if (got < 2) return 0;
    // A status byte that no frame follows is all there is.
    if (buf[protocol::data_reply::kStx] != protocol::kStx) return got;
    if (got < protocol::data_reply::kLength + 2) return 0;
    return loadLE16(buf + protocol::data_reply::kLength) + protocol::data_reply::kLengthExtra;
}

void owe(line::CLine& line, int replies) {
    line.m_owedReplies.store(replies > 0 ? replies : 0);
}

int takeOwed(line::CLine& line) {
    return line.m_owedReplies.exchange(0);
}

int frameCountOf(const std::uint8_t* frames, int len) {
    int count = 0;
    for (int at = 0; at + static_cast<int>(protocol::request::kRecords) <= len; ++count) {
        at += loadLE16(frames + at + protocol::request::kLength) + protocol::request::kOverhead -
              protocol::request::kLengthExtra;
    }
    return count;
}

}  // namespace

const catalog::FILEHANDLER* handlerFor(int dataType) {
    const catalog::FILEHANDLER* handler = catalog::findHandler(dataType);
    if (handler) return handler;
    if (catalog::registeredCount() == 0) {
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
    if (line.IsOpen()) return true;
    owe(line, 0);  // a new connection owes nothing
    return line.Open();
}

void discardStale(line::CLine& line) {
    std::array<char, protocol::kBufferSize> sink;
    // Replies still on their way are waited for, each for a short while.
    for (int owed = takeOwed(line); owed > 0;) {
        const int n = line.RecvWithin(sink.data(), owed, kLoneStatusGraceMs);
        if (n <= 0) break;
        owed -= n;
    }
    // Bounded, so a peer that never stops sending cannot hold the call.
    for (int i = 0; i < 64; ++i) {
        if (line.RecvWithin(sink.data(), static_cast<int>(sink.size()), 0) <= 0) return;
    }
}

int receiveReply(line::CLine& line, std::uint8_t* buf, int cap, std::size_t recordSize) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(line::kRecvTimeoutMs);
    const int first = line.Recv(reinterpret_cast<char*>(buf), cap);
    if (first <= 0) return first;
    std::size_t got = static_cast<std::size_t>(first);
    const auto capacity = static_cast<std::size_t>(cap);
    while (got < capacity) {
        const std::size_t needed = neededLength(buf, got, recordSize);
        if (needed != 0 && got >= needed) break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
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
    return static_cast<int>(got);
}

std::string decimalText(long long value) {
    return std::to_string(value);
}

int roundTrip(const CMDHEADER* header, const void* records, int recordsLen, int count, void* binOut,
              int binSize, char* textOut, int textSize, int handle, const char* sep,
              std::uint8_t* status) {
    if (status) *status = 0;
    if (!header) {
        recordError(SCALELINK_E_BAD_ARGUMENT, "no command header (null)");
        return -1;
    }
    const catalog::Header h = catalog::loadHeader(header);
    const line::LinePtr line = line::findLineOrFail(handle);
    if (!line) return -1;

    std::array<std::uint8_t, protocol::kBufferSize> frame{};
    std::array<std::uint8_t, protocol::kBufferSize> reply{};
    const catalog::FILEHANDLER* handler = nullptr;
    int frameLen = 0;
    if (h.command == catalog::kDeleteAll) {
        frame[0] = protocol::kStx;
        storeLE16(&frame[protocol::request::kLength], 16);
        storeLE16(&frame[protocol::request::kRecordCount], 1);
        storeLE16(&frame[protocol::request::kRecordSize], 8);
        std::memcpy(&frame[protocol::request::kHeader], header, catalog::kHeaderSize);
        // Values the caller did not give go out as 0.
        if (records && recordsLen > 0) {
            std::memcpy(&frame[protocol::request::kRecords], records,
                        recordsLen < 8 ? static_cast<std::size_t>(recordsLen) : 8);
        }
        protocol::putCrc(&frame[23], protocol::crc16(&frame[protocol::request::kLength], 22));
        frameLen = 25;
    } else {
        handler = handlerFor(h.dataType);
        if (!handler) return -1;
        frameLen = handler->buildFrames(
            header, records, recordsLen > 0 ? static_cast<unsigned long>(recordsLen) : 0, count,
            frame.data(), frame.size(), line->GetVariantNumber());
        if (frameLen < static_cast<int>(protocol::request::kRecords)) {
            recordError(SCALELINK_E_BAD_ARGUMENT,
                        text::FormatText("%d records of data type %d make no frame (too many, or "
                                         "fewer bytes than they need)",
                                         count, h.dataType));
            return -1;
        }
    }

    try {
        if (!ensureOpen(*line)) return -1;
        discardStale(*line);
        const int sent = line->Send(reinterpret_cast<const char*>(frame.data()), frameLen);
        if (sent != frameLen) {
            if (sent >= 0) {
                recordError(SCALELINK_E_CONNECTION_CLOSED,
                            text::FormatText("only %d of %d bytes went out", sent, frameLen));
            }
            return 0;
        }

        const bool read = h.command == catalog::kRead || h.command == catalog::kReadGreaterOrEqual;
        const int received =
            read
                ? receiveReply(*line, reply.data(), static_cast<int>(reply.size()),
                               static_cast<std::size_t>(handler->recordSize))
                : line->Recv(reinterpret_cast<char*>(reply.data()), static_cast<int>(reply.size()));
        if (received <= 0) {
            if (!line->m_bActive.load()) recordError(SCALELINK_E_CANCELLED, "stopped by the host");
            if (binOut && binSize > 0) std::memset(binOut, 0, static_cast<std::size_t>(binSize));
            if (textOut && textSize > 0)
                std::memset(textOut, 0, static_cast<std::size_t>(textSize));
            return -1;
        }
        if (status) *status = reply[0];
        if (!read) {
            // Every frame of a write is answered by one status byte.
            const int frameCount = frameCountOf(frame.data(), frameLen);
            owe(*line, frameCount - received);
        }
        switch (h.command) {
            case catalog::kDelete:
            case catalog::kDeleteAll:
                if (reply[0] == protocol::kAck) return 0;
                recordRefusal(reply[0], "delete");
                return -1;
            case catalog::kRead:
            case catalog::kReadGreaterOrEqual: {
                const int parsed = handler->handleReply(
                    reply.data(), static_cast<unsigned long>(received),
                    binSize > 0 ? binOut : nullptr,
                    binSize > 0 ? static_cast<unsigned long>(binSize) : 0,
                    textSize > 0 ? textOut : nullptr,
                    textSize > 0 ? static_cast<unsigned long>(textSize) : 0, sep);
                if (parsed == -1) {
                    // A lone status byte refuses; anything longer is a reply
                    // that could not be used.
                    if (received > 1) {
                        recordError(SCALELINK_E_BAD_REPLY,
                                    text::FormatText("read of data type %d: the reply is malformed "
                                                     "(bad CRC or length, or too big for the "
                                                     "buffers)",
                                                     h.dataType));
                    } else {
                        recordRefusal(reply[0], "read");
                    }
                }
                return parsed;
            }
            default:
                return 0;
        }
    } catch (...) {
        line->Close();
        throw;
    }
}

}  // namespace scalelink::transfer

using namespace scalelink;

int SCALELINK_CALL ProcBinStream(const CMDHEADER* header, const void* records, int recordsLen,
                                 int count, void* binOut, int binSize, char* textOut, int textSize,
                                 int handle, const char* sep) {
    return guarded(-1, [&] {
        const line::TransferClaim claim(handle);
        if (!claim) return -1;
        return transfer::roundTrip(header, records, recordsLen, count, binOut, binSize, textOut,
                                   textSize, handle, sep);
    });
}
