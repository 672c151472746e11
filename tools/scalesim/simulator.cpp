// The simulator's front: the lock, the frame log, the state file, and the
// order in which a frame meets the faults and its answer.
#include "simulator.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "answers.h"
#include "faults.h"
#include "frame_log.h"
#include "server.h"
#include "state_file.h"
#include "trace.h"
#include "wire.h"

namespace scalesim {

struct Simulator::Impl {
    explicit Impl(Options o) : options(std::move(o)) {
        state.variantMode = options.variantMode;
        state.variantNumber = options.variantNumber;
    }

    // Declared ahead of log, whose initializer reads options.frameLogLimit; members are built in
    // the order they are declared.
    Options options;

    // Everything below up to the server is guarded by mu. The lock is held
    // for one frame at a time and is uncontended unless several clients
    // send at once.
    mutable std::mutex mu;
    ScaleState state;
    Faults faults;
    FrameLog log{options.frameLogLimit};
    // Counts frames over all connections from the first one on. clearFrames empties the log but
    // leaves this number running.
    std::uint64_t frameNo = 0;
    std::string error;

    // Declared after the lock and the state, so it is destroyed before them and its threads never
    // outlive what handle uses.
    Server server;
    bool running = false;
    std::chrono::steady_clock::time_point lastSave{};  // the accept thread's and stop's

    void handle(Peer& peer, FrameRecord& f, Answer& a);
    void saveIfDirty(bool force);
};

// The answer is built into a, whose buffers the connection reuses.
void Simulator::Impl::handle(Peer& peer, FrameRecord& f, Answer& a) {
    // Held to the end, tracing included, so the lines of trace come out in the order of frameNo.
    std::lock_guard<std::mutex> lock(mu);
    decodeFrame(f);
    ++frameNo;
    // Logged before any fault acts, so frames() also lists those whose answer is lost or whose
    // connection is cut.
    log.add(f);

    a.tracing = options.trace;
    // Bytes that this stage leaves in a stand as the answer: answerFrame is then skipped and the
    // store stays as it was.
    faults.act(FaultStage::Instead, f, a);
    if (a.close || a.reset || a.lost) {
        a.bytes.clear();
        if (options.trace) {
            traceFrame(peer.id, frameNo, f,
                       a.lost    ? "lost"
                       : a.reset ? "connection reset"
                                 : "connection closed");
        }
        // The frame has been logged and counted, but it never reaches answerFrame, so a write in
        // it is not carried out.
        return;
    }
    // A frame that is damaged or contradicts itself changes nothing.
    if (a.bytes.empty()) {
        if (f.crcOk && wellFormed(f))
            answerFrame(state, peer.cursor, f, a.bytes);
        else
            a.bytes.assign(1, kNak);
    }
    // Taken before the second fault stage, so the text describes the answer as it was built.
    if (a.tracing) a.trace = describeAnswer(a.bytes);
    faults.act(FaultStage::Reply, f, a);
    if (options.trace) traceFrame(peer.id, frameNo, f, a.trace);
}

// Copies the store and clock under the lock and writes them after letting go, so that a slow disk
// holds up no frame. force skips the one-second spacing, not the dirty check. With idle calls 250
// ms apart, those at 250, 500 and 750 ms after a save return early and the one at 1000 ms may
// write.
void Simulator::Impl::saveIfDirty(bool force) {
    if (options.stateFile.empty()) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - lastSave < std::chrono::seconds(1)) return;
    Store copy;
    std::vector<std::uint8_t> clockCopy;
    {
        std::lock_guard<std::mutex> lock(mu);
        if (!state.dirty) return;
        copy = state.store;
        clockCopy = state.clock;
        // Cleared under the same lock as the copy: a change made while the file is being written
        // sets it again and goes into the next save.
        state.dirty = false;
    }
    // Set whether or not the write succeeds, so a failing save is tried again about a second later
    // and not on each idle call.
    lastSave = now;
    std::string err;
    if (!saveState(options.stateFile, copy, clockCopy, err)) {
        std::fprintf(stderr, "scalesim: %s\n", err.c_str());
        std::lock_guard<std::mutex> lock(mu);
        // The copy did not reach the disk, so the state counts as unsaved again.
        state.dirty = true;
        error = err;
    }
}

Simulator::Simulator(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Simulator::~Simulator() {
    stop();
}

// The state is loaded before the port is bound, so no client can meet a store that is still empty.
// A second call while running changes nothing and returns true.
bool Simulator::start() {
    Impl& d = *impl_;
    if (d.running) return true;
    std::string err;
    if (!d.options.stateFile.empty()) {
        std::lock_guard<std::mutex> lock(d.mu);
        if (!loadState(d.options.stateFile, d.state.store, d.state.clock, err)) {
            d.error = err;
            return false;
        }
    }
    if (!d.server.listen(d.options.address, d.options.port, err)) {
        std::lock_guard<std::mutex> lock(d.mu);
        d.error = err;
        return false;
    }
    d.running = true;
    d.server.setLimits({d.options.idleTimeout, d.options.maxConnections, d.options.latency});
    // Both callbacks hold a reference to the Impl, which stays at one address on the heap and owns
    // the server that calls them.
    d.server.start(
        [&d](Peer& peer, FrameRecord& frame, Answer& answer) { d.handle(peer, frame, answer); },
        [&d] { d.saveIfDirty(false); });
    return true;
}

void Simulator::stop() {
    Impl& d = *impl_;
    if (!d.running) return;
    // Threads end before the last save, so it includes the last frame's changes and has lastSave
    // to itself.
    d.server.stop();
    d.saveIfDirty(true);
    d.running = false;
}

std::string Simulator::error() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->error;
}

