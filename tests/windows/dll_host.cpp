// A Windows host of scalelink.dll: loads it with LoadLibrary, finds every
// export by its exported name and runs real calls through those names, the
// converters and utilities on their own and the lines and transfers against
// a scale simulator on 127.0.0.1.
//
//   dll_host --dll PATH --exports FILE [--workdir DIR]
//            [--port N [--closed-port N] [--icmp]]
//            [--code-page N | --without-icmp-library]
//
// --exports names one exported name a line; --port is the simulator's port,
// --closed-port one where nothing listens; --icmp says that this machine
// lets the process send ICMP echo requests (without it, cases that need an
// answered probe are skipped). --code-page runs only the double-byte cases,
// in a process whose ANSI code page is N; --without-icmp-library only the
// cases of a process in which neither ICMP helper library can be loaded.
// Prints one line per case and a summary.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "scalelink.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- Reporting --------------------------------------------------------------

int gPassed = 0;
int gFailed = 0;
int gSkipped = 0;

void report(bool ok, const std::string& name, const std::string& detail = {}) {
    if (ok) {
        ++gPassed;
        std::printf("ok   %s\n", name.c_str());
    } else {
        ++gFailed;
        std::printf("FAIL %s: %s\n", name.c_str(), detail.c_str());
    }
    std::fflush(stdout);
}

void skip(const std::string& name, const std::string& why) {
    ++gSkipped;
    std::printf("skip %s: %s\n", name.c_str(), why.c_str());
}

std::string hex(const void* p, std::size_t n) {
    std::string out;
    char b[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%s%02X", i ? " " : "", static_cast<const std::uint8_t*>(p)[i]);
        out += b;
    }
    return out;
}
std::string hex(const Bytes& b) {
    return hex(b.data(), b.size());
}

// The function behind an exported name: "?BinToStrTare@@YG..." gives
// "BinToStrTare".
std::string functionOf(const char* exportedName) {
    std::string name = exportedName;
    if (name.empty() || name[0] != '?') return name;
    return name.substr(1, name.find("@@") - 1);
}

// A text with its control bytes visible.
std::string shown(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c >= 0x7F) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02X", c);
            out += b;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// ---- The DLL ----------------------------------------------------------------

HMODULE gDll = nullptr;

template <class Fn>
Fn find(const char* exportedName) {
    FARPROC proc = GetProcAddress(gDll, exportedName);
    Fn fn = nullptr;
    static_assert(sizeof fn == sizeof proc);
    std::memcpy(&fn, &proc, sizeof fn);
    return fn;
}

using BinToStrFn = int(__stdcall*)(const void*, unsigned long, char*, unsigned long, const char*);
using StrToBinFn = int(__stdcall*)(const char*, unsigned long, void*, unsigned long, const char*);
using CrcFn = int(__stdcall*)(const void*, unsigned long);
using ReplaceFn = std::string(__stdcall*)(std::string, std::string, std::string);
using SetupLineFn = int(__stdcall*)(const char*, LineMessageCallback, LineDataCallback, int, int);
using SendDataFn = int(__stdcall*)(int, const char*, int);
using RecvDataFn = int(__stdcall*)(int, char*, int);
using LineBoolFn = bool(__stdcall*)(int);
using SetActiveFn = int(__stdcall*)(int, bool);
using PingFn = bool(__stdcall*)(const char*, int);
using CheckScaleFn = int(__stdcall*)(int);
using LoadTxtFileFn = int(__stdcall*)(const char*, int, int, int);
using ProcStrStreamFn = int(__stdcall*)(const CMDHEADER*, const char*, int, unsigned char*, int,
                                        char*, int, int, int, const char*, const char*);

constexpr const char* kTareBin = "?BinToStrTare@@YGHPBXKPADKPBD@Z";
constexpr const char* kTareStr = "?StrToBinTare@@YGHPBDKPAXK0@Z";
constexpr const char* kCmdVorn = "?StrToBinCmd_VORN@@YGHPBDKPAUCMDHEADER@@K0@Z";
constexpr const char* kReplace =
    "?ReplaceString@@YG?AV?$basic_string@DU?$char_traits@D@std@@V?$allocator@D@2@@std@@V12@00@Z";

// ---- Export table -----------------------------------------------------------

void checkExportNames(const std::string& listFile) {
    std::ifstream in(listFile);
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) names.push_back(line);
    }
    std::string missing;
    for (const auto& name : names) {
        if (!GetProcAddress(gDll, name.c_str())) missing += " " + name;
    }
    report(!names.empty() && missing.empty(),
           "GetProcAddress finds all " + std::to_string(names.size()) + " exported names",
           names.empty() ? "empty export list " + listFile : "not found:" + missing);
}

// ---- Converters -------------------------------------------------------------

// Guard bytes after each output buffer catch a write past the given size.
constexpr std::size_t kGuard = 16;
constexpr std::uint8_t kFill = 0xA5;

