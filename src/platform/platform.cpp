// Backend-independent part of the platform layer: the table in force and the
// lead-byte ranges of the double-byte code pages.
#include "platform/platform.h"

#include <array>
#include <atomic>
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

}  // namespace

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

void setCodePage(int page) {
    codePageSetting().store(page, std::memory_order_relaxed);
}
int codePage() {
    return codePageSetting().load(std::memory_order_relaxed);
}

// A mutable copy of the native table, so replaced entries leave nativeBackend() as it was. Entries
// have no lock: replace them only while no other thread uses the table.
Backend& backend() {
    static Backend table = nativeBackend();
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
