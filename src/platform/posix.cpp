// POSIX backend of the platform layer.
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace scalelink::platform {

namespace {

thread_local unsigned tLastError = 0;

void sleepMs(int ms) {
    if (ms <= 0) return;
    timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void setLastError(unsigned code) { tLastError = code; }
unsigned getLastError() { return tLastError; }

bool localTime(LocalTime* out) {
    time_t now = time(nullptr);
    struct tm parts;
    if (now == static_cast<time_t>(-1) || localtime_r(&now, &parts) == nullptr) return false;
    *out = {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
            parts.tm_hour,        parts.tm_min,     parts.tm_sec};
    return true;
}

const bool* leadByteTable() { return leadByteTableOf(codePage()); }

}  // namespace

const Backend& nativeBackend() {
    static const Backend table = [] {
        Backend b{};
        b.sleepMs = sleepMs;
        b.setLastError = setLastError;
        b.getLastError = getLastError;
        b.localTime = localTime;
        b.leadByteTable = leadByteTable;
        return b;
    }();
    return table;
}

}  // namespace scalelink::platform
