// A Windows host of scalelink.dll: loads it with LoadLibrary, finds every
// export by its exported name and runs real calls through those names, the
// converters and utilities on their own and the lines and transfers against
// a scale simulator on 127.0.0.1. The converter, header, CRC and
// ReplaceString cases are the native tests' tables (tests/cases/).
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
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "cases/barcode.h"
#include "cases/command_header.h"
#include "cases/crc16.h"
#include "cases/extra_text.h"
#include "cases/plu.h"
#include "cases/replace_string.h"
#include "cases/reports.h"
#include "cases/tare.h"
#include "cases/variant_stubs.h"
#include "scalelink.h"
#include "support/bytes.h"
#include "support/converters.h"
#include "support/text.h"

namespace {

using scalelink::test::Bytes;
using scalelink::test::toHex;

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

// The function behind an exported name: "?BinToStrTare@@YG..." gives
// "BinToStrTare".
std::string functionOf(const char* exportedName) {
    std::string name = exportedName;
    if (name.empty() || name[0] != '?') return name;
    return name.substr(1, name.find("@@") - 1);
}

// A text with its control bytes visible, in quotes.
std::string shown(const std::string& s) {
    return "\"" + scalelink::test::visible(s) + "\"";
}

// ---- The DLL ----------------------------------------------------------------

HMODULE gDll = nullptr;

// The 64-bit DLL exports every function under its plain name only.
template <class Fn>
Fn find(const char* exportedName) {
#if defined(_WIN64)
    FARPROC proc = GetProcAddress(gDll, functionOf(exportedName).c_str());
#else
    FARPROC proc = GetProcAddress(gDll, exportedName);
#endif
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

// The tare write frame of the protocol notes: tare 1, weight 1000.
const Bytes kTareWriteFrame = {0x02, 0x0E, 0x00, 0x01, 0x00, 0x06, 0x00, 0x00,
                               0xD7, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x01,
                               0x00, 0xE8, 0x03, 0x00, 0x00, 0x4D, 0xCE};

// ---- Export table -----------------------------------------------------------

// The exported names of the list, and each under its function's name.
std::vector<std::string> gExportNames;
std::map<std::string, std::string> gExportOf;

void loadExportNames(const std::string& listFile) {
    std::ifstream in(listFile);
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty()) continue;
        gExportNames.push_back(line);
        gExportOf[functionOf(line.c_str())] = line;
    }
}

// The export of a function, called through its exported name (decorated
// where the DLL exports it decorated); null when there is none.
template <class Fn>
Fn call(const std::string& function) {
    auto it = gExportOf.find(function);
    return it == gExportOf.end() ? nullptr : find<Fn>(it->second.c_str());
}

void checkExportNames(const std::string& listFile) {
    std::string missing;
    for (const auto& name : gExportNames) {
        if (!GetProcAddress(gDll, name.c_str())) missing += " " + name;
    }
    report(!gExportNames.empty() && missing.empty(),
           "GetProcAddress finds all " + std::to_string(gExportNames.size()) + " exported names",
           gExportNames.empty() ? "empty export list " + listFile : "not found:" + missing);
}

// ---- Converters -------------------------------------------------------------

using scalelink::test::bytesOf;
using scalelink::test::expectedResult;
using scalelink::test::kUntouched;
using scalelink::test::kWhole;
using scalelink::test::ReadCase;
using scalelink::test::WriteCase;

// Guard bytes after each output buffer catch a write past the given size.
constexpr std::size_t kGuard = 16;

// The first byte at which the n bytes at p are not all `value`, or n.
std::size_t firstNot(const void* p, std::size_t n, std::uint8_t value) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    std::size_t i = 0;
    while (i < n && b[i] == value) ++i;
    return i;
}

// The rows of tests/cases, through the export of the named function; the
// same checks as the native runner.
template <class Rows>
void runWrites(const char* function, const Rows& rows) {
    auto fn = call<BinToStrFn>(function);
    for (const WriteCase& c : rows) {
        const std::string name = std::string(function) + ": " + c.comment;
        if (!fn) {
            report(false, name, "export not found");
            continue;
        }
        std::vector<char> dst(c.dstLen + kGuard, static_cast<char>(kUntouched));
        const std::uint8_t none = 0;
        const int want = expectedResult(c);
        int got = fn(c.record.empty() ? &none : c.record.data(),
                     static_cast<unsigned long>(c.record.size()), dst.data(), c.dstLen, c.sep);
        std::string detail;
        if (got != want)
            detail += "result " + std::to_string(got) + ", want " + std::to_string(want) + "; ";
        if (want >= 0) {
            const std::size_t n = strnlen(dst.data(), c.dstLen);
            const std::string text(dst.data(), n);
            if (n == c.dstLen)
                detail += "no NUL within dstLen; ";
            else if (text != c.line)
                detail += "text " + shown(text) + ", want " + shown(c.line) + "; ";
        } else if (firstNot(dst.data(), c.dstLen, 0) != c.dstLen) {
            detail += "dst not cleared: " + toHex(dst.data(), c.dstLen) + "; ";
        }
        if (firstNot(dst.data() + c.dstLen, kGuard, kUntouched) != kGuard)
            detail += "wrote past dstLen; ";
        report(detail.empty(), name, detail);
    }
}

