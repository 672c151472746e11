// A test that puts fakes into the platform table: each test starts from the
// table as it was and gets it back afterwards, however the test ends.
#pragma once

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace scalelink::test {

class BackendOverride : public ::testing::Test {
  protected:
    void SetUp() override { m_saved = platform::backend(); }
    void TearDown() override { restoreBackend(); }

    // The table as it was before the test, ahead of the test's own end (for
    // clean-up that must run on the real thing).
    void restoreBackend() { platform::backend() = m_saved; }

    // The table the library calls through; assign fakes to its entries.
    static platform::Backend& os() { return platform::backend(); }

  private:
    platform::Backend m_saved{};
};

}  // namespace scalelink::test
