#include "faults.h"

#include <charconv>

#include "data_types.h"
#include "wire.h"

namespace scalesim {
namespace {

using std::chrono::milliseconds;

// One function per fault; the table below says when each acts.

void countDown(FaultSetting& s) {
    if (--s.value <= 0) s = {};
}

// The frame is carried out, but its reply is lost.
void dropReply(FaultSetting& s, const FrameRecord&, Answer& a) {
    countDown(s);
    a.bytes.clear();
    a.trace += ", dropped";
}

void delayReply(FaultSetting& s, const FrameRecord&, Answer& a) {
    a.delay = milliseconds(s.value);
}

void splitReply(FaultSetting& s, const FrameRecord&, Answer& a) {
    a.split = true;
    a.pause = milliseconds(s.value);
}

// Replies of one status byte have no CRC to spoil.
void corruptCrc(FaultSetting&, const FrameRecord&, Answer& a) {
    if (a.bytes.size() <= 2) return;
    a.bytes[a.bytes.size() - 1] ^= 0xFF;
    a.bytes[a.bytes.size() - 2] ^= 0xFF;
    a.trace += ", CRC spoilt";
}

// Choice 1: every frame; 2: deletes (DELETE and DELETE ALL of any type).
void nakFrame(FaultSetting& s, const FrameRecord& f, Answer& a) {
    const bool isDelete = f.command == kDelete || f.command == kDeleteAll;
    if (s.value == 1 || (s.value == 2 && isDelete)) a.bytes = {kNak};
}

// Counted over all connections; the frame is logged but not answered.
void closeAfter(FaultSetting& s, const FrameRecord&, Answer& a) {
    countDown(s);
    if (!s.on) a.close = true;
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
};

std::string nameList() {
    std::string names;
    for (const FaultKind& k : kFaults) names += (names.empty() ? "" : ", ") + std::string(k.name);
    return names;
}

// The setting that VALUE gives the fault, or false.
bool parseValue(const FaultKind& kind, std::string_view value, FaultSetting& out) {
    if (value == "off") {
        out = {};
        return true;
    }
    switch (kind.value) {
        case FaultValue::None:
            return false;
        case FaultValue::Count:
        case FaultValue::Milliseconds: {
            long n = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            if (value.empty() || ec != std::errc() || end != value.data() + value.size() || n < 0)
                return false;
            out = {kind.value == FaultValue::Milliseconds || n > 0, n};
            return true;
        }
        case FaultValue::Choice: {
            const std::vector<std::string> words = faultChoices(kind);
            for (std::size_t i = 0; i < words.size(); ++i) {
                if (words[i] == value) {
                    out = {i > 0, static_cast<long>(i)};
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
        case FaultValue::Choice:
            return std::string(kind.name) + "=" + kind.choices;
    }
    return kind.name;
}

}  // namespace

std::span<const FaultKind> faultKinds() {
    return kFaults;
}

std::vector<std::string> faultChoices(const FaultKind& kind) {
    std::vector<std::string> words;
    std::string_view rest = kind.choices;
    while (!rest.empty()) {
        const std::size_t bar = rest.find('|');
        words.emplace_back(rest.substr(0, bar));
        rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
    }
    return words;
}

Faults::Faults() : settings_(std::size(kFaults)) {}

bool Faults::set(std::string_view spec, std::string& error) {
    const std::size_t eq = spec.find('=');
    const std::string_view name = spec.substr(0, eq);
    for (std::size_t i = 0; i < std::size(kFaults); ++i) {
        const FaultKind& kind = kFaults[i];
        if (name != kind.name) continue;
        FaultSetting setting;
        if (eq == std::string_view::npos) {
            if (kind.value != FaultValue::None) {
                error = "the fault " + std::string(name) + " needs a value: " + valueHint(kind);
                return false;
            }
            setting = {true, 0};
        } else if (!parseValue(kind, spec.substr(eq + 1), setting)) {
            error = "the fault " + std::string(name) + " does not take \"" +
                    std::string(spec.substr(eq + 1)) + "\": write " + valueHint(kind);
            return false;
        }
        settings_[i] = setting;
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
        if (kFaults[i].stage == stage && settings_[i].on)
            kFaults[i].act(settings_[i], frame, answer);
    }
}

}  // namespace scalesim
