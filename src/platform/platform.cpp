// Backend-independent part of the platform layer: the table in force and the
// lead-byte ranges of the double-byte code pages.
#include "platform/platform.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>

namespace scalelink::platform {

namespace {

using LeadTable = std::array<bool, 256>;

constexpr LeadTable makeTable(unsigned lo1, unsigned hi1, unsigned lo2, unsigned hi2) {
    LeadTable t{};
    for (unsigned b = 0; b < 256; ++b) t[b] = (b >= lo1 && b <= hi1) || (b >= lo2 && b <= hi2);
    return t;
}

// Shift-JIS: 0x81-0x9F and 0xE0-0xFC; GBK, UHC and Big5: 0x81-0xFE.
constexpr LeadTable kShiftJis = makeTable(0x81, 0x9F, 0xE0, 0xFC);
// The second range, 1 to 0, is empty: no byte is both at least 1 and at most 0.
constexpr LeadTable kWideDbcs = makeTable(0x81, 0xFE, 1, 0);

// Unset or non-numeric text gives 0, for which leadByteTableOf returns null, meaning single-byte.
int codePageFromEnvironment() {
    const char* text = std::getenv("SCALELINK_CODEPAGE");
    return text ? std::atoi(text) : 0;
}

// The environment is read on the first call, even when that call comes from setCodePage, so it
// cannot overwrite a page set later.
std::atomic<int>& codePageSetting() {
    static std::atomic<int> setting{codePageFromEnvironment()};
    return setting;
}

// The test clock: the entries it wraps, and its scale.
Backend gUnscaled{};
std::atomic<int> gScale{1};
std::int64_t gStartMs = 0;
std::chrono::steady_clock::time_point gStart{};

// A wait of library time in real time: never 0 for a wait that was asked.
int realMs(int ms) {
    const int scale = gScale.load(std::memory_order_relaxed);
    return ms <= 0 ? ms : (ms + scale - 1) / scale;
}

std::int64_t scaledMonotonicMs() {
    const auto real = std::chrono::steady_clock::now() - gStart;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(real).count();
    return gStartMs + us * gScale.load(std::memory_order_relaxed) / 1000;
}
void scaledSleepMs(int ms) {
    gUnscaled.sleepMs(realMs(ms));
}
int scaledWaitReadable(Socket s, int timeoutMs) {
    return gUnscaled.socketWaitReadable(s, realMs(timeoutMs));
}
int scaledSetRecvTimeout(Socket s, int timeoutMs) {
    return gUnscaled.socketSetRecvTimeout(s, realMs(timeoutMs));
}
// Never bounded: the socket's own receive time-out may have been set
// before the test clock came.
int scaledReceive(Socket s, char* buf, int size, int timeoutMs, bool) {
    return gUnscaled.socketReceive(s, buf, size, realMs(timeoutMs), false);
}
int scaledConnect(Socket s, std::uint32_t address, std::uint16_t port, int timeoutMs) {
    return gUnscaled.socketConnect(s, address, port, realMs(timeoutMs));
}
bool scaledIcmpEcho(std::uint32_t address, const void* data, int len, int ttl, int timeoutMs,
                    EchoResult* result) {
    return gUnscaled.icmpEcho(address, data, len, ttl, realMs(timeoutMs), result);
}

int clockScaleFromEnvironment() {
    const char* text = std::getenv("SCALELINK_TEST_CLOCK_SCALE");
    return text ? std::atoi(text) : 1;
}

// The entries a test clock replaces, each with its scaled stand-in: the one
// list that both putting the clock in and taking it out follow.
template <class Visit>
void forEachClockEntry(Visit&& visit) {
    visit(&Backend::monotonicMs, scaledMonotonicMs);
    visit(&Backend::sleepMs, scaledSleepMs);
    visit(&Backend::socketWaitReadable, scaledWaitReadable);
    visit(&Backend::socketSetRecvTimeout, scaledSetRecvTimeout);
    visit(&Backend::socketReceive, scaledReceive);
    visit(&Backend::icmpEcho, scaledIcmpEcho);
    visit(&Backend::socketConnect, scaledConnect);
}

}  // namespace

void installTestClock(Backend& table, int scale) {
    if (scale <= 1) return;
    // A second one over the first only changes the scale.
    if (table.monotonicMs != scaledMonotonicMs) gUnscaled = table;
    gStartMs = table.monotonicMs();
    gStart = std::chrono::steady_clock::now();
    gScale.store(scale, std::memory_order_relaxed);
    forEachClockEntry([&table](auto entry, auto scaled) { table.*entry = scaled; });
}

void removeTestClock(Backend& table, const Backend& saved) {
    forEachClockEntry([&](auto entry, auto) { table.*entry = saved.*entry; });
}

// The tables are constants that live as long as the program, so callers may keep the pointer.
// Index them with an unsigned byte, 0 to 255.
const bool* leadByteTableOf(int page) {
    switch (page) {
        case 932:
            return kShiftJis.data();
        case 936:
        case 949:
        case 950:
            return kWideDbcs.data();
        default:
            return nullptr;
    }
}

bool knownCodePage(int page) {
    return (page >= 1250 && page <= 1258) || (page >= 28591 && page <= 28599) || page == 28605 ||
           page == 932 || page == 936 || page == 949 || page == 950;
}

void setCodePage(int page) {
    codePageSetting().store(page, std::memory_order_relaxed);
}
int codePage() {
    return codePageSetting().load(std::memory_order_relaxed);
}

Backend& backend() {
    static Backend table = [] {
        Backend b = nativeBackend();
        installTestClock(b, clockScaleFromEnvironment());
        return b;
    }();
    return table;
}

const char* socketErrorText(int code) {
    switch (code) {
        case 10051:
            return "network unreachable";
        case 10053:
        case 10054:
            return "connection reset";
        case 10058:
            return "connection closed";
        case 10060:
            return "timed out";
        case 10061:
            return "connection refused";
        case 10065:
            return "host unreachable";
        default:
            return "socket error";
    }
}

}  // namespace scalelink::platform
