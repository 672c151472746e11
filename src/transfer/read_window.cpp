// Reads kept in flight on a line: keyed reads of known keys, and range reads
// that ask for the next keys before the answer to the current one is in.
// Up to the line's window of requests are out at once; the answers come back
// in order and each is checked against the request it must answer, so that
// a late or repeated answer cannot pass for another key's. A window of 1 is
// stop-and-wait, request by request, as the range loop of ProcStrStream.
#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/export_guard.h"
#include "base/last_error.h"
#include "base/scope_guard.h"
#include "catalog/catalog.h"
#include "platform/platform.h"
#include "protocol/frame.h"
#include "protocol/header.h"
#include "protocol/reply.h"
#include "registry/registry.h"
#include "text/text_helpers.h"
#include "transfer/transfer.h"

namespace scalelink::transfer {

namespace {

// The column separator of the delivered text, as the kits and scalectl ask
// ProcStrStream for it.
constexpr const char* kColumnSep = ",";

// A keyed data type these reads serve, or null with the reason recorded:
// reports and types without a key have no keys to ask for.
const registry::FILEHANDLER* keyedHandler(int typeCode) {
    const registry::FILEHANDLER* handler = handlerFor(typeCode);
    if (!handler) return nullptr;
    if (catalog::IsReportType(typeCode) || handler->keyWidth <= 0 || handler->recordSize <= 0 ||
        static_cast<std::size_t>(handler->recordSize) > protocol::kBufferSize) {
        recordError(SCALELINK_E_BAD_ARGUMENT,
                    text::FormatText("data type %d has no keys to read by", typeCode));
        return nullptr;
    }
    return handler;
}

std::uint32_t keyMax(const registry::FILEHANDLER& handler) {
    return handler.keyWidth >= 4 ? 0xFFFFFFFFu : (1u << (8 * handler.keyWidth)) - 1;
}

// The replies of a line, one at a time: requests in flight are answered back
// to back, so a receive may hold the end of one reply and the start of the
// next; what is left over waits here for the next call.
class ReplyStream {
  public:
    explicit ReplyStream(line::CLine& line) : m_line(line) {}

    // The next whole reply, or an empty span when none came within the
    // line's receive time-out or the connection ended (the reason recorded).
    std::span<const std::uint8_t> next() {
        if (m_start > 0) {
            std::copy(m_buf.begin() + static_cast<std::ptrdiff_t>(m_start),
                      m_buf.begin() + static_cast<std::ptrdiff_t>(m_end), m_buf.begin());
            m_end -= m_start;
            m_start = 0;
        }
        const std::int64_t deadline = platform::backend().monotonicMs() + line::kRecvTimeoutMs;
        for (;;) {
            const std::size_t whole = wholeLength();
            if (whole > 0) {
                m_start = whole;
                return {m_buf.data(), whole};
            }
            const std::int64_t left = deadline - platform::backend().monotonicMs();
            if (left <= 0) {
                recordError(SCALELINK_E_TIMEOUT,
                            text::FormatText("the scale did not answer within %d ms",
                                             line::kRecvTimeoutMs));
                return {};
            }
            // A lone status byte that no frame follows is whole after a grace
            // time, as a single exchange judges it.
            const bool loneStatus = m_end == 1 && m_buf[0] != protocol::kStx && m_buf[0] != 0;
            const int wait = loneStatus && left > kLoneStatusGraceMs ? kLoneStatusGraceMs
                                                                     : static_cast<int>(left);
            const int got = m_line.RecvWithin(reinterpret_cast<char*>(m_buf.data() + m_end),
                                              static_cast<int>(m_buf.size() - m_end), wait);
            if (got > 0) {
                m_end += static_cast<std::size_t>(got);
                continue;
            }
            if (m_line.PeerClosed()) {
                if (m_end > 0) {
                    addErrorContext(text::FormatText("a reply cut short after %d bytes",
                                                     static_cast<int>(m_end)));
                }
                return {};
            }
            if (loneStatus) {
                m_start = 1;
                return {m_buf.data(), 1};
            }
        }
    }

  private:
    // Bytes of the first reply waiting when it is whole, else 0. A status
    // byte is whole alone; a frame by its length field. Bytes that start no
    // frame, or a length no buffer holds, are taken as they stand: the
    // caller finds them malformed.
    std::size_t wholeLength() const {
        const std::size_t n = m_end;
        if (n == 0) return 0;
        if (m_buf[0] == protocol::kAck || m_buf[0] == protocol::kNak) return 1;
        if (n < 2) return 0;
        if (m_buf[protocol::data_reply::kStx] != protocol::kStx) return n;
        if (n < protocol::data_reply::kLength + 2) return 0;
        const std::size_t length = loadLE16(m_buf.data() + protocol::data_reply::kLength) +
                                   protocol::data_reply::kLengthExtra;
        if (length > m_buf.size()) return n;
        return n >= length ? length : 0;
    }

