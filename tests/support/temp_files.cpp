#include "support/temp_files.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace scalelink::test {

// The process id keeps test programs that ctest runs side by side apart;
// the counter keeps the folders of one process apart.
TempDir::TempDir() {
    static std::atomic<unsigned> next{0};
    m_dir = std::filesystem::temp_directory_path() /
            ("scalelink_test_" + std::to_string(::getpid()) + "_" + std::to_string(next++));
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

std::string TempDir::write(std::string_view name, std::string_view content) const {
    const std::string p = path(name);
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) return {};
    const bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
    return std::fclose(f) == 0 && ok ? p : std::string();
}

}  // namespace scalelink::test
