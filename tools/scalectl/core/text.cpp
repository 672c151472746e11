/*
 * Converts text between UTF-8 and the scale's code page through the library; pure ASCII passes
 * unchanged both ways. A file to be sent is cut into lines, and each goes through the routine that
 * also serves single texts, so both follow one set of rules. Text coming back is converted
 * whenever the choice names a page by either setting. The command's choice is one static object
 * handed out by reference, so a change made through it holds for later calls.
 */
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
    // Zeroed first, so the result is an empty string if the call writes nothing.
    char text[512] = {};
    scalelink_last_error_text(text, sizeof text);
    return text;
}

const char kNoCodePage[] =
    "text beyond ASCII, and the scale's code page is not named; nothing was sent. Give "
    "--codepage N when the file is UTF-8 (it is converted to code page N), or --encoding N when "
    "it is already in code page N (e.g. --codepage 1252)";

std::string toPage(const std::string& where, std::string_view text, int page) {
    std::vector<char> buf(text.size() * 2 + 1);
    unsigned long unmappable = 0;
    const int n = scalelink_text_to_scale(page, text.data(), text.size(), buf.data(), buf.size(),
                                          &unmappable);
    if (n < 0) {
        throw Failure(kExitFile, where + ": " + lastErrorText() +
                                     " (--codepage takes UTF-8; for a file already in the code "
                                     "page, use --encoding)");
    }
    // Built from the returned length, not from a terminator; an empty text still gets a one-byte
    // buffer above.
    return std::string(buf.data(), static_cast<std::size_t>(n));
}

}  // namespace

TextChoice& textChoice() {
    static TextChoice choice;
    return choice;
}

std::string scaleBytesOfText(const std::string& where, const std::string& text,
                             const TextChoice& choice) {
    // ASCII is tested first, so a plain text passes even when no page is named. With an encoding
    // set, the bytes are not checked at all.
    if (ascii(text) || choice.encoding != 0) return text;
    if (choice.codePage != 0) return toPage(where, text, choice.codePage);
    throw Failure(kExitFile, where + ": " + kNoCodePage);
}

// Line by line, so that a refusal names its line.
std::string scaleBytesOfFile(const std::string& path, std::string bytes, const TextChoice& choice) {
    if (ascii(bytes) || choice.encoding != 0) return bytes;
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    std::size_t at = 0;
    long number = 0;
    while (at < bytes.size()) {
        std::size_t end = bytes.find('\n', at);
        // The line feed stays with its line, so the joined output keeps its line ends: "ab\ncd" is
        // cut at 0..3 and 3..5. No multibyte UTF-8 character contains this byte, so a cut never
        // splits one.
        end = end == std::string::npos ? bytes.size() : end + 1;
        out += scaleBytesOfText(path + ":" + std::to_string(++number), bytes.substr(at, end - at),
                                choice);
        at = end;
    }
    return out;
}

std::string shownText(std::string_view scaleBytes, const TextChoice& choice) {
    const int page = choice.scalePage();
    if (page == 0 || ascii(scaleBytes)) return std::string(scaleBytes);
    // A single-byte character can need three bytes in UTF-8: the euro sign, 0x80 in code page
    // 1252, becomes E2 82 AC.
    std::vector<char> buf(scaleBytes.size() * 3 + 1);
    const int n = scalelink_text_from_scale(page, scaleBytes.data(), scaleBytes.size(), buf.data(),
                                            buf.size());
    if (n < 0) throw Failure(kExitFailed, "a text of the scale: " + lastErrorText());
    return std::string(buf.data(), static_cast<std::size_t>(n));
}

}  // namespace scalectl