    line::CLine& m_line;
    std::array<std::uint8_t, 2 * protocol::kBufferSize> m_buf{};
    std::size_t m_start = 0;
    std::size_t m_end = 0;
};

// How an answer stands against the request it must answer.
enum class Verdict {
    Record,   // the record of the key asked for (or, greater or equal, of a later one)
    Nothing,  // the scale holds no such record: the command word's bit 14
    LoneAck,  // a lone 6, no record
    Refused,  // a lone NAK
    Malformed,
};

struct Judged {
    Verdict verdict;
    std::uint32_t key = 0;
};

Judged judge(std::span<const std::uint8_t> reply, int typeCode,
             const registry::FILEHANDLER& handler, std::uint32_t asked, bool exact) {
    if (reply.size() == 1 && reply[0] == protocol::kAck) return {Verdict::LoneAck};
    if (reply.size() == 1 && reply[0] == protocol::kNak) return {Verdict::Refused};
    protocol::DataReply d;
    const protocol::DataReplyCheck check = protocol::checkDataReply(reply.data(), reply.size(), &d);
    if (check == protocol::DataReplyCheck::NoRecords && d.dataType == typeCode) {
        return {Verdict::Nothing};
    }
    if (check != protocol::DataReplyCheck::Records || d.dataType != typeCode || d.count != 1 ||
        d.recordSize != static_cast<std::size_t>(handler.recordSize) ||
        d.recordSize < static_cast<std::size_t>(handler.keyOffset + handler.keyWidth)) {
        return {Verdict::Malformed};
    }
    const std::uint32_t key = loadLE(d.records + handler.keyOffset, handler.keyWidth);
    const bool answers = exact ? key == asked : key >= asked;
    return {answers ? Verdict::Record : Verdict::Malformed, key};
}

// One read at a time on a line, for many requests: builds and sends the
// requests, hands back their answers in order, and delivers records.
class ReadWindow {
  public:
    ReadWindow(line::CLine& line, int typeCode, const registry::FILEHANDLER& handler,
               std::uint16_t command)
        : m_line(line), m_typeCode(typeCode), m_handler(handler), m_replies(line) {
        protocol::storeHeader(&m_header, {0, static_cast<std::uint16_t>(typeCode), command, 1, 1});
        const int window = line.m_window.load();
        m_window = static_cast<std::size_t>(window < 1 ? 1 : window);
    }

    std::size_t window() const { return m_window; }

    // Sends the request for key: false, with the reason recorded (and the
    // line failed where it was a send), when it could not go out.
    bool send(std::uint32_t key) {
        if (!m_line.m_bActive.load()) {
            recordError(SCALELINK_E_CANCELLED, "stopped by the host");
            return false;
        }
        storeLE(m_record.data() + m_handler.keyOffset, m_handler.keyWidth, key);
        std::array<std::uint8_t, protocol::kBufferSize> frame{};
        const registry::FILEHANDLER* handler = nullptr;
        const int frameLen = requestFrames(&m_header, {m_record.data(), m_handler.recordSize, 1},
                                           m_line.GetVariantNumber(), frame, &handler);
        if (frameLen < 0) return false;
        return sendFrames(m_line, std::span<const std::uint8_t>(
                                      frame.data(), static_cast<std::size_t>(frameLen)));
    }

    // The next answer judged against its request: an empty reply (the line
    // failed, the reason recorded) is Malformed with failed set.
    Judged receive(std::uint32_t asked, bool exact, bool* failed) {
        const std::span<const std::uint8_t> reply = m_replies.next();
        *failed = reply.empty();
        if (reply.empty()) {
            failLine(m_line, kNoReply);
            return {Verdict::Malformed};
        }
        m_reply.assign(reply.begin(), reply.end());
        return judge(reply, m_typeCode, m_handler, asked, exact);
    }

