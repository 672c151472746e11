// Report reads (909): each request gets one page of the report; a cursor per
// connection follows the host's paging.
#include "answers.h"
#include "data_types.h"
#include "reports.h"
#include "wire.h"

namespace scalesim {
namespace {

std::uint32_t keyMask(unsigned width) {
    return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
}

}  // namespace

void answerReportRead(ScaleState& state, ReportCursor& cur, const FrameRecord& f, Reply& out) {
    if (f.command != kRead && f.command != kReadGe) return out.assign(1, kAck);
    if (f.recordCount < 1) return out.assign(1, kNak);
    const std::uint8_t* rec = f.bytes.data() + kHeaderSize;
    const ReportType* r = reportForRequest(f.recordSize, rec, f.recordSize);
    if (!r) return out.assign(1, kNak);

    const auto own = state.reports.find(r->code);
    const ReportData data = own == state.reports.end() ? nullptr : &own->second;
    const std::size_t pages = reportPageCount(*r, data, state.store);
    const std::uint32_t key = keyOf(rec, f.recordSize, r->keyWidth);
    // The host asks for the next page with the last page's key + 1; any
    // other request starts the report again.
    const std::size_t page =
        cur.valid && cur.code == r->code && key == cur.expectKey ? cur.nextPage : 0;
    if (page >= pages) {
        cur.valid = false;
        return dataReply(out, kDataStatus, f, f.command | kNothingFound, nullptr, 0, f.recordSize);
    }
    std::vector<std::uint8_t>& body = state.scratch;
    reportPage(*r, data, state.store, page, body);
    const std::uint32_t pageKey = keyOf(body.data(), body.size(), r->keyWidth);
    cur = {true, r->code, page + 1, (pageKey + 1) & keyMask(r->keyWidth)};
    reportReply(out, r->kind, body);
}

}  // namespace scalesim
