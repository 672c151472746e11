// Bearer tokens: the file holds `ROLE SHA256-HEX [LABEL]` per line, never a
// token itself, so a copy of the file lets no one in.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace scalectl::serve {

enum class Role { Viewer, Operator };

struct TokenEntry {
    Role role = Role::Viewer;
    std::string hash;   // lower-case hex of the SHA-256 of the token
    std::string label;  // who holds it, as runs record it
};

std::string sha256Hex(const std::string& data);
std::optional<Role> roleNamed(const std::string& name);

// Throws Failure (exit 6) naming the line of a bad entry.
std::vector<TokenEntry> loadTokens(const std::string& path);
// The entry whose hash is the token's; compared in constant time.
std::optional<TokenEntry> findToken(const std::vector<TokenEntry>& entries,
                                    const std::string& token);
// A new token of 32 random bytes from /dev/urandom, as hex; its line is
// appended to the file (created with mode 0600) before it is returned.
std::string addToken(const std::string& path, Role role, const std::string& label);

}  // namespace scalectl::serve
