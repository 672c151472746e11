#include "simulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include "data_types.h"
#include "reports.h"
#include "state_file.h"
#include "store.h"
#include "wire.h"

namespace scalesim {
namespace {

using std::chrono::milliseconds;

// Where a connection is in a paged report read.
struct ReportCursor {
    bool valid = false;
    std::uint16_t code = 0;
    std::size_t nextPage = 0;
    std::uint32_t expectKey = 0;  // key of the page last served + 1
};

struct Connection {
    int fd = -1;
    int id = 0;
    std::thread thread;
    std::atomic<bool> done{false};
    ReportCursor cursor;  // used by the connection's own thread only
};

// What to do after a frame: bytes to send (none: stay silent) and how.
struct Answer {
    std::vector<std::uint8_t> bytes;
    bool close = false;
    milliseconds delay{0};
    bool split = false;
    milliseconds pause{0};
};

std::uint32_t keyMask(unsigned width) {
    return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
}

bool sendAll(int fd, const std::uint8_t* data, std::size_t len) {
    while (len > 0) {
        const ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string describeAnswer(const std::vector<std::uint8_t>& reply) {
    if (reply.empty()) return "no reply";
    if (reply.size() == 1) {
        if (reply[0] == kAck) return "ACK";
        if (reply[0] == kNak) return "NAK";
        return std::to_string(reply[0]);
    }
    if (reply[0] == kStx) return "report reply (" + std::to_string(reply.size()) + " bytes)";
    const std::uint16_t command = getU16(&reply[11]);
    if (command & kNothingFound) return "nothing found";
    return "data reply, " + std::to_string(getU16(&reply[4])) + " record(s)";
}

}  // namespace

struct Simulator::Impl {
    explicit Impl(Options o) : options(std::move(o)) {
        variantMode = options.variantMode;
        variantNumber = options.variantNumber;
    }

    Options options;

    // Everything below up to the thread members is guarded by mu.
    mutable std::mutex mu;
    Store store;
    std::deque<FrameRecord> frames;
    std::vector<std::uint8_t> clock;
    std::map<std::uint16_t, std::vector<std::uint8_t>> reports;
    bool variantMode = false;
    std::uint8_t variantNumber = 0;
    int dropCount = 0;
    milliseconds delay{0};
    bool split = false;
    milliseconds splitPause{50};
    bool corruptCrc = false;
    NakMode nak = NakMode::None;
    int closeCountdown = 0;
    bool dirty = false;
    std::uint64_t frameNo = 0;
    std::string error;

    // Thread members: touched by start/stop and the accept thread only.
    bool running = false;
    std::atomic<bool> stopping{false};
    int listenFd = -1;
    int wakePipe[2] = {-1, -1};
    std::uint16_t boundPort = 0;
    std::thread acceptThread;
    std::list<std::unique_ptr<Connection>> connections;
    int nextConnectionId = 1;
    std::chrono::steady_clock::time_point lastSave{};

    std::mutex waitMu;
    std::condition_variable waitCv;

    // Sleeps, but ends at once when the simulator stops; false then.
    bool waitFor(milliseconds d) {
        std::unique_lock<std::mutex> lock(waitMu);
        return !waitCv.wait_for(lock, d, [this] { return stopping.load(); });
    }

    bool bindAndListen();
    void acceptLoop();
    void serve(Connection& c);
    Answer handle(Connection& c, std::vector<std::uint8_t> raw);
    std::vector<std::uint8_t> process(Connection& c, const FrameRecord& f);
    std::vector<std::uint8_t> reportRead(Connection& c, const FrameRecord& f);
    bool deliver(Connection& c, const Answer& a);
    void saveIfDirty(bool force);
    void trace(const Connection& c, const FrameRecord& f, const std::string& answer) const;
};

bool Simulator::Impl::bindAndListen() {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(options.port);
    if (::inet_pton(AF_INET, options.address.c_str(), &addr.sin_addr) != 1) {
        error = "not an IPv4 address: " + options.address;
        return false;
    }
    listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    const int one = 1;
    ::setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    socklen_t len = sizeof addr;
    if (::bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd, 16) != 0 ||
        ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        error = "cannot listen on " + options.address + ":" + std::to_string(options.port) + ": " +
                std::strerror(errno);
        ::close(listenFd);
        listenFd = -1;
        return false;
    }
    boundPort = ntohs(addr.sin_port);
    if (::pipe2(wakePipe, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        ::close(listenFd);
        listenFd = -1;
        return false;
    }
    return true;
}

void Simulator::Impl::acceptLoop() {
    while (!stopping) {
        pollfd p[2] = {{listenFd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
        const int r = ::poll(p, 2, 250);
        if (r < 0 && errno != EINTR) break;
        if (p[1].revents) break;
        if (r > 0 && (p[0].revents & POLLIN)) {
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                // Request and reply are small: send each at once.
                const int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                auto c = std::make_unique<Connection>();
                c->fd = fd;
                c->id = nextConnectionId++;
                Connection* raw = c.get();
                connections.push_back(std::move(c));
                raw->thread = std::thread([this, raw] { serve(*raw); });
            }
        }
        for (auto it = connections.begin(); it != connections.end();) {
            if ((*it)->done) {
                (*it)->thread.join();
                ::close((*it)->fd);
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
        saveIfDirty(false);
    }
}

void Simulator::Impl::serve(Connection& c) {
    FrameAssembler assembler;
    std::vector<std::uint8_t> buf(4096);
    std::vector<std::uint8_t> frame;
    bool open = true;
    while (open && !stopping) {
        pollfd p[2] = {{c.fd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
        const int r = ::poll(p, 2, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (p[1].revents) break;
        const ssize_t n = ::recv(c.fd, buf.data(), buf.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        assembler.feed(buf.data(), static_cast<std::size_t>(n));
        while (open && assembler.next(frame)) {
            const Answer a = handle(c, std::move(frame));
            if (a.close) {
                ::shutdown(c.fd, SHUT_RDWR);
                open = false;
            } else if (!deliver(c, a)) {
                open = false;
            }
        }
    }
    c.done = true;
}

bool Simulator::Impl::deliver(Connection& c, const Answer& a) {
    if (a.bytes.empty()) return true;
    if (a.delay.count() > 0 && !waitFor(a.delay)) return false;
    if (a.split && a.bytes.size() >= 2) {
        const std::size_t half = a.bytes.size() / 2;
        return sendAll(c.fd, a.bytes.data(), half) && waitFor(a.pause) &&
               sendAll(c.fd, a.bytes.data() + half, a.bytes.size() - half);
    }
    return sendAll(c.fd, a.bytes.data(), a.bytes.size());
}

Answer Simulator::Impl::handle(Connection& c, std::vector<std::uint8_t> raw) {
    std::lock_guard<std::mutex> lock(mu);
    FrameRecord f = decodeFrame(std::move(raw));
    ++frameNo;
    frames.push_back(f);
    if (options.frameLogLimit > 0 && frames.size() > options.frameLogLimit) frames.pop_front();

    Answer a;
    if (closeCountdown > 0 && --closeCountdown == 0) {
        a.close = true;
        trace(c, f, "connection closed");
        return a;
    }
    std::vector<std::uint8_t> reply;
    const bool isDelete = f.command == kDelete || f.command == kDeleteAll;
    if (!f.crcOk || !wellFormed(f)) {
        reply = {kNak};
    } else if (nak == NakMode::All || (nak == NakMode::Deletes && isDelete)) {
        reply = {kNak};
    } else {
        reply = process(c, f);
    }
    std::string what = describeAnswer(reply);
    if (dropCount > 0) {
        --dropCount;
        reply.clear();
        what += ", dropped";
    }
    if (corruptCrc && reply.size() > 2) {
        reply[reply.size() - 1] ^= 0xFF;
        reply[reply.size() - 2] ^= 0xFF;
        what += ", CRC spoilt";
    }
    trace(c, f, what);
    a.bytes = std::move(reply);
    a.delay = delay;
    a.split = split;
    a.pause = splitPause;
    return a;
}

std::vector<std::uint8_t> Simulator::Impl::process(Connection& c, const FrameRecord& f) {
    const std::uint8_t* rec = f.bytes.data() + kHeaderSize;
    const std::size_t recLen = std::size_t{f.recordCount} * f.recordSize;

    if (f.dataType == kClockType) {
        if (f.recordCount != 1 || f.recordSize != 6) return {kNak};
        clock.assign(rec, rec + 6);
        dirty = true;
        if (!variantMode) return {kAck};
        if (f.command != kVariantQuery) return {kVariantAnswer};
        // The second form: the variant number travels in command-word bits 4..11.
        return dataReply(kVariantAnswer, f, static_cast<std::uint16_t>(variantNumber << 4), rec, 1,
                         6);
    }
    if (f.dataType == kReportReadCode) return reportRead(c, f);

    if (f.command == kDeleteAll) {
        if (findReport(f.dataType)) {
            reports.erase(f.dataType);
            return {kAck};
        }
        if (!findDataType(f.dataType)) return {kNak};
        store.clear(f.dataType);
        dirty = true;
        return {kAck};
    }
    const DataType* t = findDataType(f.dataType);
    if (!t || f.recordSize != t->recordSize) return {kNak};
    switch (f.command) {
        case kWrite:
            for (std::size_t off = 0; off < recLen; off += t->recordSize)
                store.put(t->code, Record(rec + off, rec + off + t->recordSize));
            dirty = true;
            return {kAck};
        case kDelete:
            if (f.recordCount < 1) return {kNak};
            store.erase(t->code, keyOf(rec, t->recordSize, t->keyWidth));
            dirty = true;
            return {kAck};
        case kRead:
        case kReadGe: {
            if (f.recordCount < 1) return {kNak};
            const std::uint32_t key = keyOf(rec, t->recordSize, t->keyWidth);
            const Record* found =
                f.command == kRead ? store.exact(t->code, key) : store.atOrAfter(t->code, key);
            if (!found)
                return dataReply(kDataStatus, f, f.command | kNothingFound, nullptr, 0,
                                 t->recordSize);
            return dataReply(kDataStatus, f, f.command, found->data(), 1, t->recordSize);
        }
        default:
            return {kAck};
    }
}

std::vector<std::uint8_t> Simulator::Impl::reportRead(Connection& c, const FrameRecord& f) {
    if (f.command != kRead && f.command != kReadGe) return {kAck};
    if (f.recordCount < 1) return {kNak};
    const std::uint8_t* rec = f.bytes.data() + kHeaderSize;
    const ReportType* r = reportForRequest(f.recordSize, rec, f.recordSize);
    if (!r) return {kNak};

    const auto own = reports.find(r->code);
    const ReportData data = own == reports.end() ? nullptr : &own->second;
    const std::size_t pages = reportPageCount(*r, data, store);
    const std::uint32_t key = keyOf(rec, f.recordSize, r->keyWidth);
    ReportCursor& cur = c.cursor;
    // The host asks for the next page with the last page's key + 1; any
    // other request starts the report again.
    const std::size_t page =
        cur.valid && cur.code == r->code && key == cur.expectKey ? cur.nextPage : 0;
    if (page >= pages) {
        cur.valid = false;
        return dataReply(kDataStatus, f, f.command | kNothingFound, nullptr, 0, f.recordSize);
    }
    std::vector<std::uint8_t> body = reportPage(*r, data, store, page);
    const std::uint32_t pageKey = keyOf(body.data(), body.size(), r->keyWidth);
    cur = {true, r->code, page + 1, (pageKey + 1) & keyMask(r->keyWidth)};
    return reportReply(r->kind, body);
}

void Simulator::Impl::saveIfDirty(bool force) {
    if (options.stateFile.empty()) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - lastSave < std::chrono::seconds(1)) return;
    Store copy;
    std::vector<std::uint8_t> clockCopy;
    {
        std::lock_guard<std::mutex> lock(mu);
        if (!dirty) return;
        copy = store;
        clockCopy = clock;
        dirty = false;
    }
    lastSave = now;
    std::string err;
    if (!saveState(options.stateFile, copy, clockCopy, err)) {
        std::fprintf(stderr, "scalesim: %s\n", err.c_str());
        std::lock_guard<std::mutex> lock(mu);
        dirty = true;
        error = err;
    }
}

void Simulator::Impl::trace(const Connection& c, const FrameRecord& f,
                            const std::string& answer) const {
    if (!options.trace) return;
    std::string what;
    if (f.bytes.size() < kFrameOverhead) {
        what = "malformed frame (" + std::to_string(f.bytes.size()) + " bytes)";
    } else {
        const ReportType* r = f.dataType == kReportReadCode && f.recordCount > 0
                                  ? reportForRequest(f.recordSize, f.bytes.data() + kHeaderSize,
                                                     f.bytes.size() - kHeaderSize)
                                  : nullptr;
        const unsigned width = r ? r->keyWidth : Store::keyWidth(f.dataType);
        const std::uint32_t key =
            f.recordCount > 0 ? keyOf(f.bytes.data() + kHeaderSize, f.bytes.size() - kHeaderSize,
                                      f.dataType == kClockType ? 0 : width)
                              : 0;
        what = std::string(r ? r->name : typeName(f.dataType)) + " (" + std::to_string(f.dataType) +
               ") " + commandName(f.command) + " (" + std::to_string(f.command) +
               ") key=" + std::to_string(key) + " records=" + std::to_string(f.recordCount) +
               (f.crcOk ? "" : " bad CRC");
    }
    std::fprintf(stderr, "scalesim: conn %d frame %llu: %s -> %s\n", c.id,
                 static_cast<unsigned long long>(frameNo), what.c_str(), answer.c_str());
}

Simulator::Simulator(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Simulator::~Simulator() {
    stop();
}

bool Simulator::start() {
    Impl& d = *impl_;
    if (d.running) return true;
    if (!d.options.stateFile.empty()) {
        std::lock_guard<std::mutex> lock(d.mu);
        std::string err;
        if (!loadState(d.options.stateFile, d.store, d.clock, err)) {
            d.error = err;
            return false;
        }
    }
    if (!d.bindAndListen()) return false;
    d.stopping = false;
    d.running = true;
    d.acceptThread = std::thread([&d] { d.acceptLoop(); });
    return true;
}

void Simulator::stop() {
    Impl& d = *impl_;
    if (!d.running) return;
    d.stopping = true;
    // Nobody reads the pipe, so it stays readable and wakes every poll.
    const char byte = 1;
    [[maybe_unused]] const ssize_t w = ::write(d.wakePipe[1], &byte, 1);
    { std::lock_guard<std::mutex> lock(d.waitMu); }
    d.waitCv.notify_all();
    d.acceptThread.join();
    for (auto& c : d.connections) {
        ::shutdown(c->fd, SHUT_RDWR);
        c->thread.join();
        ::close(c->fd);
    }
    d.connections.clear();
    ::close(d.listenFd);
    ::close(d.wakePipe[0]);
    ::close(d.wakePipe[1]);
    d.listenFd = d.wakePipe[0] = d.wakePipe[1] = -1;
    d.saveIfDirty(true);
    d.running = false;
}

std::string Simulator::error() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->error;
}

std::uint16_t Simulator::port() const {
    return impl_->boundPort ? impl_->boundPort : impl_->options.port;
}

std::string Simulator::descriptor() const {
    const std::string& a = impl_->options.address;
    return "network:" + (a == "0.0.0.0" ? std::string("127.0.0.1") : a) + ":" +
           std::to_string(port());
}

std::vector<FrameRecord> Simulator::frames() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return {impl_->frames.begin(), impl_->frames.end()};
}

void Simulator::clearFrames() {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->frames.clear();
}

void Simulator::putRecord(std::uint16_t dataType, const std::vector<std::uint8_t>& record) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->store.put(dataType, record);
    impl_->dirty = true;
}

std::optional<std::vector<std::uint8_t>> Simulator::record(std::uint16_t dataType,
                                                           std::uint32_t key) const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    if (const Record* r = impl_->store.exact(dataType, key)) return *r;
    return std::nullopt;
}

std::vector<std::vector<std::uint8_t>> Simulator::records(std::uint16_t dataType) const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->store.all(dataType);
}

void Simulator::clearStore() {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->store.clearAll();
    impl_->dirty = true;
}

std::vector<std::uint8_t> Simulator::clock() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->clock;
}

void Simulator::setVariantMode(bool on, std::uint8_t variantNumber) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->variantMode = on;
    impl_->variantNumber = variantNumber;
}

void Simulator::setReportData(std::uint16_t reportCode, const std::vector<std::uint8_t>& records) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    if (records.empty())
        impl_->reports.erase(reportCode);
    else
        impl_->reports[reportCode] = records;
}

bool Simulator::loadReportData(const std::string& path, std::string* error) {
    std::map<std::uint16_t, std::vector<std::uint8_t>> loaded;
    std::string err;
    if (!loadReportFile(path, loaded, err)) {
        if (error) *error = err;
        return false;
    }
    std::lock_guard<std::mutex> lock(impl_->mu);
    for (auto& [code, data] : loaded) impl_->reports[code] = std::move(data);
    return true;
}

std::optional<std::vector<std::uint8_t>> Simulator::bramBlock(std::uint32_t address) const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    const Record* r = impl_->store.exact(kBramType, address);
    if (!r || r->size() < 4 + kBramDataSize) return std::nullopt;
    return std::vector<std::uint8_t>(r->begin() + 4, r->begin() + 4 + kBramDataSize);
}

void Simulator::dropReplies(int frames) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->dropCount = frames > 0 ? frames : 0;
}

void Simulator::setReplyDelay(std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->delay = delay;
}

void Simulator::setSplitReplies(bool on, std::chrono::milliseconds pause) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->split = on;
    impl_->splitPause = pause;
}

void Simulator::setCorruptCrc(bool on) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->corruptCrc = on;
}

void Simulator::setNak(NakMode mode) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->nak = mode;
}

void Simulator::closeAfterFrames(int frames) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->closeCountdown = frames > 0 ? frames : 0;
}

}  // namespace scalesim
