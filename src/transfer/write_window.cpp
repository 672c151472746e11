/*
 * Sends write requests without waiting for each answer, and pairs the answers with the requests by
 * order alone: the queue's front is the oldest unanswered one. The in-flight count is the sum of
 * the frames of the queued requests, so both change together. The first failure is kept and ends
 * the sending, but answers still due are read as long as the line is open. A caller therefore ends
 * with finish, also after a send that gave false, since only finish gives the load's result.
 */
#include "transfer/write_window.h"

#include <array>
#include <span>
#include <string>

#include "base/last_error.h"
#include "protocol/frame.h"
#include "protocol/request_frame.h"
#include "text/text_helpers.h"

namespace scalelink::transfer {

// The line, the path and the part names are kept by reference or pointer and must outlive the
// window. A window below 1 counts as 1.
WriteWindow::WriteWindow(line::CLine& line, int frames, const char* path, PartNames names)
    : m_line(line), m_window(frames < 1 ? 1 : frames), m_path(path), m_names(names) {}

std::string WriteWindow::parts(long long first, long long last) const {
    if (first == last) return text::FormatText("%s %lld", m_names.one, first);
    return text::FormatText("%s %lld to %lld", m_names.many, first, last);
}

// The context is added before the error is copied, so the copy names the file and its parts. The
// copy is needed because reading later answers can replace the last error.
void WriteWindow::keepFailure(const Request& r) {
    if (m_stopped) return;
    m_stopped = true;
    addErrorContext(text::FormatText("%.300s %s", m_path, parts(r.first, r.last).c_str()));
    m_errorCode = lastErrorCode();
    m_errorText = lastErrorText();
}

void WriteWindow::awaitOldest() {
    const Request r = m_requests.front();
    m_requests.pop_front();
    m_inFlight -= r.frames;
    const bool refusedBefore = m_stopped;
    switch (awaitStatuses(m_line, r.frames, "write")) {
        case WriteAnswer::Acknowledged:
            if (!refusedBefore) {
                if (r.progress >= 0) m_line.NotifyMessage(std::to_string(r.progress).c_str());
            } else if (m_runOpen) {
                m_acknowledgedAfter.back().second = r.last;
            } else {
                m_acknowledgedAfter.emplace_back(r.first, r.last);
                m_runOpen = true;
            }
            return;
        case WriteAnswer::Refused:
            keepFailure(r);
            m_runOpen = false;
            return;
        case WriteAnswer::Failed:
            // The line is closed: the answers still due are lost with it.
            keepFailure(r);
            m_requests.clear();
            m_inFlight = 0;
            return;
    }
}

bool WriteWindow::send(const CMDHEADER& header, const Records& records, long long first,
                       long long last, long long progress) {
    if (m_stopped) return false;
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
    // With a window of 4 and 3 frames in flight, a request of 2 waits, as 5 exceeds 4. One larger
    // than the window goes out alone, once nothing is in flight.
    const int frames = protocol::frameCount(frame.data(), bytes.size());
    while (m_inFlight > 0 && m_inFlight + frames > m_window && !m_stopped) awaitOldest();
    // A refusal met while waiting keeps this request from being sent, so the error does not name
    // it.
    if (m_stopped) return false;
    // Stale bytes are dropped only with nothing in flight: with requests
    // out, whatever arrives is their answers.
    const bool sent = (m_inFlight > 0 || readyLine(m_line)) && sendFrames(m_line, bytes);
    if (!sent) {
        // The line was failed, and closed, with whatever was in flight: their
        // fate is as unknown as this request's.
        keepFailure({frames, m_requests.empty() ? first : m_requests.front().first, last, -1});
        m_requests.clear();
        m_inFlight = 0;
        return false;
    }
    m_requests.push_back({frames, first, last, progress});
    m_inFlight += frames;
    return true;
}

int WriteWindow::finish() {
    while (!m_requests.empty()) awaitOldest();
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
    recordError(m_errorCode, detail);
    return -1;
}

}  // namespace scalelink::transfer
