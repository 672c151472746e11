// The frame log keeps the newest frames whole and in order while it drops,
// compacts and grows its one buffer underneath.
#include "frame_log.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using scalesim::FrameRecord;

// Frame i: i % 7 * 40 + 1 bytes of the value i, so sizes vary and an empty
// frame never occurs; the data type says i as well.
FrameRecord frameNumber(int i) {
    FrameRecord f;
    f.bytes.assign(static_cast<std::size_t>(i % 7 * 40 + 1), static_cast<std::uint8_t>(i));
    f.dataType = static_cast<std::uint16_t>(i);
    f.crcOk = i % 2 == 0;
    return f;
}

TEST(FrameLog, KeepsTheNewestFramesWholeAndInOrder) {
    struct Case {
        std::size_t limit;
        int added;
    };
    const Case cases[] = {{0, 200}, {1, 50}, {3, 200}, {16, 15}, {16, 500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "limit " << c.limit << ", " << c.added << " frames");
        scalesim::FrameLog log(c.limit);
        for (int i = 0; i < c.added; ++i) log.add(frameNumber(i));
        const std::vector<FrameRecord> got = log.frames();
        const int kept = c.limit == 0 ? c.added : std::min<int>(c.added, static_cast<int>(c.limit));
        ASSERT_EQ(got.size(), static_cast<std::size_t>(kept));
        for (int k = 0; k < kept; ++k) {
            const FrameRecord want = frameNumber(c.added - kept + k);
            EXPECT_EQ(got[k].dataType, want.dataType) << k;
            EXPECT_EQ(got[k].crcOk, want.crcOk) << k;
            EXPECT_EQ(got[k].bytes, want.bytes) << k;
        }
        log.clear();
        EXPECT_TRUE(log.frames().empty());
        log.add(frameNumber(3));
        ASSERT_EQ(log.frames().size(), 1u);
        EXPECT_EQ(log.frames()[0].bytes, frameNumber(3).bytes) << "after clear";
    }
}

}  // namespace
