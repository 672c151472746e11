// The data types a host names, as the library describes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scalelink.h"

namespace scalectl {

using BinToStrFn = int(SCALELINK_CALL*)(const void*, unsigned long, char*, unsigned long,
                                        const char*);
using StrToBinFn = int(SCALELINK_CALL*)(const char*, unsigned long, void*, unsigned long,
                                        const char*);

// One data type as a host sees it: the catalogue name the library accepts in
// command lines, and what a host needs to convert and range over its records.
struct TypeInfo {
    const char* name;
    int code;
    int recordSize;
    int keyWidth;  // key bytes at offset 0, little-endian
    bool isReport;
    BinToStrFn binToStr;
    StrToBinFn strToBin;
    std::uint32_t keyMax = 0;  // the largest key the key field holds
    int recordsPerFrame = 1;   // records one frame (and one binary file block) carries
};

const std::vector<TypeInfo>& types();
// Case-insensitive, whole name; throws a usage Failure listing the names.
const TypeInfo& findType(std::string_view name);
std::string typeNameList(bool reports = false);  // the data types, or the reports
// The largest key a range can name for the type: the key field's limit, and
// never above what the library's integer reading accepts.
std::uint32_t largestKey(const TypeInfo& type);
// A key range given on the command line, checked against the type's keys:
// a usage Failure naming the valid range for a negative key, one beyond the
// key field, or FIRST above LAST.
struct KeyRange {
    std::uint32_t first = 0, last = 0;
    std::uint64_t count() const { return std::uint64_t{last} - first + 1; }
};
KeyRange checkedRange(const TypeInfo& type, const std::optional<std::string>& first,
                      const std::optional<std::string>& last);
// The line that writes the record a read delivered as readLine, without a
// line end; nullopt when the library cannot turn it.
std::optional<std::string> writeForm(const TypeInfo& type, std::string_view readLine);
std::uint32_t recordKey(const TypeInfo& type, const unsigned char* record);

}  // namespace scalectl
