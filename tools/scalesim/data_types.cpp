#include "data_types.h"

#include <array>

namespace scalesim {
namespace {

constexpr std::array<DataType, 21> kTypes{{
    {207, "PLU", 4, 1, 68},
    {209, "Extra Text", 4, 1, 204},
    {220, "Advertisement", 2, 1, 62},
    {216, "Preset Key", 1, 1, 8},
    {219, "Date Text", 2, 1, 32},
    {214, "Barcode", 1, 1, 20},
    {213, "Run Message", 0, 1, 100},
    {215, "Tare", 1, 1, 6},
    {243, "Default Label", 1, 1, 18},
    {210, "Group", 1, 1, 24},
    {208, "PLU Label", 1, 1, 20},
    {204, "Vendor", 1, 1, 22},
    {218, "Tax Rate", 1, 1, 4},
    {221, "Discount", 1, 1, 44},
    {212, "Store Name", 1, 1, 72},
    {233, "Keyboard Config", 1, 1, 258},
    {211, "Head and Foot", 1, 1, 142},
    {802, "BRAM", 4, 512, 516},
    {224, "Special Offer Price", 2, 1, 24},
    {831, "BackWord Style", 1, 1, 42},
    {830, "BackWord Inform", 1, 1, 22},
}};

constexpr std::array<ReportType, 7> kReports{{
    {4001, "PLU Total Report", 0, 5, 58, 2},
    {4002, "Non-PLU Report", 2, 5, 58, 2},
    {4003, "Scale Report", 1, 1, 12, 2},
    {4004, "Vendor Report", 4, 1, 190, 2},
    {4005, "Department Report", 5, 1, 96, 2},
    {4006, "Price Change Report", 2, 5, 18, 1},
    {4007, "Time Report", 3, 1, 496, 1},
}};

constexpr std::array<const char*, 9> kCommands{
    "WRITE", "DELETE", "READ", "READ GE", "READ LE", "READ G", "READ L", "READ ALL", "DELETE ALL"};

// The non-PLU selector names 999999 as its first and last number.
constexpr std::uint32_t kNonPluNumber = 999999;

}  // namespace

const DataType* findDataType(std::uint16_t code) {
    for (const auto& t : kTypes)
        if (t.code == code) return &t;
    return nullptr;
}

const ReportType* findReport(std::uint16_t code) {
    for (const auto& r : kReports)
        if (r.code == code) return &r;
    return nullptr;
}

const ReportType* reportForRequest(std::uint16_t recordSize, const std::uint8_t* record,
                                   std::size_t recordLen) {
    if (recordSize == 58) {
        // The host's range loop writes its key over the selector's first two
        // bytes, so the last number (offsets 5..8) is what stays readable.
        const bool nonPlu = recordLen >= 9 && keyOf(record + 5, 4, 4) == kNonPluNumber;
        return findReport(nonPlu ? 4002 : 4001);
    }
    for (const auto& r : kReports)
        if (r.recordSize == recordSize) return &r;
    return nullptr;
}

const char* typeName(std::uint16_t code) {
    if (const auto* t = findDataType(code)) return t->name;
    if (const auto* r = findReport(code)) return r->name;
    if (code == kClockType) return "Clock";
    if (code == kReportReadCode) return "Report";
    return "unknown type";
}

const char* commandName(std::uint16_t command) {
    if (command < kCommands.size()) return kCommands[command];
    if (command == kVariantQuery) return "VARIANT";
    return "other";
}

std::uint32_t keyOf(const std::uint8_t* record, std::size_t len, unsigned width) {
    std::uint32_t key = 0;
    for (unsigned i = 0; i < width && i < 4 && i < len; ++i)
        key |= static_cast<std::uint32_t>(record[i]) << (8 * i);
    return key;
}

}  // namespace scalesim
