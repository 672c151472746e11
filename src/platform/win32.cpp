// Win32 backend of the platform layer: Windows Sockets 1.1, the ICMP helper
// functions of the IP helper library, and the process's ANSI code page.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <ipexport.h>
// clang-format on

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "platform/host_call.h"
#include "platform/platform.h"
#include "platform/utf8_walk.h"

namespace scalelink::platform {

namespace {

// ---- ICMP helper functions, loaded once with the library -------------------

using IcmpCreateFileFn = HANDLE(WINAPI*)();
using IcmpSendEchoFn = DWORD(WINAPI*)(HANDLE, IPAddr, LPVOID, WORD, PIP_OPTION_INFORMATION, LPVOID,
                                      DWORD, DWORD);
using IcmpCloseHandleFn = BOOL(WINAPI*)(HANDLE);

// Looks up a function of a loaded module without a cast between unrelated
// function pointer types (which the warnings forbid).
template <class Fn>
Fn procAddress(HMODULE module, const char* name) {
    FARPROC proc = GetProcAddress(module, name);
    Fn fn = nullptr;
    static_assert(sizeof fn == sizeof proc);
    std::memcpy(&fn, &proc, sizeof fn);
    return fn;
}

class IcmpApi {
  public:
    IcmpApi() {
        // Newer systems carry the functions in the IP helper library, older
        // ones in a library of their own.
        for (const char* name : {"Iphlpapi.dll", "ICMP.DLL"}) {
            if (tryLoad(name)) return;
        }
    }
    ~IcmpApi() {
        if (m_module) FreeLibrary(m_module);
    }
    IcmpApi(const IcmpApi&) = delete;
    IcmpApi& operator=(const IcmpApi&) = delete;

    bool loaded() const { return m_module != nullptr; }
    IcmpCreateFileFn create = nullptr;
    IcmpSendEchoFn sendEcho = nullptr;
    IcmpCloseHandleFn close = nullptr;

  private:
    bool tryLoad(const char* name) {
        HMODULE module = LoadLibraryA(name);
        if (!module) return false;
        auto c = procAddress<IcmpCreateFileFn>(module, "IcmpCreateFile");
        auto s = procAddress<IcmpSendEchoFn>(module, "IcmpSendEcho");
        auto x = procAddress<IcmpCloseHandleFn>(module, "IcmpCloseHandle");
        if (!c || !s || !x) {
            FreeLibrary(module);
            return false;
        }
        m_module = module;
        create = c;
        sendEcho = s;
        close = x;
        return true;
    }

