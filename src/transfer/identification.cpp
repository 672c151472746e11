// Scale identification: the clock frame, the second exchange of a scale
// that answers 102, and the registry filled on an acknowledge.
#include <array>
#include <cstring>

#include "base/bytes.h"
#include "base/export_guard.h"
#include "base/last_error.h"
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

using protocol::kClockRecordSize;
constexpr int kClockFrameSize = static_cast<int>(protocol::kClockFrameSize);

using ClockFrame = std::array<std::uint8_t, kClockFrameSize>;
using Reply = std::array<std::uint8_t, protocol::kBufferSize>;

std::array<std::uint8_t, kClockRecordSize> clockRecord() {
    platform::LocalTime t{};
    if (!platform::backend().localTime(&t)) return {0, 0, 48, 255, 255, 255};  // unknown
    return {static_cast<std::uint8_t>(t.day),       static_cast<std::uint8_t>(t.month),
            static_cast<std::uint8_t>(t.year + 48), static_cast<std::uint8_t>(t.hour),
            static_cast<std::uint8_t>(t.minute),    static_cast<std::uint8_t>(t.second)};
}

ClockFrame clockFrame(std::uint16_t command) {
    ClockFrame f{};
    protocol::writeFrame(
        f, {0, catalog::kClockType, command, protocol::kClockMidWord, protocol::kClockTailByte}, 1,
        kClockRecordSize, clockRecord());
    return f;
}

int send(line::CLine& line, const ClockFrame& frame) {
    const int sent = line.Send(reinterpret_cast<const char*>(frame.data()), kClockFrameSize);
    if (sent >= 0 && sent != kClockFrameSize) {
        recordError(
            SCALELINK_E_CONNECTION_CLOSED,
            text::FormatText("clock frame: only %d of %d bytes went out", sent, kClockFrameSize));
    }
    return sent;
}

int receive(line::CLine& line, Reply& reply) {
    reply.fill(0);
    return receiveReply(line, reply.data(), static_cast<int>(reply.size()), 0);
}

// The second clock reply: 102 alone, or 102 and a frame that carries the
// variant number; anything else does not answer the clock frame.
bool variantReplyIntact(const Reply& reply, int received) {
    if (received == 1) return true;
    protocol::DataReply d;
    const protocol::DataReplyCheck check =
        protocol::checkDataReply(reply.data(), static_cast<std::size_t>(received), &d);
    return check == protocol::DataReplyCheck::Records ||
           check == protocol::DataReplyCheck::NoRecords;
}

// An answer to the clock frame that is not one: recorded, the line closed.
int malformedClockReply(line::CLine& line, int received) {
    recordError(SCALELINK_E_BAD_REPLY,
                text::FormatText("clock frame: a malformed answer of %d bytes", received));
    return failLine(line, kMalformedReply);
}

int checkScaleType(line::CLine& line) {
    if (!readyLine(line)) return -1;
    if (send(line, clockFrame(0)) != kClockFrameSize) return failLine(line, kSendFailed);
    Reply reply{};
    int received = receive(line, reply);
    if (received <= 0) return failLine(line, kNoReply);
    // The first answer is one status byte.
    if (received != 1) return malformedClockReply(line, received);

    if (reply[0] == protocol::kVariantAnswer) {
        const ClockFrame second = clockFrame(catalog::kVariantQuery);
        if (send(line, second) != kClockFrameSize) return failLine(line, kSendFailed);
        received = receive(line, reply);
        if (received <= 0) return failLine(line, kNoReply);
        if (reply[0] == protocol::kVariantAnswer) {
            if (!variantReplyIntact(reply, received)) return malformedClockReply(line, received);
            // The command word of the frame behind the status byte; bytes the
            // scale did not send read as 0.
            const std::uint16_t v = loadLE16(&reply[protocol::data_reply::kCommand]);
            line.SetVariantNumber(protocol::variantOf(v));
        } else if (received != 1) {
            return malformedClockReply(line, received);
        }
    }
    line.m_lastAnswer.store(reply[0]);
    line.m_clockSet.store(reply[0] == protocol::kAck);
    if (!registry::RegisterHandlers(reply[0])) {
        recordError(SCALELINK_E_OUT_OF_MEMORY, "the data-type handlers could not be registered");
        return 0;
    }
    return reply[0];
}

}  // namespace

}  // namespace scalelink::transfer

int SCALELINK_CALL Check_Scale_type(int handle) {
    using namespace scalelink;
    // 0 (a frame not sent whole, a registry not filled) fails as well as -1.
    return guardedAs(
        -1, [](int r) { return r <= 0; },
        [&] { return transfer::onLine(handle, transfer::checkScaleType); });
}
