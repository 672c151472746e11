#include "wire.h"

#include <algorithm>

#include "data_types.h"

namespace scalesim {

std::uint16_t crc16(const std::uint8_t* data, std::size_t len) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < len; ++i) {
        crc ^= static_cast<std::uint16_t>(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<std::uint16_t>(crc << 1);
    }
    return crc;
}

std::uint16_t getU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void putU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void putU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

namespace {

void putCrc(std::vector<std::uint8_t>& out, std::size_t from, std::size_t len) {
    const std::uint16_t crc = crc16(out.data() + from, len);
    out.push_back(static_cast<std::uint8_t>(crc >> 8));
    out.push_back(static_cast<std::uint8_t>(crc));
}

}  // namespace

void FrameAssembler::feed(const std::uint8_t* data, std::size_t len) {
    // Drop what has been handed out before the buffer grows again.
    if (start_ > 0) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), data, data + len);
}

bool FrameAssembler::next(std::vector<std::uint8_t>& frame) {
    while (start_ < buffer_.size() && buffer_[start_] != kStx) ++start_;
    const std::size_t avail = buffer_.size() - start_;
    if (avail < 3) return false;
    const std::uint16_t length = getU16(&buffer_[start_ + 1]);
    const std::size_t total = length < 8 ? 3 : std::size_t{length} + 9;
    if (avail < total) return false;
    const auto first = buffer_.begin() + static_cast<std::ptrdiff_t>(start_);
    frame.assign(first, first + static_cast<std::ptrdiff_t>(total));
    start_ += total;
    return true;
}

FrameRecord decodeFrame(std::vector<std::uint8_t> bytes) {
    FrameRecord f;
    f.bytes = std::move(bytes);
    const auto& b = f.bytes;
    if (b.size() >= kHeaderSize) {
        f.recordCount = getU16(&b[3]);
        f.recordSize = getU16(&b[5]);
        f.headByte = b[7];
        f.dataType = getU16(&b[8]);
        f.command = getU16(&b[10]);
        f.midWord = getU16(&b[12]);
        f.tailByte = b[14];
    }
    if (b.size() >= kFrameOverhead) {
        const std::size_t length = getU16(&b[1]);
        if (b.size() == length + 9) {
            const std::uint16_t crc = crc16(&b[1], length + 6);
            f.crcOk = b[length + 7] == static_cast<std::uint8_t>(crc >> 8) &&
                      b[length + 8] == static_cast<std::uint8_t>(crc);
        }
    }
    return f;
}

bool wellFormed(const FrameRecord& frame) {
    if (frame.bytes.size() < kFrameOverhead) return false;
    const std::size_t length = getU16(&frame.bytes[1]);
    return length == std::size_t{frame.recordCount} * frame.recordSize + 8 &&
           frame.bytes.size() == length + 9;
}

std::vector<std::uint8_t> FrameRecord::records() const {
    if (bytes.size() < kFrameOverhead) return {};
    const std::size_t want = std::size_t{recordCount} * recordSize;
    const std::size_t have = bytes.size() - kFrameOverhead;
    const auto first = bytes.begin() + kHeaderSize;
    return {first, first + static_cast<std::ptrdiff_t>(std::min(want, have))};
}

std::vector<std::uint8_t> dataReply(std::uint8_t status, const FrameRecord& request,
                                    std::uint16_t command, const std::uint8_t* records,
                                    std::uint16_t count, std::uint16_t recordSize) {
    const std::size_t dataLen = std::size_t{count} * recordSize;
    std::vector<std::uint8_t> out(1 + kHeaderSize);
    out.reserve(out.size() + dataLen + 2);
    out[0] = status;
    out[1] = kStx;
    putU16(&out[2], static_cast<std::uint16_t>(dataLen + 8));
    putU16(&out[4], count);
    putU16(&out[6], recordSize);
    out[8] = request.headByte;
    putU16(&out[9], request.dataType);
    putU16(&out[11], command);
    putU16(&out[13], request.midWord);
    out[15] = request.tailByte;
    if (dataLen > 0) out.insert(out.end(), records, records + dataLen);
    putCrc(out, 2, dataLen + 14);
    return out;
}

std::vector<std::uint8_t> reportReply(std::uint16_t kind, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> out(5);
    out.reserve(5 + data.size() + 2);
    out[0] = kStx;
    putU16(&out[1], kReportReadCode);
    putU16(&out[3], kind);
    out.insert(out.end(), data.begin(), data.end());
    putCrc(out, 1, data.size() + 4);
    return out;
}

}  // namespace scalesim