template <class Rows>
void runReads(const char* function, const Rows& rows) {
    auto fn = call<StrToBinFn>(function);
    for (const ReadCase& c : rows) {
        const std::string name = std::string(function) + ": " + c.comment;
        if (!fn) {
            report(false, name, "export not found");
            continue;
        }
        const std::size_t binLen = c.record.size();
        Bytes bin(binLen + kGuard, kUntouched);
        const int want = expectedResult(c);
        int got = fn(c.line.c_str(), static_cast<unsigned long>(c.line.size()), bin.data(),
                     static_cast<unsigned long>(binLen), c.sep);
        std::string detail;
        if (got != want)
            detail += "result " + std::to_string(got) + ", want " + std::to_string(want) + "; ";
        const Bytes head(bin.begin(), bin.begin() + static_cast<std::ptrdiff_t>(binLen));
        if (head != c.record) detail += "bin " + toHex(head) + ", want " + toHex(c.record) + "; ";
        if (firstNot(bin.data() + binLen, kGuard, kUntouched) != kGuard)
            detail += "wrote past binLen; ";
        report(detail.empty(), name, detail);
    }
}
// Cases of this host alone, beside the shared tables.

// PLU 5: item code 1, blank name, price 29, weight 1001.
const Bytes kPlu5 =
    bytesOf({{0x05, 0x00, 0x00, 0x00},
             "0000000000001",
             std::string(28, ' '),
             {0x00, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE9, 0x03, 0x00,
              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}});

// A PLU name whose last byte is 0x82, a lead byte in code page 932: there
// the double-byte safe copy of the name stops before it.
const Bytes kPluLeadByteName =
    bytesOf({{0x07, 0x00, 0x00, 0x00}, "0000000000001", std::string(27, 'N') + "\x82"},
            scalelink::cases::kPluSize);
const std::string kPluLine = "7,1,0,0.00,0,0,0,0,0,0.000,0,0,0,";
const std::string kPluEmptyColumns = ",,,,,,,,,,,,,0,\r\n";

