/*
 * Turns one received reply into raw record bytes in binOut and text in textOut, either of which
 * may be null. parseReply picks the reply form; the parser for that form checks length and CRC
 * before it copies anything, then has the catalogue's handler write the text. A result of -1 means
 * refused, -2 an intact data reply without records, and 0 an acknowledgement or no text; otherwise
 * it is the handler's text length, summed over the records of a data reply.
 */
#include <cstdint>
#include <cstring>

#include "base/bytes.h"
#include "base/export_guard.h"
#include "catalog/catalog.h"
#include "catalog/registry.h"
#include "protocol/crc16.h"
#include "protocol/frame.h"
#include "protocol/frame_family.h"

namespace scalelink::protocol {

namespace {

int parseDataReply(std::size_t rs, const std::uint8_t* reply, std::size_t replyLen, void* binOut,
                   unsigned long binCap, char* textOut, unsigned long textCap, const char* sep) {
    if (replyLen < 1) return -1;
    if (reply[data_reply::kStatus] == kAck) return 0;
    // Everything up to the first record must have arrived before any field is read.
    if (replyLen < data_reply::kRecords) return -1;
    if (reply[data_reply::kStx] != kStx) return -1;
    const std::uint16_t command = loadLE16(reply + data_reply::kCommand);
    if (command > data_reply::kMaxCommandWord) return -1;
    const std::size_t length = loadLE16(reply + data_reply::kLength);
    const std::size_t n = loadLE16(reply + data_reply::kRecordCount);
    const std::size_t size = loadLE16(reply + data_reply::kRecordSize);
    if (length != n * size + request::kLengthExtra) return -1;
    if (replyLen < length + data_reply::kLengthExtra) return -1;
    const std::size_t dataBytes = n * size;
    const std::uint16_t crc = crc16(reply + data_reply::kLength, length + request::kCrcExtra);
    if (!crcMatches(reply + data_reply::kRecords + dataBytes, crc)) return -1;
    // Tested after the CRC, so -2 is given just for an intact frame, and before the record size,
    // which such a reply need not match.
    if (command & data_reply::kNoRecordsBit) return -2;
    // Records are cut at this member's size below, so a reply of another size
    // would be read across its record boundaries.
    if (n > 0 && size != rs) return -1;

    if (binOut) {
        if (binCap < dataBytes) return -1;
        std::memset(binOut, 0, binCap);
        std::memcpy(binOut, reply + data_reply::kRecords, dataBytes);
    }
    if (!textOut) return 0;

    const catalog::FILEHANDLER* handler =
        catalog::findHandler(loadLE16(reply + data_reply::kDataType));
    if (!handler || !handler->binToStr) return 0;
    unsigned long textLen = 0;
    // Each record's text goes behind the one before: after texts of 10 and 12 characters the third
    // starts at offset 22. A record that fails gives -1 although binOut is already filled.
    for (std::size_t i = 0; i < n; ++i) {
        const int written =
            handler->binToStr(reply + data_reply::kRecords + i * rs, static_cast<unsigned long>(rs),
                              textOut + textLen, textCap - textLen, sep);
        if (written < 0) return -1;
        textLen += static_cast<unsigned long>(written);
        // Leaving here also keeps the unsigned textCap - textLen from wrapping on a further pass.
        if (textLen >= textCap) break;  // full: nothing more fits
    }
    return static_cast<int>(textLen);
}

int parseReportReply(std::size_t rs, const std::uint8_t* reply, std::size_t replyLen, void* binOut,
                     unsigned long binCap, char* textOut, unsigned long textCap, const char* sep) {
    if (replyLen < report_reply::kData) return -1;
    const int kind = loadLE16(reply + report_reply::kKind);
    // The CRC is looked for right behind this many bytes, so the caller's record size must be the
    // one the scale used: 2 records at 10 bytes put it 20 bytes into the data.
    const std::size_t dataBytes = static_cast<std::size_t>(catalog::ReportRecordCount(kind)) * rs;
    if (replyLen < dataBytes + report_reply::kOverhead) return -1;
    const std::uint16_t crc = crc16(reply + report_reply::kReadCode, dataBytes + 4);
    if (!crcMatches(reply + report_reply::kData + dataBytes, crc)) return -1;

    if (binOut) {
        if (binCap < dataBytes) return -1;
        std::memset(binOut, 0, binCap);
        std::memcpy(binOut, reply + report_reply::kData, dataBytes);
    }
    // A report reply names no data type, so the handler is found by kind and received data length.
    // Code 0 means none fits: the result is 0 with binOut still filled.
    const int code =
        catalog::FindReportCode(kind, static_cast<int>(replyLen - report_reply::kOverhead));
    const catalog::FILEHANDLER* handler = code ? catalog::findHandler(code) : nullptr;
    if (!handler || !handler->binToStr || !textOut) return 0;
    // Unlike in a data reply, the records go to the handler as one block in a single call.
    return handler->binToStr(reply + report_reply::kData, static_cast<unsigned long>(dataBytes),
                             textOut, textCap, sep);
}

}  // namespace

int parseReply(int recordSize, const unsigned char* reply, unsigned long replyLen, void* binOut,
               unsigned long binCap, char* textOut, unsigned long textCap, const char* sep) {
    return guarded(-1, [&]() -> int {
        // A negative recordSize would become a huge size_t in the cast below.
        if (!reply || recordSize <= 0) return -1;
        const auto rs = static_cast<std::size_t>(recordSize);
        // The length test comes first so that the read code lies inside the reply. STX with
        // another code goes to parseDataReply, which takes it as the status byte.
        if (replyLen >= 3 && reply[0] == kStx &&
            loadLE16(reply + report_reply::kReadCode) == catalog::kReportReadCode) {
            return parseReportReply(rs, reply, replyLen, binOut, binCap, textOut, textCap, sep);
        }
        return parseDataReply(rs, reply, replyLen, binOut, binCap, textOut, textCap, sep);
    });
}

}  // namespace scalelink::protocol
