/*
 * Packs a flat array of equal-sized records into back-to-back request frames in the caller's
 * buffer. The header's data type decides how many records a frame may hold. Both buffer sizes are
 * checked against the whole job before the first frame is written, so the loop has no bounds
 * checks of its own. Each frame repeats the caller's header and ends in its own CRC.
 */
#include <cstdint>
#include <cstring>

#include "base/bytes.h"
#include "base/export_guard.h"
#include "catalog/catalog.h"
#include "catalog/command_header.h"
#include "catalog/registry.h"
#include "protocol/crc16.h"
#include "protocol/frame.h"
#include "protocol/frame_family.h"

namespace scalelink::protocol {

// Returns the bytes written or -1. records must not overlap out, which is cleared before they are
// read. A count of 0 still needs both pointers, and returns 0 with no frame.
int buildFrames(int recordSize, const CMDHEADER* header, const void* records,
                unsigned long recordsLen, int count, void* out, unsigned long outLen,
                unsigned short /*variantNumber*/) {
    return guarded(-1, [&]() -> int {
        if (!header) return -1;
        const catalog::Header h = catalog::loadHeader(header);
        const catalog::FILEHANDLER* handler = catalog::findHandler(h.dataType);
        const std::int64_t perFrame =
            handler && handler->recordsPerFrame > 0 ? handler->recordsPerFrame : 1;

        // A rejected call leaves the whole area cleared too.
        if (out && outLen) std::memset(out, 0, outLen);

        if (!records || !out || count < 0 || recordSize <= 0) return -1;
        // 64-bit, so that the products with count below cannot overflow.
        const std::int64_t rs = recordSize;
        if (static_cast<std::int64_t>(recordsLen) < count * rs) return -1;
        // Rounds up to count a short last frame: 5 records of 10 bytes at 2 per frame give 3
        // frames and 50 + 3 x 17 = 101 bytes.
        const std::int64_t frames = (count + perFrame - 1) / perFrame;
        const std::int64_t total =
            count * rs + static_cast<std::int64_t>(request::kOverhead) * frames;
        if (static_cast<std::int64_t>(outLen) < total) return -1;

        // Replaced only on the wire: perFrame came from the caller's own type.
        const std::uint16_t wireType =
            catalog::IsReportType(h.dataType) ? catalog::kReportReadCode : h.dataType;
        auto src = static_cast<const std::uint8_t*>(records);
        auto dst = static_cast<std::uint8_t*>(out);
        std::int64_t sent = 0;
        while (sent < count) {
            const std::int64_t n = count - sent < perFrame ? count - sent : perFrame;
            const std::size_t bytes = static_cast<std::size_t>(n * rs);
            dst[0] = kStx;
            storeLE16(dst + request::kLength,
                      static_cast<std::uint32_t>(bytes + request::kLengthExtra));
            storeLE16(dst + request::kRecordCount, static_cast<std::uint32_t>(n));
            storeLE16(dst + request::kRecordSize, static_cast<std::uint32_t>(rs));
            catalog::Header wire = h;
            wire.dataType = wireType;
            catalog::storeHeader(dst + request::kHeader, wire);
            std::memcpy(dst + request::kRecords, src + sent * rs, bytes);
            // With 20 record bytes the CRC covers 34 bytes, offsets 1 to 34, and fills 35 and 36,
            // the end of a 37-byte frame.
            const std::size_t crcSpan = bytes + request::kLengthExtra + request::kCrcExtra;
            putCrc(dst + request::kRecords + bytes, crc16(dst + request::kLength, crcSpan));
            dst += bytes + request::kOverhead;
            sent += n;
        }
        return static_cast<int>(total);
    });
}

}  // namespace scalelink::protocol