const WriteCase kHostTareWrites[] = {
    // The exact decimal, as on Linux.
    {"largest weight", {0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, "1,4294967.295,", ",", kWhole, 64},
    {"weight 0", {0x02, 0x00, 0x00, 0x00, 0x00, 0x00}, "2,0.000,", ",", kWhole, 64},
};

const WriteCase kHostPluWrites[] = {
    {"worked example, destination of exactly its size", scalelink::cases::appleRecord(),
     scalelink::cases::kAppleLine, ",", 85, 86},
    // In a single-byte code page 0x82 is an ordinary byte.
    {"name ending in 0x82 (code page 1252)", kPluLeadByteName,
     kPluLine + std::string(27, 'N') + "\x82" + kPluEmptyColumns, ",", 78, 128},
};

const WriteCase kDoubleBytePluWrites[] = {
    {"name ending in a lead byte (code page 932)", kPluLeadByteName,
     kPluLine + std::string(27, 'N') + kPluEmptyColumns, ",", 77, 128},
};

const ReadCase kHostPluReads[] = {
    // Three places, exactly: 1.001 is 1001 thousandths.
    {"price 0.29, weight 1.001", "5,1,0,0.29,0,0,0,0,0,1.001,0,0,0,", kPlu5},
};

// Every case table the native tests run, through the DLL.
void runConverterTables() {
    namespace cases = scalelink::cases;
    runWrites("BinToStrTare", cases::kTareWrites);
    runWrites("BinToStrTare", cases::kTareWriteSizes);
    runWrites("BinToStrTare", kHostTareWrites);
    runReads("StrToBinTare", cases::kTareReads);
    runReads("StrToBinTare", cases::kTareReadSizes);
    // The barcode type names are a table the library builds when it loads.
    runWrites("BinToStrEan", cases::kBarcodeWrites);
    runReads("StrToBinEan", cases::kBarcodeReads);
    runWrites("BinToStrExt", cases::kExtraTextWrites);
    runReads("StrToBinExt", cases::kExtraTextReads);
    runWrites("BinToStrPlu", cases::kPluWrites);
    runWrites("BinToStrPlu", cases::kPluWriteSizes);
    runWrites("BinToStrPlu", kHostPluWrites);
    runReads("StrToBinPlu", cases::kPluReads);
    runReads("StrToBinPlu", cases::kPluReadSizes);
    runReads("StrToBinPlu", kHostPluReads);
    // One converter under two names.
    runWrites("BinToStrPluTotal_Report_0", cases::kTotalReportWrites);
    runWrites("BinToStrNonPluTotal_Report_0", cases::kTotalReportWrites);
    runWrites("BinToStrChangePrice_Report", cases::kPriceChangeWrites);
    runReads("StrToBinCmd", cases::kHeaderNames);
    runReads("StrToBinCmd_VORN", cases::kHeaderNumbers);
}

// A reader's selector in 12 bytes: 9 written, 3 left alone.
void checkReportSelectors() {
    for (const auto& c : scalelink::cases::kReportSelectors) {
        const std::string name = std::string(c.reader) + ": " + c.what;
        auto fn = call<StrToBinFn>(c.reader);
        if (!fn) {
            report(false, name, "export not found");
            continue;
        }
        Bytes bin(12, 0xAA);
        int got =
            fn(c.line, static_cast<unsigned long>(std::strlen(c.line)), bin.data(), 12, c.sep);
        const Bytes want = scalelink::test::fromHex(c.selector);
        const Bytes head(bin.begin(), bin.begin() + 9);
        report(got == 9 && head == want && firstNot(bin.data() + 9, 3, 0xAA) == 3, name,
               "result " + std::to_string(got) + ", bin " + toHex(bin) + ", want " + toHex(want));
    }
}

// BinToStrCmd of one header into destinations of several sizes.
void checkHeaderLines() {
    auto fn = call<BinToStrFn>("BinToStrCmd");
    const Bytes header = scalelink::test::fromHex(scalelink::cases::kHeaderForLines);
    for (const auto& c : scalelink::cases::kHeaderLines) {
        const std::string name = "BinToStrCmd: binLen " + std::to_string(c.binLen) + ", dstLen " +
                                 std::to_string(c.dstLen) + ", separator " + shown(c.sep);
        if (!fn) {
            report(false, name, "export not found");
            continue;
        }
        Bytes bin = header;
        bin.resize(16, 0);
        std::vector<char> dst(c.dstLen + kGuard, 'x');
        int got = fn(bin.data(), c.binLen, dst.data(), c.dstLen, c.sep);
        std::string detail;
        if (got != c.result)
            detail += "result " + std::to_string(got) + ", want " + std::to_string(c.result) + "; ";
        const std::string out(dst.data(), c.dstLen);
        if (!c.text) {
            if (out != std::string(c.dstLen, 'x')) detail += "dst touched: " + shown(out) + "; ";
        } else if (c.result < 0) {
            if (out != std::string(c.dstLen, '\0')) detail += "dst not cleared; ";
        } else if (std::string(dst.data()) != c.text) {
            detail += "text " + shown(dst.data()) + ", want " + shown(c.text) + "; ";
        }
        if (firstNot(dst.data() + c.dstLen, kGuard, 'x') != kGuard) detail += "wrote past dstLen; ";
        report(detail.empty(), name, detail);
    }
    // An output smaller than 8 bytes is left as it was.
    auto read = call<StrToBinFn>("StrToBinCmd");
    if (!read) return report(false, "StrToBinCmd: header of 7 bytes", "export not found");
    Bytes small(8 + kGuard, kUntouched);
    int got = read("PLU,WRITE", 9, small.data(), 7, ",");
    report(got == -1 && firstNot(small.data(), small.size(), kUntouched) == small.size(),
           "StrToBinCmd: header of 7 bytes is left alone",
           "result " + std::to_string(got) + ", bin " + toHex(small));
}

// Every model-variant name returns 0 and touches nothing, null pointers too.
void checkVariantStubs() {
#define SCALELINK_STUB_NAMES(kind) "BinToStr" #kind "_VORN", "StrToBin" #kind "_VORN",
    const char* const names[] = {SCALELINK_VARIANT_STUBS(SCALELINK_STUB_NAMES)};
#undef SCALELINK_STUB_NAMES
    std::string detail;
    for (const char* name : names) {
        auto fn = call<BinToStrFn>(name);
        if (!fn) {
            detail += std::string(name) + " not found; ";
            continue;
        }
        const Bytes in = {0x05, 0x00, 0xD2, 0x04, 0x00, 0x00};
        std::vector<char> out(32, static_cast<char>(kUntouched));
        int withBuffers = fn(in.data(), 6, out.data(), 32, ",");
        int withNulls = fn(nullptr, 100, nullptr, 100, nullptr);
        bool untouched = firstNot(out.data(), out.size(), kUntouched) == out.size();
        if (withBuffers != 0 || withNulls != 0 || !untouched)
            detail += std::string(name) + " gave " + std::to_string(withBuffers) + "/" +
                      std::to_string(withNulls) + (untouched ? "" : " and wrote") + "; ";
    }
    report(detail.empty(),
           "the " + std::to_string(std::size(names)) +
               " model-variant names return 0 and write nothing",
           detail);
}

void checkCrc() {
    auto crc = call<CrcFn>("CalcCRC16");
    if (!crc) return report(false, "CalcCRC16", "export not found");
    char detail[64];
    for (const auto& c : scalelink::cases::kCrc16) {
        const Bytes data = scalelink::test::fromHex(c.data);
        int got = crc(data.data(), static_cast<unsigned long>(data.size()));
        std::snprintf(detail, sizeof detail, "got 0x%04X, want 0x%04X", got, c.crc);
        report(got == c.crc, std::string("CalcCRC16 of ") + (*c.data ? c.data : "no bytes"),
               detail);
    }
    // The tare write frame of the protocol notes; its CRC covers bytes 1 to 20.
    int got = crc(kTareWriteFrame.data() + 1, 20);
    std::snprintf(detail, sizeof detail, "got 0x%04X, want 0x4DCE", got);
    report(got == 0x4DCE, "CalcCRC16 of the tare write frame", detail);
}

// Only a host built with the library's toolchain can pass std::string; this
// program is one.
void checkReplaceString() {
    auto replace = call<ReplaceFn>("ReplaceString");
    if (!replace) return report(false, "ReplaceString", "export not found");
    auto run = [&](const scalelink::cases::ReplaceCase& c) {
        std::string text = c.text;
        std::string got = replace(text, c.search, c.replacement);
        report(got == c.result && text == c.text,
               "ReplaceString(" + shown(c.text) + ", " + shown(c.search) + ", " +
                   shown(c.replacement) + ")",
               "got " + shown(got) + ", want " + shown(c.result));
    };
    for (const auto& c : scalelink::cases::kReplaceString) run(c);
    run({"no match", "xyz", "q", "no match"});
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
#if !defined(_WIN64)
// The same with the caller cleaning the stack, as some hosts' languages
// produce; the library must survive being handed these. (x64 has one
// calling convention.)
int __cdecl cdeclMessage(int handle, const char* text, int kind) {
    return stdcallMessage(handle, text, kind);
}
int __cdecl cdeclData(int handle, std::intptr_t text, int value) {
    return stdcallData(handle, text, value);
}
#endif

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
#if defined(_WIN64)
    {"x64", stdcallMessage, stdcallData},
#else
    {"__stdcall", stdcallMessage, stdcallData},
    {"__cdecl", as<LineMessageCallback>(&cdeclMessage), as<LineDataCallback>(&cdeclData)},
#endif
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
        all.append("(")
            .append(std::to_string(m.handle))
            .append(",")
            .append(shown(m.text))
            .append(",")
            .append(std::to_string(m.value))
            .append(")");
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
    const Bytes& frame = kTareWriteFrame;
    int sent = send(h, reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size()));
    char reply[2048];
    int got = sent == 23 ? recv(h, reply, sizeof reply) : -2;
    report(sent == 23 && got == 1 && reply[0] == 6, "send_data and recv_data of a frame" + tag,
           "sent " + std::to_string(sent) + ", received " + std::to_string(got) +
               (got > 0 ? " " + toHex(reply, static_cast<std::size_t>(got)) : ""));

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
    const scalelink::test::Piece tareHeader = {0x00, 0xD7, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01};
    const Bytes binFile = bytesOf({tareHeader,
                                   {0x1A, 0x00, 0x0D, 0x0A, 0x00, 0x00},
                                   tareHeader,
                                   {0x0A, 0x00, 0x1A, 0x00, 0x00, 0x00}});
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

// ---- Extension exports: text in the scale's code page ---------------------

using ToScaleFn = int(__stdcall*)(int, const char*, unsigned long, char*, unsigned long,
                                  unsigned long*);
using FromScaleFn = int(__stdcall*)(int, const char*, unsigned long, char*, unsigned long);

// The system's converters: WideCharToMultiByte without best fits, and the
// used-default check.
void checkTextConversion() {
    const HostApi api;
    auto toScale = find<ToScaleFn>("scalelink_text_to_scale");
    auto fromScale = find<FromScaleFn>("scalelink_text_from_scale");
    if (!api.found() || !toScale || !fromScale) {
        return report(false, "text conversions", "export not found");
    }
    const struct {
        const char* what;
        int page;
        std::string utf8;
        int result;           // bytes, or -1
        std::string bytes;    // what dst holds
        int error;            // the last error
        unsigned long lacks;  // *unmappable
    } to[] = {
        {"Äpfel Boskop in 1252", 1252, "\xC3\x84pfel Boskop", 12, "\xC4pfel Boskop", 0, 0},
        {"りんご in 932", 932, "\xE3\x82\x8A\xE3\x82\x93\xE3\x81\x94", 6,
         "\x82\xE8\x82\xF1\x82\xB2", 0, 0},
        {"苹果 in 936", 936, "\xE8\x8B\xB9\xE6\x9E\x9C", 4, "\xC6\xBB\xB9\xFB", 0, 0},
        {"€ in 28605", 28605, "\xE2\x82\xAC", 1, "\xA4", 0, 0},
        {"Ł, which 1252 lacks", 1252, "\xC5\x81", -1, "", 18, 1},
        {"ā, which 1252 has only as a best fit", 1252, "x\xC4\x81", -1, "", 18, 1},
        {"Ł replaced when asked", 1252 | 0x10000, "\xC5\x81!", 2, "?!", 0, 1},
        {"invalid UTF-8", 1252, "ab\xC3", -1, "", 17, 0},
    };
    for (const auto& c : to) {
        char dst[64];
        unsigned long lacks = 99;
        const int n = toScale(c.page, c.utf8.data(), c.utf8.size(), dst, sizeof dst, &lacks);
        const std::string got = n >= 0 ? std::string(dst, n) : std::string(dst);
        report(n == c.result && got == c.bytes && api.lastError() == c.error && lacks == c.lacks,
               std::string("text to scale: ") + c.what,
               std::to_string(n) + " " + shown(got) + " error " + std::to_string(api.lastError()) +
                   " unmappable " + std::to_string(lacks) + " " + shown(api.text()));
    }
    const struct {
        const char* what;
        int page;
        std::string bytes;
        int result;
        std::string utf8;
        int error;
    } from[] = {
        {"1252 to UTF-8", 1252, "\xC4pfel \x80", 10, "\xC3\x84pfel \xE2\x82\xAC", 0},
        {"932 to UTF-8", 932, "7,\x93\xFA", 5, "7,\xE6\x97\xA5", 0},
        {"0x81, undefined in 1252", 1252, "ab\x81", -1, "", 17},
        {"a lead byte of 932 at the end", 932, "ab\x82", -1, "", 17},
    };
    for (const auto& c : from) {
        char dst[64];
        const int n = fromScale(c.page, c.bytes.data(), c.bytes.size(), dst, sizeof dst);
        const std::string got = n >= 0 ? std::string(dst, n) : std::string(dst);
        const std::string why = api.text();
        report(n == c.result && got == c.utf8 && api.lastError() == c.error &&
                   (c.error == 0 || why.find("byte 2") != std::string::npos),
               std::string("text from scale: ") + c.what,
               std::to_string(n) + " " + shown(got) + " error " + std::to_string(api.lastError()) +
                   " " + shown(why));
    }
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

    loadExportNames(o.exports);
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
        runWrites("BinToStrPlu", kDoubleBytePluWrites);
        report(FreeLibrary(gDll) != 0, "FreeLibrary");
        std::printf("host: %d passed, %d failed, %d skipped\n", gPassed, gFailed, gSkipped);
        return gFailed == 0 ? 0 : 1;
    }

    checkExportNames(o.exports);
    report(GetACP() == 1252, "ANSI code page 1252",
           "the process runs in code page " + std::to_string(GetACP()));
    runConverterTables();
    checkReportSelectors();
    checkHeaderLines();
    checkVariantStubs();
    checkCrc();
    checkReplaceString();
    checkUnknownHandles();
    checkHostApi(o);
    checkTextConversion();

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
