// The data files the loaders read, opened for binary reading and closed on
// every path.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

namespace scalelink::transfer {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Regular files only: a directory or a device is no data file, whatever
// fopen makes of it.
inline File openDataFile(const char* path) {
    if (!path) return nullptr;
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::path(path), error)) return nullptr;
    return File(std::fopen(path, "rb"));
}

}  // namespace scalelink::transfer
