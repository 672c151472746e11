// Library time that runs faster than real time for one scope, so that a test
// of a time-out does not wait it out: with the default scale the 5 s receive
// time-out passes in 100 ms. A peer that acts in real time (a simulator's
// delay or trickle) must stay well inside the scaled waits.
#pragma once

#include <string>

#include "platform/platform.h"

namespace scalelink::test {

inline constexpr int kFastClock = 50;

// The setting (NAME=VALUE) that puts a child process, a tool or a C host
// the test runs, on a test clock of its own.
inline std::string testClockEnvironment(int scale = kFastClock) {
    return "SCALELINK_TEST_CLOCK_SCALE=" + std::to_string(scale);
}

class TestClock {
  public:
    explicit TestClock(int scale = kFastClock) : m_saved(platform::backend()) {
        platform::installTestClock(platform::backend(), scale);
    }
    // Only the clock's entries go back: fakes put in meanwhile stay.
    ~TestClock() { platform::removeTestClock(platform::backend(), m_saved); }
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

  private:
    platform::Backend m_saved;
};

}  // namespace scalelink::test
