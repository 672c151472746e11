// The scale's view of the data types: what it keeps, and how it keys it.
// Every number comes from the library's one table (catalog/data_types.h);
// the simulator is the library's peer and reads its facts from there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "catalog/catalog.h"
#include "protocol/frame.h"

namespace scalesim {

inline constexpr std::uint16_t kClockType = scalelink::catalog::kClockType;
inline constexpr std::uint16_t kReportReadCode = scalelink::protocol::kReportReadCode;
inline constexpr std::uint16_t kBramType = scalelink::catalog::kBramType;
inline constexpr std::uint32_t kBramLastBlock = 0xFFFFFFFFu;
inline constexpr std::size_t kBramDataSize = 512;

enum Command : std::uint16_t {
    kWrite = scalelink::catalog::kWrite,
    kDelete = scalelink::catalog::kDelete,
    kRead = scalelink::catalog::kRead,
    kReadGe = scalelink::catalog::kReadGreaterOrEqual,
    kDeleteAll = scalelink::catalog::kDeleteAll,
    kVariantQuery = scalelink::catalog::kVariantQuery,  // second form of the clock frame
};

struct DataType {
    std::uint16_t code;
    const char* name;
    std::uint8_t keyWidth;  // key bytes at offset 0, little-endian; 0: one slot
    std::uint32_t keyStep;
    std::uint16_t recordSize;
};

struct ReportType {
    std::uint16_t code;
    const char* name;
    std::uint16_t kind;         // carried in the report reply
    std::uint16_t recordCount;  // records per report reply
    std::uint16_t recordSize;
    std::uint8_t keyWidth;  // what the host's range loop reads from a reply
};

// Master data types (not the reports, not the clock); null for others.
const DataType* findDataType(std::uint16_t code);
const ReportType* findReport(std::uint16_t code);
// The report a 909 request asks for, told by its record size and, for the
// two 58-byte totals, by the selector's last number (999999: non-PLU).
const ReportType* reportForRequest(std::uint16_t recordSize, const std::uint8_t* record,
                                   std::size_t recordLen);

// Display names for the trace; never null.
const char* typeName(std::uint16_t code);
const char* commandName(std::uint16_t command);

// The key of a record: width bytes at offset 0, little-endian (0 bytes: 0).
std::uint32_t keyOf(const std::uint8_t* record, std::size_t len, unsigned width);

}  // namespace scalesim
