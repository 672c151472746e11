// A data file checked whole before anything goes on the wire: lines the
// library cannot take (bad), lines whose record keeps other values than the
// line gave (changed: rounded, cut, clamped), and memory images that are not
// there.
#include <filesystem>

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

// A decimal number as the converters read it: sign, digits, one ".".
bool isNumber(std::string_view text) {
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    bool digits = false, point = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digits;
}

// The same value written the same way: "1.50", "01.5" and "+1.5" are "1.5".
std::string canonicalNumber(std::string_view text) {
    bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    std::string whole(text.substr(0, text.find('.')));
    std::string fraction(text.find('.') == std::string_view::npos
                             ? std::string_view()
                             : text.substr(text.find('.') + 1));
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    std::string value = (whole.empty() ? "0" : whole) + (fraction.empty() ? "" : "." + fraction);
    return negative && value != "0" ? "-" + value : value;
}

// Texts are held blank-padded to their field's width: trailing blanks are no
// difference.
std::string_view withoutTrailingBlanks(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

bool sameValue(const std::string& given, const std::string& stored) {
    if (withoutTrailingBlanks(given) == withoutTrailingBlanks(stored)) return true;
    const std::string& g = given.empty() ? std::string("0") : given;  // an empty column is 0
    return isNumber(g) && isNumber(stored) && canonicalNumber(g) == canonicalNumber(stored);
}

// "column 3 (price)": a column of the write form, with the library's name.
std::string columnLabel(const TypeInfo& type, std::size_t index) {
    const int column = static_cast<int>(index) + 1;
    std::string label = "column " + std::to_string(column);
    for (int i = 0;; ++i) {
        scalelink_column_info_t info{};
        if (scalelink_column_info(type.code, i, &info, sizeof info) < 0) break;
        if (info.strToBinColumn == column && info.name != nullptr && *info.name != '\0') {
            return label + " (" + info.name + ")";
        }
    }
    return label;
}

// What is wrong with one record line; a bad line sets bad, a changed one changed.
void checkRecord(const TypeInfo& type, const std::string& text, std::string& bad,
                 std::string& changed) {
    std::vector<unsigned char> bin(static_cast<std::size_t>(type.recordSize));
    const int n = type.strToBin(text.c_str(), text.size(), bin.data(), bin.size(), ",");
    if (n <= 0) {
        bad = std::string("no ") + type.name + " record can be made of this line (result " +
              std::to_string(n) + "; too few columns?)";
        return;
    }
    std::vector<char> read(8192);
    const int len = type.binToStr(bin.data(), bin.size(), read.data(), read.size(), ",");
    if (len < 0) return;
    const auto back = writeForm(type, std::string_view(read.data(), static_cast<std::size_t>(len)));
    if (!back) return;
    const std::vector<std::string> given = columnsOf(text), stored = columnsOf(*back);
    if (given.size() > stored.size()) {
        bad = "the line has " + std::to_string(given.size()) + " columns, a " + type.name +
              " line has " + std::to_string(stored.size());
        return;
    }
    for (std::size_t i = 0; i < given.size(); ++i) {
        if (sameValue(given[i], stored[i])) continue;
        const std::string column = columnLabel(type, i);
        if (!isNumber(given[i]) && isNumber(stored[i])) {
            bad = column + ": \"" + given[i] + "\" is not a number";
            return;
        }
        if (changed.empty()) {
            changed = column + ": \"" + given[i] + "\" given, \"" + stored[i] + "\" stored";
        }
    }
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
        for (const FileRecord& record : file.records) {
            std::string bad, changed;
            checkRecord(*file.type, record.text, bad, changed);
            if (!bad.empty()) {
                check.bad.push_back({record.line, bad});
                continue;
            }
            if (!changed.empty()) check.changed.push_back({record.line, changed});
            check.good.push_back(record);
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
    if (check.bad.empty()) return prepared;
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
