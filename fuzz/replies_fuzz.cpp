// The receive and framing path as a scale that answers anything: one
// transfer per input (chosen by the first byte) through the exports a host
// calls, fed the rest of the input as the scale's reply bytes, received in
// pieces of the sizes the second part of the input gives. Whatever comes
// back, a call must return, stay inside its buffers, and leave the line
// usable for the next call.
//
// Input: op, piece count n, n piece sizes, then the reply bytes.
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <utility>

#include "fake_network.h"
#include "registry/registry.h"
#include "scalelink.h"
#include "support/command_header.h"
#include "support/data_types.h"

namespace {

using scalelink::test::header;
using scalelink::test::kPlu;
using scalelink::test::kTare;

int SCALELINK_CALL onMessage(int, const char*, int) {
    return 0;
}
int SCALELINK_CALL onData(int, std::intptr_t, int) {
    return 0;
}

int setUp() {
    fuzzing::installFakeNetwork();
    scalelink::registry::RegisterHandlers(6);
    return setup_line("network:127.0.0.1:3001", &onMessage, &onData, 0, 0);
}

// Output areas with guard bytes behind the sizes the library is told.
struct Outputs {
    std::array<unsigned char, 2048 + 16> bin;
    std::array<char, 2048 + 16> text;
};

// Runs one transfer; the sizes of the output areas it gave the library.
std::pair<std::size_t, std::size_t> run(int handle, std::uint8_t op, Outputs& out) {
    static const std::array<unsigned char, 68 * 9> kRecords{};
    const char* sep = ",";
    switch (op % 10) {
        case 0: {  // one tare record written
            const CMDHEADER h = header(kTare, 0);
            ProcBinStream(&h, kRecords.data(), 6, 1, out.bin.data(), 2048, out.text.data(), 2048,
                          handle, sep);
            break;
        }
        case 1: {  // nine PLU records: two frames, two acknowledgements
            const CMDHEADER h = header(kPlu, 0);
            ProcBinStream(&h, kRecords.data(), 68 * 9, 9, out.bin.data(), 2048, out.text.data(),
                          2048, handle, sep);
            break;
        }
        case 2: {  // a key deleted
            const CMDHEADER h = header(kTare, 1);
            ProcBinStream(&h, kRecords.data(), 6, 1, nullptr, 0, nullptr, 0, handle, sep);
            break;
        }
        case 3: {  // one key read into small areas
            const CMDHEADER h = header(kTare, 2);
            ProcBinStream(&h, kRecords.data(), 6, 1, out.bin.data(), 8, out.text.data(), 16, handle,
                          sep);
            return {8, 16};
        }
        case 4: {  // a read-GE range
            const CMDHEADER h = header(kPlu, 3);
            const std::string range = "0,50";
            ProcStrStream(&h, range.data(), static_cast<int>(range.size()), out.bin.data(), 2048,
                          out.text.data(), 2048, handle, 0, "\t", sep);
            break;
        }
        case 5: {  // a report read
            const CMDHEADER h = header(4003, 3);
            const std::string range = "0,9999999";
            ProcStrStream(&h, range.data(), static_cast<int>(range.size()), out.bin.data(), 2048,
                          out.text.data(), 2048, handle, 0, "\t", sep);
            break;
        }
        case 6:
            Check_Scale_type(handle);
            break;
        case 7: {  // delete all
            const CMDHEADER h = header(kPlu, 8);
            ProcBinStream(&h, kRecords.data(), 8, 1, nullptr, 0, nullptr, 0, handle, sep);
            break;
        }
        case 8: {  // a delete range
            const CMDHEADER h = header(kTare, 1);
            const std::string range = "1,20";
            ProcStrStream(&h, range.data(), static_cast<int>(range.size()), nullptr, 0, nullptr, 0,
                          handle, 0, "\t", sep);
            break;
        }
        default: {  // the raw receive
            recv_data(handle, out.text.data(), 2048);
            break;
        }
    }
    return {2048, 2048};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int handle = setUp();
    if (size < 2 || handle == 0) return 0;
    fuzzing::FakeNetwork& net = fuzzing::fakeNetwork();
    net.reset();
    const std::size_t n = data[1] < size - 2 ? data[1] : size - 2;
    net.pieces = fuzzing::piecesFrom(data + 2, n);
    net.replies.assign(data + 2 + n, data + size);
    net.sendsLeft = 200;

    Outputs out;
    out.bin.fill(0xA5);
    out.text.fill('\x5A');
    const auto [binSize, textSize] = run(handle, data[0], out);
    // Nothing behind the sizes the library was given.
    for (std::size_t i = binSize; i < out.bin.size(); ++i) {
        if (out.bin[i] != 0xA5) __builtin_trap();
    }
    for (std::size_t i = textSize; i < out.text.size(); ++i) {
        if (out.text[i] != '\x5A') __builtin_trap();
    }
    // The next exchange on the line: a write the scale acknowledges.
    net.reset();
    net.acknowledgeEveryFrame = true;
    const CMDHEADER h = header(kTare, 0);
    const std::array<unsigned char, 6> record{1, 0, 0, 0, 0, 0};
    if (ProcBinStream(&h, record.data(), 6, 1, nullptr, 0, nullptr, 0, handle, ",") != 0) {
        __builtin_trap();
    }
    return 0;
}
