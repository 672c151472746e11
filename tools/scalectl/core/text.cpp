#include "core/text.h"

#include <algorithm>
#include <vector>

#include "core/failure.h"
#include "scalelink.h"

namespace scalectl {

namespace {

bool ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string lastErrorText() {
    char text[512] = {};
    scalelink_last_error_text(text, sizeof text);
    return text;
}

// Line by line, so that a refusal names its line.
std::string converted(const std::string& path, const std::string& bytes, int page) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    std::vector<char> buf;
    std::size_t at = 0;
    long number = 0;
    while (at < bytes.size()) {
        std::size_t end = bytes.find('\n', at);
        end = end == std::string::npos ? bytes.size() : end + 1;
        const std::string_view line(bytes.data() + at, end - at);
        ++number;
        if (ascii(line)) {
            out += line;
        } else {
            buf.resize(line.size() * 2 + 1);
            unsigned long unmappable = 0;
            const int n = scalelink_text_to_scale(page, line.data(), line.size(), buf.data(),
                                                  buf.size(), &unmappable);
            if (n < 0) {
                throw Failure(kExitFile, path + ":" + std::to_string(number) + ": " +
                                             lastErrorText() +
                                             " (--codepage takes a UTF-8 file; for a file "
                                             "already in the code page, use --encoding)");
            }
            out.append(buf.data(), static_cast<std::size_t>(n));
        }
        at = end;
    }
    return out;
}

}  // namespace

TextChoice& textChoice() {
    static TextChoice choice;
    return choice;
}

std::string scaleBytesOfFile(const std::string& path, std::string bytes, const TextChoice& choice) {
    if (choice.codePage != 0) return converted(path, bytes, choice.codePage);
    if (choice.encoding != 0) return bytes;
    const auto high = std::find_if(bytes.begin(), bytes.end(),
                                   [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (high == bytes.end()) return bytes;
    const long line = 1 + std::count(bytes.begin(), high, '\n');
    throw Failure(kExitFile, path + ":" + std::to_string(line) +
                                 ": text beyond ASCII, and the scale's code page is not named; "
                                 "nothing was sent. Give --codepage N when the file is UTF-8 "
                                 "(it is converted to code page N), or --encoding N when it is "
                                 "already in code page N (e.g. --codepage 1252)");
}

std::string shownText(std::string_view scaleBytes, const TextChoice& choice) {
    const int page = choice.scalePage();
    if (page == 0 || ascii(scaleBytes)) return std::string(scaleBytes);
    std::vector<char> buf(scaleBytes.size() * 3 + 1);
    const int n = scalelink_text_from_scale(page, scaleBytes.data(), scaleBytes.size(), buf.data(),
                                            buf.size());
    if (n < 0) throw Failure(kExitFailed, "a text of the scale: " + lastErrorText());
    return std::string(buf.data(), static_cast<std::size_t>(n));
}

}  // namespace scalectl
