/*
 * Searches the constant tables from the front and returns the first match, so table order decides
 * between entries that share a key, and concurrent calls need no lock.
 */
#include "catalog/catalog.h"

#include "text/text_helpers.h"

namespace scalelink::catalog {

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
        // Widened to 64 bits so that an extreme n cannot overflow the subtraction. For kind 0,
        // five records of 58 bytes make 290, so 233 to 347 bytes match and 348 does not.
        const std::int64_t distance = static_cast<std::int64_t>(n) - r.recordCount * r.recordSize;
        if ((distance < 0 ? -distance : distance) < r.recordSize) return r.code;
    }
    return 0;
}

int ReportRecordCount(int kind) {
    for (const auto& r : ReportTypeTable) {
        // Two rows share kind 2, but both hold 5 records, so the first answers for either.
        if (r.kind == kind) return r.recordCount;
    }
    return 0;
}

const char* BarcodeTypeName(int index) {
    return index >= 0 && index < static_cast<int>(BarcodeTypeNames.size()) ? BarcodeTypeNames[index]
                                                                           : nullptr;
}

}  // namespace scalelink::catalog
