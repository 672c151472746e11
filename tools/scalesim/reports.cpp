/*
 * Builds the pages of a report from the report's own bytes or, for the PLU total report without
 * any, from the stored PLU records. Counting and filling both pick the source through the same
 * test and the same number filter, so a page number below the count finds its records. Nothing is
 * cached: each call walks the store again, so a PLU added between two reads shifts later pages.
 */
#include "reports.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "wire.h"

namespace scalesim {
namespace {

constexpr std::uint16_t kPluType = 207;
constexpr std::uint16_t kPluTotalReport = 4001;

// Only PLU numbers the total record can hold as a positive s32 show up.
bool reportable(std::uint32_t pluNumber) {
    return pluNumber > 0 && pluNumber <= std::uint32_t{std::numeric_limits<std::int32_t>::max()};
}

bool derived(const ReportType& report, ReportData own) {
    return report.code == kPluTotalReport && (own == nullptr || own->empty());
}

std::size_t derivedRecordCount(const Store& store) {
    const Store::TypeMap* plus = store.type(kPluType);
    if (!plus) return 0;
    return static_cast<std::size_t>(std::count_if(
        plus->begin(), plus->end(), [](const auto& e) { return reportable(e.first); }));
}

}  // namespace

void pluTotalFromPlu(const Record& plu, std::uint8_t* out) {
    std::memset(out, 0, 58);
    // A shorter PLU record leaves the total all zeros, yet it still takes its slot on the page.
    if (plu.size() < 68) return;
    const std::uint32_t number = keyOf(plu.data(), plu.size(), 4);
    putU32(out, number);
    std::memcpy(out + 4, plu.data() + 4, 13);  // item code, NUL after it
    // The name is padded with spaces in the PLU record, with NULs here.
    std::size_t nameLen = 28;
    while (nameLen > 0 && plu[17 + nameLen - 1] == ' ') --nameLen;
    std::memcpy(out + 18, plu.data() + 17, nameLen);
    const std::uint64_t price = keyOf(plu.data() + 46, 4, 4);
    // Number 123 at price 250 gives quantity 1 + 3 = 4, amount A 1000 and amount B 250. The 64-bit
    // product cannot overflow before it is capped.
    const std::uint64_t quantity = 1 + number % 10;
    const std::uint64_t cap = std::numeric_limits<std::int32_t>::max();
    putU32(out + 46, static_cast<std::uint32_t>(std::min(price * quantity, cap)));
    putU32(out + 50, static_cast<std::uint32_t>(std::min(price, cap)));
    putU32(out + 54, static_cast<std::uint32_t>(quantity));
}

std::size_t reportPageCount(const ReportType& report, ReportData own, const Store& store) {
    std::size_t records = 0;
    if (derived(report, own))
        records = derivedRecordCount(store);
    else if (own)
        records = (own->size() + report.recordSize - 1) / report.recordSize;
    // Rounds up: 25 records at 10 a page give (25 + 9) / 10 = 3 pages, and 0 records give 1.
    return std::max<std::size_t>(1, (records + report.recordCount - 1) / report.recordCount);
}

void reportPage(const ReportType& report, ReportData own, const Store& store, std::size_t page,
                std::vector<std::uint8_t>& out) {
    const std::size_t pageBytes = std::size_t{report.recordCount} * report.recordSize;
    out.assign(pageBytes, 0);
    if (derived(report, own)) {
        const Store::TypeMap* plus = store.type(kPluType);
        if (!plus) return;
        // Counts reportable PLUs only, as derivedRecordCount does; page 2 at 10 a page passes over
        // 20 of them.
        std::size_t skip = page * report.recordCount;
        std::size_t slot = 0;
        for (const auto& [key, rec] : *plus) {
            if (!reportable(key)) continue;
            if (skip > 0) {
                --skip;
                continue;
            }
            if (slot == report.recordCount) break;
            pluTotalFromPlu(rec, out.data() + slot * report.recordSize);
            ++slot;
        }
        return;
    }
    if (own) {
        const std::size_t from = page * pageBytes;
        // Checked before the subtraction below, which would wrap for a page past the end; such a
        // page stays zeros.
        if (from < own->size()) {
            const std::size_t n = std::min(pageBytes, own->size() - from);
            std::memcpy(out.data(), own->data() + from, n);
        }
    }
}

}  // namespace scalesim
