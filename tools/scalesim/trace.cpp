#include "trace.h"

#include <chrono>
#include <cstdio>

#include "decode/frame_summary.h"

namespace scalesim {

std::string describeFrame(const FrameRecord& f) {
    return scalelink::decode::describeRequest(f.bytes);
}

std::string describeAnswer(const std::vector<std::uint8_t>& reply) {
    // The simulator's replies are whole: a report reply's data runs to its CRC.
    return scalelink::decode::describeReply(reply, 0);
}

void traceFrame(int connection, std::uint64_t frameNo, const FrameRecord& frame,
                const std::string& answer) {
    static const auto start = std::chrono::steady_clock::now();
    const std::chrono::duration<double, std::milli> since =
        std::chrono::steady_clock::now() - start;
    const std::string head =
        "conn " + std::to_string(connection) + " frame " + std::to_string(frameNo);
    // One write for both lines, so that connections on other threads stay apart.
    const std::string text = head + " > " + describeFrame(frame) + " | " +
                             scalelink::decode::hexText(frame.bytes) + "\n";
    std::fprintf(stderr, "scalesim %10.3f ms %sscalesim %10.3f ms %s < %s\n", since.count(),
                 text.c_str(), since.count(), head.c_str(), answer.c_str());
}

}  // namespace scalesim
