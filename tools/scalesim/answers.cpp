#include "answers.h"

#include "data_types.h"
#include "wire.h"

namespace scalesim {
namespace {

using CommandAnswer = void (*)(ScaleState&, const FrameRecord&, Reply&);

struct CommandRow {
    std::uint16_t command;
    CommandAnswer answer;
};

// Commands on master data; any other command on a known type does nothing
// and is acknowledged.
constexpr CommandRow kCommands[] = {
    {kWrite, answerWrite},   {kDelete, answerDelete},       {kRead, answerRead},
    {kReadGe, answerReadGe}, {kDeleteAll, answerDeleteAll},
};

const std::uint8_t* firstRecord(const FrameRecord& f) {
    return f.bytes.data() + kHeaderSize;
}

// The frame's type when the simulator keeps it and the records are its size.
const DataType* masterType(const FrameRecord& f) {
    const DataType* t = findDataType(f.dataType);
    return t && f.recordSize == t->recordSize ? t : nullptr;
}

void status(Reply& out, std::uint8_t byte) {
    out.assign(1, byte);
}

void readAnswer(ScaleState& state, const FrameRecord& f, bool orAfter, Reply& out) {
    const DataType* t = masterType(f);
    if (!t || f.recordCount < 1) return status(out, kNak);
    const std::uint32_t key = keyOf(firstRecord(f), t->recordSize, t->keyWidth);
    const Record* found =
        orAfter ? state.store.atOrAfter(t->code, key) : state.store.exact(t->code, key);
    if (!found)
        return dataReply(out, kDataStatus, f, f.command | kNothingFound, nullptr, 0, t->recordSize);
    dataReply(out, kDataStatus, f, f.command, found->data(), 1, t->recordSize);
}

}  // namespace

void answerFrame(ScaleState& state, ReportCursor& cursor, const FrameRecord& f, Reply& out) {
    if (f.dataType == kClockType) return answerClock(state, f, out);
    if (f.dataType == kReportReadCode) return answerReportRead(state, cursor, f, out);
    for (const CommandRow& row : kCommands)
        if (row.command == f.command) return row.answer(state, f, out);
    status(out, masterType(f) ? kAck : kNak);
}

void answerWrite(ScaleState& state, const FrameRecord& f, Reply& out) {
    const DataType* t = masterType(f);
    if (!t) return status(out, kNak);
    const std::uint8_t* rec = firstRecord(f);
    const std::size_t len = std::size_t{f.recordCount} * f.recordSize;
    for (std::size_t off = 0; off < len; off += t->recordSize)
        state.store.put(t->code, rec + off, t->recordSize);
    state.dirty = true;
    status(out, kAck);
}

void answerDelete(ScaleState& state, const FrameRecord& f, Reply& out) {
    const DataType* t = masterType(f);
    if (!t || f.recordCount < 1) return status(out, kNak);
    // An absent key is no error: the scale holds nothing under it afterwards.
    state.store.erase(t->code, keyOf(firstRecord(f), t->recordSize, t->keyWidth));
    state.dirty = true;
    status(out, kAck);
}

void answerRead(ScaleState& state, const FrameRecord& f, Reply& out) {
    readAnswer(state, f, false, out);
}

// Past the last record the answer is "nothing found", which ends range reads.
void answerReadGe(ScaleState& state, const FrameRecord& f, Reply& out) {
    readAnswer(state, f, true, out);
}

// Carries 8 bytes whatever the type, so the record size is not checked; on
// a report code it drops that report's own data.
void answerDeleteAll(ScaleState& state, const FrameRecord& f, Reply& out) {
    if (findReport(f.dataType)) {
        state.reports.erase(f.dataType);
        return status(out, kAck);
    }
    if (!findDataType(f.dataType)) return status(out, kNak);
    state.store.clear(f.dataType);
    state.dirty = true;
    status(out, kAck);
}

// BRAM images are records like the others (type 802, keyed by the 4-byte
// block address, the last block under FF FF FF FF), so writes and reads need
// nothing of their own; this gives a block's data without its address.
std::optional<std::vector<std::uint8_t>> bramBlock(const Store& store, std::uint32_t address) {
    const Record* r = store.exact(kBramType, address);
    if (!r || r->size() < 4 + kBramDataSize) return std::nullopt;
    return std::vector<std::uint8_t>(r->begin() + 4, r->begin() + 4 + kBramDataSize);
}

}  // namespace scalesim
