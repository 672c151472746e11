// scalelink_scale_info: what identification left on a line, for hosts and
// scalectl, so that none of them builds a clock frame of its own.
#include <cstddef>
#include <cstring>

#include "api/sized_struct.h"
#include "base/export_guard.h"
#include "base/last_error.h"
#include "line/line.h"
#include "line/network.h"
#include "scalelink.h"
#include "text/text_helpers.h"

namespace {

// The size of the struct's first version: the least a caller may pass.
constexpr unsigned long kFirstVersionSize = 84;
constexpr std::size_t kAddressEnd =
    offsetof(scalelink_scale_info_t, address) + sizeof scalelink_scale_info_t::address;
static_assert(kAddressEnd == kFirstVersionSize,
              "the first version's members end where its documented size says");

int scaleInfo(int handle, scalelink_scale_info_t* out, unsigned long size) {
    using namespace scalelink;
    if (!api::roomFor("scale info", out, size, kFirstVersionSize)) return -1;
    const line::LinePtr line = line::findLineOrFail(handle);
    if (!line) return -1;
    const int answer = line->m_lastAnswer.load();
    if (answer < 0) {
        recordError(SCALELINK_E_NOT_IDENTIFIED,
                    text::FormatText("line %d: no Check_Scale_type has had an answer yet", handle));
        return -1;
    }

    scalelink_scale_info_t info{};
    info.size = sizeof info;
    info.answer = answer;
    info.variant = line->GetVariantNumber();
    info.clock_set = line->m_clockSet.load() ? 1 : 0;
    info.trace_lines_lost = line->m_traceLinesLost.load();
    if (const auto* network = dynamic_cast<const line::CNetwork*>(line.get())) {
        info.port = network->port();
        const std::string& address = network->address();
        std::memcpy(info.address, address.data(),
                    std::min(address.size(), sizeof info.address - 1));
    }
    info.connections = line->m_connections.load();
    // The members' ends; those after the first version follow in their order.
    constexpr std::size_t kEnds[] = {
        offsetof(scalelink_scale_info_t, answer),
        offsetof(scalelink_scale_info_t, variant),
        offsetof(scalelink_scale_info_t, clock_set),
        offsetof(scalelink_scale_info_t, port),
        offsetof(scalelink_scale_info_t, address),
        kAddressEnd,
        offsetof(scalelink_scale_info_t, connections) + sizeof info.connections,
        offsetof(scalelink_scale_info_t, trace_lines_lost) + sizeof info.trace_lines_lost,
        sizeof info,
    };
    // A caller with a larger (later) struct gets the members this version has.
    api::fillFitting(info, kEnds, out, size);
    return 0;
}

}  // namespace

int SCALELINK_CALL scalelink_scale_info(int handle, scalelink_scale_info_t* out,
                                        unsigned long size) {
    return scalelink::guarded(-1, [&] { return scaleInfo(handle, out, size); });
}
