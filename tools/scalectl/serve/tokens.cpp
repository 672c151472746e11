/*
 * Creates bearer tokens and checks presented ones against a file of their hashes. addToken appends
 * an entry and hands the plain token back once, loadTokens turns the file into a list, and
 * findToken hashes what a client presents and looks for it there. The file is all they share, so a
 * list loaded earlier does not contain a token added since.
 */
#include "serve/tokens.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "core/failure.h"

namespace scalectl::serve {

namespace {

// Writes the high four bits first: 0xa5 becomes "a5", and 32 bytes become 64 characters.
std::string hex(const unsigned char* bytes, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Upper case is refused because findToken compares characters with the lower-case output of hex().
bool isHash(const std::string& s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

std::string sha256Hex(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        throw Failure(kExitFailed, "SHA-256 is not available");
    return hex(digest, size);
}

std::optional<Role> roleNamed(const std::string& name) {
    if (name == "viewer") return Role::Viewer;
    if (name == "operator") return Role::Operator;
    return std::nullopt;
}

std::vector<TokenEntry> loadTokens(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw Failure(kExitFile, "cannot read the token file " + path);
    std::vector<TokenEntry> entries;
    std::string line;
    // Counts blank and comment lines as well, so the number in the error matches the file.
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') continue;
        std::istringstream words(line);
        std::string role, hash, label;
        words >> role >> hash;
        // Takes the rest of the line, so a label may contain spaces; without one it stays empty.
        std::getline(words >> std::ws, label);
        auto r = roleNamed(role);
        if (!r || !isHash(hash)) {
            throw Failure(kExitFile, path + ":" + std::to_string(number) +
                                         ": expected ROLE SHA256-HEX [LABEL] with ROLE viewer "
                                         "or operator and 64 lower-case hex digits");
        }
        entries.push_back({*r, hash, label});
    }
    return entries;
}

// Goes through all entries even after a match; with duplicate hashes the first entry wins. The
// inner loop indexes 64 characters of e.hash, a length loadTokens guarantees through isHash.
std::optional<TokenEntry> findToken(const std::vector<TokenEntry>& entries,
                                    const std::string& token) {
    const std::string hash = sha256Hex(token);
    std::optional<TokenEntry> found;
    for (const TokenEntry& e : entries) {
        unsigned char diff = 0;
        for (std::size_t i = 0; i < hash.size(); ++i)
            diff |= static_cast<unsigned char>(hash[i] ^ e.hash[i]);
        if (diff == 0 && !found) found = e;
    }
    return found;
}

std::string addToken(const std::string& path, Role role, const std::string& label) {
    // A line break in the label would begin another entry in the file.
    if (label.find_first_of("\r\n") != std::string::npos)
        throw Failure(kExitUsage, "a label is one line");
    unsigned char bytes[32];
    const int random = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (random < 0 || ::read(random, bytes, sizeof bytes) != static_cast<ssize_t>(sizeof bytes)) {
        if (random >= 0) ::close(random);
        throw Failure(kExitFailed, "cannot read /dev/urandom");
    }
    ::close(random);
    const std::string token = hex(bytes, sizeof bytes);
    std::string line = std::string(role == Role::Operator ? "operator" : "viewer") + " " +
                       sha256Hex(token) + (label.empty() ? "" : " " + label) + "\n";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) throw Failure(kExitFile, "cannot append to the token file " + path);
    // A short write counts as failure, and so does an error from close, so the token is returned
    // only once its line was accepted in full.
    const bool whole = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (::close(fd) != 0 || !whole)
        throw Failure(kExitFile, "cannot append to the token file " + path);
    return token;
}

}  // namespace scalectl::serve
