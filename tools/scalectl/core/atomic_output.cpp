// Whole-or-nothing output files and durable appends (atomic_output.h).
#include "core/atomic_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/failure.h"

namespace scalectl {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& path, const char* step, int error) {
    throw Failure(kExitFile, "cannot write " + path + " (" + step + ": " + std::strerror(error) +
                                 "); check the directory and the free space; the old file, if "
                                 "any, is as it was");
}

// Every byte, through short writes and interrupted calls.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The file a path ends in once links are followed: the temporary name goes
// beside it, so that the rename replaces the file and keeps the link.
fs::path finalTarget(const std::string& path) {
    std::error_code ec;
    fs::path p(path);
    for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(p, ec)); ++hops) {
        fs::path to = fs::read_symlink(p, ec);
        if (ec) break;
        p = to.is_absolute() ? to : p.parent_path() / to;
    }
    return p;
}

void writeInPlace(const std::string& path, int fd, std::string_view bytes, bool closeIt) {
    if (!writeAll(fd, bytes)) {
        const int e = errno;
        if (closeIt) ::close(fd);
        fail(path, "write", e);
    }
    if (closeIt && ::close(fd) != 0) fail(path, "close", errno);
}

}  // namespace

void writeFileAtomically(const std::string& path, std::string_view bytes) {
    if (path.empty() || path == "-") {
        std::fflush(stdout);
        writeInPlace("standard output", STDOUT_FILENO, bytes, false);
        return;
    }
    const fs::path target = finalTarget(path);
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // A device or a pipe: there is nothing to replace.
        const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) fail(path, "open", errno);
        writeInPlace(path, fd, bytes, true);
        return;
    }
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string temp = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) fail(path, "create a temporary file beside it", errno);
    auto abandon = [&](const char* step, int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        fail(path, step, error);
    };
    // The new file keeps the mode an existing one had (mkstemp makes 0600).
    const mode_t mode = ::stat(target.c_str(), &st) == 0 ? st.st_mode & 07777 : [] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    if (::fchmod(fd, mode) != 0) abandon("chmod", errno);
    if (!writeAll(fd, bytes)) abandon("write", errno);
    if (::fsync(fd) != 0) abandon("fsync", errno);
    if (::close(fd) != 0) {
        const int e = errno;
        ::unlink(temp.c_str());
        fail(path, "close", e);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int e = errno;
        ::unlink(temp.c_str());
        fail(path, "rename", e);
    }
    // The rename itself lasts once the directory is on disk.
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

void checkAppendable(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        throw Failure(kExitFile, "cannot open the journal " + path + " to append to it (" +
                                     std::strerror(errno) + ")");
    }
    ::close(fd);
}

void appendDurably(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) fail(path, "open", errno);
    if (!writeAll(fd, bytes)) {
        const int e = errno;
        ::close(fd);
        fail(path, "write", e);
    }
    // A device (/dev/full, a pipe) takes no fsync; its write was checked.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fsync(fd) != 0) {
        const int e = errno;
        ::close(fd);
        fail(path, "fsync", e);
    }
    if (::close(fd) != 0) fail(path, "close", errno);
}

}  // namespace scalectl
