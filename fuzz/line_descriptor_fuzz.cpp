// setup_line on fuzzed descriptors and handles, with a platform table that
// reaches no network (a connection succeeds or is refused as the input
// says), then the line's life as a host runs it: open, closed, killed.
//
// Input: flags, handle byte, then the descriptor text.
#include <cstdint>
#include <string>

#include "fake_network.h"
#include "scalelink.h"

namespace {

int SCALELINK_CALL onMessage(int, const char*, int) {
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool installed = (fuzzing::installFakeNetwork(), true);
    (void)installed;
    if (size < 2) return 0;
    fuzzing::FakeNetwork& net = fuzzing::fakeNetwork();
    net.reset();
    net.connects = data[0] & 1;
    const int wanted = data[0] & 2 ? data[1] : 0;
    const std::string descriptor(reinterpret_cast<const char*>(data + 2), size - 2);
    const int handle =
        setup_line(descriptor.c_str(), data[0] & 4 ? &onMessage : nullptr, nullptr, 0, wanted);
    if (handle != 0) {
        if (data[0] & 8) send_data(handle, descriptor.data(), static_cast<int>(descriptor.size()));
        close_line(handle);
        kill_line(handle);
    }
    return 0;
}
