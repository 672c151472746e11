// Case reporting of the small Windows host programs: one "ok"/"FAIL"/"skip"
// line per case, which tests/windows/run.sh counts, and a closing summary.
#pragma once

#include <cstdio>
#include <string>

namespace host {

inline int passed = 0;
inline int failed = 0;

inline void report(bool ok, const std::string& name, const std::string& detail = {}) {
    if (ok) {
        ++passed;
        std::printf("ok   %s\n", name.c_str());
    } else {
        ++failed;
        std::printf("FAIL %s: %s\n", name.c_str(), detail.c_str());
    }
    std::fflush(stdout);
}

inline void skip(const std::string& name, const std::string& why) {
    std::printf("skip %s: %s\n", name.c_str(), why.c_str());
}

// The closing line run.sh looks for, and the program's exit code.
inline int summary() {
    std::printf("host: %d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

}  // namespace host
