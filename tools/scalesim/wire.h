// Bytes on the wire: cutting frames out of a TCP stream, decoding their
// header, and building the replies. The layout, the CRC and the frame
// writer are the library's own (protocol/), so both ends read one definition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/bytes.h"
#include "protocol/crc16.h"
#include "protocol/frame.h"
#include "simulator.h"

namespace scalesim {

inline constexpr std::uint8_t kStx = scalelink::protocol::kStx;
inline constexpr std::uint8_t kAck = scalelink::protocol::kAck;
inline constexpr std::uint8_t kNak = scalelink::protocol::kNak;
inline constexpr std::uint8_t kVariantAnswer = scalelink::protocol::kVariantAnswer;
// Status byte in front of a data reply: anything but 6 will do.
inline constexpr std::uint8_t kDataStatus = 0x00;
inline constexpr std::uint16_t kNothingFound = scalelink::protocol::data_reply::kNoRecordsBit;

// STX .. tail byte: where a frame's records start.
inline constexpr std::size_t kHeaderSize = scalelink::protocol::request::kRecords;
inline constexpr std::size_t kFrameOverhead = scalelink::protocol::request::kOverhead;

using scalelink::protocol::crc16;

inline std::uint16_t getU16(const std::uint8_t* p) {
    return scalelink::loadLE16(p);
}
inline void putU16(std::uint8_t* p, std::uint16_t v) {
    scalelink::storeLE16(p, v);
}
inline void putU32(std::uint8_t* p, std::uint32_t v) {
    scalelink::storeLE32(p, v);
}

// Collects stream bytes and hands out whole frames as they complete.
class FrameAssembler {
  public:
    void feed(const std::uint8_t* data, std::size_t len);
    // The next whole frame, or false when more bytes are needed. Bytes before
    // an STX are skipped. A length field below 8 cannot start a frame: those
    // three bytes come out alone (they decode as malformed) and the search
    // goes on after them.
    bool next(std::vector<std::uint8_t>& frame);
    // Bytes fed and not handed out in a frame (after next returned false:
    // the start of a frame).
    bool holdsBytes() const { return m_start < m_buffer.size(); }

  private:
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_start = 0;
};

// Header fields and CRC check of a received frame, from frame.bytes.
void decodeFrame(FrameRecord& frame);
FrameRecord decodeFrame(std::vector<std::uint8_t> bytes);
// Length, count and size agree with each other and with the bytes.
bool wellFormed(const FrameRecord& frame);

// A status byte followed by a frame in the request layout: the request's
// eight header bytes with the given command word, and count records. The
// replies are written into out, whose room is reused.
void dataReply(std::vector<std::uint8_t>& out, std::uint8_t status, const FrameRecord& request,
               std::uint16_t command, const std::uint8_t* records, std::uint16_t count,
               std::uint16_t recordSize);
// STX, 909, kind, data, CRC over 909 .. data.
void reportReply(std::vector<std::uint8_t>& out, std::uint16_t kind,
                 const std::vector<std::uint8_t>& data);

}  // namespace scalesim