    HMODULE m_module = nullptr;
};

// Built while the library loads and released when it unloads.
const IcmpApi gIcmp;

bool icmpAvailable() {
    return gIcmp.loaded();
}

bool icmpEcho(std::uint32_t address, const void* data, int len, int ttl, int timeoutMs,
              EchoResult* result) {
    if (!result) return false;
    *result = EchoResult{};
    if (!gIcmp.loaded() || len < 0 || len > 0xFFFF || (len > 0 && !data)) return false;
    HANDLE handle = gIcmp.create();
    if (handle == INVALID_HANDLE_VALUE) return false;

    IP_OPTION_INFORMATION options{};
    options.Ttl = static_cast<UCHAR>(ttl);
    options.Tos = 0;
    options.Flags = 0;
    options.OptionsSize = 0;
    options.OptionsData = nullptr;

    // One echo reply record followed by the data (at least 8 bytes of room,
    // as the helper library wants for an error report).
    const DWORD replySize =
        static_cast<DWORD>(sizeof(ICMP_ECHO_REPLY)) + static_cast<DWORD>(std::max(len, 8));
    alignas(ICMP_ECHO_REPLY) unsigned char small[sizeof(ICMP_ECHO_REPLY) + 64];
    unsigned char* reply = small;
    std::unique_ptr<unsigned char[]> large;
    if (replySize > sizeof small) {
        large.reset(new unsigned char[replySize]);
        reply = large.get();
    }
    std::memset(reply, 0, replySize);

    DWORD count = gIcmp.sendEcho(handle, static_cast<IPAddr>(address), const_cast<void*>(data),
                                 static_cast<WORD>(len), &options, reply, replySize,
                                 static_cast<DWORD>(timeoutMs < 0 ? 0 : timeoutMs));
    result->replies = static_cast<int>(count);
    if (count >= 1) {
        ICMP_ECHO_REPLY first;
        std::memcpy(&first, reply, sizeof first);
        // The data must lie inside our reply buffer; copy no more than fits
        // there and in the result.
        const auto begin = reinterpret_cast<std::uintptr_t>(reply);
        const auto at = reinterpret_cast<std::uintptr_t>(first.Data);
        if (at >= begin + sizeof first && at <= begin + replySize) {
            std::size_t size = std::min<std::size_t>(first.DataSize, begin + replySize - at);
            size = std::min(size, sizeof result->data);
            std::memcpy(result->data, reply + (at - begin), size);
            result->dataSize = static_cast<int>(size);
        }
    }
    gIcmp.close(handle);
    return true;
}

// ---- Windows Sockets ------------------------------------------------------

bool startNetworking() {
    WSADATA data;
    return WSAStartup(MAKEWORD(1, 1), &data) == 0;
}

SOCKET native(Socket s) {
    return static_cast<SOCKET>(s);
}

Socket socketCreate() {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) return kInvalidSocket;
    // Request and reply traffic: never hold a frame back.
    BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    return static_cast<Socket>(s);
}

// A non-blocking connect whose outcome select waits for: a scale whose
// port drops the handshake must not hold the caller for the system's
// retries. Writable: connected; in the exception set: failed, SO_ERROR says
// why.
int socketConnect(Socket s, std::uint32_t address, std::uint16_t port, int timeoutMs) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = address;
    u_long on = 1;
    if (ioctlsocket(native(s), FIONBIO, &on) != 0) return -1;
    int error = 0;
    if (connect(native(s), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK) {
            fd_set writable;
            fd_set failed;
            FD_ZERO(&writable);
            FD_ZERO(&failed);
            FD_SET(native(s), &writable);
            FD_SET(native(s), &failed);
            if (timeoutMs < 0) timeoutMs = 0;
            timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
            const int ready = select(0, nullptr, &writable, &failed, &wait);
            if (ready == SOCKET_ERROR) {
                error = WSAGetLastError();
            } else if (ready == 0) {
                error = WSAETIMEDOUT;
            } else if (FD_ISSET(native(s), &failed)) {
                int soError = 0;
                int size = sizeof soError;
                error = getsockopt(native(s), SOL_SOCKET, SO_ERROR,
                                   reinterpret_cast<char*>(&soError), &size) == 0
                            ? soError
                            : WSAGetLastError();
                // A failed connect with no reason left: still a failure.
                if (error == 0) error = WSAECONNABORTED;
            } else {
                error = 0;
            }
        }
    }
    u_long off = 0;
    ioctlsocket(native(s), FIONBIO, &off);
    if (error == 0) return 0;
    WSASetLastError(error);
    return -1;
}

int socketSend(Socket s, const char* data, int len) {
    int sent = send(native(s), data, len, 0);
    return sent == SOCKET_ERROR ? -1 : sent;
}

int socketWaitReadable(Socket s, int timeoutMs) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(native(s), &readable);
    if (timeoutMs < 0) timeoutMs = 0;
    timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    int ready = select(0, &readable, nullptr, nullptr, &wait);
    if (ready == SOCKET_ERROR) return -1;
    return ready > 0 ? 1 : 0;
}

int socketRecv(Socket s, char* buf, int size) {
    int got = recv(native(s), buf, size, 0);
    return got == SOCKET_ERROR ? -1 : got;
}

