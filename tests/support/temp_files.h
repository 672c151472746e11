// Temporary files of a test: a folder of its own under the system's
// temporary directory, removed with everything in it when the object goes.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace scalelink::test {

class TempDir {
  public:
    // The process id keeps test programs that ctest runs side by side apart;
    // the counter keeps the folders of one process apart.
    TempDir() {
        static std::atomic<unsigned> next{0};
        dir_ = std::filesystem::temp_directory_path() /
               ("scalelink_test_" + std::to_string(::getpid()) + "_" + std::to_string(next++));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    // The path of a file in the folder (not created).
    std::string path(std::string_view name) const { return (dir_ / name).string(); }
    // Writes a file of exactly these bytes; its path, or "" if it could not.
    std::string write(std::string_view name, std::string_view content) const {
        const std::string p = path(name);
        std::FILE* f = std::fopen(p.c_str(), "wb");
        if (!f) return {};
        const bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
        return std::fclose(f) == 0 && ok ? p : std::string();
    }

  private:
    std::filesystem::path dir_;
};

}  // namespace scalelink::test
