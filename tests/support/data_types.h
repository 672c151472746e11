// The data type and command codes the tests name, taken from the library's
// own tables so that no test writes a code of its own.
#pragma once

#include <cstdint>
#include <string_view>

#include "catalog/catalog.h"

namespace scalelink::test {

// The code of the type of this name in the library's table; a name the table
// does not hold does not compile.
consteval std::uint16_t typeCode(std::string_view name) {
    for (const catalog::DataType& t : catalog::kDataTypes) {
        if (name == t.name) return t.code;
    }
    throw "no data type of this name";
}

inline constexpr std::uint16_t kPlu = typeCode("PLU");
inline constexpr std::uint16_t kTare = typeCode("Tare");
inline constexpr std::uint16_t kScaleReport = typeCode("Scale Report");

inline constexpr std::uint16_t kWriteCommand = catalog::kWrite;

}  // namespace scalelink::test
