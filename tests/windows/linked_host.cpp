// A Windows host linked against scalelink.dll's import library, as a host
// built with include/scalelink.h and the same toolchain would be: each call
// below must reach the export of its name. One function of each form of
// exported name: plain, a decorated writer, a decorated reader, the header
// reader with its struct argument, and ReplaceString.
#include <cstdio>
#include <cstring>
#include <string>

#include "scalelink.h"

namespace {

int gPassed = 0;
int gFailed = 0;

void report(bool ok, const char* name, const std::string& detail) {
    ok ? ++gPassed : ++gFailed;
    std::printf(ok ? "ok   linked: %s\n" : "FAIL linked: %s: %s\n", name, detail.c_str());
}

}  // namespace

int main() {
    int crc = CalcCRC16("123456789", 9);
    report(crc == 0x31C3, "CalcCRC16", "got " + std::to_string(crc));

    const unsigned char tare[6] = {0x05, 0x00, 0xD2, 0x04, 0x00, 0x00};
    char line[32] = {};
    int written = BinToStrTare(tare, sizeof tare, line, sizeof line, ",");
    report(written == 8 && std::strcmp(line, "5,1.234,") == 0, "BinToStrTare",
           std::to_string(written) + " " + line);

    unsigned char record[6] = {};
    int read = StrToBinTare("5,1234", 6, record, sizeof record, ",");
    report(read == 6 && std::memcmp(record, tare, 6) == 0, "StrToBinTare", std::to_string(read));

    CMDHEADER header{};
    int headerSize = StrToBinCmd_VORN("5;207;0;1;1", 11, &header, sizeof header, ";");
    const unsigned char want[8] = {0x05, 0xCF, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01};
    report(headerSize == 8 && std::memcmp(&header, want, 8) == 0, "StrToBinCmd_VORN",
           std::to_string(headerSize));

    std::string replaced = ReplaceString("abb", "ab", "ba");
    report(replaced == "bba", "ReplaceString", replaced);

    std::printf("host: %d passed, %d failed\n", gPassed, gFailed);
    return gFailed == 0 ? 0 : 1;
}
