// The scale's code page: files in UTF-8 converted to it before sending
// (--codepage N), files already in it sent as they are (--encoding N), and
// the scale's texts shown in UTF-8 whenever either names it.
#pragma once

#include <string>
#include <string_view>

namespace scalectl {

struct TextChoice {
    int codePage = 0;  // the file is UTF-8; the scale's texts are in this code page
    int encoding = 0;  // the file is already in this code page
    // The scale's code page either names; 0: none named.
    int scalePage() const { return codePage != 0 ? codePage : encoding; }
};

// The command line's choice (--codepage, --encoding), for every file and line
// of the command that has no choice of its own (a fleet file's keys).
TextChoice& textChoice();

// The bytes of a text data file as the scale takes them: converted from
// UTF-8 under codePage, as they are under encoding. A file Failure for a
// line that cannot be converted (with its number and byte), and for a file
// with non-ASCII text when neither is named, before anything is sent.
std::string scaleBytesOfFile(const std::string& path, std::string bytes, const TextChoice& choice);

// One text (a cell of a shop's file) as the scale takes it, by the same
// rules; a Failure names it by where.
std::string scaleBytesOfText(const std::string& where, const std::string& text,
                             const TextChoice& choice);

// A text of the scale as shown to the user: UTF-8 when the choice names the
// scale's code page, else the bytes as they are. A byte the code page leaves
// undefined is a Failure naming it.
std::string shownText(std::string_view scaleBytes, const TextChoice& choice = textChoice());

}  // namespace scalectl
