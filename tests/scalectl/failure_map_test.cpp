// scalectl's one map from the library's last error to an exit code knows
// every code the library names: a code added to the library without a line
// in the map would give its failures an exit code by accident.
#if defined(SCALECTL_EXECUTABLE)

#include <gtest/gtest.h>

#include "core/failure.h"
#include "scalelink.h"

namespace {

TEST(ScalectlFailureMap, EveryLibraryErrorHasItsExitCode) {
    int code = 0;
    for (; scalelink_error_name(code) != nullptr; ++code) {
        SCOPED_TRACE(scalelink_error_name(code));
        const auto exit = scalectl::mappedExitCode(code);
        ASSERT_TRUE(exit.has_value()) << "add it to kErrorExits in tools/scalectl/core/failure.cpp";
        EXPECT_GE(*exit, scalectl::kExitFailed);
        EXPECT_LE(*exit, scalectl::kExitFile);
    }
    EXPECT_GT(code, SCALELINK_E_INTERNAL);
}

}  // namespace

#endif
