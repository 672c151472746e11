// CalcCRC16: the frame CRC for hosts.
#include "base/export_guard.h"
#include "protocol/crc16.h"
#include "scalelink.h"

int SCALELINK_CALL CalcCRC16(const void* data, unsigned long len) {
    return scalelink::guarded(
        0, [&] { return data ? static_cast<int>(scalelink::protocol::crc16(data, len)) : 0; });
}
