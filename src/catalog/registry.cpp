/*
 * Maps a data type code to the handler that converts and frames its records. The rows are
 * constant, and a parallel array of atomic flags, matched by index, decides whether a lookup may
 * hand a row out. Registration therefore has to come before the first lookup, which otherwise gets
 * null. Clearing lowers the flags but leaves the rows alone, so a handler pointer obtained earlier
 * stays valid.
 */
#include "catalog/registry.h"

#include <array>
#include <atomic>

#include "protocol/frame_family.h"

namespace scalelink::catalog {

namespace {

// keyOffset, keyWidth, recordsPerFrame, keyStep, recordSize, converters and
// the family member of the record size.
#define SCALELINK_ROW(code, keyWidth, perFrame, keyStep, size, reader, writer)                    \
    HandlerRow {                                                                                  \
        code, {                                                                                   \
            0, keyWidth, perFrame, keyStep, size, reader, writer, &protocol::buildFramesOf<size>, \
                &protocol::parseReplyOf<size>                                                     \
        }                                                                                         \
    }
// Pastes the stem onto both converter names: Plu gives StrToBinPlu and BinToStrPlu. A type whose
// reader and writer differ in stem has to use SCALELINK_ROW and spell both out.
#define SCALELINK_TYPE_ROW(code, keyWidth, perFrame, keyStep, size, Stem) \
    SCALELINK_ROW(code, keyWidth, perFrame, keyStep, size, StrToBin##Stem, BinToStr##Stem)

// Records per frame come before the key step here, the reverse of SCALELINK_DATA_TYPES: PLU reads
// 8, 1 in this table and 1, 8 in that one. Both are plain integers, so a swapped pair would still
// compile. The size is also a template argument and must be a constant.
const std::array<HandlerRow, 28> kRows = {{
    SCALELINK_TYPE_ROW(207, 4, 8, 1, 68, Plu),
    SCALELINK_TYPE_ROW(209, 4, 1, 1, 204, Ext),
    SCALELINK_TYPE_ROW(220, 2, 1, 1, 62, Adv),
    SCALELINK_TYPE_ROW(216, 1, 1, 1, 8, Psk),
    SCALELINK_TYPE_ROW(219, 2, 1, 1, 32, Dte),
    SCALELINK_TYPE_ROW(214, 1, 1, 1, 20, Ean),
    SCALELINK_TYPE_ROW(213, 0, 1, 1, 100, Msg),
    SCALELINK_TYPE_ROW(215, 1, 1, 1, 6, Tare),
    SCALELINK_TYPE_ROW(243, 1, 1, 1, 18, Gnl),
    SCALELINK_TYPE_ROW(210, 1, 1, 1, 24, Group),
    SCALELINK_TYPE_ROW(208, 1, 1, 1, 20, LblFmt),
    SCALELINK_TYPE_ROW(204, 1, 1, 1, 22, Vendor),
    SCALELINK_TYPE_ROW(218, 1, 1, 1, 4, Vat),
    SCALELINK_TYPE_ROW(221, 1, 1, 1, 44, Discount),
    SCALELINK_TYPE_ROW(212, 1, 1, 1, 72, Store),
    SCALELINK_TYPE_ROW(233, 1, 1, 1, 258, KeyConfig),
    SCALELINK_TYPE_ROW(211, 1, 1, 1, 142, HeadFoot),
    SCALELINK_TYPE_ROW(802, 4, 1, 512, 516, BRAM),
    SCALELINK_TYPE_ROW(224, 2, 1, 1, 24, SpecOff),
    SCALELINK_TYPE_ROW(831, 1, 1, 1, 42, BackStyle831),
    SCALELINK_TYPE_ROW(830, 1, 1, 1, 22, BackWord830),
    SCALELINK_TYPE_ROW(4001, 2, 1, 1, 58, PluTotal_Report_0),
    // One writer serves both total reports.
    SCALELINK_ROW(4002, 2, 1, 1, 58, StrToBinNonPluTotal_Report_0, BinToStrPluTotal_Report_0),
    SCALELINK_TYPE_ROW(4003, 2, 1, 1, 12, Scale_Report),
    SCALELINK_TYPE_ROW(4004, 2, 1, 1, 190, Vendor_Report),
    SCALELINK_TYPE_ROW(4005, 2, 1, 1, 96, Depart_Report),
    SCALELINK_TYPE_ROW(4006, 1, 1, 1, 18, ChangePrice_Report),
    SCALELINK_TYPE_ROW(4007, 1, 1, 1, 496, Time_Report),
}};

#undef SCALELINK_TYPE_ROW
#undef SCALELINK_ROW

// The rows are constant; registering only marks them present. Flags rather
// than a growing map keep lookups safe while another thread registers again.
std::array<std::atomic<bool>, kRows.size()> gRegistered{};

}  // namespace

// Returns the rows whatever their flags say, so they can be inspected before anything is
// registered.
std::span<const HandlerRow> registrationTable() {
    return kRows;
}

bool RegisterHandlers(int scaleType) {
    // Scale types other than 6 are accepted without raising a flag, so a true result does not
    // prove that handlers are present.
    if (scaleType != 6) return true;
    for (auto& flag : gRegistered) flag.store(true, std::memory_order_release);
    return true;
}

const FILEHANDLER* findHandler(int code) {
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        if (kRows[i].code == code) {
            // An unregistered row and an unknown code both end in null, so callers cannot tell
            // them apart.
            return gRegistered[i].load(std::memory_order_acquire) ? &kRows[i].handler : nullptr;
        }
    }
    return nullptr;
}

// Flags are read one at a time, so a count taken while another thread registers or clears can fall
// anywhere from 0 to 28.
std::size_t registeredCount() {
    std::size_t n = 0;
    for (const auto& flag : gRegistered) n += flag.load(std::memory_order_acquire) ? 1 : 0;
    return n;
}

void clearRegistry() {
    for (auto& flag : gRegistered) flag.store(false, std::memory_order_release);
}

}  // namespace scalelink::catalog
