// CRC-16 of the frames, and a request frame laid out by hand with it.
#include "protocol/crc16.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/bytes.h"
#include "cases/crc16.h"
#include "protocol/frame.h"
#include "scalelink.h"
#include "support/bytes.h"

namespace scalelink::protocol {
namespace {

using test::Bytes;
using test::fromHex;
using test::toHex;

TEST(Crc16, KnownValues) {
    for (const auto& c : cases::kCrc16) {
        const Bytes data = fromHex(c.data);
        EXPECT_EQ(CalcCRC16(data.data(), data.size()), c.crc) << c.data;
        EXPECT_EQ(crc16(data.data(), data.size()), c.crc) << c.data;
    }
    EXPECT_EQ(CalcCRC16(nullptr, 0), 0);
    EXPECT_EQ(CalcCRC16(nullptr, 10), 0);
}

// The table code folds eight bytes at a time and the rest one by one: every
// length around those steps, from every start alignment, against the
// definition (bit by bit, most significant first).
TEST(Crc16, EveryLengthAndAlignmentMatchesTheBitwiseDefinition) {
    const auto bitwise = [](const std::uint8_t* p, std::size_t n) {
        std::uint32_t crc = 0;
        for (std::size_t i = 0; i < n; ++i) {
            crc ^= static_cast<std::uint32_t>(p[i]) << 8;
            for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
            crc &= 0xFFFF;
        }
        return static_cast<std::uint16_t>(crc);
    };
    std::uint8_t data[600];
    for (std::size_t i = 0; i < sizeof data; ++i) data[i] = static_cast<std::uint8_t>(i * 167 + 13);
    for (std::size_t start = 0; start < 8; ++start) {
        for (std::size_t len = 0; len <= 40; ++len)
            EXPECT_EQ(crc16(data + start, len), bitwise(data + start, len)) << start << "+" << len;
        EXPECT_EQ(crc16(data + start, 561), bitwise(data + start, 561)) << start;
    }
}

TEST(Crc16, PlacedHighByteFirst) {
    std::uint8_t at[2];
    putCrc(at, 0x31C3);
    EXPECT_EQ(toHex(at, 2), "31 C3");
    EXPECT_TRUE(crcMatches(at, 0x31C3));
    EXPECT_FALSE(crcMatches(at, 0xC331));
}

TEST(Frame, TareWriteRequest) {
    // One 6-byte tare record (number 1, weight 1000) behind the header
    // 00 D7 00 00 00 01 00 01, laid out with the named offsets.
    const Bytes header = fromHex("00 D7 00 00 00 01 00 01");
    const Bytes record = fromHex("01 00 E8 03 00 00");
    Bytes frame(request::kOverhead + record.size());
    frame[0] = kStx;
    storeLE16(&frame[request::kLength],
              static_cast<std::uint32_t>(record.size() + request::kLengthExtra));
    storeLE16(&frame[request::kRecordCount], 1);
    storeLE16(&frame[request::kRecordSize], static_cast<std::uint32_t>(record.size()));
    std::memcpy(&frame[request::kHeader], header.data(), header.size());
    std::memcpy(&frame[request::kRecords], record.data(), record.size());
    const std::size_t length = loadLE16(&frame[request::kLength]);
    const std::size_t crcAt = request::kRecords + record.size();
    putCrc(&frame[crcAt], crc16(&frame[request::kLength], length + request::kCrcExtra));

    EXPECT_EQ(frame.size(), 23u);
    EXPECT_EQ(length, 14u);
    EXPECT_EQ(length + request::kCrcExtra, 20u);
    EXPECT_EQ(toHex(frame), "02 0E 00 01 00 06 00 00 D7 00 00 00 01 00 01 01 00 E8 03 00 00 4D CE");
    EXPECT_EQ(CalcCRC16(&frame[1], 20), 0x4DCE);
}

}  // namespace
}  // namespace scalelink::protocol
