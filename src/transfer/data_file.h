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

// The file, or null with the reason recorded as the thread's last error.
File openDataFile(const char* path);

}  // namespace scalelink::transfer
