// How long a reply must be to be whole, read from its first bytes.
#include "protocol/reply.h"

#include <gtest/gtest.h>

#include "support/bytes.h"

namespace scalelink::protocol {
namespace {

using test::Bytes;
using test::fromHex;

// Records per report reply by kind, as a report table would give them.
int fiveOfKindTwo(int kind) {
    return kind == 2 ? 5 : kind == 1 ? 1 : 0;
}

TEST(ReplyLength, FromTheFirstBytes) {
    struct Case {
        const char* what;
        const char* bytes;  // hex: the bytes received so far
        std::size_t recordSize;
        std::size_t expected;  // 0: not yet known
    } cases[] = {
        {"acknowledge, whatever follows", "06 02 10", 0, 1},
        {"lone status byte: wait for more", "15", 6, 0},
        {"status byte and no frame behind it", "15 41 42", 6, 3},
        {"data reply before its length field", "15 02 0E", 6, 0},
        {"data reply of one tare record: length + 10", "15 02 0E 00", 6, 24},
        {"data reply without records", "00 02 08 00 00 00", 6, 18},
        {"report reply before its read code", "02 8D", 58, 0},
        {"report reply before its kind", "02 8D 03 02", 58, 0},
        {"report reply of kind 2: 5 x 58 + 7", "02 8D 03 02 00", 58, 297},
        {"report reply of kind 1 through the 12-byte member", "02 8D 03 01 00", 12, 19},
        {"report reply of an unknown kind: the bare frame", "02 8D 03 09 00", 58, 7},
        {"STX without the read code reads as a status byte", "02 0E 00", 6, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes b = fromHex(c.bytes);
        EXPECT_EQ(expectedReplyLength(b.data(), b.size(), c.recordSize, &fiveOfKindTwo),
                  c.expected);
    }
}

}  // namespace
}  // namespace scalelink::protocol