    // The latest reply's record through the data callback: its text, or
    // its bytes as the scale sent them (scalelink_set_read_form).
    bool deliver() {
        if (m_line.m_readForm.load() == SCALELINK_READ_BYTES) {
            protocol::DataReply d;
            if (protocol::checkDataReply(m_reply.data(), m_reply.size(), &d) !=
                protocol::DataReplyCheck::Records) {
                recordError(SCALELINK_E_BAD_REPLY,
                            text::FormatText("read of data type %d: no record", m_typeCode));
                return false;
            }
            m_line.NotifyData(reinterpret_cast<std::intptr_t>(d.records),
                              static_cast<int>(d.recordSize));
            return true;
        }
        const int len = m_handler.handleReply(
            m_reply.data(), static_cast<unsigned long>(m_reply.size()), nullptr, 0, m_text.data(),
            static_cast<unsigned long>(m_text.size()), kColumnSep);
        if (len < 0) {
            recordError(
                SCALELINK_E_BUFFER_TOO_SMALL,
                text::FormatText("read of data type %d: a record's text is too long", m_typeCode));
            return false;
        }
        m_line.NotifyData(reinterpret_cast<std::intptr_t>(m_text.data()), len);
        return true;
    }

    void progress() {
        ++m_answered;
        m_line.NotifyMessage(std::to_string(m_answered).c_str());
    }

    int malformed(std::uint32_t asked) {
        recordError(SCALELINK_E_BAD_REPLY,
                    text::FormatText("read of data type %d key %u: the answer is not one to "
                                     "that request (malformed, another key, or out of step)",
                                     m_typeCode, asked));
        return failLine(m_line, kMalformedReply);
    }

    // Reads and drops n answers still due after the call has its result, so
    // that the line stays in step; the last error stays the call's.
    void drain(std::size_t n) {
        const int code = lastErrorCode();
        const std::string detail = lastErrorText();
        for (std::size_t i = 0; i < n; ++i) {
            if (m_replies.next().empty()) {
                failLine(m_line, kNoReply);
                break;
            }
        }
        recordError(code, detail);
    }

