/*
 * Keeps several write frames on a line unanswered at once and matches the answers to them by order
 * alone. send() reads the oldest answers until there is room, sends its frames and queues a
 * Request; awaitOldest() takes the front Request and reads what it is owed; finish() empties the
 * queue and records the kept failure again. With fences, progress waits in m_unconfirmed until a
 * fence's data reply releases it. m_stopped bars further writes while answers may still be read,
 * whereas m_failed means a closed line and an emptied queue.
 */
#include "transfer/write_window.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "base/last_error.h"
#include "catalog/catalog.h"
#include "platform/platform.h"
#include "protocol/frame.h"
#include "protocol/header.h"
#include "protocol/reply.h"
#include "protocol/request_frame.h"
#include "text/text_helpers.h"

namespace scalelink::transfer {

namespace {

constexpr const char* kOutOfStep = "the scale's answers are out of step: line closed\n";

}  // namespace

// The path and the names are kept as pointers, so their text must outlive this object. The fence
// setting is read once, so a change on the line during the load cannot leave some writes fenced
// and others not.
WriteWindow::WriteWindow(line::CLine& line, int frames, const char* path, PartNames names)
    : m_line(line),
      m_window(frames < 1 ? 1 : frames),
      m_path(path),
      m_names(names),
      m_fence(line.m_fence.load()) {}

std::string WriteWindow::parts(long long first, long long last) const {
    if (first == last) return text::FormatText("%s %lld", m_names.one, first);
    return text::FormatText("%s %lld to %lld", m_names.many, first, last);
}

// Call this right after the error is recorded: it adds the path and parts to the last error and
// copies the result. The copy is needed because answers read later can record errors of their own.
void WriteWindow::keepFailure(const Request& r) {
    if (m_stopped) return;
    m_stopped = true;
    addErrorContext(text::FormatText("%.300s %s", m_path, parts(r.first, r.last).c_str()));
    m_errorCode = lastErrorCode();
    m_errorText = lastErrorText();
}

void WriteWindow::outOfStep() {
    failLine(m_line, kOutOfStep);
    // Whatever was kept before (a refusal, its lines) was read out of step
    // too: this is the load's one failure.
    if (m_line.m_bActive.load()) {
        recordError(SCALELINK_E_BAD_REPLY,
                    text::FormatText("%.300s: the scale's answers are out of step after %s %lld",
                                     m_path, m_names.one, m_confirmed));
    }
    m_errorCode = lastErrorCode();
    m_errorText = lastErrorText();
    m_stopped = m_failed = true;
    // An ACK read out of step may belong to another frame, so finish() must not list these runs,
    // and the held progress must not reach the host.
    m_acknowledgedAfter.clear();
    m_unconfirmed.clear();
    m_requests.clear();
    m_inFlight = 0;
}

// All the status bytes are read before a NAK is acted on, so none is left behind for the next
// request. ACK, NAK, ACK gives Refused; ACK and then silence gives Failed; ACK and then some other
// byte gives OutOfStep, even if a third byte is missing.
WriteWindow::Answer WriteWindow::fencedStatuses(int frames) {
    std::array<std::uint8_t, protocol::kBufferSize> status{};
    const int expected = std::min(frames, static_cast<int>(status.size()));
    const int received = receiveExactly(m_line, status.data(), expected);
    bool refused = false;
    for (int i = 0; i < std::max(received, 0); ++i) {
        // A data reply where a status byte belongs: a frame was lost and
        // the fence behind it answers in its place.
        if (status[i] != protocol::kAck && status[i] != protocol::kNak) return Answer::OutOfStep;
        refused = refused || status[i] == protocol::kNak;
    }
    // A short answer outranks a NAK in it: the line is closed and the refusal is not recorded.
    if (received < expected) {
        if (received > 0 && m_line.PeerClosed()) {
            // The close (or reset) that the receive recorded is the cause.
            addErrorContext(
                text::FormatText("write: %d of %d frames answered", received, expected));
        } else if (received > 0) {
            recordError(SCALELINK_E_TIMEOUT,
                        text::FormatText("write: %d of %d frames answered within %d ms", received,
                                         expected, line::kRecvTimeoutMs));
        }
        failLine(m_line, kNoReply);
        return Answer::Failed;
    }
    if (refused) recordRefusal(protocol::kNak, "write");
    return refused ? Answer::Refused : Answer::Acknowledged;
}

// The length is known only from the reply itself, so it is read in three steps: the status byte,
// the bytes up to the record count, then the rest by the length field.
WriteWindow::Answer WriteWindow::fenceReply() {
    namespace reply = protocol::data_reply;
    std::array<std::uint8_t, protocol::kBufferSize> buf{};
    const auto noReply = [&](int got) {
        if (got > 0 && m_line.PeerClosed()) {
            addErrorContext(
                text::FormatText("write: the check read after %s %lld", m_names.one, m_lastSent));
        } else if (got > 0) {
            recordError(SCALELINK_E_TIMEOUT,
                        text::FormatText("write: the check read after %s %lld was not answered "
                                         "whole within %d ms",
                                         m_names.one, m_lastSent, line::kRecvTimeoutMs));
        }
        failLine(m_line, kNoReply);
        return Answer::Failed;
    };
    // The status byte alone first: a lone ACK here is a write's answer, and
    // nothing need follow it.
    int got = receiveExactly(m_line, buf.data(), 1);
    if (got < 1) return noReply(got);
    if (buf[0] == protocol::kAck || buf[0] == protocol::kNak) return Answer::OutOfStep;
    const int more =
        receiveExactly(m_line, buf.data() + 1, static_cast<int>(reply::kRecordCount) - 1);
    if (more > 0) got += more;
    // Judged before the check for a short reply, so a wrong second byte counts as out of step even
    // when nothing follows it.
    if (got > 1 && buf[reply::kStx] != protocol::kStx) return Answer::OutOfStep;
    if (got < static_cast<int>(reply::kRecordCount)) return noReply(got);
    const std::size_t whole = loadLE16(buf.data() + reply::kLength) + reply::kLengthExtra;
    // The upper limit keeps the last receive inside buf; the lower one turns away a length that
    // would end ahead of the records.
    if (whole < reply::kRecords || whole > buf.size()) return Answer::OutOfStep;
    const int rest = static_cast<int>(whole) - got;
    const int restGot = receiveExactly(m_line, buf.data() + got, rest);
    if (restGot < rest) return noReply(got + std::max(restGot, 0));
    protocol::DataReply d;
    const protocol::DataReplyCheck check = protocol::checkDataReply(buf.data(), whole, &d);
    // A reply without records will do: the fence needs proof that a data reply came, not its
    // contents.
    const bool data =
        check == protocol::DataReplyCheck::Records || check == protocol::DataReplyCheck::NoRecords;
    return data && d.dataType == protocol::loadHeader(&m_lastHeader).dataType ? Answer::Acknowledged
                                                                              : Answer::OutOfStep;
}

void WriteWindow::awaitOldest() {
    const Request r = m_requests.front();
    m_requests.pop_front();
    m_inFlight -= r.frames;
    // True after stopAt() as well as after a refusal; from then on acknowledged parts are
    // collected for the error text instead of counted as progress.
    const bool refusedBefore = m_stopped;
    Answer answer = Answer::Failed;
    if (r.fence) {
        answer = fenceReply();
        if (answer == Answer::Acknowledged) {
            // Answers are read in order, so the writes waiting in m_unconfirmed went out ahead of
            // this fence, and their counts are released oldest first.
            m_confirmed = r.last;
            for (const long long progress : m_unconfirmed) {
                m_line.NotifyMessage(std::to_string(progress).c_str());
            }
            m_unconfirmed.clear();
            return;
        }
    } else if (m_fence) {
        answer = fencedStatuses(r.frames);
    } else {
        switch (awaitStatuses(m_line, r.frames, "write")) {
            case WriteAnswer::Acknowledged:
                answer = Answer::Acknowledged;
                break;
            case WriteAnswer::Refused:
                answer = Answer::Refused;
                break;
            case WriteAnswer::Failed:
                answer = Answer::Failed;
                break;
        }
    }
    switch (answer) {
        case Answer::Acknowledged:
            if (!refusedBefore) {
                if (r.progress < 0) return;
                // With fences the count waits for the next one to confirm it.
                if (m_fence) {
                    m_unconfirmed.push_back(r.progress);
                } else {
                    m_line.NotifyMessage(std::to_string(r.progress).c_str());
                }
            } else if (m_runOpen) {
                m_acknowledgedAfter.back().second = r.last;
            } else {
                m_acknowledgedAfter.emplace_back(r.first, r.last);
                m_runOpen = true;
            }
            return;
        case Answer::Refused:
            keepFailure(r);
            // The next acknowledged request must start a new run, or the run would cover the
            // refused parts as well.
            m_runOpen = false;
            return;
        case Answer::Failed:
            // The line is closed: the answers still due are lost with it.
            keepFailure(r);
            m_failed = true;
            m_requests.clear();
            m_inFlight = 0;
            return;
        case Answer::OutOfStep:
            outOfStep();
            return;
    }
}

// The fence takes one place in the window, so room is made first. That wait checks m_failed and
// not m_stopped, because a fence is still wanted after a refusal.
bool WriteWindow::sendFence() {
    while (m_inFlight > 0 && m_inFlight + 1 > m_window && !m_failed) awaitOldest();
    if (m_failed) return false;
    CMDHEADER header = m_lastHeader;
    protocol::Header h = protocol::loadHeader(&header);
    h.command = catalog::kReadGreaterOrEqual;
    protocol::storeHeader(&header, h);
    // One record of the type, all zero: key 0.
    std::array<std::uint8_t, protocol::kBufferSize> record{};
    const registry::FILEHANDLER* handler = handlerFor(h.dataType);
    std::array<std::uint8_t, protocol::kBufferSize> frame{};
    const int frameLen = handler && handler->recordSize > 0 &&
                                 static_cast<std::size_t>(handler->recordSize) <= record.size()
                             ? requestFrames(&header, {record.data(), handler->recordSize, 1},
                                             m_line.GetVariantNumber(), frame, &handler)
                             : -1;
    // Covers the parts since the last confirmed one, so a failure names what is in doubt:
    // confirmed up to 40 and sent up to 56 gives 41 to 56.
    const Request fence{1, m_confirmed + 1, m_lastSent, -1, true};
    // No fence went out, so the line stays open and the answers in flight can still be read.
    if (frameLen < 0) {
        keepFailure(fence);
        return false;
    }
    // No stale bytes are dropped before a fence: a late answer waiting on
    // the line is what it is there to find.
    if (!sendFrames(m_line, std::span<const std::uint8_t>(frame.data(),
                                                          static_cast<std::size_t>(frameLen)))) {
        keepFailure(fence);
        m_failed = true;
        m_requests.clear();
        m_inFlight = 0;
        return false;
    }
    m_requests.push_back(fence);
    m_inFlight += 1;
    m_sinceFence = 0;
    return true;
}

bool WriteWindow::send(const CMDHEADER& header, const Records& records, long long first,
                       long long last, long long progress) {
    if (m_stopped) return false;
    if (m_confirmed < 0) m_confirmed = first - 1;
    std::array<std::uint8_t, protocol::kBufferSize> frame{};
    const registry::FILEHANDLER* handler = nullptr;
    const int frameLen =
        requestFrames(&header, records, m_line.GetVariantNumber(), frame, &handler);
    if (frameLen < 0) {
        stopAt(first, last);
        return false;
    }
    const auto bytes =
        std::span<const std::uint8_t>(frame.data(), static_cast<std::size_t>(frameLen));
    const int frames = protocol::frameCount(frame.data(), bytes.size());
    while (m_inFlight > 0 && m_inFlight + frames > m_window && !m_stopped) awaitOldest();
    // A request wider than the window goes out alone: 6 frames with a window of 4 wait until
    // nothing is in flight. If a failure turns up during that wait, this request is not sent.
    if (m_stopped) return false;
    // Stale bytes are dropped only with nothing in flight: with requests
    // out, whatever arrives is their answers.
    const bool sent = (m_inFlight > 0 || readyLine(m_line)) && sendFrames(m_line, bytes);
    if (!sent) {
        // The line was failed, and closed, with whatever was in flight: their
        // fate is as unknown as this request's.
        keepFailure({frames, m_requests.empty() ? first : m_requests.front().first, last, -1});
        m_failed = true;
        m_requests.clear();
        m_inFlight = 0;
        return false;
    }
    m_requests.push_back({frames, first, last, progress});
    m_inFlight += frames;
    if (!m_fence) return true;
    m_lastHeader = header;
    m_lastSent = last;
    m_sinceFence += frames;
    // With a window of 4 and one-frame writes, the fourth write brings m_sinceFence to 4;
    // sendFence() reads one answer to make room, then sends. A false from it ends the load
    // although this write itself went out.
    return m_sinceFence < m_window || sendFence();
}

// A closed line empties the queue, which ends the loop below. m_stopped is not reset, so after a
// failure later sends return false: use one object per load.
int WriteWindow::finish() {
    // The last writes get their fence too, after a refusal as well: the
    // lines the error names are known only once it answers.
    if (m_fence && m_sinceFence > 0 && !m_failed) sendFence();
    while (!m_requests.empty()) awaitOldest();
    m_sinceFence = 0;
    if (!m_stopped) return 0;
    std::string detail = m_errorText;
    for (std::size_t i = 0; i < m_acknowledgedAfter.size(); ++i) {
        const auto& [first, last] = m_acknowledgedAfter[i];
        detail += i == 0 ? "; " : ", ";
        detail += parts(first, last);
    }
    if (!m_acknowledgedAfter.empty()) {
        const bool one = m_acknowledgedAfter.size() == 1 &&
                         m_acknowledgedAfter[0].first == m_acknowledgedAfter[0].second;
        detail += one ? " was" : " were";
        detail += " sent before the refusal and acknowledged";
    }
    // Recorded after the last answer is read, so the host finds the failure that was kept and not
    // an error from a later answer.
    recordError(m_errorCode, detail);
    return -1;
}

}  // namespace scalelink::transfer
