// Write requests of a file load kept in flight on a line: up to the line's
// window of frames sent and not yet answered, the answers read in order.
// On a link whose round trip is long next to the scale's own work, this is
// what makes a large file fast; a window of 1 is stop-and-wait.
//
// A status byte carries no sequence number: a duplicate or late ACK passes
// for the next frame's answer. With the line's fence on, a read greater or
// equal from key 0 of the type just written follows each window's worth of
// write frames and the last one; its answer is a data reply, which no
// status byte can pass for, so answers that slipped show at the next fence.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "line/line.h"
#include "scalelink.h"
#include "transfer/transfer.h"

namespace scalelink::transfer {

// How the file's parts are named in error details: "line" and "lines", or
// "block" and "blocks".
struct PartNames {
    const char* one;
    const char* many;
};

class WriteWindow {
  public:
    WriteWindow(line::CLine& line, int frames, const char* path, PartNames names);

    // Sends a write of records standing for the file's parts first to last,
    // reading the oldest answers first while the window is full. progress,
    // when not negative, is the count the host is told once the scale has
    // acknowledged this request and every one before it. False once the
    // load cannot go on: a refusal (the answers in flight are still read by
    // finish) or a failed line.
    bool send(const CMDHEADER& header, const Records& records, long long first, long long last,
              long long progress);

    // Reads every answer still due: 0 when all were acknowledged, else -1
    // with the first failure as the last error, naming the parts the scale
    // acknowledged after a refusal.
    int finish();

    // Ends the sending at parts first to last for the reason just recorded.
    void stopAt(long long first, long long last) { keepFailure({0, first, last, -1}); }

    // Frames sent and not yet answered (a fence counts as one).
    int inFlight() const { return m_inFlight; }

    // True when this load sends fences (the line's setting as it started).
    bool fenced() const { return m_fence; }

  private:
    struct Request {
        int frames;
        long long first;
        long long last;
        long long progress;
        bool fence = false;
    };
    enum class Answer { Acknowledged, Refused, Failed, OutOfStep };
    // Reads and judges the oldest request's answer.
    void awaitOldest();
    // With fences: the status bytes of a write, and the fence's data reply.
    Answer fencedStatuses(int frames);
    Answer fenceReply();
    // Sends a fence behind the writes sent since the last one; false when
    // the line failed.
    bool sendFence();
    // Ends the load: the answers cannot be matched to the frames any more.
    void outOfStep();
    // Keeps the error just recorded, with the parts it concerns, as the
    // load's failure; a later failure keeps the first one.
    void keepFailure(const Request& r);
    std::string parts(long long first, long long last) const;

    line::CLine& m_line;
    const int m_window;
    const char* m_path;
    PartNames m_names;
    std::deque<Request> m_requests;
    int m_inFlight = 0;
    bool m_stopped = false;  // a failure was kept: nothing more is sent
    int m_errorCode = 0;
    std::string m_errorText;
    // Parts acknowledged after the refusal, as runs of consecutive requests.
    std::vector<std::pair<long long, long long>> m_acknowledgedAfter;
    bool m_runOpen = false;

    const bool m_fence;
    bool m_failed = false;       // the line was closed: nothing more is read
    int m_sinceFence = 0;        // write frames sent since the last fence
    CMDHEADER m_lastHeader{};    // of the last write: the fence reads its type
    long long m_lastSent = 0;    // last part sent
    long long m_confirmed = -1;  // last part a fence confirmed; -1 before the first send
    // Progress of acknowledged requests that no fence has confirmed yet.
    std::vector<long long> m_unconfirmed;
};

}  // namespace scalelink::transfer
