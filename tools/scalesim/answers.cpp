#include "answers.h"

#include "data_types.h"
#include "wire.h"

namespace scalesim {
namespace {

using Reply = std::vector<std::uint8_t>;
using CommandAnswer = Reply (*)(ScaleState&, const FrameRecord&);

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

Reply readAnswer(ScaleState& state, const FrameRecord& f, bool orAfter) {
    const DataType* t = masterType(f);
    if (!t || f.recordCount < 1) return {kNak};
    const std::uint32_t key = keyOf(firstRecord(f), t->recordSize, t->keyWidth);
    const Record* found =
        orAfter ? state.store.atOrAfter(t->code, key) : state.store.exact(t->code, key);
    if (!found)
        return dataReply(kDataStatus, f, f.command | kNothingFound, nullptr, 0, t->recordSize);
    return dataReply(kDataStatus, f, f.command, found->data(), 1, t->recordSize);
}

}  // namespace

Reply answerFrame(ScaleState& state, ReportCursor& cursor, const FrameRecord& f) {
    if (f.dataType == kClockType) return answerClock(state, f);
    if (f.dataType == kReportReadCode) return answerReportRead(state, cursor, f);
    for (const CommandRow& row : kCommands)
        if (row.command == f.command) return row.answer(state, f);
    return masterType(f) ? Reply{kAck} : Reply{kNak};
}

Reply answerWrite(ScaleState& state, const FrameRecord& f) {
    const DataType* t = masterType(f);
    if (!t) return {kNak};
    const std::uint8_t* rec = firstRecord(f);
    const std::size_t len = std::size_t{f.recordCount} * f.recordSize;
    for (std::size_t off = 0; off < len; off += t->recordSize)
        state.store.put(t->code, Record(rec + off, rec + off + t->recordSize));
    state.dirty = true;
    return {kAck};
}

Reply answerDelete(ScaleState& state, const FrameRecord& f) {
    const DataType* t = masterType(f);
    if (!t || f.recordCount < 1) return {kNak};
    // An absent key is no error: the scale holds nothing under it afterwards.
    state.store.erase(t->code, keyOf(firstRecord(f), t->recordSize, t->keyWidth));
    state.dirty = true;
    return {kAck};
}

Reply answerRead(ScaleState& state, const FrameRecord& f) {
    return readAnswer(state, f, false);
}

// Past the last record the answer is "nothing found", which ends range reads.
Reply answerReadGe(ScaleState& state, const FrameRecord& f) {
    return readAnswer(state, f, true);
}

// Carries 8 bytes whatever the type, so the record size is not checked; on
// a report code it drops that report's own data.
Reply answerDeleteAll(ScaleState& state, const FrameRecord& f) {
    if (findReport(f.dataType)) {
        state.reports.erase(f.dataType);
        return {kAck};
    }
    if (!findDataType(f.dataType)) return {kNak};
    state.store.clear(f.dataType);
    state.dirty = true;
    return {kAck};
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
