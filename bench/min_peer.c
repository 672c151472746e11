/* The least a scale can be: listens on 127.0.0.1, takes one connection after
 * another, cuts what arrives into frames by their length field and answers
 * each whole frame with one acknowledge byte. Nothing is stored or checked,
 * so a transfer against it costs the client's time and the loopback's alone.
 *
 *   min_peer [--capture FILE]
 *
 * Prints "listening on 127.0.0.1:PORT" once ready. --capture writes every
 * byte received to FILE (appending, so that the file can be emptied between
 * transfers), for a raw client to send the same frames again. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

enum { kBuffer = 1 << 16, kMaxAcks = 1 << 12 };

/* STX, then the length field (little-endian), which counts 9 bytes fewer
 * than the whole frame. */
static size_t frameSize(const unsigned char* b) {
    return (size_t)(b[1] | b[2] << 8) + 9;
}

static void serve(int fd, FILE* capture) {
    static unsigned char buf[kBuffer];
    static unsigned char acks[kMaxAcks];
    size_t have = 0;
    for (;;) {
        const ssize_t got = recv(fd, buf + have, sizeof buf - have, 0);
        if (got <= 0) return;
        /* Written out before the acknowledges go, so that the capture is
         * whole once the client has its last one. */
        if (capture) {
            fwrite(buf + have, 1, (size_t)got, capture);
            fflush(capture);
        }
        have += (size_t)got;
        size_t at = 0;
        size_t n = 0;
        while (have - at >= 3 && n < kMaxAcks) {
            if (buf[at] != 0x02) { /* not a frame: skip the byte */
                ++at;
                continue;
            }
            const size_t size = frameSize(buf + at);
            if (size > sizeof buf) return;
            if (have - at < size) break;
            at += size;
            acks[n++] = 0x06;
        }
        memmove(buf, buf + at, have - at);
        have -= at;
        if (n > 0 && send(fd, acks, n, MSG_NOSIGNAL) != (ssize_t)n) return;
    }
}

int main(int argc, char** argv) {
    FILE* capture = NULL;
    if (argc == 3 && strcmp(argv[1], "--capture") == 0) {
        capture = fopen(argv[2], "ab");
        if (!capture) {
            perror(argv[2]);
            return 1;
        }
    } else if (argc != 1) {
        fprintf(stderr, "usage: min_peer [--capture FILE]\n");
        return 2;
    }
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener < 0 || bind(listener, (struct sockaddr*)&addr, sizeof addr) != 0 ||
        listen(listener, 8) != 0 || getsockname(listener, (struct sockaddr*)&addr, &len) != 0) {
        perror("min_peer");
        return 1;
    }
    printf("listening on 127.0.0.1:%u\n", (unsigned)ntohs(addr.sin_port));
    fflush(stdout);
    for (;;) {
        const int fd = accept(listener, NULL, NULL);
        if (fd < 0) continue;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        serve(fd, capture);
        close(fd);
    }
}
