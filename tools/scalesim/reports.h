// Report pages: what one report reply carries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "data_types.h"
#include "store.h"

namespace scalesim {

// A report's own data (records back to back), or null for none.
using ReportData = const std::vector<std::uint8_t>*;

// Pages of recordCount records each; a report always has at least one
// (records of zeros when there is nothing to say).
std::size_t reportPageCount(const ReportType& report, ReportData own, const Store& store);
// Page p, recordCount x recordSize bytes; a short last page is padded with
// empty slots (zeros). Written into out, whose room is reused.
void reportPage(const ReportType& report, ReportData own, const Store& store, std::size_t page,
                std::vector<std::uint8_t>& out);

// The PLU total record that the PLU store gives for one PLU record: the
// number, item code and name of the PLU; made-up sales of
// quantity = 1 + number mod 10, amount A = price x quantity, amount B = price.
void pluTotalFromPlu(const Record& plu, std::uint8_t* total58);

}  // namespace scalesim
