#include "catalog/catalog.h"

#include "text/text_helpers.h"

namespace scalelink::catalog {

// The order decides which entry a lookup finds first.
const std::array<FILETYPE, 28> FileTypeTable = {{
    {207, "PLU", false, false},
    {209, "Extra Text", false, false},
    {220, "Advertisement", false, false},
    {216, "Preset Key", false, false},
    {219, "Date Text", false, false},
    {214, "Barcode", false, false},
    {213, "Run Message", false, false},
    {215, "Tare", false, false},
    {243, "Default Label", false, false},
    {210, "Group", false, false},
    {208, "PLU Label", false, false},
    {204, "Vendor", false, false},
    {218, "Tax Rate", false, false},
    {221, "Discount", false, false},
    {212, "Store Name", false, false},
    {233, "Keyboard Config", false, false},
    {211, "Head and Foot", false, false},
    {802, "BRAM", false, false},
    {224, "Special Offer Price", false, false},
    {830, "BackWord Inform", false, false},
    {831, "BackWord Style", false, false},
    {4001, "PLU Total Report", false, true},
    {4002, "Non-PLU Report", false, true},
    {4003, "Scale Report", false, true},
    {4004, "Vendor Report", true, true},
    {4005, "Department Report", true, true},
    {4006, "Price Change Report", false, true},
    {4007, "Time Report", false, true},
}};

// Kind 2 occurs twice; the reply length tells the two apart.
const std::array<REPORTTYPE, 7> ReportTypeTable = {{
    {4001, 0, 5, 58},
    {4002, 2, 5, 58},
    {4003, 1, 1, 12},
    {4004, 4, 1, 190},
    {4005, 5, 1, 96},
    {4006, 2, 5, 18},
    {4007, 3, 1, 496},
}};

const std::array<COMMAND, 9> CommandTable = {{
    {0, "WRITE"},
    {1, "DELETE"},
    {2, "READ"},
    {3, "READ GE"},
    {4, "READ LE"},
    {5, "READ G"},
    {6, "READ L"},
    {7, "READ ALL"},
    {8, "DELETE ALL"},
}};

const std::array<const char*, 6> BarcodeTypeNames = {
    "EAN 8", "EAN13", "CODE 25 Narrow", "CODE 25, Wide", "EAN 128", "EAN 13+5",
};

int LookupTypeCode(std::string_view name) {
    for (const auto& t : FileTypeTable) {
        if (text::equalsIgnoreCase(name, t.name)) return t.code;
    }
    return -1;
}

int LookupCommandCode(std::string_view name) {
    for (const auto& c : CommandTable) {
        if (text::equalsIgnoreCase(name, c.name)) return c.code;
    }
    return -1;
}

const FILETYPE* findFileType(int code) {
    for (const auto& t : FileTypeTable) {
        if (t.code == code) return &t;
    }
    return nullptr;
}

bool IsReportType(int code) {
    const FILETYPE* t = findFileType(code);
    return t && t->isReport;
}

bool IsReadOnceType(int code) {
    const FILETYPE* t = findFileType(code);
    return t && t->readOnce;
}

int FindReportCode(int kind, int n) {
    for (const auto& r : ReportTypeTable) {
        if (r.kind != kind) continue;
        const std::int64_t distance = static_cast<std::int64_t>(n) - r.recordCount * r.recordSize;
        if ((distance < 0 ? -distance : distance) < r.recordSize) return r.code;
    }
    return 0;
}

int ReportRecordCount(int kind) {
    for (const auto& r : ReportTypeTable) {
        if (r.kind == kind) return r.recordCount;
    }
    return 0;
}

const char* BarcodeTypeName(int index) {
    return index >= 0 && index < static_cast<int>(BarcodeTypeNames.size()) ? BarcodeTypeNames[index]
                                                                           : nullptr;
}

}  // namespace scalelink::catalog
