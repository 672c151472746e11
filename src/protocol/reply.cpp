/*
 * Measures and checks the scale's two reply forms: a status byte with a frame in the request
 * layout behind it, and the report reply, which starts with STX itself. The length functions work
 * on partly received bytes and answer 0 until enough are there; the checks test fields, length and
 * CRC. A report reply carries no length field, so its size follows from its kind and the caller's
 * record size.
 */
#include "protocol/reply.h"

#include <cstring>

#include "base/bytes.h"
#include "protocol/crc16.h"
#include "protocol/frame.h"
#include "protocol/request_frame.h"

namespace scalelink::protocol {

std::size_t expectedReplyLength(const std::uint8_t* buf, std::size_t got, std::size_t recordSize,
                                RecordsPerReply recordsPerReply) {
    if (buf[0] == kAck) return 1;
    if (buf[0] == kStx) {
        if (got < report_reply::kKind) return 0;
        if (isReportReply(buf, got)) {
            const int kind = reportReplyKind(buf, got);
            if (kind < 0) return 0;
            // Two records of 10 bytes need 2 x 10 + 7 = 27 bytes: STX, read code, kind and CRC
            // make up the 7.
            return static_cast<std::size_t>(recordsPerReply(kind)) * recordSize +
                   report_reply::kOverhead;
        }
    }
    // An STX without the report read code also lands here and is then treated as a status byte.
    if (got < 2) return 0;
    // A status byte that no frame follows is all there is.
    if (buf[data_reply::kStx] != kStx) return got;
    if (got < data_reply::kLength + 2) return 0;
    return loadLE16(buf + data_reply::kLength) + data_reply::kLengthExtra;
}

std::size_t capturedReplyLength(const std::uint8_t* buf, std::size_t got, std::size_t recordSize,
                                RecordsPerReply recordsPerReply) {
    if (got == 0) return 0;
    // Any other single byte may be a status byte whose frame is still to come.
    if (got == 1) return buf[0] == kAck || buf[0] == kNak ? 1 : 0;
    // With a record size of 0, expectedReplyLength would count the 7 fixed bytes alone and cut the
    // data off.
    if (isReportReply(buf, got) && recordSize == 0) {
        // The data runs to the CRC: all there is, once the fixed part is.
        return got >= report_reply::kOverhead ? got : 0;
    }
    // A status byte that no frame follows stands alone.
    if (buf[0] != kStx && buf[data_reply::kStx] != kStx) return 1;
    return expectedReplyLength(buf, got, recordSize, recordsPerReply);
}

DataReplyCheck checkDataReply(const std::uint8_t* reply, std::size_t len, DataReply* out) {
    if (len < 1) return DataReplyCheck::Invalid;
    if (reply[data_reply::kStatus] == kAck) return DataReplyCheck::Acknowledged;
    // Everything up to the first record must have arrived before any field is read.
    if (len < data_reply::kRecords) return DataReplyCheck::Invalid;
    if (reply[data_reply::kStx] != kStx) return DataReplyCheck::Invalid;
    const std::uint16_t command = loadLE16(reply + data_reply::kCommand);
    if (command > data_reply::kMaxCommandWord) return DataReplyCheck::Invalid;
    const std::size_t length = loadLE16(reply + data_reply::kLength);
    const std::size_t n = loadLE16(reply + data_reply::kRecordCount);
    const std::size_t size = loadLE16(reply + data_reply::kRecordSize);
    // request::kLengthExtra is what the length field counts besides the records;
    // data_reply::kLengthExtra below is what the reply has outside that count. The product is
    // taken in size_t, so a large count and size cannot wrap to a matching 16-bit length.
    if (length != n * size + request::kLengthExtra) return DataReplyCheck::Invalid;
    if (len < length + data_reply::kLengthExtra) return DataReplyCheck::Invalid;
    // Needs the length test above, because frameCrcMatches reads up to the frame's end.
    if (!frameCrcMatches(reply + data_reply::kStx, length)) return DataReplyCheck::Invalid;
    *out = DataReply{loadLE16(reply + data_reply::kDataType), command, n, size,
                     reply + data_reply::kRecords};
    return command & data_reply::kNoRecordsBit ? DataReplyCheck::NoRecords
                                               : DataReplyCheck::Records;
}

bool isReportReply(const std::uint8_t* reply, std::size_t len) {
    return len >= report_reply::kKind && reply[0] == kStx &&
           loadLE16(reply + report_reply::kReadCode) == kReportReadCode;
}

int reportReplyKind(const std::uint8_t* reply, std::size_t len) {
    return len < report_reply::kData ? -1 : loadLE16(reply + report_reply::kKind);
}

bool reportReplyIntact(const std::uint8_t* reply, std::size_t len, std::size_t dataBytes) {
    if (len < dataBytes + report_reply::kOverhead) return false;
    // The CRC starts at the read code, leaving STX out, and spans dataBytes + 4 bytes;
    // writeReportReply must cover the same range.
    const std::uint16_t crc = crc16(reply + report_reply::kReadCode,
                                    dataBytes + report_reply::kData - report_reply::kReadCode);
    return crcMatches(reply + report_reply::kData + dataBytes, crc);
}

std::size_t writeReportReply(std::span<std::uint8_t> out, std::uint16_t kind,
                             std::span<const std::uint8_t> data) {
    const std::size_t size = data.size() + report_reply::kOverhead;
    if (out.size() < size) return 0;
    std::uint8_t* r = out.data();
    r[0] = kStx;
    storeLE16(r + report_reply::kReadCode, kReportReadCode);
    storeLE16(r + report_reply::kKind, kind);
    // An empty span may hold a null pointer, which memcpy must not be given even for 0 bytes.
    if (!data.empty()) std::memcpy(r + report_reply::kData, data.data(), data.size());
    const std::uint16_t crc = crc16(r + report_reply::kReadCode,
                                    data.size() + report_reply::kData - report_reply::kReadCode);
    putCrc(r + report_reply::kData + data.size(), crc);
    return size;
}

}  // namespace scalelink::protocol
