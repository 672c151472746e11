/*
 * Saves and loads the simulator's store and clock as lines of text, and reads report data files
 * with the same hex and code parsers. Saving writes every record under its type's code. Loading
 * takes the lines apart again and lets Store::put work out each key from the record's bytes, so
 * keys are not in the file. Both loaders collect into local objects first and hand them over after
 * the last line has parsed, so an error halfway changes nothing for the caller. Errors in a line
 * carry the path and line number.
 */
#include "state_file.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace scalesim {
namespace {

constexpr const char* kMagic = "scalesim-state 1";

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Hex bytes, blanks allowed between digits pairs; false on anything else.
bool parseHex(const std::string& text, std::vector<std::uint8_t>& out) {
    // The first digit of a pair waits here until its partner comes; -1 means none is waiting. For
    // "4f", high is 4, then d is 15, and 4 << 4 | 15 gives 0x4f.
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r') {
            // A blank may not split a pair: "4 f" is refused, "4f 0a" is taken.
            if (high >= 0) return false;
            continue;
        }
        const int d = hexDigit(c);
        if (d < 0) return false;
        if (high < 0) {
            high = d;
        } else {
            out.push_back(static_cast<std::uint8_t>(high << 4 | d));
            high = -1;
        }
    }
    // An odd number of digits leaves one waiting and fails. Empty text passes and adds no bytes.
    return high < 0;
}

std::string toHex(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        s.push_back(digits[b >> 4]);
        s.push_back(digits[b & 15]);
    }
    return s;
}

bool parseCode(std::istringstream& in, std::uint16_t& code) {
    unsigned long value = 0;
    // Read into a wider type first, so that 70000 is refused instead of wrapping to a 16-bit code.
    if (!(in >> value) || value > 0xFFFF) return false;
    code = static_cast<std::uint16_t>(value);
    return true;
}

// The blank after the code or word is still in front of what this returns; parseHex skips it.
std::string rest(std::istringstream& in) {
    std::string r;
    std::getline(in, r);
    return r;
}

}  // namespace

bool saveState(const std::string& path, const Store& store, const std::vector<std::uint8_t>& clock,
               std::string& error) {
    const std::string tmp = path + ".tmp";
    {
        // The stream lives in this inner block so that the file is closed before the rename below.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) {
            error = "cannot write " + tmp;
            return false;
        }
        out << kMagic << '\n';
        // An empty clock gets no line, since loadState takes a clock line with exactly six bytes
        // and nothing else.
        if (!clock.empty()) out << "clock " << toHex(clock) << '\n';
        for (const auto& [type, records] : store.types())
            for (const auto& [key, rec] : records)
                out << "record " << type << ' ' << toHex(rec) << '\n';
        // Flushing here makes a failed write of buffered data, such as on a full disk, show in the
        // check below, before the old file is replaced.
        out.flush();
        if (!out) {
            error = "cannot write " + tmp;
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        error = "cannot replace " + path + ": " + ec.message();
        return false;
    }
    return true;
}

bool loadState(const std::string& path, Store& store, std::vector<std::uint8_t>& clock,
               std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // With no file there, store and clock keep what the caller had in them.
        if (!std::filesystem::exists(path)) return true;
        error = "cannot read " + path;
        return false;
    }
    Store loaded;
    std::vector<std::uint8_t> loadedClock;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        // Takes off the CR that a Windows line end leaves behind, so the first line still equals
        // the magic text.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto bad = [&] {
            error = path + ":" + std::to_string(lineNo) + ": not a state line";
            return false;
        };
        if (lineNo == 1) {
            if (line != kMagic) return bad();
            continue;
        }
        if (line.empty()) continue;
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "clock") {
            // parseHex appends, so the bytes of an earlier clock line must go first; the last
            // clock line counts.
            loadedClock.clear();
            if (!parseHex(rest(words), loadedClock) || loadedClock.size() != 6) return bad();
        } else if (word == "record") {
            std::uint16_t type = 0;
            std::vector<std::uint8_t> rec;
            if (!parseCode(words, type) || !parseHex(rest(words), rec)) return bad();
            // Of two records with the same type and key, the later line replaces the earlier.
            loaded.put(type, std::move(rec));
        } else {
            return bad();
        }
    }
    // A file holding just the first line is a valid empty state; one without any line is an error.
    if (lineNo == 0) {
        error = path + ": empty state file";
        return false;
    }
    store = std::move(loaded);
    clock = std::move(loadedClock);
    return true;
}

bool loadReportFile(const std::string& path,
                    std::map<std::uint16_t, std::vector<std::uint8_t>>& reports,
                    std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::map<std::uint16_t, std::vector<std::uint8_t>> loaded;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        std::istringstream words(line);
        std::uint16_t code = 0;
        // The code is checked before loaded[code] makes an entry. As parseHex appends, "4001 0c"
        // followed by "4001 00" gives the bytes 0c 00.
        if (!parseCode(words, code) || !parseHex(rest(words), loaded[code])) {
            error = path + ":" + std::to_string(lineNo) + ": expected a report code and hex bytes";
            return false;
        }
    }
    // A code found in the file replaces the caller's data for it as a whole; other codes stay as
    // they were.
    for (auto& [code, data] : loaded) reports[code] = std::move(data);
    return true;
}

}  // namespace scalesim
