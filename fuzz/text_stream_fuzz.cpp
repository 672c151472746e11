// ProcStrStream and ProcStrStream_BRAM on fuzzed text, as a host calls them:
// the text lies in a buffer of exactly textLen bytes with no terminator
// behind it, the data type is any registered one and the command any of
// them. A scale that acknowledges every frame answers; a range that would
// run long is ended by the host through Set_Active, as a host's cancel
// button does.
//
// Input: type index, command, then the text.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fake_network.h"
#include "registry/registry.h"
#include "scalelink.h"

namespace {

int lineHandle = 0;
int roundTrips = 0;

// Counted round trips: past a bound the host stops the line.
int SCALELINK_CALL onMessage(int handle, const char*, int kind) {
    if (kind == 1 && ++roundTrips == 64) Set_Active(handle, false);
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

constexpr std::uint16_t kCommands[] = {0, 1, 2, 3, 7, 8, 4, 255};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!lineHandle) lineHandle = setUp();
    if (size < 2 || lineHandle == 0) return 0;
    const auto table = scalelink::registry::registrationTable();
    CMDHEADER h{};
    h.dataType = table[data[0] % table.size()].code;
    h.command = kCommands[data[1] % std::size(kCommands)];
    h.midWord = 1;
    h.tailByte = 1;
    // The text in a buffer of its own size, so a read past it is caught.
    const std::size_t textLen = size - 2;
    const auto text = std::make_unique<char[]>(textLen ? textLen : 1);
    if (textLen) std::memcpy(text.get(), data + 2, textLen);

    fuzzing::FakeNetwork& net = fuzzing::fakeNetwork();
    net.reset();
    net.acknowledgeEveryFrame = true;
    roundTrips = 0;
    Set_Active(lineHandle, true);
    std::vector<unsigned char> bin(2048);
    std::vector<char> out(2048);
    if (data[1] & 0x80) {
        ProcStrStream_BRAM(&h, text.get(), static_cast<int>(textLen), bin.data(), 2048, out.data(),
                           2048, lineHandle, 0, "\t", ",");
    } else {
        ProcStrStream(&h, text.get(), static_cast<int>(textLen), bin.data(), 2048, out.data(), 2048,
                      lineHandle, 0, "\t", ",");
    }
    return 0;
}
