// One command with its binary records to a scale and back.
#include <array>
#include <chrono>
#include <cstring>
#include <span>

#include "base/export_guard.h"
#include "base/last_error.h"
#include "base/scope_guard.h"
#include "catalog/catalog.h"
#include "protocol/frame.h"
#include "protocol/header.h"
#include "protocol/reply.h"
#include "protocol/request_frame.h"
#include "registry/registry.h"
#include "text/text_helpers.h"
#include "transfer/transfer.h"

namespace scalelink::transfer {

namespace {

using Clock = std::chrono::steady_clock;
using Buffer = std::array<std::uint8_t, protocol::kBufferSize>;

// The delete-all frame carries one record of two 32-bit values.
constexpr std::uint16_t kDeleteAllRecordSize = 8;

void owe(line::CLine& line, int replies) {
    line.m_owedReplies.store(replies > 0 ? replies : 0);
}

int takeOwed(line::CLine& line) {
    return line.m_owedReplies.exchange(0);
}

// The delete-all frame: the header as it is and the first 8 record bytes;
// values the caller did not give go out as 0.
int deleteAllFrame(const CMDHEADER* header, const Records& records, Buffer& frame) {
    std::array<std::uint8_t, kDeleteAllRecordSize> values{};
    if (records.data && records.len > 0) {
        std::memcpy(values.data(), records.data,
                    records.len < kDeleteAllRecordSize ? static_cast<std::size_t>(records.len)
                                                       : values.size());
    }
    return static_cast<int>(
        protocol::writeFrame(frame, protocol::loadHeader(header), 1, kDeleteAllRecordSize, values));
}

// Sends the frames and judges the one reply by the command.
int exchange(line::CLine& line, const protocol::Header& h, const registry::FILEHANDLER* handler,
             std::span<const std::uint8_t> frame, const Outputs& out, const char* sep,
             std::uint8_t* status) {
    if (!ensureOpen(line)) return -1;
    discardStale(line);
    const int frameLen = static_cast<int>(frame.size());
    const int sent = line.Send(reinterpret_cast<const char*>(frame.data()), frameLen);
    if (sent != frameLen) {
        if (sent >= 0) {
            recordError(SCALELINK_E_CONNECTION_CLOSED,
                        text::FormatText("only %d of %d bytes went out", sent, frameLen));
        }
        return 0;
    }

    Buffer reply{};
    const bool read = h.command == catalog::kRead || h.command == catalog::kReadGreaterOrEqual;
    const int received =
        read ? receiveReply(line, reply.data(), static_cast<int>(reply.size()),
                            static_cast<std::size_t>(handler->recordSize))
             : line.Recv(reinterpret_cast<char*>(reply.data()), static_cast<int>(reply.size()));
    if (received <= 0) {
        if (!line.m_bActive.load()) recordError(SCALELINK_E_CANCELLED, "stopped by the host");
        if (out.bin && out.binSize > 0) {
            std::memset(out.bin, 0, static_cast<std::size_t>(out.binSize));
        }
        if (out.text && out.textSize > 0) {
            std::memset(out.text, 0, static_cast<std::size_t>(out.textSize));
        }
        return -1;
    }
    if (status) *status = reply[0];
    if (!read) {
        // Every frame of a write is answered by one status byte.
        owe(line, protocol::frameCount(frame.data(), frame.size()) - received);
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
                out.binSize > 0 ? out.bin : nullptr,
                out.binSize > 0 ? static_cast<unsigned long>(out.binSize) : 0,
                out.textSize > 0 ? out.text : nullptr,
                out.textSize > 0 ? static_cast<unsigned long>(out.textSize) : 0, sep);
            if (parsed == -1) {
                // A lone status byte refuses; anything longer is a reply that
                // could not be used.
                if (received > 1) {
                    recordError(SCALELINK_E_BAD_REPLY,
                                text::FormatText("read of data type %d: the reply is malformed "
                                                 "(bad CRC or length, or too big for the buffers)",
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
        const std::size_t needed =
            protocol::expectedReplyLength(buf, got, recordSize, &catalog::ReportRecordCount);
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
    int frameLen = 0;
    if (h.command == catalog::kDeleteAll) {
        frameLen = deleteAllFrame(header, records, frame);
    } else {
        handler = handlerFor(h.dataType);
        if (!handler) return -1;
        frameLen = handler->buildFrames(
            header, records.data, records.len > 0 ? static_cast<unsigned long>(records.len) : 0,
            records.count, frame.data(), frame.size(), line.GetVariantNumber());
        if (frameLen < static_cast<int>(protocol::request::kRecords)) {
            recordError(SCALELINK_E_BAD_ARGUMENT,
                        text::FormatText("%d records of data type %d make no frame (too many, or "
                                         "fewer bytes than they need)",
                                         records.count, h.dataType));
            return -1;
        }
    }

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
