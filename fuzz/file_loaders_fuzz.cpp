// The text and binary file loaders on fuzzed file contents, as a host calls
// them (LoadTxtFile in each mode, LoadBinFile, ProcFile), against the
// simulator in this process. A file that would run long is ended by the
// host through Set_Active, as a host's cancel button does.
//
// Input: loader and mode, then the file's bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "registry/registry.h"
#include "scalelink.h"
#include "simulator.h"

namespace {

int roundTrips = 0;

int SCALELINK_CALL onMessage(int handle, const char*, int kind) {
    if (kind == 1 && ++roundTrips == 64) Set_Active(handle, false);
    return 0;
}
int SCALELINK_CALL onData(int, std::intptr_t, int) {
    return 0;
}

struct Scale {
    scalesim::Simulator sim;
    int handle = 0;
    std::string path = "/tmp/scalelink-loaders-fuzz-" + std::to_string(::getpid()) + ".dat";
    Scale() {
        if (!sim.start()) return;
        scalelink::registry::RegisterHandlers(6);
        handle = setup_line(sim.descriptor().c_str(), &onMessage, &onData, 0, 0);
    }
    ~Scale() {
        kill_line(handle);
        std::remove(path.c_str());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Scale scale;
    if (size < 1 || scale.handle == 0) return 0;
    std::FILE* f = std::fopen(scale.path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);

    roundTrips = 0;
    Set_Active(scale.handle, true);
    const int op = data[0] % 12;
    const char* path = scale.path.c_str();
    if (op < 5) {
        LoadTxtFile(path, scale.handle, 0, op);
    } else if (op == 5) {
        LoadBinFile(path, scale.handle, 0, 0);
    } else {
        ProcFile(path, scale.handle, 6, op - 6);
    }
    // The store stays small whatever the inputs wrote.
    if (data[0] & 0x80) scale.sim.clearStore();
    return 0;
}
