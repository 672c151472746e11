#include "line/trace.h"

#include <gtest/gtest.h>

namespace {

TEST(LineTrace, OneHexLinePerSendOrReceive) {
    testing::internal::CaptureStderr();
    scalelink::line::traceBytes(7, true, "\x02\x0e\xff", 3);
    scalelink::line::traceBytes(7, false, "\x06", 1);
    scalelink::line::traceBytes(7, false, "\x06", 0);    // nothing arrived: no line
    scalelink::line::traceBytes(7, false, nullptr, -1);  // a failed receive: no line
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "scalelink 7 > 02 0e ff\nscalelink 7 < 06\n");
}

}  // namespace