struct BinToStrCase {
    const char* exportName;
    const char* what;
    Bytes bin;
    const char* sep;
    unsigned long dstLen;
    int result;
    std::string text;  // expected line; on -1 the dstLen bytes are expected all 0
};

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes chars(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// PLU 1234: item code 12345, "Apple", price 2.99, weight 1.500, flags 0x2021.
const Bytes kPlu1234 = Bytes{0xD2, 0x04, 0x00, 0x00} + chars("0000000012345") +
                       chars("Apple" + std::string(23, ' ')) +
                       Bytes{0x00, 0x2B, 0x01, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0xDC, 0x05, 0x00,
                             0x00, 0x07, 0x00, 0x21, 0x20, 0x03, 0x00, 0x04, 0x00, 0x05, 0x00};
const std::string kPlu1234Line =
    "1234,12345,7,2.99,2,5,1,4,3,1.500,1,0,1,Apple                       ,,,,,,,,,,,,,1,\r\n";
// PLU 5: item code 1, blank name, price 29, weight 1000.
const Bytes kPlu5 = Bytes{0x05, 0x00, 0x00, 0x00} + chars("0000000000001") +
                    chars(std::string(28, ' ')) +
                    Bytes{0x00, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE8, 0x03, 0x00,
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

Bytes withFlags(Bytes record, std::uint8_t low, std::uint8_t high) {
    record[60] = low;
    record[61] = high;
    return record;
}

// A PLU name whose last byte is 0x82, a lead byte in code page 932: there
// the double-byte safe copy of the name stops before it.
const Bytes kPluLeadByteName = Bytes{0x07, 0x00, 0x00, 0x00} + chars("0000000000001") +
                               chars(std::string(27, 'N') + "\x82") + Bytes(23, 0x00);
const std::string kPluLine = "7,1,0,0.00,0,0,0,0,0,0.000,0,0,0,";
const std::string kPluEmptyColumns = ",,,,,,,,,,,,,0,\r\n";

// Barcode 5 of type 1 (EAN13), text "ABC".
const Bytes kBarcode5 = Bytes{0x05, 0x01} + chars("ABC") + Bytes(15, 0x00);
// Extra text 7: font 3 (0x1A 0x1D), "Hello", a line break (0x10), "World".
const Bytes kExtraText7 =
    Bytes{0x07, 0x00, 0x00, 0x00, 0x1A, 0x1D} + chars("Hello") + Bytes{0x10} + chars("World");
const Bytes kExtra7 = kExtraText7 + Bytes(204 - kExtraText7.size(), 0x00);
const Bytes kExtra7Read = kExtraText7 + Bytes{0x1A, 0x2F, 0x1A, 0x2F, 0x1A, 0x2F} +
                          Bytes(204 - kExtraText7.size() - 6, 0x00);

// A total report record: number 12, item code 12, "Apple", amounts 12.34
// and 2.50, quantity 3.
const Bytes kTotal12 =
    Bytes{0x0C, 0x00, 0x00, 0x00} + chars("0000000000012") + Bytes{0x00} + chars("Apple") +
    Bytes(23, 0x00) + Bytes{0xD2, 0x04, 0x00, 0x00, 0xFA, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00};
const std::string kTotal12Line = "0,0,0,12,,,12.34,Apple,0,,2.50,,3,0000000000012\r\n";

// The expected lines are those of the native tests.
// clang-format off
const std::vector<BinToStrCase> kBinToStrCases = {
    {kTareBin, "tare 5, 1.234", {0x05, 0x00, 0xD2, 0x04, 0x00, 0x00}, ",", 9, 8, "5,1.234,"},
    {kTareBin, "tare, dst one byte short", {0x05, 0x00, 0xD2, 0x04, 0x00, 0x00}, ",", 8, -1, ""},
    {kTareBin, "tare, bin one byte short", {0x05, 0x00, 0xD2, 0x04, 0x00}, ",", 64, -1, ""},
    // Single-precision rounding of the decimal, in SSE arithmetic as on Linux.
    {kTareBin, "tare, largest weight", {0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, ",", 64, 14, "1,4294967.500,"},
    {kTareBin, "tare, weight 0", {0x02, 0x00, 0x00, 0x00, 0x00, 0x00}, ",", 64, 8, "2,0.000,"},
    {kTareBin, "tare, two-byte separator", {0x05, 0x00, 0xD2, 0x04, 0x00, 0x00}, "::", 64, 10, "5::1.234::"},
    // The barcode type names are a table the library builds when it loads.
    {"?BinToStrEan@@YGHPBXKPADKPBD@Z", "barcode 5", kBarcode5, ",", 64, 19, "5,EAN13,ABC,,,,,,\r\n"},
    {"?BinToStrExt@@YGHPBXKPADKPBD@Z", "extra text 7", kExtra7, ",", 64, 28, "7,<p font=3>Hello<br>World\r\n"},
    // One converter under two names.
    {"?BinToStrPluTotal_Report_0@@YGHPBXKPADKPBD@Z", "PLU total 12", kTotal12, ",", 64, 49, kTotal12Line},
    {"?BinToStrNonPluTotal_Report_0@@YGHPBXKPADKPBD@Z", "non-PLU total 12", kTotal12, ",", 64, 49, kTotal12Line},
    {"?BinToStrChangePrice_Report@@YGHPBXKPADKPBD@Z", "price change 12",
     {0x0C, 0x00, 0x00, 0x00, 0x11, 0x05, 0x09, 0x00, 0x0E, 0x1E, 0x2B, 0x01, 0x00, 0x00, 0xDC, 0x05, 0x00, 0x00},
     ",", 64, 38, "0,0,0,12,,2009-05-17 14:30,2.99,1.50\r\n"},
    {"BinToStrPlu", "PLU 1234", kPlu1234, ",", 86, 85, kPlu1234Line},
    {"BinToStrPlu", "PLU, dst one byte short", kPlu1234, ",", 85, -1, ""},
    // The same record in a single-byte code page: 0x82 is an ordinary byte.
    {"BinToStrPlu", "PLU name ending in 0x82 (code page 1252)", kPluLeadByteName, ",", 128, 78,
     kPluLine + std::string(27, 'N') + "\x82" + kPluEmptyColumns},
    {"BinToStrCmd", "header 0,207,0,1,1", {0x00, 0xCF, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01}, ",", 13, 12, "0,207,0,1,1,"},
    {"BinToStrCmd", "header, dst one byte short", {0x00, 0xCF, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01}, ",", 12, -1, ""},
};
// clang-format on

// clang-format off
const std::vector<BinToStrCase> kDoubleByteCases = {
    {"BinToStrPlu", "PLU name ending in a lead byte (code page 932)", kPluLeadByteName, ",", 128, 77,
     kPluLine + std::string(27, 'N') + kPluEmptyColumns},
};
// clang-format on

void runBinToStrCase(const BinToStrCase& c) {
    const std::string name = functionOf(c.exportName) + ": " + c.what;
    auto fn = find<BinToStrFn>(c.exportName);
    if (!fn) return report(false, name, "export not found");
    std::vector<char> dst(c.dstLen + kGuard, static_cast<char>(kFill));
    int got =
        fn(c.bin.data(), static_cast<unsigned long>(c.bin.size()), dst.data(), c.dstLen, c.sep);
    std::string detail;
    if (got != c.result)
        detail += "result " + std::to_string(got) + ", want " + std::to_string(c.result) + "; ";
    if (c.result >= 0) {
        const std::size_t n = strnlen(dst.data(), c.dstLen);
        const std::string text(dst.data(), n);
        if (n == c.dstLen)
            detail += "no NUL within dstLen; ";
        else if (text != c.text)
            detail += "text " + shown(text) + ", want " + shown(c.text) + "; ";
    } else {
        for (unsigned long i = 0; i < c.dstLen; ++i) {
            if (dst[i] != 0) {
                detail += "dst not cleared: " + hex(dst.data(), c.dstLen) + "; ";
                break;
            }
        }
    }
    for (std::size_t i = c.dstLen; i < dst.size(); ++i) {
        if (static_cast<std::uint8_t>(dst[i]) != kFill) {
            detail += "wrote past dstLen; ";
            break;
        }
    }
    report(detail.empty(), name, detail);
}

struct StrToBinCase {
    const char* exportName;
    const char* what;
    std::string text;
    const char* sep;
    unsigned long binLen;
    int result;
    Bytes bin;  // expected binLen bytes (kFill where the call must not write)
};

// clang-format off
const std::vector<StrToBinCase> kStrToBinCases = {
    {kTareStr, "tare 5,1234", "5,1234", ",", 6, 6, {0x05, 0x00, 0xD2, 0x04, 0x00, 0x00}},
    {kTareStr, "tare, weight read as an integer", "5,1.234,", ",", 6, 6, {0x05, 0x00, 0x01, 0x00, 0x00, 0x00}},
    {kTareStr, "tare, low 8 bits of -3", " -3,5", ",", 6, 6, {0xFD, 0x00, 0x05, 0x00, 0x00, 0x00}},
    // long is 32 bits here as everywhere: the integer clamps.
    {kTareStr, "tare, weight clamps", "5,99999999999", ",", 6, 6, {0x05, 0x00, 0xFF, 0xFF, 0xFF, 0x7F}},
    {kTareStr, "tare, bin too small is cleared", "5,1234", ",", 4, -1, {0, 0, 0, 0}},
    // The reader closes the text with three empty segments in font 21.
    {"?StrToBinExt@@YGHPBDKPAXK0@Z", "extra text 7", "7,<p font=3>Hello<br>World", ",", 204, 204,
     kExtra7Read},
    {"?StrToBinScale_Report@@YGHPBDKPAXK0@Z", "scale report kind 1", "0,0,0,3", ",", 9, 9,
     {0x01, 0x03, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00}},
    {"?StrToBinChangePrice_Report@@YGHPBDKPAXK0@Z", "price change kind 2", "0,0,0,77", ",", 9, 9,
     {0x02, 0x4D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    // Reading back loses bit 13 of the flags (written in column 27, read from 25).
    {"StrToBinPlu", "PLU 1234 read back", kPlu1234Line, ",", 68, 68, withFlags(kPlu1234, 0x21, 0x00)},
    // Three places: 1.001 x 1000 is 1000.9999999999999 in double precision.
    {"StrToBinPlu", "PLU price 0.29, weight 1.001", "5,1,0,0.29,0,0,0,0,0,1.001,0,0,0,", ",", 68, 68, kPlu5},
    {"StrToBinPlu", "PLU line of 13 columns", "5,1,0,0.29,0,0,0,0,0,1.001,0,0,0", ",", 68, 0, Bytes(68, kFill)},
    {"StrToBinCmd", "names plu label,read ge", "plu label,read ge", ",", 8, 8, {0x00, 0xD0, 0x00, 0x03, 0x00, 0x01, 0x00, 0x01}},
    {"StrToBinCmd", "names Time Report,READ ALL", "Time Report,READ ALL", ",", 8, 8, {0x00, 0xA7, 0x0F, 0x07, 0x00, 0x01, 0x00, 0x01}},
    {"StrToBinCmd", "unknown command leaves the header", "PLU,WRIT", ",", 8, -1, Bytes(8, kFill)},
    {"StrToBinCmd", "header of 7 bytes is left alone", "PLU,WRITE", ",", 7, -1, Bytes(7, kFill)},
    {kCmdVorn, "numbers 5;207;0;1;1", "5;207;0;1;1", ";", 8, 8, {0x05, 0xCF, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01}},
    {kCmdVorn, "numbers keep their low bits", "1,300,258,70000,513", ",", 8, 8, {0x01, 0x2C, 0x01, 0x02, 0x00, 0x70, 0x11, 0x01}},
};
// clang-format on

void runStrToBinCase(const StrToBinCase& c) {
    const std::string name = functionOf(c.exportName) + ": " + c.what;
    auto fn = find<StrToBinFn>(c.exportName);
    if (!fn) return report(false, name, "export not found");
    Bytes bin(c.binLen + kGuard, kFill);
    int got =
        fn(c.text.c_str(), static_cast<unsigned long>(c.text.size()), bin.data(), c.binLen, c.sep);
    std::string detail;
    if (got != c.result)
        detail += "result " + std::to_string(got) + ", want " + std::to_string(c.result) + "; ";
    Bytes head(bin.begin(), bin.begin() + c.binLen);
    if (head != c.bin) detail += "bin " + hex(head) + ", want " + hex(c.bin) + "; ";
    for (std::size_t i = c.binLen; i < bin.size(); ++i) {
        if (bin[i] != kFill) {
            detail += "wrote past binLen; ";
            break;
        }
    }
    report(detail.empty(), name, detail);
}

const char* const kVornNames[] = {
    "BinToStrPlu_VORN",
    "StrToBinPlu_VORN",
    "?BinToStrAdv_VORN@@YGHPBXKPADKPBD@Z",
    "?BinToStrDte_VORN@@YGHPBXKPADKPBD@Z",
    "?BinToStrEan_VORN@@YGHPBXKPADKPBD@Z",
    "?BinToStrExt_VORN@@YGHPBXKPADKPBD@Z",
    "?BinToStrGnl_VORN@@YGHPBXKPADKPBD@Z",
    "?BinToStrMsg_VORN@@YGHPBXKPADKPBD@Z",
    "?BinToStrPsk_VORN@@YGHPBXKPADKPBD@Z",
    "?BinToStrTare_VORN@@YGHPBXKPADKPBD@Z",
    "?StrToBinAdv_VORN@@YGHPBDKPAXK0@Z",
    "?StrToBinDte_VORN@@YGHPBDKPAXK0@Z",
    "?StrToBinEan_VORN@@YGHPBDKPAXK0@Z",
    "?StrToBinExt_VORN@@YGHPBDKPAXK0@Z",
    "?StrToBinGnl_VORN@@YGHPBDKPAXK0@Z",
    "?StrToBinMsg_VORN@@YGHPBDKPAXK0@Z",
    "?StrToBinPsk_VORN@@YGHPBDKPAXK0@Z",
    "?StrToBinTare_VORN@@YGHPBDKPAXK0@Z",
};

// Every model-variant name returns 0 and touches nothing, null pointers too.
void checkVariantStubs() {
    std::string detail;
    for (const char* name : kVornNames) {
        auto fn = find<BinToStrFn>(name);
        if (!fn) {
            detail += std::string(name) + " not found; ";
            continue;
        }
        const Bytes in = {0x05, 0x00, 0xD2, 0x04, 0x00, 0x00};
        std::vector<char> out(32, static_cast<char>(kFill));
        int withBuffers = fn(in.data(), 6, out.data(), 32, ",");
        int withNulls = fn(nullptr, 100, nullptr, 100, nullptr);
        bool untouched = true;
        for (char ch : out) untouched = untouched && static_cast<std::uint8_t>(ch) == kFill;
        if (withBuffers != 0 || withNulls != 0 || !untouched)
            detail += std::string(name) + " gave " + std::to_string(withBuffers) + "/" +
                      std::to_string(withNulls) + (untouched ? "" : " and wrote") + "; ";
    }
    report(detail.empty(), "the 18 model-variant names return 0 and write nothing", detail);
}

void checkCrc() {
    auto crc = find<CrcFn>("CalcCRC16");
    if (!crc) return report(false, "CalcCRC16", "export not found");
    // The tare write frame of the protocol notes; its CRC covers bytes 1 to 20.
    const Bytes frame = {0x02, 0x0E, 0x00, 0x01, 0x00, 0x06, 0x00, 0x00, 0xD7, 0x00, 0x00, 0x00,
                         0x01, 0x00, 0x01, 0x01, 0x00, 0xE8, 0x03, 0x00, 0x00, 0x4D, 0xCE};
    struct {
        const char* what;
        const void* data;
        unsigned long len;
        int want;
    } const cases[] = {
        {"check value of 123456789", "123456789", 9, 0x31C3},
        {"no bytes", "", 0, 0},
        {"tare write frame", frame.data() + 1, 20, 0x4DCE},
    };
    for (const auto& c : cases) {
        int got = crc(c.data, c.len);
        char detail[64];
        std::snprintf(detail, sizeof detail, "got 0x%04X, want 0x%04X", got, c.want);
        report(got == c.want, std::string("CalcCRC16: ") + c.what, detail);
    }
}

// Only a host built with the library's toolchain can pass std::string; this
// program is one.
void checkReplaceString() {
    auto replace = find<ReplaceFn>(kReplace);
    if (!replace) return report(false, "ReplaceString", "export not found");
    struct {
        const char* text;
        const char* search;
        const char* replacement;
        const char* want;
    } const cases[] = {
        {"abb", "ab", "ba", "bba"},  // the inserted text is searched again
        {"aaa", "a", "b", "bbb"},
        {"no match", "xyz", "q", "no match"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        std::string got = replace(text, c.search, c.replacement);
        report(
            got == c.want && text == c.text,
            std::string("ReplaceString(") + c.text + ", " + c.search + ", " + c.replacement + ")",
            "got " + shown(got) + ", want " + shown(c.want));
    }
}

// ---- Lines and transfers ----------------------------------------------------

struct Call {
    int handle;
    std::string text;
    std::intptr_t value;
};
std::vector<Call> gMessages;
std::vector<Call> gData;

int __stdcall stdcallMessage(int handle, const char* text, int kind) {
    gMessages.push_back({handle, text ? text : "(null)", kind});
    return 0;
}
int __stdcall stdcallData(int handle, std::intptr_t text, int value) {
    gData.push_back({handle, text ? reinterpret_cast<const char*>(text) : "(null)", value});
    return 0;
}
// The same with the caller cleaning the stack, as some hosts' languages
// produce; the library must survive being handed these.
int __cdecl cdeclMessage(int handle, const char* text, int kind) {
    return stdcallMessage(handle, text, kind);
}
int __cdecl cdeclData(int handle, std::intptr_t text, int value) {
    return stdcallData(handle, text, value);
}

template <class To, class From>
To as(From fn) {
    To to;
    static_assert(sizeof to == sizeof fn);
    std::memcpy(&to, &fn, sizeof to);
    return to;
}

struct Callbacks {
    const char* convention;
    LineMessageCallback message;
    LineDataCallback data;
};
const Callbacks kConventions[] = {
    {"__stdcall", stdcallMessage, stdcallData},
    {"__cdecl", as<LineMessageCallback>(&cdeclMessage), as<LineDataCallback>(&cdeclData)},
};

struct Options {
    std::string dll;
    std::string exports;
    int port = 0;
    int closedPort = 0;
    bool icmp = false;
    unsigned codePage = 0;            // the ANSI code page the process is expected to run in
    bool withoutIcmpLibrary = false;  // the ICMP helper libraries are kept from loading
    std::string workdir = ".";
};

std::string descriptor(int port) {
    return "network:127.0.0.1:" + std::to_string(port);
}

std::string messagesText() {
    std::string all;
    for (const auto& m : gMessages)
        all += "(" + std::to_string(m.handle) + "," + shown(m.text) + "," +
               std::to_string(m.value) + ")";
    return all.empty() ? "none" : all;
}

// Failures raised while opening reach the message callback with kind 0.
void checkSetupFailures(const Options& o) {
    auto setup = find<SetupLineFn>("setup_line");
    auto send = find<SendDataFn>("send_data");
    if (!setup || !send) return report(false, "setup_line failures", "export not found");

    for (const auto& cb : kConventions) {
        gMessages.clear();
        // The last group is not range-checked before inet_addr refuses it.
        int h = setup("network:127.0.0.300:3001", cb.message, cb.data, 0, 41);
        bool ok = h == 0 && gMessages.size() == 1 && gMessages[0].handle == 41 &&
                  gMessages[0].text == "ipv4 address is error! check it.\n" &&
                  gMessages[0].value == 0 && send(41, "x", 1) == -1;
        report(ok, std::string("setup_line refuses 127.0.0.300 (") + cb.convention + " callback)",
               "result " + std::to_string(h) + ", messages " + messagesText());
    }

    gMessages.clear();
    int h = setup("network:127.0.0.1:0", stdcallMessage, stdcallData, 0, 42);
    report(h == 0 && gMessages.empty(), "setup_line refuses port 0 without a message",
           "result " + std::to_string(h) + ", messages " + messagesText());

    if (!o.icmp || o.closedPort == 0) {
        skip("setup_line to a closed port", "needs ICMP echo and a closed port");
        return;
    }
    for (const auto& cb : kConventions) {
        gMessages.clear();
        h = setup(descriptor(o.closedPort).c_str(), cb.message, cb.data, 0, 43);
        // 10061: the Windows Sockets code of a refused connection.
        bool ok = h == 0 && gMessages.size() == 1 && gMessages[0].handle == 43 &&
                  gMessages[0].text == "failed! last error=10061\n" && gMessages[0].value == 0;
        report(ok,
               std::string("setup_line to a closed port reports error 10061 (") + cb.convention +
                   " callback)",
               "result " + std::to_string(h) + ", messages " + messagesText());
    }
}

void checkPing(const Options& o) {
    auto ping = find<PingFn>("ping");
    if (!ping) return report(false, "ping", "export not found");
    if (!o.icmp) return skip("ping 127.0.0.1", "this machine forbids ICMP echo to the process");
    bool answered = ping("127.0.0.1", 1000);
    report(answered, "ping(\"127.0.0.1\", 1000) is answered",
           "no answer, last error " + std::to_string(GetLastError()));
}

// Writes a file with the given lines (CR LF, as a Windows editor would).
bool writeFile(const std::string& path, const std::vector<std::string>& lines) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    for (const auto& line : lines) std::fprintf(f, "%s\r\n", line.c_str());
    return std::fclose(f) == 0;
}

// PLU lines in the form the writer gives them (bit 13 in column 27 is 0, so
// that they read back unchanged). Keys 101 to 110: ten lines, one batch of
// eight and one of two.
std::vector<std::string> pluLines() {
    std::vector<std::string> lines;
    for (int i = 1; i <= 10; ++i) {
        char name[29];
        std::snprintf(name, sizeof name, "%-28s", ("Article " + std::to_string(i)).c_str());
        char line[160];
        std::snprintf(line, sizeof line,
                      "%d,%d,7,%d.%02d,2,5,1,4,3,%d.250,%d,0,1,%s,,,,,,,,,,,,,0,", 100 + i,
                      2000 + i, i, 5 * i, i, i % 2, name);
        lines.push_back(line);
    }
    return lines;
}

// One line, end to end: raw frames, identification, a PLU file load with the
// given callbacks, the range read back, and the end of the line.
void checkLine(const Options& o, const Callbacks& cb) {
    const std::string tag = std::string(" (") + cb.convention + " callbacks)";
    auto setup = find<SetupLineFn>("setup_line");
    auto send = find<SendDataFn>("send_data");
    auto recv = find<RecvDataFn>("recv_data");
    auto kill = find<LineBoolFn>("kill_line");
    auto checkScale = find<CheckScaleFn>("Check_Scale_type");
    auto load = find<LoadTxtFileFn>("LoadTxtFile");
    if (!setup || !send || !recv || !kill || !checkScale || !load)
        return report(false, "line" + tag, "export not found");

    gMessages.clear();
    gData.clear();
    const int h = setup(descriptor(o.port).c_str(), cb.message, cb.data, 0, 0);
    report(h != 0, "setup_line to the simulator" + tag, "messages " + messagesText());
    if (h == 0) return;

    // Raw bytes over the line: the tare write frame is acknowledged with 6.
    const Bytes frame = {0x02, 0x0E, 0x00, 0x01, 0x00, 0x06, 0x00, 0x00, 0xD7, 0x00, 0x00, 0x00,
                         0x01, 0x00, 0x01, 0x01, 0x00, 0xE8, 0x03, 0x00, 0x00, 0x4D, 0xCE};
    int sent = send(h, reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size()));
    char reply[2048];
    int got = sent == 23 ? recv(h, reply, sizeof reply) : -2;
    report(sent == 23 && got == 1 && reply[0] == 6, "send_data and recv_data of a frame" + tag,
           "sent " + std::to_string(sent) + ", received " + std::to_string(got) +
               (got > 0 ? " " + hex(reply, static_cast<std::size_t>(got)) : ""));

    int type = checkScale(h);
    report(type == 6, "Check_Scale_type acknowledged" + tag, "result " + std::to_string(type));

    // Mode 2: every line of the file is a PLU record (CR LF line ends, read
    // in text mode).
    const std::string file = o.workdir + "\\plu.txt";
    const std::vector<std::string> plus = pluLines();
    gMessages.clear();
    gData.clear();
    int loaded = writeFile(file, plus) ? load(file.c_str(), h, 0, 2) : -99;
    bool markerOk = gData.size() == 1 && gData[0].handle == h &&
                    gData[0].text == "[QZ_STAND_FIRE,PLU,WRITE,0,0,0,0]\r\n" &&
                    gData[0].value == static_cast<std::intptr_t>(gData[0].text.size());
    bool countsOk = gMessages.size() == 2 && gMessages[0].text == "8" &&
                    gMessages[1].text == "10" && gMessages[0].value == 1 &&
                    gMessages[0].handle == h;
    report(loaded == 0 && markerOk && countsOk, "LoadTxtFile of a PLU file" + tag,
           "result " + std::to_string(loaded) + ", messages " + messagesText() + ", data " +
               std::to_string(gData.size()) + (gData.empty() ? "" : " " + shown(gData[0].text)));

    // Read them back: a read of all PLUs delivers the records' lines.
    gMessages.clear();
    gData.clear();
    int read = writeFile(file, {"x,PLU,READ ALL"}) ? load(file.c_str(), h, 0, 4) : -99;
    std::string want;
    for (const auto& line : plus) want += line + "\r\n";
    std::string delivered;
    for (std::size_t i = 1; i < gData.size(); ++i) delivered += gData[i].text;
    bool readOk = !gData.empty() && gData[0].text == "[QZ_STAND_FIRE,PLU,READ ALL,0,0,0,0]\r\n" &&
                  delivered == want;
    report(readOk, "LoadTxtFile reads the PLU records back" + tag,
           "result " + std::to_string(read) + ", " + std::to_string(gData.size()) +
               " deliveries: " + (gData.empty() ? "" : shown(gData[0].text)) + " then " +
               shown(delivered) + ", want " + shown(want));

    // A binary file must be read as bytes: 0x1A would end a text-mode read
    // and CR LF would shrink to LF. Two tare blocks (header and record).
    auto loadBin = find<LoadTxtFileFn>("LoadBinFile");
    const Bytes tareHeader = {0x00, 0xD7, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01};
    const Bytes binFile = tareHeader + Bytes{0x1A, 0x00, 0x0D, 0x0A, 0x00, 0x00} + tareHeader +
                          Bytes{0x0A, 0x00, 0x1A, 0x00, 0x00, 0x00};
    const std::string binPath = o.workdir + "\\tares.bin";
    std::FILE* f = std::fopen(binPath.c_str(), "wb");
    bool written = f && std::fwrite(binFile.data(), 1, binFile.size(), f) == binFile.size();
    if (f) std::fclose(f);
    int binLoaded = written && loadBin ? loadBin(binPath.c_str(), h, 0, 0) : -99;
    gData.clear();
    int tareRead = writeFile(file, {"x,Tare,READ ALL"}) ? load(file.c_str(), h, 0, 4) : -99;
    std::string tares;
    for (std::size_t i = 1; i < gData.size(); ++i) tares += gData[i].text;
    // Tare 1 is the one the raw frame above wrote.
    const std::string wantTares = "1,1.000,10,0.026,26,2.573,";
    report(binLoaded == 0 && tares == wantTares, "LoadBinFile of bytes 0x1A and 0x0D 0x0A" + tag,
           "result " + std::to_string(binLoaded) + ", read back (" + std::to_string(tareRead) +
               ") " + shown(tares) + ", want " + shown(wantTares));

    bool killed = kill(h);
    report(killed && send(h, "x", 1) == -1, "kill_line ends the line" + tag,
           killed ? "send_data still accepts the handle" : "kill_line gave false");
}

// One 5-second wait: nothing arrives, recv_data gives 0 after the time-out.
void checkReceiveTimeout(const Options& o) {
    auto setup = find<SetupLineFn>("setup_line");
    auto recv = find<RecvDataFn>("recv_data");
    auto kill = find<LineBoolFn>("kill_line");
    if (!setup || !recv || !kill) return report(false, "recv_data time-out", "export not found");
    const int h = setup(descriptor(o.port).c_str(), nullptr, nullptr, 0, 77);
    if (h != 77) return report(false, "recv_data time-out", "setup_line failed");
    char buf[64];
    DWORD start = GetTickCount();
    int got = recv(h, buf, sizeof buf);
    DWORD waited = GetTickCount() - start;
    kill(h);
    report(got == 0 && waited >= 4500 && waited < 8000, "recv_data waits 5 s and gives 0",
           "result " + std::to_string(got) + " after " + std::to_string(waited) + " ms");
}

void checkUnknownHandles() {
    auto send = find<SendDataFn>("send_data");
    auto close = find<LineBoolFn>("close_line");
    auto setActive = find<SetActiveFn>("Set_Active");
    if (!send || !close || !setActive) return report(false, "unknown handle", "export not found");
    bool ok = setActive(12345, false) == 0 && send(12345, "x", 1) == -1 && close(12345);
    report(ok, "unknown handle: Set_Active 0, send_data -1, close_line true");
}

bool parse(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--dll") {
            o->dll = value();
        } else if (a == "--exports") {
            o->exports = value();
        } else if (a == "--port") {
            o->port = std::atoi(value().c_str());
        } else if (a == "--closed-port") {
            o->closedPort = std::atoi(value().c_str());
        } else if (a == "--icmp") {
            o->icmp = true;
        } else if (a == "--without-icmp-library") {
            o->withoutIcmpLibrary = true;
        } else if (a == "--code-page") {
            o->codePage = static_cast<unsigned>(std::atoi(value().c_str()));
        } else if (a == "--workdir") {
            o->workdir = value();
        } else {
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            return false;
        }
    }
    return !o->dll.empty() && !o->exports.empty();
}

// ---- Extension exports: version and the per-thread last error ----------------

using VersionFn = int(__stdcall*)();
using VersionStringFn = const char*(__stdcall*)();
using LastErrorFn = int(__stdcall*)();
using LastErrorTextFn = int(__stdcall*)(char*, unsigned long);
using ErrorNameFn = const char*(__stdcall*)(int);
using ReadToWriteFn = int(__stdcall*)(int, const char*, unsigned long, char*, unsigned long,
                                      const char*);

struct HostApi {
    VersionFn version = find<VersionFn>("scalelink_version");
    VersionStringFn versionString = find<VersionStringFn>("scalelink_version_string");
    LastErrorFn lastError = find<LastErrorFn>("scalelink_last_error");
    LastErrorTextFn lastErrorText = find<LastErrorTextFn>("scalelink_last_error_text");
    ErrorNameFn errorName = find<ErrorNameFn>("scalelink_error_name");
    ReadToWriteFn readToWrite = find<ReadToWriteFn>("scalelink_read_to_write_form");
    SetupLineFn setup = find<SetupLineFn>("setup_line");
    CheckScaleFn checkScale = find<CheckScaleFn>("Check_Scale_type");
    bool found() const {
        return version && versionString && lastError && lastErrorText && errorName && readToWrite &&
               setup && checkScale;
    }
    std::string text() const {
        char buf[256];
        lastErrorText(buf, sizeof buf);
        return buf;
    }
};

// The last error lives in the DLL's thread-local storage: each thread of the
// host sees only its own.
DWORD WINAPI otherThread(LPVOID arg) {
    const HostApi api;
    int* seen = static_cast<int*>(arg);
    seen[0] = api.lastError();  // nothing failed on this thread yet
    api.checkScale(987654);
    seen[1] = api.lastError();
    return 0;
}

void checkHostApi(const Options& o) {
    const HostApi api;
    if (!api.found()) return report(false, "extension exports", "export not found");

    int major = 0, minor = 0, patch = 0;
    const char* v = api.versionString();
    const bool parsed = v && std::sscanf(v, "%d.%d.%d", &major, &minor, &patch) == 3;
    report(parsed && api.version() == major * 10000 + minor * 100 + patch && api.version() > 0,
           "scalelink_version matches scalelink_version_string",
           std::to_string(api.version()) + " against " + (v ? v : "null"));

    const int h = api.setup("bogus", nullptr, nullptr, 0, 0);
    const std::string why = api.text();
    report(h == 0 && api.lastError() == 3 &&
               std::string(api.errorName(3)) == "SCALELINK_E_BAD_DESCRIPTOR" &&
               why.find("'bogus' is not a line descriptor") != std::string::npos,
           "a failed setup_line tells its code and why",
           std::to_string(api.lastError()) + " " + shown(why));

    int seen[2] = {-1, -1};
    HANDLE t = CreateThread(nullptr, 0, otherThread, seen, 0, nullptr);
    const bool joined = t && WaitForSingleObject(t, 10000) == WAIT_OBJECT_0;
    if (t) CloseHandle(t);
    report(joined && seen[0] == 0 && seen[1] == 2 && api.lastError() == 3,
           "each thread has its own last error",
           "other thread saw " + std::to_string(seen[0]) + " then " + std::to_string(seen[1]) +
               ", this one " + std::to_string(api.lastError()));

    char form[32];
    const int n = api.readToWrite(215, "5,1.234,", 8, form, sizeof form, ",");
    report(n == 6 && std::string(form) == "5,1234" && api.lastError() == 0,
           "read-to-write form of a tare, and a success clears the last error",
           std::to_string(n) + " " + shown(n > 0 ? form : "") + " error " +
               std::to_string(api.lastError()));

    if (!o.icmp || o.closedPort == 0) {
        skip("last error of a refused connection", "needs ICMP echo and a closed port");
        return;
    }
    api.setup(descriptor(o.closedPort).c_str(), nullptr, nullptr, 0, 0);
    const std::string refused = api.text();
    report(
        api.lastError() == 4 && refused == "connect to 127.0.0.1:" + std::to_string(o.closedPort) +
                                               ": connection refused (10061)",
        "a refused connection tells the Windows Sockets code", shown(refused));
}

}  // namespace

// A run in which neither "Iphlpapi.dll" nor "ICMP.DLL" could be loaded: no
// probe can be sent, so no line opens.
void checkWithoutIcmpLibrary(const Options& o) {
    auto ping = find<PingFn>("ping");
    auto setup = find<SetupLineFn>("setup_line");
    if (!ping || !setup) return report(false, "without an ICMP library", "export not found");
    SetLastError(0);
    bool answered = ping("127.0.0.1", 150);
    DWORD error = GetLastError();
    report(!answered && error == 2, "without an ICMP library ping fails with last error 2",
           "result " + std::to_string(answered) + ", last error " + std::to_string(error));
    if (o.port == 0) return skip("setup_line without an ICMP library", "no simulator port given");
    gMessages.clear();
    int h = setup(descriptor(o.port).c_str(), stdcallMessage, stdcallData, 0, 51);
    bool ok = h == 0 && gMessages.size() == 1 && gMessages[0].handle == 51 &&
              gMessages[0].text.rfind("failed! last error=", 0) == 0 && gMessages[0].value == 0;
    report(ok, "without an ICMP library setup_line fails after three probes",
           "result " + std::to_string(h) + ", messages " + messagesText());
}

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, &o)) {
        std::fprintf(stderr,
                     "usage: dll_host --dll PATH --exports FILE [--port N --closed-port N] "
                     "[--icmp] [--workdir DIR] [--code-page N | --without-icmp-library]\n");
        return 2;
    }
    gDll = LoadLibraryA(o.dll.c_str());
    report(gDll != nullptr, "LoadLibrary " + o.dll, "error " + std::to_string(GetLastError()));
    if (!gDll) {
        std::printf("host: %d passed, %d failed\n", gPassed, gFailed);
        return 1;
    }

    if (o.withoutIcmpLibrary) {
        checkWithoutIcmpLibrary(o);
        report(FreeLibrary(gDll) != 0, "FreeLibrary");
        std::printf("host: %d passed, %d failed, %d skipped\n", gPassed, gFailed, gSkipped);
        return gFailed == 0 ? 0 : 1;
    }
    if (o.codePage != 0) {
        // A run in another code page: the double-byte cases only.
        report(GetACP() == o.codePage, "ANSI code page " + std::to_string(o.codePage),
               "the process runs in code page " + std::to_string(GetACP()));
        for (const auto& c : kDoubleByteCases) runBinToStrCase(c);
        report(FreeLibrary(gDll) != 0, "FreeLibrary");
        std::printf("host: %d passed, %d failed, %d skipped\n", gPassed, gFailed, gSkipped);
        return gFailed == 0 ? 0 : 1;
    }

    checkExportNames(o.exports);
    report(GetACP() == 1252, "ANSI code page 1252",
           "the process runs in code page " + std::to_string(GetACP()));
    for (const auto& c : kBinToStrCases) runBinToStrCase(c);
    for (const auto& c : kStrToBinCases) runStrToBinCase(c);
    checkVariantStubs();
    checkCrc();
    checkReplaceString();
    checkUnknownHandles();
    checkHostApi(o);

    if (o.port != 0) {
        checkSetupFailures(o);
        checkPing(o);
        if (o.icmp) {
            for (const auto& cb : kConventions) checkLine(o, cb);
            checkReceiveTimeout(o);
        } else {
            skip("lines to the simulator", "opening a line needs an answered ICMP probe");
        }
    } else {
        skip("lines and transfers", "no simulator port given");
    }

    report(FreeLibrary(gDll) != 0, "FreeLibrary");
    std::printf("host: %d passed, %d failed, %d skipped\n", gPassed, gFailed, gSkipped);
    return gFailed == 0 ? 0 : 1;
}