// Receives wait in select, never in a blocking recv: a shutdown from
// another thread is sure to end a select, and a recv that timed out leaves
// its socket in no defined state.
int socketSetRecvTimeout(Socket, int) {
    return -1;
}

// select with the wait (a zero wait when only what waits is wanted), then
// recv once when bytes or the end of the stream are there.
int socketReceive(Socket s, char* buf, int size, int timeoutMs, bool) {
    const int ready = socketWaitReadable(s, timeoutMs);
    if (ready <= 0) return ready < 0 ? -1 : kRecvTimedOut;
    return socketRecv(s, buf, size);
}

void socketShutdown(Socket s) {
    shutdown(native(s), SD_BOTH);
}
void socketClose(Socket s) {
    closesocket(native(s));
}
int lastSocketError() {
    return WSAGetLastError();
}

std::uint32_t inetAddr(const char* text) {
    return inet_addr(text);
}

bool resolveHost(const char* name, std::uint32_t* address) {
    const hostent* host = gethostbyname(name);
    if (!host || host->h_addrtype != AF_INET || host->h_length != 4 || !host->h_addr_list ||
        !host->h_addr_list[0])
        return false;
    std::memcpy(address, host->h_addr_list[0], 4);
    return true;
}

// ---- The rest ---------------------------------------------------------------

void sleepMs(int ms) {
    Sleep(static_cast<DWORD>(ms < 0 ? 0 : ms));
}
std::int64_t monotonicMs() {
    return static_cast<std::int64_t>(GetTickCount64());
}

void setLastError(unsigned code) {
    SetLastError(code);
}
unsigned getLastError() {
    return GetLastError();
}

bool localTime(LocalTime* out) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    *out = {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
    return true;
}

// The ANSI code page does not change while the process runs: ask once.
const bool* leadByteTable() {
    static const struct Table {
        std::array<bool, 256> lead{};
        bool any = false;
        Table() {
            for (unsigned b = 0; b < 256; ++b) {
                lead[b] = IsDBCSLeadByte(static_cast<BYTE>(b)) != 0;
                any = any || lead[b];
            }
        }
    } table;
    return table.any ? table.lead.data() : nullptr;
}

// ---- Code pages, through the system's converters ----

int ansiCodePage() {
    return static_cast<int>(GetACP());
}

// The Windows code pages 125x leave a few bytes of 0x80 to 0x9F unassigned
// and the system maps them to the C1 controls anyway; no scale text holds
// those controls, and other systems refuse them, so they count as undefined.
bool c1Hole(int page, wchar_t c) {
    return page >= 1250 && page <= 1258 && c >= 0x80 && c <= 0x9F;
}

TextResult utf8ToCodePage(int page, std::string_view utf8, bool replace, std::string& out) {
    out.clear();
    if (!IsValidCodePage(static_cast<UINT>(page))) {
        TextResult result;
        result.status = TextResult::kUnknownPage;
        return result;
    }
    // One character at a time, so that the used-default flag names it.
    return encodeEachCharacter(
        utf8, replace, out,
        [page](const char* character, std::size_t n, char* bytes, std::size_t cap) {
            wchar_t wide[2];
            const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, character,
                                                  static_cast<int>(n), wide, 2);
            BOOL usedDefault = FALSE;
            const int written =
                units <= 0 || c1Hole(page, wide[0])
                    ? 0
                    : WideCharToMultiByte(static_cast<UINT>(page), WC_NO_BEST_FIT_CHARS, wide,
                                          units, bytes, static_cast<int>(cap), nullptr,
                                          &usedDefault);
            return written > 0 && !usedDefault ? static_cast<std::size_t>(written) : std::size_t{0};
        });
}

