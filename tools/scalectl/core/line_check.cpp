// A data file checked whole before anything goes on the wire: lines the
// library cannot take (bad), lines whose record keeps other values than the
// line gave (changed: rounded, cut, clamped), and memory images that are not
// there.
#include <filesystem>
#include <set>
#include <utility>

#include "core/failure.h"
#include "core/files.h"
#include "core/output.h"

namespace scalectl {

namespace {

constexpr std::size_t kShown = 20;  // problems listed in full, per kind

std::vector<std::string> columnsOf(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    std::vector<std::string> columns;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = line.find(',', start);
        columns.emplace_back(line.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    // A line may end with its separator, or with empty columns that mean 0.
    while (!columns.empty() && columns.back().empty()) columns.pop_back();
    return columns;
}

// Where a column of a loader line starts and ends; npos past the last.
std::pair<std::size_t, std::size_t> columnSpan(std::string_view line, int column) {
    std::size_t start = 0;
    for (int i = 1; i < column; ++i) {
        start = line.find(',', start);
        if (start == std::string_view::npos) return {start, start};
        ++start;
    }
    std::size_t end = line.find(',', start);
    return {start, end == std::string_view::npos ? line.size() : end};
}

bool isUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t n = c < 0x80         ? 1
                              : (c >> 5) == 6  ? 2
                              : (c >> 4) == 14 ? 3
                              : (c >> 3) == 30 ? 4
                                               : 0;
        if (n == 0 || i + n > text.size()) return false;
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += n;
    }
    return true;
}

// One character fewer at the end: a whole UTF-8 sequence when the text is
// UTF-8, else one byte (the library then says whether a double-byte
// character is cut).
void dropLastCharacter(std::string& text) {
    const bool utf8 = isUtf8(text);
    if (text.empty()) return;
    text.pop_back();
    while (utf8 && !text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) {
        text.pop_back();
    }
    if (utf8 && !text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
}

struct LineVerdict {
    int result = 0;  // scalelink_check_line's: 0 sound, 1 warned, -1 refused
    scalelink_line_check_t check{};
};

LineVerdict checkLine(const TypeInfo& type, const std::string& text, int codePage) {
    LineVerdict v;
    v.check.size = sizeof v.check;
    v.check.codePage = codePage;
    v.result = scalelink_check_line(type.code, text.data(), static_cast<unsigned long>(text.size()),
                                    ",", &v.check, sizeof v.check);
    if (v.result < 0 && scalelink_last_error() != SCALELINK_E_BAD_FILE_LINE) {
        throw Failure(kExitFailed, std::string("the library cannot check ") + type.name +
                                       " lines (error " + std::to_string(scalelink_last_error()) +
                                       "); this scalectl and its library do not match");
    }
    v.check.detail[sizeof v.check.detail - 1] = '\0';
    return v;
}

}  // namespace

RecordVerdict checkRecordLine(const TypeInfo& type, const std::string& line, int codePage) {
    RecordVerdict out;
    out.text = line;
    if (line.find('\0') != std::string::npos) {
        out.bad = "the line holds a NUL byte, which no text line does";
        return out;
    }
    LineVerdict v = checkLine(type, out.text, codePage);
    if (v.result < 0) {
        out.bad = v.check.detail;
        return out;
    }
    // An over-long text is cut to its last whole character here, so that the
    // scale never shows half a character.
    const int column = v.check.column;
    if (v.result == 1 && v.check.kind == SCALELINK_KIND_TEXT && column > 0) {
        const std::string first = v.check.detail;
        while (v.result == 1 && v.check.kind == SCALELINK_KIND_TEXT && v.check.column == column) {
            auto [from, to] = columnSpan(out.text, column);
            if (from == std::string::npos || from == to) break;
            std::string value = out.text.substr(from, to - from);
            dropLastCharacter(value);
            out.text.replace(from, to - from, value);
            v = checkLine(type, out.text, codePage);
        }
        out.shortened = first + "; shortened to its last whole character";
        if (v.result < 0) {
            out.bad = v.check.detail;
            return out;
        }
    }
    // Fewer columns than the type has is how most files are written (the
    // rest reads as 0): no value of the line is lost.
    if (v.result == 1 && out.shortened.empty() && v.check.column > 0) {
        out.changed = v.check.detail;
    }
    return out;
}

namespace {

// Lines of a spreadsheet export: ';' or tabs between the columns and no ','.
// They are bad as a whole, with the separator named and the way to read them.
std::set<long> linesWithOtherSeparators(const DataFile& file, FileCheck& check) {
    std::set<long> lines;
    for (std::size_t i = file.firstDataLine; i < file.lines.size(); ++i) {
        const std::string& line = file.lines[i];
        if (line.empty() || line.find(',') != std::string::npos) continue;
        const bool semicolon = line.find(';') != std::string::npos;
        if (!semicolon && line.find('\t') == std::string::npos) continue;
        const char* sep = semicolon ? "';'" : "tabs";
        const char* key = semicolon ? "\";\"" : "\"\\t\"";
        check.bad.push_back(
            {static_cast<long>(i + 1),
             std::string("the columns are separated by ") + sep +
                 ", not ','; read such a file with --map MAP.toml (separator = " + key + ")"});
        lines.insert(static_cast<long>(i + 1));
    }
    return lines;
}

void list(const std::string& path, const std::vector<LineProblem>& problems, const char* kind,
          const char* prefix) {
    for (std::size_t i = 0; i < problems.size() && i < kShown; ++i) {
        warn(path + ":" + std::to_string(problems[i].line) + ": " + prefix + problems[i].what);
    }
    if (problems.size() > kShown) {
        warn(path + ": " + std::to_string(problems.size() - kShown) + " more " + kind +
             " lines not listed");
    }
}

// The image file a memory-image header line names (its 8th column), as the
// path the library opens: relative paths count from the header file's folder.
std::string imagePath(const DataFile& file) {
    const std::vector<std::string> header = columnsOf(file.lines.empty() ? "" : file.lines[0]);
    if (header.size() < 8 || header[7].empty()) return {};
    std::filesystem::path image(header[7]);
    if (image.is_relative() && !file.fromStdin)
        image = std::filesystem::path(file.path).parent_path() / image;
    return image.string();
}

void checkImage(const DataFile& file, FileCheck& check) {
    const std::string image = imagePath(file);
    std::error_code error;
    const auto size = image.empty() ? 0 : std::filesystem::file_size(image, error);
    if (image.empty()) {
        check.bad.push_back({1, "the header line names no image file in its 8th column"});
    } else if (error) {
        check.bad.push_back({1, "image file " + image + ": " + error.message()});
    } else if (size == 0 || size % 512 != 0) {
        check.bad.push_back({1, "image file " + image + " holds " + std::to_string(size) +
                                    " bytes, not whole 512-byte blocks; it is cut short"});
    }
}

}  // namespace

FileCheck checkDataFile(const DataFile& file) {
    FileCheck check;
    if (file.mode == 0) return check;  // binary: binaryBlocks checks it
    if (file.isMemoryImage()) {
        if (file.isWrite()) checkImage(file, check);
    } else if (file.isWrite() && file.type->strToBin != nullptr && !file.type->isReport) {
        const std::set<long> otherSeparator = linesWithOtherSeparators(file, check);
        for (const FileRecord& record : file.records) {
            if (otherSeparator.count(record.line)) continue;
            RecordVerdict verdict = checkRecordLine(*file.type, record.text, 0);
            if (!verdict.bad.empty()) {
                check.bad.push_back({record.line, verdict.bad});
                continue;
            }
            if (!verdict.shortened.empty()) {
                check.changed.push_back({record.line, verdict.shortened});
                check.rewritten = true;
            } else if (!verdict.changed.empty()) {
                check.changed.push_back({record.line, verdict.changed});
            }
            check.good.push_back({record.line, std::move(verdict.text)});
        }
    }
    list(file.path, check.bad, "bad", "");
    list(file.path, check.changed, "changed", "warning: the record cannot hold the value: ");
    return check;
}

DataFile preparedForSending(const DataFile& file, const FileCheck& check,
                            const CheckOptions& options) {
    const std::string lines =
        std::to_string(check.bad.size()) + (check.bad.size() == 1 ? " bad line" : " bad lines");
    if (!check.bad.empty() && (!options.skipBad || file.isMemoryImage())) {
        throw Failure(kExitFile, lines + " in " + file.path + "; nothing was sent" +
                                     (file.isMemoryImage() ? "" : " (--skip-bad sends the rest)"));
    }
    if (!check.changed.empty() && options.strict) {
        throw Failure(kExitFile, std::to_string(check.changed.size()) + " lines of " + file.path +
                                     " hold values their records cannot keep; nothing was sent "
                                     "(--strict)");
    }
    DataFile prepared = file;
    if (file.isMemoryImage() && file.isWrite()) {
        // The library opens the image relative to the working folder: hand it
        // a header line that names the image as found.
        std::vector<std::string> header = columnsOf(file.lines[0]);
        header[7] = std::filesystem::absolute(imagePath(file)).string();
        std::string line;
        for (const std::string& c : header) line += (line.empty() ? "" : ",") + c;
        prepared.sendPath = scratchPath("image-header.txt");
        writeWholeFile(prepared.sendPath, line + "\r\n");
        return prepared;
    }
    if (check.bad.empty() && !check.rewritten) return prepared;
    std::string text;
    for (std::size_t i = 0; i < file.firstDataLine; ++i) text += file.lines[i] + "\r\n";
    for (const FileRecord& record : check.good) text += record.text + "\r\n";
    prepared.records = check.good;
    prepared.dataLines = static_cast<long>(check.good.size());
    prepared.sendPath = scratchPath("good-lines.txt");
    writeWholeFile(prepared.sendPath, text);
    return prepared;
}

}  // namespace scalectl
