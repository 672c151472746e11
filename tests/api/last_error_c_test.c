/* A C host prints why each failing call failed: one failing call for each
 * error code a host can meet, against a tiny scale of its own on 127.0.0.1
 * that answers every request with the byte it is told to. */
#define _POSIX_C_SOURCE 200809L
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "scalelink.h"

/* What the scale does with the next request: a byte to answer, SILENT or
 * CLOSE. Set before each call, read by the scale's thread. */
enum { SILENT = -1, CLOSE = -2 };
static atomic_int answer = 6;
static atomic_int stopScale = 0;
static int listener = -1;

/* One connection after another, each served until it closes. */
static void* scale(void* unused) {
    (void)unused;
    while (!stopScale) {
        struct pollfd l = {listener, POLLIN, 0};
        if (poll(&l, 1, 100) != 1) continue;
        int peer = accept(listener, NULL, NULL);
        while (peer >= 0 && !stopScale) {
            struct pollfd p = {peer, POLLIN, 0};
            char request[4096];
            if (poll(&p, 1, 100) != 1) continue;
            if (recv(peer, request, sizeof request, 0) <= 0) break;
            const int what = answer;
            if (what == CLOSE) break;
            if (what != SILENT) {
                const unsigned char byte = (unsigned char)what;
                send(peer, &byte, 1, MSG_NOSIGNAL);
            }
        }
        if (peer >= 0) close(peer);
    }
    return NULL;
}

static int listenOnAnyPort(int* port) {
    struct sockaddr_in a;
    socklen_t size = sizeof a;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, (struct sockaddr*)&a, sizeof a) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, (struct sockaddr*)&a, &size) != 0) {
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

static int failures = 0;

/* What a host prints after a failing call; checks that the code is the one
 * expected and that the detail says something. */
static void why(const char* call, int result, int expected) {
    char detail[256];
    const int code = scalelink_last_error();
    const int length = scalelink_last_error_text(detail, sizeof detail);
    const char* name = scalelink_error_name(code);
    printf("%-34s -> %d, %s: %s\n", call, result, name ? name : "?", detail);
    if (code != expected || length <= 0 || strlen(detail) != (size_t)length) {
        printf("  FAIL: expected %s\n", scalelink_error_name(expected));
        failures++;
    }
}

static int line = 0;
static int busyCode = 0;

static int SCALELINK_CALL stopOnProgress(int handle, const char* text, int kind) {
    (void)text;
    if (kind == 1) Set_Active(handle, false);
    return 0;
}

static int SCALELINK_CALL identifyOnProgress(int handle, const char* text, int kind) {
    (void)text;
    if (kind == 1 && busyCode == 0) {
        Check_Scale_type(handle);
        busyCode = scalelink_last_error();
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
    snprintf(path, sizeof path, "/tmp/scalelink_c_%ld_tares.txt", (long)getpid());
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
    pthread_t scaleThread;
    scalelink_scale_info_t info;
    int r;

    const int closed = listenOnAnyPort(&closedPort);
    close(closed); /* nothing listens there any more: connections are refused */
    listener = listenOnAnyPort(&port);
    if (listener < 0 || pthread_create(&scaleThread, NULL, scale, NULL) != 0) return 2;
    printf("scalelink %s (%d)\n", scalelink_version_string(), scalelink_version());

    r = setup_line(NULL, NULL, NULL, 0, 0);
    why("setup_line(NULL)", r, SCALELINK_E_BAD_ARGUMENT);
    r = Check_Scale_type(4242);
    why("Check_Scale_type(4242)", r, SCALELINK_E_UNKNOWN_HANDLE);
    r = setup_line("bogus", NULL, NULL, 0, 0);
    why("setup_line(\"bogus\")", r, SCALELINK_E_BAD_DESCRIPTOR);
    snprintf(descriptor, sizeof descriptor, "network:127.0.0.1:%d", closedPort);
    r = setup_line(descriptor, NULL, NULL, 0, 0);
    why("setup_line(a closed port)", r, SCALELINK_E_CONNECT_FAILED);

    snprintf(descriptor, sizeof descriptor, "network:127.0.0.1:%d", port);
    line = setup_line(descriptor, NULL, NULL, 0, 0);
    if (line == 0) return 2;
    r = scalelink_scale_info(line, &info, sizeof info);
    why("scale_info before identification", r, SCALELINK_E_NOT_IDENTIFIED);
    r = scalelink_scale_info(line, &info, 8);
    why("scale_info(8 bytes)", r, SCALELINK_E_BUFFER_TOO_SMALL);
    r = deleteTare();
    why("delete before identification", r, SCALELINK_E_NOT_IDENTIFIED);
    /* ProcFile with the scale type 6 registers the handlers, then opens */
    r = ProcFile("/nonexistent-dir/tares.txt", line, 6, 1);
    why("ProcFile(a missing file)", r, SCALELINK_E_FILE_OPEN);

    answer = 0x15;
    r = deleteTare();
    why("delete, the scale NAKs", r, SCALELINK_E_NAK);
    answer = 'A';
    r = deleteTare();
    why("delete, the scale answers 'A'", r, SCALELINK_E_BAD_REPLY);
    answer = 6;
    r = LoadTxtFile(writeFile("x,Cheese,WRITE,0,0\n1,2\n"), line, 0, 4);
    why("LoadTxtFile(no such type)", r, SCALELINK_E_BAD_FILE_LINE);
    kill_line(line);

    /* lines with callbacks of their own */
    line = setup_line(descriptor, identifyOnProgress, NULL, 0, 0);
    r = LoadTxtFile(writeFile("x,Tare,WRITE,0,0\n1,1000\n2,2000\n"), line, 0, 4);
    printf("%-34s -> %d, then %s inside its callback\n", "LoadTxtFile, callback identifies", r,
           scalelink_error_name(busyCode));
    if (r != 0 || busyCode != SCALELINK_E_LINE_BUSY) {
        printf("  FAIL: expected 0 and SCALELINK_E_LINE_BUSY\n");
        failures++;
    }
    kill_line(line);
    line = setup_line(descriptor, stopOnProgress, NULL, 0, line);
    r = LoadTxtFile(writeFile("x,Tare,WRITE,0,0\n1,1000\n2,2000\n"), line, 0, 4);
    why("LoadTxtFile, host stops it", r, SCALELINK_E_CANCELLED);
    kill_line(line);

    line = setup_line(descriptor, NULL, NULL, 0, 0);
    answer = SILENT;
    r = deleteTare();
    why("delete, the scale is silent", r, SCALELINK_E_TIMEOUT);
    answer = CLOSE;
    r = deleteTare();
    why("delete, the scale hangs up", r, SCALELINK_E_CONNECTION_CLOSED);
    kill_line(line);

    stopScale = 1;
    pthread_join(scaleThread, NULL);
    close(listener);
    remove(writeFile(""));
    if (failures) {
        printf("%d failed\n", failures);
        return 1;
    }
    printf("last error from C: all passed\n");
    return 0;
}
