// A 64-bit host whose buffers all lie above 4 GiB: a line's data callback
// must get the address of the host's text buffer whole in value1, and every
// pointer argument must reach the library whole. A pointer cut to 32 bits
// would point elsewhere (or nowhere) and the comparison below catches it.
//
//   wide_pointer_host DLL PORT
//
// PORT is the simulator's on 127.0.0.1; opening a line sends an ICMP probe,
// so run.sh starts this only where the process may send one.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host_report.h"
#include "scalelink.h"

namespace {

using host::report;

using SetupLineFn = int (*)(const char*, LineMessageCallback, LineDataCallback, int, int);
using LineBoolFn = bool (*)(int);
using CheckScaleFn = int (*)(int);
using ProcStrStreamFn = int (*)(const CMDHEADER*, const char*, int, unsigned char*, int, char*, int,
                                int, int, const char*, const char*);

template <class Fn>
Fn find(HMODULE dll, const char* name) {
    FARPROC proc = GetProcAddress(dll, name);
    Fn fn = nullptr;
    static_assert(sizeof fn == sizeof proc);
    std::memcpy(&fn, &proc, sizeof fn);
    return fn;
}

struct Delivery {
    int calls = 0;
    int handle = 0;
    std::intptr_t value1 = 0;
    int value2 = 0;
    std::string text;
};
Delivery gDelivery;
// The host's text buffer: the one address value1 may carry. Anything else is
// recorded, not read, so that a cut pointer fails the case instead of
// crashing the host.
const char* gTextBuffer = nullptr;

int onMessage(int, const char*, int) {
    return 0;
}
int onData(int handle, std::intptr_t value1, int value2) {
    ++gDelivery.calls;
    gDelivery.handle = handle;
    gDelivery.value1 = value1;
    gDelivery.value2 = value2;
    if (value1 == reinterpret_cast<std::intptr_t>(gTextBuffer)) gDelivery.text = gTextBuffer;
    return 0;
}

std::string address(const void* p) {
    char b[32];
    std::snprintf(b, sizeof b, "0x%016llX",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
    return b;
}

// Copies a text into the high area and returns where it went.
char* place(char*& next, const std::string& text) {
    char* at = next;
    std::memcpy(at, text.c_str(), text.size() + 1);
    next += (text.size() + 16) & ~std::size_t{15};
    return at;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: wide_pointer_host DLL PORT\n");
        return 2;
    }
    HMODULE dll = LoadLibraryA(argv[1]);
    report(dll != nullptr, std::string("LoadLibrary ") + argv[1],
           "error " + std::to_string(GetLastError()));
    if (!dll) return host::summary();
    auto setup = find<SetupLineFn>(dll, "setup_line");
    auto stream = find<ProcStrStreamFn>(dll, "ProcStrStream");
    auto kill = find<LineBoolFn>(dll, "kill_line");
    auto checkScale = find<CheckScaleFn>(dll, "Check_Scale_type");
    if (!setup || !stream || !kill || !checkScale) {
        report(false, "the line exports", "not found");
        return host::summary();
    }

    // The highest free pages of the address space, far above 4 GiB.
    constexpr std::size_t kArea = 64 * 1024;
    auto* area = static_cast<char*>(
        VirtualAlloc(nullptr, kArea, MEM_RESERVE | MEM_COMMIT | MEM_TOP_DOWN, PAGE_READWRITE));
    const bool high = area && reinterpret_cast<std::uintptr_t>(area) > 0xFFFFFFFFu;
    report(high, "buffers placed above 4 GiB at " + address(area), "VirtualAlloc gave that");
    if (!high) return host::summary();

    char* next = area;
    const std::string port = argv[2];
    char* descriptor = place(next, "network:127.0.0.1:" + port);
    char* recordSep = place(next, "\t");
    char* columnSep = place(next, ",");
    char* writeText = place(next, "5,1234");
    char* range = place(next, "5,5");
    auto* header = reinterpret_cast<CMDHEADER*>(next);
    next += 16;
    auto* bin = reinterpret_cast<unsigned char*>(next);
    next += 2048;
    char* text = next;
    next += 2048;
    gTextBuffer = text;

    const int h = setup(descriptor, onMessage, onData, 0, 0);
    report(h != 0, "setup_line with the descriptor above 4 GiB");
    if (h == 0) return host::summary();
    // Transfers need the scale identified first.
    const int type = checkScale(h);
    report(type == 6, "Check_Scale_type acknowledged", "result " + std::to_string(type));

    // Tare 5, weight 1.234, written and read back: the read delivers the
    // record's line from the host's text buffer.
    *header = CMDHEADER{0, 215, 0, 1, 1};
    const int wrote =
        stream(header, writeText, 6, bin, 2048, text, 2048, h, 0, recordSep, columnSep);
    report(wrote == 0, "ProcStrStream writes tare 5", "result " + std::to_string(wrote));

    header->command = 2;
    std::memset(text, 0x5A, 2048);
    const int read = stream(header, range, 3, bin, 2048, text, 2048, h, 0, recordSep, columnSep);
    const bool whole =
        gDelivery.calls == 1 && gDelivery.value1 == reinterpret_cast<std::intptr_t>(text);
    report(whole, "the data callback gets the text buffer's address " + address(text) + " whole",
           std::to_string(gDelivery.calls) + " calls, value1 " +
               address(reinterpret_cast<const void*>(gDelivery.value1)));
    const unsigned char tare[6] = {0x05, 0x00, 0xD2, 0x04, 0x00, 0x00};
    report(read == 8 && gDelivery.handle == h && gDelivery.value2 == 8 &&
               gDelivery.text == "5,1.234," && std::memcmp(bin, tare, 6) == 0,
           "ProcStrStream reads tare 5 back into the buffers above 4 GiB",
           "result " + std::to_string(read) + ", handle " + std::to_string(gDelivery.handle) +
               ", value2 " + std::to_string(gDelivery.value2) + ", text \"" + gDelivery.text +
               "\"");

    report(kill(h), "kill_line");
    VirtualFree(area, 0, MEM_RELEASE);
    report(FreeLibrary(dll) != 0, "FreeLibrary");
    return host::summary();
}
