// scalesim's side of the wire on fuzzed streams: the frame reader cutting
// frames out of bytes that arrive in pieces of fuzzed sizes, the header
// decoder, and the answers to every frame that comes out.
//
// Input: piece count n, n piece sizes, then the stream.
#include <cstdint>
#include <vector>

#include "answers.h"
#include "wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t n = data[0] < size - 1 ? data[0] : size - 1;
    const std::uint8_t* stream = data + 1 + n;
    const std::size_t streamLen = size - 1 - n;

    scalesim::FrameAssembler assembler;
    scalesim::ScaleState state;
    scalesim::ReportCursor cursor;
    std::vector<std::uint8_t> frame;
    std::size_t at = 0;
    for (std::size_t i = 0; at < streamLen; ++i) {
        std::size_t len = n ? 1 + data[1 + i % n] % 64 : streamLen;
        if (len > streamLen - at) len = streamLen - at;
        assembler.feed(stream + at, len);
        at += len;
        while (assembler.next(frame)) {
            const scalesim::FrameRecord f = scalesim::decodeFrame(frame);
            if (f.crcOk && scalesim::wellFormed(f)) scalesim::answerFrame(state, cursor, f);
        }
    }
    return 0;
}