TextResult codePageToUtf8(int page, std::string_view bytes, std::string& out) {
    TextResult result;
    out.clear();
    const auto cp = static_cast<UINT>(page);
    if (!IsValidCodePage(cp)) {
        result.status = TextResult::kUnknownPage;
        return result;
    }
    out.reserve(bytes.size() * 3);
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        const std::size_t n = IsDBCSLeadByteEx(cp, c) ? 2 : 1;
        wchar_t wide[2];
        const int units = i + n > bytes.size()
                              ? 0
                              : MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data() + i,
                                                    static_cast<int>(n), wide, 2);
        char utf8[8];
        const int written =
            units <= 0 || c1Hole(page, wide[0])
                ? 0
                : WideCharToMultiByte(CP_UTF8, 0, wide, units, utf8, sizeof utf8, nullptr, nullptr);
        if (written <= 0) {
            result.status = TextResult::kBadInput;
            result.offset = i;
            out.clear();
            return result;
        }
        out.append(utf8, static_cast<std::size_t>(written));
        i += n;
    }
    return result;
}

}  // namespace

const Backend& nativeBackend() {
    static const Backend table = [] {
        Backend b{};
        b.startNetworking = startNetworking;
        b.socketCreate = socketCreate;
        b.socketConnect = socketConnect;
        b.socketSend = socketSend;
        b.socketWaitReadable = socketWaitReadable;
        b.socketRecv = socketRecv;
        b.socketSetRecvTimeout = socketSetRecvTimeout;
        b.socketReceive = socketReceive;
        b.socketShutdown = socketShutdown;
        b.socketClose = socketClose;
        b.lastSocketError = lastSocketError;
        b.inetAddr = inetAddr;
        b.resolveHost = resolveHost;
        b.icmpAvailable = icmpAvailable;
        b.icmpEcho = icmpEcho;
        b.sleepMs = sleepMs;
        b.setLastError = setLastError;
        b.getLastError = getLastError;
        b.localTime = localTime;
        b.leadByteTable = leadByteTable;
        b.monotonicMs = monotonicMs;
        b.ansiCodePage = ansiCodePage;
        b.utf8ToCodePage = utf8ToCodePage;
        b.codePageToUtf8 = codePageToUtf8;
        return b;
    }();
    return table;
}

#if !defined(_WIN64)
// Host callbacks are declared __stdcall, but hosts written in other languages
// often hand over __cdecl functions, which leave their arguments on the
// stack. Each call therefore keeps the stack pointer in a callee-saved
// register and puts it back afterwards, which suits either convention. The
// arguments travel through memory addressed by one register, so that nothing
// is read relative to the stack pointer while the pushes move it.
namespace {

struct CallFrame {
    const void* fn;
    std::uintptr_t args[3];  // first argument first
};

int callWithThreeArguments(const CallFrame& frame) {
    int result;
    asm volatile(
        "movl %%esp, %%esi\n\t"
        "pushl 12(%1)\n\t"
        "pushl 8(%1)\n\t"
        "pushl 4(%1)\n\t"
        "call *(%1)\n\t"
        "movl %%esi, %%esp\n\t"
        : "=a"(result)
        : "b"(&frame)
        // The callback may use every register the calling conventions let
        // it: the vector registers too.
        : "esi", "ecx", "edx", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7",
          "memory", "cc");
    return result;
}

template <class Fn>
const void* address(Fn fn) {
    const void* p;
    static_assert(sizeof p == sizeof fn);
    std::memcpy(&p, &fn, sizeof p);
    return p;
}

}  // namespace

int callMessageCallback(LineMessageCallback fn, int handle, const char* text, int kind) {
    if (!fn) return 0;
    return callWithThreeArguments(
        {address(fn),
         {static_cast<std::uintptr_t>(handle), reinterpret_cast<std::uintptr_t>(text),
          static_cast<std::uintptr_t>(kind)}});
}

int callDataCallback(LineDataCallback fn, int handle, std::intptr_t value1, int value2) {
    if (!fn) return 0;
    return callWithThreeArguments(
        {address(fn),
         {static_cast<std::uintptr_t>(handle), static_cast<std::uintptr_t>(value1),
          static_cast<std::uintptr_t>(value2)}});
}
#endif

}  // namespace scalelink::platform
