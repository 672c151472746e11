// The data files the loaders read, opened for binary reading and closed on
// every path.
#pragma once

#include <cstdio>
#include <memory>

namespace scalelink::transfer {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

inline File openDataFile(const char* path) {
    return File(path ? std::fopen(path, "rb") : nullptr);
}

}  // namespace scalelink::transfer
