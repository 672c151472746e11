/*
 * Turns a byte stream into request frames and builds the replies to them. FrameAssembler collects
 * bytes through feed and gives out one frame per call of next, until that returns false.
 * decodeFrame then fills in the header fields, which wellFormed and records() rely on, so it has
 * to run first. The reply builders resize the caller's buffer and write into it.
 */
#include "wire.h"

#include <algorithm>
#include <span>

#include "protocol/header.h"
#include "protocol/reply.h"
#include "protocol/request_frame.h"

namespace scalesim {

namespace request = scalelink::protocol::request;
using scalelink::protocol::frameSize;

namespace {

// STX and the length field: what comes out alone when the length cannot
// start a frame.
constexpr std::size_t kFrameStart = request::kLength + 2;

}  // namespace

void FrameAssembler::feed(const std::uint8_t* data, std::size_t len) {
    // Drop what has been handed out before the buffer grows again.
    if (m_start > 0) {
        // Done once per feed, not per frame, because erasing at the front moves all the bytes that
        // remain.
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start));
        m_start = 0;
    }
    m_buffer.insert(m_buffer.end(), data, data + len);
}

// Bytes ahead of an STX are skipped for good. With 3 stray bytes and 12 of a 20-byte frame,
// m_start moves to 3 and the call returns false; after 8 more bytes the frame comes out whole.
bool FrameAssembler::next(std::vector<std::uint8_t>& frame) {
    while (m_start < m_buffer.size() && m_buffer[m_start] != kStx) ++m_start;
    const std::size_t avail = m_buffer.size() - m_start;
    if (avail < kFrameStart) return false;
    // A length that starts no frame: STX and the length field come out alone.
    std::size_t total = scalelink::protocol::requestFrameLength(&m_buffer[m_start], avail);
    if (total == 0) total = kFrameStart;
    if (avail < total) return false;
    const auto first = m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start);
    frame.assign(first, first + static_cast<std::ptrdiff_t>(total));
    m_start += total;
    return true;
}

FrameRecord decodeFrame(std::vector<std::uint8_t> bytes) {
    FrameRecord f;
    f.bytes = std::move(bytes);
    decodeFrame(f);
    return f;
}

void decodeFrame(FrameRecord& f) {
    const auto& b = f.bytes;
    // The record is reused from frame to frame, so a short frame would otherwise show the fields
    // of the one before.
    f.recordCount = f.recordSize = f.dataType = f.command = f.midWord = 0;
    f.headByte = f.tailByte = 0;
    f.crcOk = false;
    if (b.size() >= kHeaderSize) {
        f.recordCount = getU16(&b[request::kRecordCount]);
        f.recordSize = getU16(&b[request::kRecordSize]);
        const scalelink::protocol::Header h = scalelink::protocol::loadHeader(&b[request::kHeader]);
        f.headByte = h.headByte;
        f.dataType = h.dataType;
        f.command = h.command;
        f.midWord = h.midWord;
        f.tailByte = h.tailByte;
    }
    if (b.size() >= kFrameOverhead) {
        const std::size_t length = getU16(&b[request::kLength]);
        // The CRC check is given the length field but not the buffer's size, so it runs only when
        // the two agree.
        if (b.size() == frameSize(length)) {
            f.crcOk = scalelink::protocol::frameCrcMatches(b.data(), length);
        }
    }
}

bool wellFormed(const FrameRecord& frame) {
    if (frame.bytes.size() < kFrameOverhead) return false;
    const std::size_t length = getU16(&frame.bytes[request::kLength]);
    // Widened first, since 65535 x 65535 would overflow int.
    return length == std::size_t{frame.recordCount} * frame.recordSize + request::kLengthExtra &&
           frame.bytes.size() == frameSize(length);
}

std::vector<std::uint8_t> FrameRecord::records() const {
    if (bytes.size() < kFrameOverhead) return {};
    const std::size_t want = std::size_t{recordCount} * recordSize;
    const std::size_t have = bytes.size() - kFrameOverhead;
    const auto first = bytes.begin() + kHeaderSize;
    // A header may claim more than arrived: 8 records of 68 bytes make 544, but with 100 bytes
    // present only those 100 are returned.
    return {first, first + static_cast<std::ptrdiff_t>(std::min(want, have))};
}

// Puts a status byte ahead of the frame, hence the 1 in the size. The header repeats the request's
// fields except for the command, which the caller chooses. records must hold count x recordSize
// bytes.
void dataReply(std::vector<std::uint8_t>& out, std::uint8_t status, const FrameRecord& request,
               std::uint16_t command, const std::uint8_t* records, std::uint16_t count,
               std::uint16_t recordSize) {
    const std::size_t dataLen = std::size_t{count} * recordSize;
    out.resize(1 + dataLen + kFrameOverhead);
    out[scalelink::protocol::data_reply::kStatus] = status;
    const scalelink::protocol::Header h{request.headByte, request.dataType, command,
                                        request.midWord, request.tailByte};
    scalelink::protocol::writeFrame(std::span(out).subspan(scalelink::protocol::data_reply::kStx),
                                    h, count, recordSize,
                                    std::span<const std::uint8_t>(records, dataLen));
}

void reportReply(std::vector<std::uint8_t>& out, std::uint16_t kind,
                 const std::vector<std::uint8_t>& data) {
    out.resize(data.size() + scalelink::protocol::report_reply::kOverhead);
    scalelink::protocol::writeReportReply(out, kind, data);
}

}  // namespace scalesim
