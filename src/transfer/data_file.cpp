/*
 * Opens a data file for binary reading and hands back an owning handle that closes it. The path is
 * checked for null, then for its file type, and only then opened; each failure records its reason
 * before null is returned.
 */
#include "transfer/data_file.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/last_error.h"
#include "text/text_helpers.h"

namespace scalelink::transfer {

File openDataFile(const char* path) {
    if (!path) {
        recordError(SCALELINK_E_BAD_ARGUMENT, "no file path (null)");
        return nullptr;
    }
    // Regular files only: a directory or a device is no data file, whatever
    // fopen makes of it.
    std::error_code error;
    // With an error code the query reports failure without throwing. A missing or unreadable path
    // then does not count as existing and goes on to fopen, whose errno names the reason.
    const auto status = std::filesystem::status(std::filesystem::path(path), error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        recordError(SCALELINK_E_FILE_OPEN, text::FormatText("%.300s: %s", path,
                                                            std::filesystem::is_directory(status)
                                                                ? "it is a directory"
                                                                : "it is not a regular file"));
        return nullptr;
    }
    errno = 0;
    File file(std::fopen(path, "rb"));
    if (!file) {
        // Copied at once, because the formatting below may change errno.
        const int error = errno;
        const char* why = error == ENOENT   ? "no such file"
                          : error == EACCES ? "permission denied"
                          : error == EISDIR ? "it is a directory"
                                            : "it cannot be opened";
        recordError(SCALELINK_E_FILE_OPEN, text::FormatText("%.300s: %s (%d)", path, why, error));
    }
    return file;
}

}  // namespace scalelink::transfer