  private:
    line::CLine& m_line;
    const int m_typeCode;
    const registry::FILEHANDLER& m_handler;
    CMDHEADER m_header{};
    std::size_t m_window = 1;
    ReplyStream m_replies;
    std::array<std::uint8_t, protocol::kBufferSize> m_record{};
    std::vector<std::uint8_t> m_reply;
    std::array<char, 2 * protocol::kBufferSize> m_text{};
    long long m_answered = 0;
};

int readKeysOn(line::CLine& line, int typeCode, const unsigned int* keys, unsigned long count) {
    if (!keys && count > 0) {
        recordError(SCALELINK_E_BAD_ARGUMENT, "no keys (null)");
        return -1;
    }
    const registry::FILEHANDLER* handler = keyedHandler(typeCode);
    if (!handler) return -1;
    const std::uint32_t largest = keyMax(*handler);
    for (unsigned long i = 0; i < count; ++i) {
        if (keys[i] > largest) {
            recordError(SCALELINK_E_BAD_ARGUMENT,
                        text::FormatText("key %u (number %lu) of data type %d: the largest is %u",
                                         keys[i], i + 1, typeCode, largest));
            return -1;
        }
    }
    if (count == 0) return 0;
    if (!readyLine(line)) return -1;

    ScopeGuard closeLine([&] { line.Close(); });
    ReadWindow reads(line, typeCode, *handler, catalog::kRead);
    unsigned long sent = 0;
    int found = 0;
    for (unsigned long answered = 0; answered < count; ++answered) {
        while (sent < count && sent - answered < reads.window()) {
            if (!reads.send(keys[sent])) {
                // Requests already out are answered for nothing.
                if (line.IsOpen()) reads.drain(sent - answered);
                closeLine.dismiss();
                return -1;
            }
            ++sent;
        }
        bool failed = false;
        const Judged j = reads.receive(keys[answered], true, &failed);
        if (failed) {
            closeLine.dismiss();
            return -1;
        }
        switch (j.verdict) {
            case Verdict::Record:
                if (!reads.deliver()) {
                    reads.drain(sent - answered - 1);
                    closeLine.dismiss();
                    return -1;
                }
                ++found;
                break;
            case Verdict::Nothing:
            case Verdict::LoneAck:
                // Not held: skipped, and told apart from found by the result.
                break;
            case Verdict::Refused:
                recordRefusal(protocol::kNak, text::FormatText("read of data type %d key %u",
                                                               typeCode, keys[answered])
                                                  .c_str());
                reads.drain(sent - answered - 1);
                closeLine.dismiss();
                return -1;
            case Verdict::Malformed:
                closeLine.dismiss();
                return reads.malformed(keys[answered]);
        }
        reads.progress();
    }
    closeLine.dismiss();
    return found;
}

int readRangeOn(line::CLine& line, int typeCode, std::uint32_t first, std::uint32_t last) {
    const registry::FILEHANDLER* handler = keyedHandler(typeCode);
    if (!handler) return -1;
    const std::uint32_t largest = keyMax(*handler);
    if (first > largest) {
        recordError(SCALELINK_E_BAD_ARGUMENT,
                    text::FormatText("first key %u of data type %d: the largest is %u", first,
                                     typeCode, largest));
        return -1;
    }
    // A last key beyond the type's keys reads up to the largest.
    last = std::min(last, largest);
    if (first > last) return 0;
    if (!readyLine(line)) return -1;

    ScopeGuard closeLine([&] { line.Close(); });
    ReadWindow reads(line, typeCode, *handler, catalog::kReadGreaterOrEqual);
    const auto step = static_cast<std::uint64_t>(handler->keyStep < 1 ? 1 : handler->keyStep);
    // Requests out, oldest first, and the key each asked for.
    std::deque<std::uint32_t> pending;
    std::uint64_t current = first;  // the key whose answer decides what comes next
    std::uint64_t nextKey = first;  // the next key to ask for
    bool ended = false;             // nothing more is delivered; answers due are dropped
    bool askedAgain = false;        // current was answered by a lone 6 and asked once more
    int delivered = 0;
    auto fail = [&](int result) {
        closeLine.dismiss();
        return result;
    };
    for (;;) {
        while (!ended && !askedAgain && pending.size() < reads.window() && nextKey <= last) {
            if (!reads.send(static_cast<std::uint32_t>(nextKey))) {
                if (line.IsOpen()) reads.drain(pending.size());
                return fail(-1);
            }
            pending.push_back(static_cast<std::uint32_t>(nextKey));
            nextKey += step;
        }
        if (pending.empty()) break;
        const std::uint32_t asked = pending.front();
        pending.pop_front();
        bool failed = false;
        const Judged j = reads.receive(asked, false, &failed);
        if (failed) return fail(-1);
        if (j.verdict == Verdict::Malformed) return fail(reads.malformed(asked));
        if (ended || asked < current) continue;  // after the end, or inside a skipped span
        if (asked > current) {
            // The key the answer led to was never asked for (a key off the
            // type's step): the speculative requests are no use.
            reads.drain(pending.size());
            pending.clear();
            nextKey = current;
            continue;
        }
        reads.progress();
        switch (j.verdict) {
            case Verdict::Record:
                if (askedAgain) {
                    recordError(SCALELINK_E_BAD_REPLY,
                                text::FormatText("read of data type %d: key %u answered with a "
                                                 "lone acknowledge, then with a record",
                                                 typeCode, asked));
                    return fail(failLine(line, kMalformedReply));
                }
                if (j.key > last) {
                    ended = true;
                    break;
                }
                if (!reads.deliver()) {
                    reads.drain(pending.size());
                    return fail(-1);
                }
                ++delivered;
                current = std::uint64_t{j.key} + step;
                nextKey = std::max(nextKey, current);
                if (current > last) ended = true;
                break;
            case Verdict::Nothing:
                ended = true;
                break;
            case Verdict::LoneAck:
                // The end, or a glitch: the same key once more, alone; a
                // second lone 6 ends the range.
                if (askedAgain) {
                    ended = true;
                    break;
                }
                reads.drain(pending.size());
                pending.clear();
                askedAgain = true;
                if (!reads.send(asked)) return fail(-1);
                pending.push_back(asked);
                break;
            case Verdict::Refused:
                recordRefusal(
                    protocol::kNak,
                    text::FormatText("read of data type %d from key %u", typeCode, asked).c_str());
                reads.drain(pending.size());
                return fail(-1);
            case Verdict::Malformed:
                break;  // judged above
        }
    }
    closeLine.dismiss();
    return delivered;
}

}  // namespace

}  // namespace scalelink::transfer

using namespace scalelink;

int SCALELINK_CALL scalelink_read_keys(int handle, int typeCode, const unsigned int* keys,
                                       unsigned long count) {
    return guarded(-1, [&] {
        return transfer::onLine(handle, [&](line::CLine& line) {
            return transfer::readKeysOn(line, typeCode, keys, count);
        });
    });
}

int SCALELINK_CALL scalelink_read_range(int handle, int typeCode, unsigned int first,
                                        unsigned int last) {
    return guarded(-1, [&] {
        return transfer::onLine(handle, [&](line::CLine& line) {
            return transfer::readRangeOn(line, typeCode, first, last);
        });
    });
}
