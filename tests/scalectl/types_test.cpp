// scalectl keeps its own list of the data types (it sees the library only
// through the public exports); that list must be the library's table.
#if defined(SCALECTL_TYPES_LINKED)

#include <gtest/gtest.h>

#include <string>

#include "catalog/data_types.h"
#include "scalectl.h"

namespace {

TEST(ScalectlTypes, AreTheLibrarysTableInItsOrder) {
    const auto& types = scalectl::types();
    const auto& table = scalelink::catalog::kDataTypes;
    ASSERT_EQ(types.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const scalectl::TypeInfo& t = types[i];
        SCOPED_TRACE(table[i].name);
        EXPECT_EQ(t.code, table[i].code);
        EXPECT_EQ(std::string(t.name), table[i].name);
        EXPECT_EQ(t.recordSize, table[i].recordSize);
        EXPECT_EQ(t.keyWidth, table[i].keyWidth);
        EXPECT_EQ(t.isReport, table[i].isReport());
    }
}

}  // namespace

#endif
