// Scale identification: the clock frame, the second exchange of a scale
// that answers 102, and the registry filled on an acknowledge.
#include <array>
#include <cstring>

#include "base/bytes.h"
#include "base/export_guard.h"
#include "base/last_error.h"
#include "catalog/catalog.h"
#include "catalog/registry.h"
#include "platform/platform.h"
#include "protocol/crc16.h"
#include "protocol/frame.h"
#include "text/text_helpers.h"
#include "transfer/transfer.h"

namespace scalelink::transfer {

namespace {

constexpr int kClockFrameSize = 23;
constexpr std::uint16_t kSecondForm = 255;

using ClockFrame = std::array<std::uint8_t, kClockFrameSize>;

ClockFrame clockFrame(std::uint16_t command) {
    ClockFrame f{};
    f[0] = protocol::kStx;
    storeLE16(&f[protocol::request::kLength], 14);
    storeLE16(&f[protocol::request::kRecordCount], 1);
    storeLE16(&f[protocol::request::kRecordSize], 6);
    f[protocol::request::kHeader] = 0;
    storeLE16(&f[protocol::request::kDataType], catalog::kClockType);
    storeLE16(&f[protocol::request::kCommand], command);
    storeLE16(&f[12], 1);
    f[14] = 1;
    platform::LocalTime t{};
    std::uint8_t* rec = &f[protocol::request::kRecords];
    if (platform::backend().localTime(&t)) {
        rec[0] = static_cast<std::uint8_t>(t.day);
        rec[1] = static_cast<std::uint8_t>(t.month);
        rec[2] = static_cast<std::uint8_t>(t.year + 48);  // year - 2000, modulo 256
        rec[3] = static_cast<std::uint8_t>(t.hour);
        rec[4] = static_cast<std::uint8_t>(t.minute);
        rec[5] = static_cast<std::uint8_t>(t.second);
    } else {
        const std::uint8_t unknown[6] = {0, 0, 48, 255, 255, 255};
        std::memcpy(rec, unknown, sizeof unknown);
    }
    protocol::putCrc(&f[21], protocol::crc16(&f[protocol::request::kLength], 20));
    return f;
}

int send(line::CLine& line, const ClockFrame& frame) {
    discardStale(line);
    const int sent = line.Send(reinterpret_cast<const char*>(frame.data()), kClockFrameSize);
    if (sent >= 0 && sent != kClockFrameSize) {
        recordError(
            SCALELINK_E_CONNECTION_CLOSED,
            text::FormatText("clock frame: only %d of %d bytes went out", sent, kClockFrameSize));
    }
    return sent;
}

int receive(line::CLine& line, std::array<std::uint8_t, protocol::kBufferSize>& reply) {
    reply.fill(0);
    return receiveReply(line, reply.data(), static_cast<int>(reply.size()), 0);
}

int checkScaleType(int handle) {
    const line::LinePtr line = line::findLineOrFail(handle);
    if (!line) return -1;
    if (!ensureOpen(*line)) return -1;
    if (send(*line, clockFrame(0)) != kClockFrameSize) return 0;
    std::array<std::uint8_t, protocol::kBufferSize> reply{};
    int received = receive(*line, reply);
    if (received <= 0) return -1;

    if (reply[0] == protocol::kVariantAnswer) {
        const ClockFrame second = clockFrame(kSecondForm);
        if (!ensureOpen(*line)) return -1;
        if (send(*line, second) == kClockFrameSize) received = receive(*line, reply);
        if (received <= 0) return -1;
        if (reply[0] == protocol::kVariantAnswer) {
            // The command word of the frame behind the status byte; bytes the
            // scale did not send read as 0.
            const std::uint16_t v = loadLE16(&reply[protocol::data_reply::kCommand]);
            line->SetVariantNumber(static_cast<std::uint16_t>((v >> 4) & 0xFF));
        }
    }
    line->m_lastAnswer.store(reply[0]);
    line->m_clockSet.store(reply[0] == protocol::kAck);
    if (!catalog::RegisterHandlers(reply[0])) {
        recordError(SCALELINK_E_OUT_OF_MEMORY, "the data-type handlers could not be registered");
        return 0;
    }
    return reply[0];
}

}  // namespace

}  // namespace scalelink::transfer

int SCALELINK_CALL Check_Scale_type(int handle) {
    // 0 (a frame not sent whole, a registry not filled) fails as well as -1.
    return scalelink::guardedAs(
        -1, [](int r) { return r <= 0; },
        [&] {
            const scalelink::line::TransferClaim claim(handle);
            if (!claim) return -1;
            return scalelink::transfer::checkScaleType(handle);
        });
}
