/*
 * Packs records into frames and turns replies back into raw records, text or both. buildFrames
 * takes the records per frame from the registry and leaves the layout to protocol::writeFrames;
 * parseReply hands a reply to the report or the data parser. Both parsers check the reply first,
 * then fill binOut, then write text through the converter registered for the type. Without a
 * registered handler the binary output still arrives and the result is 0.
 */
#include "registry/frame_family.h"

#include <cstdint>
#include <cstring>

#include "catalog/catalog.h"
#include "protocol/frame.h"
#include "protocol/header.h"
#include "protocol/reply.h"
#include "protocol/request_frame.h"
#include "registry/registry.h"

namespace scalelink::registry {

namespace {

int parseDataReply(std::size_t rs, const std::uint8_t* reply, std::size_t replyLen, void* binOut,
                   unsigned long binCap, char* textOut, unsigned long textCap, const char* sep) {
    protocol::DataReply d;
    switch (protocol::checkDataReply(reply, replyLen, &d)) {
        case protocol::DataReplyCheck::Acknowledged:
            return 0;
        case protocol::DataReplyCheck::NoRecords:
            return -2;
        case protocol::DataReplyCheck::Invalid:
            return -1;
        case protocol::DataReplyCheck::Records:
            break;
    }
    // Records are cut at this member's size below, so a reply of another size
    // would be read across its record boundaries.
    if (d.count > 0 && d.recordSize != rs) return -1;

    const std::size_t dataBytes = d.count * d.recordSize;
    if (binOut) {
        if (binCap < dataBytes) return -1;
        // Clears the whole buffer, not just the part copied over: two 22-byte records in a 64-byte
        // binOut leave 20 zero bytes after the 44 copied.
        std::memset(binOut, 0, binCap);
        std::memcpy(binOut, d.records, dataBytes);
    }
    if (!textOut) return 0;

    const FILEHANDLER* handler = findHandler(d.dataType);
    if (!handler || !handler->binToStr) return 0;
    unsigned long textLen = 0;
    for (std::size_t i = 0; i < d.count; ++i) {
        // Each call appends where the last one ended, with only the capacity left. On a negative
        // result the parser returns -1 although binOut is already filled.
        const int written = handler->binToStr(d.records + i * rs, static_cast<unsigned long>(rs),
                                              textOut + textLen, textCap - textLen, sep);
        if (written < 0) return -1;
        textLen += static_cast<unsigned long>(written);
        if (textLen >= textCap) break;  // full: nothing more fits
    }
    return static_cast<int>(textLen);
}

int parseReportReply(std::size_t rs, const std::uint8_t* reply, std::size_t replyLen, void* binOut,
                     unsigned long binCap, char* textOut, unsigned long textCap, const char* sep) {
    const int kind = protocol::reportReplyKind(reply, replyLen);
    if (kind < 0) return -1;
    const std::size_t dataBytes = static_cast<std::size_t>(catalog::ReportRecordCount(kind)) * rs;
    if (!protocol::reportReplyIntact(reply, replyLen, dataBytes)) return -1;

    const std::uint8_t* data = reply + protocol::report_reply::kData;
    if (binOut) {
        if (binCap < dataBytes) return -1;
        std::memset(binOut, 0, binCap);
        std::memcpy(binOut, data, dataBytes);
    }
    // The type code follows from the kind and the payload length, which is the reply length less
    // its fixed overhead. Code 0 means no handler, hence no text.
    const int code = catalog::FindReportCode(
        kind, static_cast<int>(replyLen - protocol::report_reply::kOverhead));
    const FILEHANDLER* handler = code ? findHandler(code) : nullptr;
    if (!handler || !handler->binToStr || !textOut) return 0;
    return handler->binToStr(data, static_cast<unsigned long>(dataBytes), textOut, textCap, sep);
}

}  // namespace

int buildFrames(int recordSize, const CMDHEADER* header, const void* records,
                unsigned long recordsLen, int count, void* out, unsigned long outLen,
                unsigned short /*variantNumber*/) {
    if (!header) return -1;
    protocol::Header h = protocol::loadHeader(header);
    const FILEHANDLER* handler = findHandler(h.dataType);
    const int perFrame = handler && handler->recordsPerFrame > 0 ? handler->recordsPerFrame : 1;
    // Must come after the handler lookup, which needs the caller's type before the read code
    // replaces it.
    if (catalog::IsReportType(h.dataType)) h.dataType = protocol::kReportReadCode;
    return protocol::writeFrames({recordSize, perFrame}, h, records, recordsLen, count, out,
                                 outLen);
}

int parseReply(int recordSize, const unsigned char* reply, unsigned long replyLen, void* binOut,
               unsigned long binCap, char* textOut, unsigned long textCap, const char* sep) {
    // A negative size has to be refused before the cast below, which would make it a huge unsigned
    // one.
    if (!reply || recordSize <= 0) return -1;
    const auto rs = static_cast<std::size_t>(recordSize);
    if (protocol::isReportReply(reply, replyLen)) {
        return parseReportReply(rs, reply, replyLen, binOut, binCap, textOut, textCap, sep);
    }
    return parseDataReply(rs, reply, replyLen, binOut, binCap, textOut, textCap, sep);
}

}  // namespace scalelink::registry
