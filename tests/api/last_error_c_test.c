/* A C host prints why each failing call failed: one failing call for each
 * error code a host can meet, against a tiny scale of its own on 127.0.0.1
 * that answers every request with the byte it is told to. The same source
 * runs natively and, cross-built, against both Windows DLLs under wine.
 *
 * Two codes cannot be provoked from outside and have no case here:
 * SCALELINK_E_OUT_OF_MEMORY (the allocation-failure tests inject it) and
 * SCALELINK_E_INTERNAL (a fault of the library itself). */
#ifdef _WIN32
/* winsock2.h before windows.h, which would bring in the old winsock.h */
#include <winsock2.h>

#include <process.h>
#include <windows.h>
typedef SOCKET socket_t;
typedef int socklen_t;
#define BAD_SOCKET INVALID_SOCKET
#define MSG_NOSIGNAL 0
#define poll WSAPoll
#define closeSocket closesocket
#define processId() ((long)_getpid())
#else
#define _POSIX_C_SOURCE 200809L
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>
typedef int socket_t;
#define BAD_SOCKET (-1)
#define closeSocket close
#define processId() ((long)getpid())
#endif
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "scalelink.h"

/* What the scale does with the next request: a byte to answer, SILENT or
 * CLOSE. Set before each call, read by the scale's thread. */
enum { SILENT = -1, CLOSE = -2 };
static atomic_int answer = 6;
static atomic_int stopScale = 0;
static socket_t listener = BAD_SOCKET;

/* One connection after another, each served until it closes. */
static void serve(void) {
    while (!stopScale) {
        struct pollfd l = {listener, POLLIN, 0};
        if (poll(&l, 1, 100) != 1) continue;
        socket_t peer = accept(listener, NULL, NULL);
        while (peer != BAD_SOCKET && !stopScale) {
            struct pollfd p = {peer, POLLIN, 0};
            char request[4096];
            if (poll(&p, 1, 100) != 1) continue;
            if (recv(peer, request, sizeof request, 0) <= 0) break;
            const int what = answer;
            if (what == CLOSE) break;
            if (what != SILENT) {
                const unsigned char byte = (unsigned char)what;
                send(peer, (const char*)&byte, 1, MSG_NOSIGNAL);
            }
        }
        if (peer != BAD_SOCKET) closeSocket(peer);
    }
}

#ifdef _WIN32
static HANDLE scaleThread;
static DWORD WINAPI scale(LPVOID unused) {
    (void)unused;
    serve();
    return 0;
}
static int startScale(void) {
    scaleThread = CreateThread(NULL, 0, scale, NULL, 0, NULL);
    return scaleThread != NULL;
}
static void joinScale(void) {
    WaitForSingleObject(scaleThread, INFINITE);
    CloseHandle(scaleThread);
}
#else
static pthread_t scaleThread;
static void* scale(void* unused) {
    (void)unused;
    serve();
    return NULL;
}
static int startScale(void) {
    return pthread_create(&scaleThread, NULL, scale, NULL) == 0;
}
static void joinScale(void) {
    pthread_join(scaleThread, NULL);
}
#endif

/* A socket on a free port of 127.0.0.1; one that does not listen keeps the
   port from every other test while connections to it are refused. */
