// Scale identification: the clock frame, the second exchange of a scale
// that answers 102, and the registry filled on an acknowledge.
#include <array>
#include <cstring>

#include "base/bytes.h"
#include "base/export_guard.h"
#include "catalog/catalog.h"
#include "platform/platform.h"
#include "protocol/frame.h"
#include "protocol/header.h"
#include "protocol/reply.h"
#include "protocol/request_frame.h"
#include "registry/registry.h"
#include "transfer/transfer.h"

namespace scalelink::transfer {

namespace {

// Day, month, year - 2000 (modulo 256), hour, minute, second.
constexpr std::uint16_t kClockRecordSize = 6;
constexpr int kClockFrameSize = protocol::request::kOverhead + kClockRecordSize;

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
    protocol::writeFrame(f, {0, catalog::kClockType, command, 1, 1}, 1, kClockRecordSize,
                         clockRecord());
    return f;
}

int send(line::CLine& line, const ClockFrame& frame) {
    return line.Send(reinterpret_cast<const char*>(frame.data()), kClockFrameSize);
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

int checkScaleType(line::CLine& line) {
    if (!readyLine(line)) return -1;
    if (send(line, clockFrame(0)) != kClockFrameSize) return failLine(line, kSendFailed);
    Reply reply{};
    int received = receive(line, reply);
    if (received <= 0) return failLine(line, kNoReply);
    // The first answer is one status byte.
    if (received != 1) return failLine(line, kMalformedReply);

    if (reply[0] == protocol::kVariantAnswer) {
        const ClockFrame second = clockFrame(catalog::kVariantQuery);
        if (send(line, second) != kClockFrameSize) return failLine(line, kSendFailed);
        received = receive(line, reply);
        if (received <= 0) return failLine(line, kNoReply);
        if (reply[0] == protocol::kVariantAnswer) {
            if (!variantReplyIntact(reply, received)) return failLine(line, kMalformedReply);
            // The command word of the frame behind the status byte; bytes the
            // scale did not send read as 0.
            const std::uint16_t v = loadLE16(&reply[protocol::data_reply::kCommand]);
            line.SetVariantNumber(static_cast<std::uint16_t>((v >> 4) & 0xFF));
        } else if (received != 1) {
            return failLine(line, kMalformedReply);
        }
    }
    if (!registry::RegisterHandlers(reply[0])) return 0;
    return reply[0];
}

}  // namespace

}  // namespace scalelink::transfer

int SCALELINK_CALL Check_Scale_type(int handle) {
    using namespace scalelink;
    return guarded(-1, [&] { return transfer::onLine(handle, transfer::checkScaleType); });
}