// Until a port is bound this is the configured one, so with port 0 the real number is known only
// after start.
std::uint16_t Simulator::port() const {
    return impl_->server.port() ? impl_->server.port() : impl_->options.port;
}

std::string Simulator::descriptor() const {
    const std::string& a = impl_->options.address;
    return "network:" + (a == "0.0.0.0" ? std::string("127.0.0.1") : a) + ":" +
           std::to_string(port());
}

ConnectionCounts Simulator::connections() const {
    return impl_->server.counts();
}

std::vector<FrameRecord> Simulator::frames() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->log.frames();
}

void Simulator::clearFrames() {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->log.clear();
}

void Simulator::putRecord(std::uint16_t dataType, const std::vector<std::uint8_t>& record) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->state.store.put(dataType, record);
    impl_->state.dirty = true;
}

std::optional<std::vector<std::uint8_t>> Simulator::record(std::uint16_t dataType,
                                                           std::uint32_t key) const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    // The pointer leads into the store and holds only under the lock; the record is copied out
    // before the lock is released.
    if (const Record* r = impl_->state.store.exact(dataType, key)) return *r;
    return std::nullopt;
}

std::vector<std::vector<std::uint8_t>> Simulator::records(std::uint16_t dataType) const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->state.store.all(dataType);
}

void Simulator::clearStore() {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->state.store.clearAll();
    impl_->state.dirty = true;
}

std::vector<std::uint8_t> Simulator::clock() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->state.clock;
}

// Does not mark the state dirty, since the state file holds only the store and the clock. The same
// goes for report data.
void Simulator::setVariantMode(bool on, std::uint8_t variantNumber) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->state.variantMode = on;
    impl_->state.variantNumber = variantNumber;
}

void Simulator::setReportData(std::uint16_t reportCode, const std::vector<std::uint8_t>& records) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    if (records.empty())
        impl_->state.reports.erase(reportCode);
    else
        impl_->state.reports[reportCode] = records;
}

// Parses into a map of its own without the lock, so a file that fails halfway leaves the present
// report data untouched.
bool Simulator::loadReportData(const std::string& path, std::string* error) {
    std::map<std::uint16_t, std::vector<std::uint8_t>> loaded;
    std::string err;
    if (!loadReportFile(path, loaded, err)) {
        if (error) *error = err;
        return false;
    }
    std::lock_guard<std::mutex> lock(impl_->mu);
    // Replaces the data of the codes in the file and keeps the others: loading 4003 leaves 4001 as
    // it was.
    for (auto& [code, data] : loaded) impl_->state.reports[code] = std::move(data);
    return true;
}

std::optional<std::vector<std::uint8_t>> Simulator::bramBlock(std::uint32_t address) const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    // Qualified because the member of the same name hides the free function here.
    return scalesim::bramBlock(impl_->state.store, address);
}

bool Simulator::setFault(const std::string& setting, std::string* error) {
    std::string err;
    std::lock_guard<std::mutex> lock(impl_->mu);
    if (impl_->faults.set(setting, err)) return true;
    if (error) *error = err;
    return false;
}

void Simulator::clearFaults() {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->faults.clear();
}

// The setters of the single faults, in the words of the fault table.
namespace {

// 3 gives "drop=3"; 0 and negative counts give "drop=off".
std::string countSetting(const char* name, long n) {
    return std::string(name) + "=" + (n > 0 ? std::to_string(n) : std::string("off"));
}

}  // namespace

// Takes no lock itself: setFault does, and locking a std::mutex twice on one thread is undefined.
void Simulator::dropReplies(int frames) {
    setFault(countSetting("drop", frames));
}

// Zero is still a setting, "delay=0"; only a negative delay turns the fault off.
void Simulator::setReplyDelay(std::chrono::milliseconds delay) {
    setFault(delay.count() >= 0 ? "delay=" + std::to_string(delay.count()) : "delay=off");
}

// A negative pause counts as none: -5 ms gives "split=0".
void Simulator::setSplitReplies(bool on, std::chrono::milliseconds pause) {
    setFault(on ? "split=" + std::to_string(std::max<long long>(0, pause.count())) : "split=off");
}

void Simulator::setCorruptCrc(bool on) {
    setFault(on ? "corrupt-crc" : "corrupt-crc=off");
}

void Simulator::setNak(NakMode mode) {
    setFault(mode == NakMode::All       ? "nak=all"
             : mode == NakMode::Deletes ? "nak=deletes"
                                        : "nak=none");
}

void Simulator::closeAfterFrames(int frames) {
    setFault(countSetting("close-after", frames));
}

}  // namespace scalesim
