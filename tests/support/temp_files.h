// Temporary files of a test: a folder of its own under the system's
// temporary directory, removed with everything in it when the object goes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace scalelink::test {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& dir() const { return m_dir; }
    // The path of a file in the folder (not created).
    std::string path(std::string_view name) const { return (m_dir / name).string(); }
    // Writes a file of exactly these bytes; its path, or "" if it could not.
    std::string write(std::string_view name, std::string_view content) const;

  private:
    std::filesystem::path m_dir;
};

}  // namespace scalelink::test
