#include "trace.h"

#include <cstdio>

#include "data_types.h"
#include "store.h"
#include "wire.h"

namespace scalesim {

std::string describeFrame(const FrameRecord& f) {
    if (f.bytes.size() < kFrameOverhead)
        return "malformed frame (" + std::to_string(f.bytes.size()) + " bytes)";
    const std::uint8_t* rec = f.bytes.data() + kHeaderSize;
    const std::size_t recLen = f.bytes.size() - kHeaderSize;
    const ReportType* r = f.dataType == kReportReadCode && f.recordCount > 0
                              ? reportForRequest(f.recordSize, rec, recLen)
                              : nullptr;
    const unsigned width = r ? r->keyWidth : Store::keyWidth(f.dataType);
    const std::uint32_t key =
        f.recordCount > 0 ? keyOf(rec, recLen, f.dataType == kClockType ? 0 : width) : 0;
    return std::string(r ? r->name : typeName(f.dataType)) + " (" + std::to_string(f.dataType) +
           ") " + commandName(f.command) + " (" + std::to_string(f.command) +
           ") key=" + std::to_string(key) + " records=" + std::to_string(f.recordCount) +
           (f.crcOk ? "" : " bad CRC");
}

std::string describeAnswer(const std::vector<std::uint8_t>& reply) {
    if (reply.empty()) return "no reply";
    if (reply.size() == 1) {
        if (reply[0] == kAck) return "ACK";
        if (reply[0] == kNak) return "NAK";
        return std::to_string(reply[0]);
    }
    if (reply[0] == kStx) return "report reply (" + std::to_string(reply.size()) + " bytes)";
    // A data reply: a status byte, then a frame in the request layout.
    const FrameRecord frame = decodeFrame({reply.begin() + 1, reply.end()});
    if (frame.command & kNothingFound) return "nothing found";
    return "data reply, " + std::to_string(frame.recordCount) + " record(s)";
}

void traceFrame(int connection, std::uint64_t frameNo, const FrameRecord& frame,
                const std::string& answer) {
    std::fprintf(stderr, "scalesim: conn %d frame %llu: %s -> %s\n", connection,
                 static_cast<unsigned long long>(frameNo), describeFrame(frame).c_str(),
                 answer.c_str());
}

}  // namespace scalesim
