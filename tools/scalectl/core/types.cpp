// The data types and reports a host names, as the library describes them
// (scalelink_type_info); the converters found by the stem it gives.
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "core/failure.h"
#include "core/types.h"

namespace scalectl {

namespace {

// Looks the function up by its joined name among the symbols loaded in the process. A name that is
// not found gives a null pointer, so test a converter before calling it.
template <typename Fn>
Fn converter(const char* prefix, const char* stem) {
    return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, (std::string(prefix) + stem).c_str()));
}

std::vector<TypeInfo> libraryTypes() {
    std::vector<TypeInfo> list;
    const int count = scalelink_type_count();
    for (int i = 0; i < count; ++i) {
        scalelink_type_info_t info{};
        // A returned size other than this struct's means the entry was not filled as this build
        // lays it out. It is skipped, so positions in the list need not match the library's
        // indexes.
        if (scalelink_type_info(i, &info, sizeof info) != static_cast<int>(sizeof info)) continue;
        TypeInfo t{info.name,          info.code, info.recordSize, info.keyWidth,
                   info.isReport != 0, nullptr,   nullptr};
        // A memory image has no line form: its converters move raw blocks.
        if (info.lineEnd != SCALELINK_LINE_END_NONE) {
            t.binToStr = converter<BinToStrFn>("BinToStr", info.stem);
            t.strToBin = converter<StrToBinFn>("StrToBin", info.stem);
        }
        t.keyMax = info.keyMax;
        // Raised to at least 1, so a count of 0 from the library never reaches code that sizes
        // blocks by it.
        t.recordsPerFrame = std::max(1, info.recordsPerFrame);
        list.push_back(t);
    }
    return list;
}

bool sameName(std::string_view a, std::string_view b) {
    // The length test must come first: std::equal is given no end for b and would read past a
    // shorter one. The casts matter because tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

const std::vector<TypeInfo>& types() {
    // Filled on the first call and constant afterwards, so the references findType returns stay
    // valid while the program runs.
    static const std::vector<TypeInfo> kTypes = libraryTypes();
    return kTypes;
}

std::string typeNameList(bool reports) {
    std::string list;
    for (const TypeInfo& t : types()) {
        if (t.isReport != reports) continue;
        if (!list.empty()) list += ", ";
        list += '"';
        list += t.name;
        list += '"';
    }
    return list;
}

const TypeInfo& findType(std::string_view name) {
    for (const TypeInfo& t : types()) {
        if (sameName(t.name, name)) return t;
    }
    throw Failure(kExitUsage, "unknown type name \"" + std::string(name) +
                                  "\"; the type names are " + typeNameList() +
                                  ", the report names " + typeNameList(true) +
                                  " (letter case does not matter; quote names with blanks)");
}

std::uint32_t largestKey(const TypeInfo& type) {
    // The stream reads range bounds to the full 32 bits. The memory image's
    // last block sits at the top address and is read on its own, so its
    // ranges stop below it, as they always have.
    constexpr std::uint32_t kBelowLastBlock = 2147483647u;
    // For code 802 a keyMax of 4294967295 becomes 2147483647; a smaller keyMax stays as it is.
    return type.code == 802 ? std::min(type.keyMax, kBelowLastBlock) : type.keyMax;
}

KeyRange checkedRange(const TypeInfo& type, const std::optional<std::string>& first,
                      const std::optional<std::string>& last) {
    const std::uint32_t top = largestKey(type);
    const std::string valid =
        std::string("the keys of ") + type.name + " run from 0 to " + std::to_string(top);
    // The order of the tests picks the message. With "12x" the value 12 parses but the end is not
    // reached, so it is no key; an empty text fails the same way. "-5" parses whole and is refused
    // as negative. Digits too long for long long are out of range before value is looked at.
    auto key = [&](const std::optional<std::string>& given, std::uint32_t otherwise) {
        if (!given) return otherwise;
        const std::string& text = *given;
        long long value = -1;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error == std::errc::result_out_of_range || (error == std::errc() && value > top)) {
            throw Failure(kExitUsage, "key " + text + " is out of range: " + valid);
        }
        if (error != std::errc() || end != text.data() + text.size()) {
            throw Failure(kExitUsage, "\"" + text + "\" is no key: " + valid);
        }
        if (value < 0) throw Failure(kExitUsage, "key " + text + " is negative: " + valid);
        return static_cast<std::uint32_t>(value);
    };
    // A missing bound opens its side, so giving neither selects 0 to top. Equal bounds are valid
    // and name one key.
    KeyRange range{key(first, 0), key(last, top)};
    if (range.first > range.last) {
        throw Failure(kExitUsage, "the first key " + std::to_string(range.first) +
                                      " lies above the last key " + std::to_string(range.last) +
                                      "; give FIRST then LAST (" + valid + ")");
    }
    return range;
}

std::optional<std::string> writeForm(const TypeInfo& type, std::string_view readLine) {
    // The written line may be longer than the one read; the fixed 256 gives short lines room too.
    // A line of 100 characters gets 456.
    std::vector<char> out(readLine.size() * 2 + 256);
    int n = scalelink_read_to_write_form(type.code, readLine.data(), readLine.size(), out.data(),
                                         out.size(), ",");
    if (n < 0) return std::nullopt;
    std::string line(out.data(), static_cast<std::size_t>(n));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

std::uint32_t recordKey(const TypeInfo& type, const unsigned char* record) {
    std::uint32_t key = 0;
    // Starts at the highest byte because the key is stored lowest byte first: with keyWidth 2, the
    // bytes 34 12 give 0x12, then 0x1234. A keyWidth of 0 reads nothing and returns 0. The record
    // must hold at least keyWidth bytes.
    for (int i = type.keyWidth - 1; i >= 0; --i) key = (key << 8) | record[i];
    return key;
}

}  // namespace scalectl