static socket_t bindAnyPort(int* port, int listening) {
    struct sockaddr_in a;
    socklen_t size = sizeof a;
    socket_t fd = socket(AF_INET, SOCK_STREAM, 0);
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd == BAD_SOCKET || bind(fd, (struct sockaddr*)&a, sizeof a) != 0 ||
        (listening && listen(fd, 4) != 0) || getsockname(fd, (struct sockaddr*)&a, &size) != 0) {
        return BAD_SOCKET;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

static int passed = 0;
static int failures = 0;

/* One case's verdict, in the "ok"/"FAIL" lines the Windows test runner counts. */
static void verdict(int ok, const char* call, const char* what) {
    printf("%s %s%s\n", ok ? "ok  " : "FAIL", call, what);
    if (ok) {
        passed++;
    } else {
        failures++;
    }
}

/* What a host prints after a failing call; checks that the code is the one
 * expected and that the detail says something, and mentions `mention` when
 * one is given. */
static void why(const char* call, int result, int expected, const char* mention) {
    char detail[256];
    char what[512];
    const int code = scalelink_last_error();
    const int length = scalelink_last_error_text(detail, sizeof detail);
    const char* name = scalelink_error_name(code);
    const int ok = code == expected && length > 0 && strlen(detail) == (size_t)length &&
                   (!mention || strstr(detail, mention));
    snprintf(what, sizeof what, " -> %d, %d %s: %s", result, code, name ? name : "?", detail);
    verdict(ok, call, what);
    if (!ok) {
        printf("  expected %d %s%s%s\n", expected, scalelink_error_name(expected),
               mention ? ", the detail mentioning " : "", mention ? mention : "");
    }
}

static int line = 0;
static int busyCode = 0;
static int busyResult = 0;
static char busyDetail[256];

static int SCALELINK_CALL stopOnProgress(int handle, const char* text, int kind) {
    (void)text;
    if (kind == 1) Set_Active(handle, false);
    return 0;
}

static int SCALELINK_CALL identifyOnProgress(int handle, const char* text, int kind) {
    (void)text;
    if (kind == 1 && busyCode == 0) {
        busyResult = Check_Scale_type(handle);
        busyCode = scalelink_last_error();
        scalelink_last_error_text(busyDetail, sizeof busyDetail);
    }
    return 0;
}

static int deleteTare(void) {
    CMDHEADER h;
    char out[64];
    memset(&h, 0, sizeof h);
    h.dataType = 215;
    h.command = 1;
    h.midWord = 1;
    h.tailByte = 1;
    return ProcStrStream(&h, "1,1", 3, NULL, 0, out, sizeof out, line, 0, "\t", ",");
}

static const char* writeFile(const char* content) {
    static char path[64];
    snprintf(path, sizeof path, "scalelink_c_%ld_tares.txt", processId());
    FILE* f = fopen(path, "wb");
    if (!f) return NULL;
    fputs(content, f);
    fclose(f);
    return path;
}

int main(void) {
    char descriptor[64];
    int port = 0;
    int closedPort = 0;
    scalelink_scale_info_t info;
    int r;

    socket_t closed;
#ifdef _WIN32
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 2;
#endif
    closed = bindAnyPort(&closedPort, 0);
    listener = bindAnyPort(&port, 1);
    if (listener == BAD_SOCKET || !startScale()) return 2;
    printf("scalelink %s (%d)\n", scalelink_version_string(), scalelink_version());

    r = setup_line(NULL, NULL, NULL, 0, 0);
    why("setup_line(NULL)", r, SCALELINK_E_BAD_ARGUMENT, NULL);
    r = Check_Scale_type(4242);
    why("Check_Scale_type(4242)", r, SCALELINK_E_UNKNOWN_HANDLE, NULL);
    r = setup_line("bogus", NULL, NULL, 0, 0);
    why("setup_line(\"bogus\")", r, SCALELINK_E_BAD_DESCRIPTOR, NULL);
    snprintf(descriptor, sizeof descriptor, "network:127.0.0.1:%d", closedPort);
    r = setup_line(descriptor, NULL, NULL, 0, 0);
    why("setup_line(a closed port)", r, SCALELINK_E_CONNECT_FAILED, "10061");

    snprintf(descriptor, sizeof descriptor, "network:127.0.0.1:%d", port);
    line = setup_line(descriptor, NULL, NULL, 0, 0);
    if (line == 0) return 2;
    r = scalelink_scale_info(line, &info, sizeof info);
    why("scale_info before identification", r, SCALELINK_E_NOT_IDENTIFIED, NULL);
    r = scalelink_scale_info(line, &info, 8);
    why("scale_info(8 bytes)", r, SCALELINK_E_BUFFER_TOO_SMALL, NULL);
    r = deleteTare();
    why("delete before identification", r, SCALELINK_E_NOT_IDENTIFIED, NULL);
    /* ProcFile with the scale type 6 registers the handlers, then opens */
    r = ProcFile("/nonexistent-dir/tares.txt", line, 6, 1);
    why("ProcFile(a missing file)", r, SCALELINK_E_FILE_OPEN, NULL);

    answer = 0x15;
    r = deleteTare();
    why("delete, the scale NAKs", r, SCALELINK_E_NAK, NULL);
    answer = 'A';
    r = deleteTare();
    why("delete, the scale answers 'A'", r, SCALELINK_E_BAD_REPLY, NULL);
    answer = 6;
    r = LoadTxtFile(writeFile("x,Cheese,WRITE,0,0\n1,2\n"), line, 0, 4);
    why("LoadTxtFile(no such type)", r, SCALELINK_E_BAD_FILE_LINE, "line 1:");
    {
        /* a third line longer than any line the reader takes */
        static char tooLong[2200] = "x,Tare,WRITE,0,0\n1,1000\n2,";
        const size_t start = strlen(tooLong);
        memset(tooLong + start, '0', sizeof tooLong - start - 2);
        tooLong[sizeof tooLong - 2] = '\n';
        r = LoadTxtFile(writeFile(tooLong), line, 0, 4);
        why("LoadTxtFile(an over-long line 3)", r, SCALELINK_E_BAD_FILE_LINE, "line 3:");
    }
    kill_line(line);

    /* lines with callbacks of their own */
    line = setup_line(descriptor, identifyOnProgress, NULL, 0, 0);
    r = LoadTxtFile(writeFile("x,Tare,WRITE,0,0\n1,1000\n2,2000\n"), line, 0, 4);
    {
        char what[512];
        snprintf(what, sizeof what, " -> %d; inside its callback Check_Scale_type -> %d, %d %s: %s",
                 r, busyResult, busyCode, scalelink_error_name(busyCode), busyDetail);
        verdict(r == 0 && busyCode == SCALELINK_E_LINE_BUSY && busyDetail[0] != 0,
                "LoadTxtFile, its callback identifies", what);
    }
    kill_line(line);
    line = setup_line(descriptor, stopOnProgress, NULL, 0, line);
    r = LoadTxtFile(writeFile("x,Tare,WRITE,0,0\n1,1000\n2,2000\n"), line, 0, 4);
    why("LoadTxtFile, host stops it", r, SCALELINK_E_CANCELLED, NULL);
    kill_line(line);

    line = setup_line(descriptor, NULL, NULL, 0, 0);
    answer = SILENT;
    r = deleteTare();
    why("delete, the scale is silent", r, SCALELINK_E_TIMEOUT, NULL);
    answer = CLOSE;
    r = deleteTare();
    why("delete, the scale hangs up", r, SCALELINK_E_CONNECTION_CLOSED, NULL);
    kill_line(line);

    stopScale = 1;
    joinScale();
    closeSocket(listener);
    closeSocket(closed);
    remove(writeFile(""));
    /* the line the Windows test runner looks for */
    printf("host: last error from C: %d passed, %d failed\n", passed, failures);
    return failures ? 1 : 0;
}
