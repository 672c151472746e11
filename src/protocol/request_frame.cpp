/*
 * Builds request frames in the caller's buffer and walks or checks finished ones. writeFrames
 * tests the whole job up front, cuts the records into runs and has writeFrame put each frame
 * behind the last. frameCount and frameCrcMatches depend on the same length field and CRC span, so
 * a layout change in writeFrame must be matched there.
 */
#include "protocol/request_frame.h"

#include <cstring>

#include "base/bytes.h"
#include "protocol/crc16.h"

namespace scalelink::protocol {

namespace {

// The length field is 16 bits wide.
constexpr std::size_t kMaxLength = 0xFFFF;

}  // namespace

std::size_t writeFrame(std::span<std::uint8_t> out, const Header& header, std::uint16_t count,
                       std::uint16_t recordSize, std::span<const std::uint8_t> records) {
    const std::size_t bytes = records.size();
    if (bytes != std::size_t{count} * recordSize) return 0;
    if (bytes + request::kLengthExtra > kMaxLength) return 0;
    const std::size_t size = bytes + request::kOverhead;
    if (out.size() < size) return 0;
    std::uint8_t* f = out.data();
    f[0] = kStx;
    storeLE16(f + request::kLength, static_cast<std::uint32_t>(bytes + request::kLengthExtra));
    storeLE16(f + request::kRecordCount, count);
    storeLE16(f + request::kRecordSize, recordSize);
    storeHeader(f + request::kHeader, header);
    if (bytes > 0) std::memcpy(f + request::kRecords, records.data(), bytes);
    // The span starts at the length field, so STX is not covered; frameCrcMatches derives the same
    // span from the length field's value.
    const std::size_t crcSpan = bytes + request::kLengthExtra + request::kCrcExtra;
    putCrc(f + request::kRecords + bytes, crc16(f + request::kLength, crcSpan));
    return size;
}

int writeFrames(const FramePacking& packing, const Header& header, const void* records,
                unsigned long recordsLen, int count, void* out, unsigned long outLen) {
    // records must not lie inside out, which is cleared here before they are read.
    if (out && outLen) std::memset(out, 0, outLen);
    if (!records || !out || count < 0 || packing.recordSize <= 0) return -1;
    const std::int64_t rs = packing.recordSize;
    const std::int64_t perFrame = packing.perFrame > 0 ? packing.perFrame : 1;
    if (static_cast<std::int64_t>(recordsLen) < count * rs) return -1;
    // Rounds up: 10 records at 4 per frame make (10 + 3) / 4 = 3 frames, of 4, 4 and 2 records. A
    // count of 0 makes none, and the call returns 0.
    const std::int64_t frames = (count + perFrame - 1) / perFrame;
    const std::int64_t total = count * rs + static_cast<std::int64_t>(request::kOverhead) * frames;
    if (static_cast<std::int64_t>(outLen) < total) return -1;
    // A frame whose length field cannot hold it is refused, not cut.
    const auto fullFrame = static_cast<std::size_t>((count < perFrame ? count : perFrame) * rs);
    // The largest frame stands for all of them. With at least one record of at least one byte, the
    // limit also keeps n and rs within the 16 bits they are cast to below.
    if (fullFrame + request::kLengthExtra > kMaxLength) return -1;

    auto src = static_cast<const std::uint8_t*>(records);
    const std::span<std::uint8_t> area(static_cast<std::uint8_t*>(out),
                                       static_cast<std::size_t>(total));
    std::size_t at = 0;
    for (std::int64_t sent = 0; sent < count;) {
        const std::int64_t n = count - sent < perFrame ? count - sent : perFrame;
        const std::span<const std::uint8_t> run(src + sent * rs, static_cast<std::size_t>(n * rs));
        at += writeFrame(area.subspan(at), header, static_cast<std::uint16_t>(n),
                         static_cast<std::uint16_t>(rs), run);
        sent += n;
    }
    return static_cast<int>(total);
}

// Steps from frame to frame by the length fields. len has to end with the last frame: cleared
// bytes that writeFrames left behind it could be counted as frames of length 0.
int frameCount(const std::uint8_t* frames, std::size_t len) {
    int count = 0;
    for (std::size_t at = 0; at + request::kRecords <= len; ++count) {
        at += frameSize(loadLE16(frames + at + request::kLength));
    }
    return count;
}

bool frameCrcMatches(const std::uint8_t* frame, std::size_t length) {
    const std::uint16_t crc = crc16(frame + request::kLength, length + request::kCrcExtra);
    return crcMatches(frame + frameSize(length) - 2, crc);
}

}  // namespace scalelink::protocol
