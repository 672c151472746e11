#include "faults.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "data_types.h"
#include "wire.h"

namespace scalesim {
namespace {

using std::chrono::milliseconds;

// One function per fault; the table below says when each acts.

void countDown(FaultSetting& s) {
    // The reset turns the fault off as well as clearing the number. A count of 3 goes to 2, then
    // 1, and the third frame switches it off.
    if (--s.value <= 0) s = {};
}

// The frame is carried out, but its reply is lost.
void dropReply(FaultSetting& s, const FrameRecord&, Answer& a) {
    // The frame that ends the count still loses its reply, since the bytes are cleared either way:
    // drop=1 silences exactly one frame.
    countDown(s);
    a.bytes.clear();
    a.note(", dropped");
}

void delayReply(FaultSetting& s, const FrameRecord&, Answer& a) {
    a.delay = milliseconds(s.value);
}

void splitReply(FaultSetting& s, const FrameRecord&, Answer& a) {
    // splitAt is left alone here, so without split-at the cut falls half way.
    a.split = true;
    a.pause = milliseconds(s.value);
}

// Replies of one status byte have no CRC to spoil.
void corruptCrc(FaultSetting&, const FrameRecord&, Answer& a) {
    // Flipping all bits of the last two bytes changes both of them, whatever the CRC was.
    if (a.bytes.size() <= 2) return;
    a.bytes[a.bytes.size() - 1] ^= 0xFF;
    a.bytes[a.bytes.size() - 2] ^= 0xFF;
    a.note(", CRC spoilt");
}

// Choice 1: every frame; 2: deletes (DELETE and DELETE ALL of any type).
void nakFrame(FaultSetting& s, const FrameRecord& f, Answer& a) {
    const bool isDelete = f.command == kDelete || f.command == kDeleteAll;
    // The value is the word's index in "none|all|deletes". With deletes chosen, a write leaves the
    // answer untouched here and is carried out as usual.
    if (s.value == 1 || (s.value == 2 && isDelete)) a.bytes.assign(1, kNak);
}

// Counted over all connections; the frame is logged but not answered.
void closeAfter(FaultSetting& s, const FrameRecord&, Answer& a) {
    countDown(s);
    // countDown clears on only when the count runs out, so on doubles as the signal to close. With
    // close-after=3, frames 1 and 2 pass, frame 3 closes the connection, and later frames find the
    // fault off.
    if (!s.on) a.close = true;
}

// As close-after, but the connection is reset rather than closed.
void resetAfter(FaultSetting& s, const FrameRecord&, Answer& a) {
    countDown(s);
    if (!s.on) a.reset = true;
}

void splitAt(FaultSetting& s, const FrameRecord&, Answer& a) {
    // This row comes after split in the table, so with both on, its 20 ms replaces the pause that
    // split set.
    a.split = true;
    a.splitAt = static_cast<std::size_t>(s.value);
    a.pause = milliseconds(20);
}

void trickle(FaultSetting& s, const FrameRecord&, Answer& a) {
    a.trickle = true;
    a.pause = milliseconds(s.value);
}

// From the second frame on, each frame gets the answer the frame before it
// got: the first is answered as it should be, and its answer kept.
void previousReply(FaultSetting& s, const FrameRecord&, Answer& a) {
    // The value starts at 0 when the fault is set and serves as a mark that an answer has been
    // kept. A separate mark is needed because a kept answer may itself be empty, for instance
    // after drop.
    if (s.value == 0) {
        s.value = 1;
        s.memory = a.bytes;
        return;
    }
    // The swap sends the kept answer and keeps this frame's own in one step. Frames whose own
    // answers are A, B, C are answered A, A, B.
    std::swap(s.memory, a.bytes);
    a.note(", the previous frame's answer");
}

// Bytes that are neither STX nor a status byte.
constexpr std::uint8_t kGarbage = 0xA5;

void garbageBefore(FaultSetting& s, const FrameRecord&, Answer& a) {
    // The real reply moves back by N bytes and follows the garbage unchanged.
    a.bytes.insert(a.bytes.begin(), static_cast<std::size_t>(s.value), kGarbage);
    a.note(", garbage first");
}

// A lone 6 where a frame's answer belongs, as a scale that glitches mid-range
// answers: the Nth frame from the setting on only, or from it on.
void ackOn(FaultSetting& s, const FrameRecord&, Answer& a) {
    countDown(s);
    if (s.on) return;
    a.bytes.assign(1, kAck);
    a.note(", a lone acknowledge instead");
}

void ackFrom(FaultSetting& s, const FrameRecord&, Answer& a) {
    if (s.value > 1) {
        --s.value;
        return;
    }
    a.bytes.assign(1, kAck);
    a.note(", a lone acknowledge instead");
}

// NAK on the Nth frame from the setting on.
void nakOn(FaultSetting& s, const FrameRecord&, Answer& a) {
    countDown(s);
    if (s.on) return;
    a.bytes.assign(1, kNak);
    a.note(", NAK instead");
}

void endless(FaultSetting&, const FrameRecord&, Answer& a) {
    // The reply is thrown away, and the trace text is replaced rather than added to, so notes from
    // earlier faults go with it.
    a.bytes.assign(1, kGarbage);
    a.endless = true;
    if (a.tracing) a.trace = "endless garbage";
}

// A data reply keeps its bytes but claims 0xFFFF bytes of length; any
// other answer becomes the start of such a reply.
void hugeLength(FaultSetting&, const FrameRecord&, Answer& a) {
    namespace reply = scalelink::protocol::data_reply;
    // The length test comes first so that the STX byte is read only when it exists. A one-byte ACK
    // is replaced by a header's worth of zeros with STX set.
    if (a.bytes.size() <= reply::kRecords || a.bytes[reply::kStx] != kStx) {
        a.bytes.assign(reply::kRecords, 0);
        a.bytes[reply::kStx] = kStx;
    }
    putU16(&a.bytes[reply::kLength], 0xFFFF);
    a.note(", length 0xFFFF");
}

// A data reply with records two bytes longer than the type's, its length
// and CRC made to match; answers without records stay as they are.
void wrongRecordSize(FaultSetting&, const FrameRecord& f, Answer& a) {
    namespace reply = scalelink::protocol::data_reply;
    if (a.bytes.size() <= reply::kRecords || a.bytes[reply::kStx] != kStx) return;
    const std::uint16_t count = getU16(&a.bytes[reply::kRecordCount]);
    const std::uint16_t size = getU16(&a.bytes[reply::kRecordSize]);
    // Count and size come from the reply itself, so they are checked against the bytes really
    // there before the copy below relies on them.
    if (count == 0 || a.bytes.size() < reply::kRecords + std::size_t{count} * size) return;
    const std::size_t wider = std::size_t{size} + 2;
    // Filled with zeros, so the two extra bytes of each record are zero. Two records of 10 bytes
    // become 24 bytes, and the second moves from offset 10 to 12.
    std::vector<std::uint8_t> records(count * wider, 0);
    for (std::size_t i = 0; i < count; ++i) {
        std::copy_n(&a.bytes[reply::kRecords + i * size], size, &records[i * wider]);
    }
    // Status and command are read out first because dataReply writes its result into the same
    // a.bytes they come from.
    const std::uint8_t status = a.bytes[reply::kStatus];
    const std::uint16_t command = getU16(&a.bytes[reply::kCommand]);
    dataReply(a.bytes, status, f, command, records.data(), count,
              static_cast<std::uint16_t>(wider));
    a.note(", records of another size");
}

// The Nth write frame from when the fault was set, counted in value.
bool nthWrite(FaultSetting& s, const FrameRecord& f) {
    return f.command == kWrite && --s.value == 0;
}

// The frame is lost on its way: the scale neither stores nor answers it.
void loseWrite(FaultSetting& s, const FrameRecord& f, Answer& a) {
    if (!nthWrite(s, f)) return;
    s = {};
    a.lost = true;
}

// NAK in place of carrying the frame out.
void nakWrite(FaultSetting& s, const FrameRecord& f, Answer& a) {
    if (!nthWrite(s, f)) return;
    s = {};
    a.bytes.assign(1, kNak);
}

// The answer of the Nth write frame goes out again, in front of the answer
// to the frame after it: the late or repeated ACK that nothing on the wire
// tells from that frame's own.
void duplicateAck(FaultSetting& s, const FrameRecord& f, Answer& a) {
    if (!s.memory.empty()) {
        a.bytes.insert(a.bytes.begin(), s.memory.begin(), s.memory.end());
        a.note(", behind a repeat of an earlier answer");
        s = {};
        return;
    }
    if (nthWrite(s, f)) s.memory = a.bytes.empty() ? std::vector<std::uint8_t>{kAck} : a.bytes;
}

constexpr FaultKind kFaults[] = {
    {"drop", FaultValue::Count, "", "no reply to the first N frames", FaultStage::Reply, dropReply},
    {"delay", FaultValue::Milliseconds, "", "reply after MS milliseconds", FaultStage::Reply,
     delayReply},
    {"split", FaultValue::Milliseconds, "",
     "send each reply in two segments, MS milliseconds apart", FaultStage::Reply, splitReply},
    {"corrupt-crc", FaultValue::None, "", "spoil the CRC of every reply that has one",
     FaultStage::Reply, corruptCrc},
    {"nak", FaultValue::Choice, "none|all|deletes",
     "answer NAK to every frame (all) or to deletes (deletes)", FaultStage::Instead, nakFrame},
    {"close-after", FaultValue::Count, "",
     "close the connection on the Nth frame, without answering it", FaultStage::Instead,
     closeAfter},
    {"reset-after", FaultValue::Count, "",
     "reset the connection (SO_LINGER 0) on the Nth frame, without answering it",
     FaultStage::Instead, resetAfter},
    {"previous-reply", FaultValue::None, "",
     "from the second frame on, answer each frame with the previous frame's answer",
     FaultStage::Reply, previousReply},
    {"garbage", FaultValue::Bytes, "", "send N garbage bytes before each reply", FaultStage::Reply,
     garbageBefore},
    {"huge-length", FaultValue::None, "", "give every reply a length field of 0xFFFF",
     FaultStage::Reply, hugeLength},
    {"wrong-size", FaultValue::None, "",
     "send data replies with records 2 bytes longer than the type's", FaultStage::Reply,
     wrongRecordSize},
    {"split-at", FaultValue::Bytes, "",
     "send each reply in two segments, the first N bytes long, 20 ms apart", FaultStage::Reply,
     splitAt},
    {"trickle", FaultValue::Milliseconds, "", "send each reply byte by byte, MS milliseconds apart",
     FaultStage::Reply, trickle},
    {"lose-write", FaultValue::Count, "",
     "lose the Nth write frame: it is neither stored nor answered", FaultStage::Instead, loseWrite},
    {"nak-write", FaultValue::Count, "", "answer NAK to the Nth write frame, storing nothing of it",
     FaultStage::Instead, nakWrite},
    {"duplicate-ack", FaultValue::Count, "",
     "send the answer to the Nth write frame again, in front of the next frame's answer",
     FaultStage::Reply, duplicateAck},
    {"endless", FaultValue::None, "",
     "answer every frame with garbage bytes that never end (until the peer goes)",
     FaultStage::Reply, endless},
    {"ack-on", FaultValue::Count, "", "answer the Nth frame with a lone 6, without carrying it out",
     FaultStage::Instead, ackOn},
    {"ack-from", FaultValue::Count, "",
     "answer the Nth frame and every one after it with a lone 6, without carrying them out",
     FaultStage::Instead, ackFrom},
    {"nak-on", FaultValue::Count, "", "answer the Nth frame with NAK, without carrying it out",
     FaultStage::Instead, nakOn},
};

std::string nameList() {
    std::string names;
    for (const FaultKind& k : kFaults) names += (names.empty() ? "" : ", ") + std::string(k.name);
    return names;
}

// The setting that VALUE gives the fault, or false.
bool parseValue(const FaultKind& kind, std::string_view value, FaultSetting& out) {
    // Tested before the kinds are told apart, so "off" works for every fault, even for a choice
    // whose own word for it is "none".
    if (value == "off") {
        out = {};
        return true;
    }
    switch (kind.value) {
        case FaultValue::None:
            // A fault without a value takes nothing but "off" here; its bare name is handled in
            // set and does not reach this function.
            return false;
        case FaultValue::Count:
        case FaultValue::Milliseconds:
        case FaultValue::Bytes: {
            long n = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            // from_chars stops at the first character that does not fit, so the end check is what
            // refuses "12ms". Overflow shows up in ec, and a minus sign parses, hence the test for
            // negative numbers.
            if (value.empty() || ec != std::errc() || end != value.data() + value.size() || n < 0)
                return false;
            // Only a count treats 0 as off. delay=0 is on with no delay, while drop=0 is off.
            out = {kind.value != FaultValue::Count || n > 0, n, {}};
            return true;
        }
        case FaultValue::Choice: {
            const std::vector<std::string> words = faultChoices(kind);
            for (std::size_t i = 0; i < words.size(); ++i) {
                if (words[i] == value) {
                    // The index becomes the value, and index 0 is off: nak=deletes stores 2 and is
                    // on, nak=none stores 0 and is off.
                    out = {i > 0, static_cast<long>(i), {}};
                    return true;
                }
            }
            return false;
        }
    }
    return false;
}

std::string valueHint(const FaultKind& kind) {
    switch (kind.value) {
        case FaultValue::None:
            return std::string(kind.name) + " or " + kind.name + "=off";
        case FaultValue::Count:
            return std::string(kind.name) + "=N (frames, 0 or off: none)";
        case FaultValue::Milliseconds:
            return std::string(kind.name) + "=MS (milliseconds) or " + kind.name + "=off";
        case FaultValue::Bytes:
            return std::string(kind.name) + "=N (bytes) or " + kind.name + "=off";
        case FaultValue::Choice:
            return std::string(kind.name) + "=" + kind.choices;
    }
    return kind.name;
}

}  // namespace

// The rows have static storage, so callers may keep pointers to them for the life of the program.
std::span<const FaultKind> faultKinds() {
    return kFaults;
}

std::vector<std::string> faultChoices(const FaultKind& kind) {
    std::vector<std::string> words;
    std::string_view rest = kind.choices;
    while (!rest.empty()) {
        const std::size_t bar = rest.find('|');
        // For the last word bar is npos, and substr then takes all that is left. An empty string
        // gives no words.
        words.emplace_back(rest.substr(0, bar));
        rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
    }
    return words;
}

// Sized once to the table and never resized, so an index into kFaults is valid here too.
Faults::Faults() : settings_(std::size(kFaults)) {}

bool Faults::set(std::string_view setting, std::string& error) {
    const std::size_t eq = setting.find('=');
    // Without '=' the whole text is the name, since substr accepts npos as a length.
    const std::string_view name = setting.substr(0, eq);
    for (std::size_t i = 0; i < std::size(kFaults); ++i) {
        const FaultKind& kind = kFaults[i];
        if (name != kind.name) continue;
        FaultSetting parsed;
        if (eq == std::string_view::npos) {
            if (kind.value != FaultValue::None) {
                error = "the fault " + std::string(name) + " needs a value: " + valueHint(kind);
                return false;
            }
            parsed = {true, 0, {}};
        } else if (!parseValue(kind, setting.substr(eq + 1), parsed)) {
            error = "the fault " + std::string(name) + " does not take \"" +
                    std::string(setting.substr(eq + 1)) + "\": write " + valueHint(kind);
            return false;
        }
        // Stored only after parsing succeeded, which keeps the old setting on an error. The whole
        // setting is replaced, so setting a fault again restarts its count and forgets any kept
        // answer.
        settings_[i] = parsed;
        return true;
    }
    error = "no fault is called \"" + std::string(name) + "\"; the faults are " + nameList();
    return false;
}

void Faults::clear() {
    for (FaultSetting& s : settings_) s = {};
}

void Faults::act(FaultStage stage, const FrameRecord& frame, Answer& answer) {
    for (std::size_t i = 0; i < std::size(kFaults); ++i) {
        // on is read just before each call, so a counted fault that has switched itself off is
        // skipped from the next frame on.
        if (kFaults[i].stage == stage && settings_[i].on)
            kFaults[i].act(settings_[i], frame, answer);
    }
}

}  // namespace scalesim
