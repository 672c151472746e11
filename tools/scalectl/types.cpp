// The data types a host names in command lines. The library exports no list
// of them, so a host keeps its own; the names must be the catalogue's.
#include <algorithm>
#include <cctype>
#include <charconv>

#include "scalectl.h"

namespace scalectl {

namespace {

// BinToStrBRAM writes raw block bytes and StrToBinBRAM reads an image file:
// they are no line converters, so BRAM carries none here.
std::vector<TypeInfo> withKeyFacts(std::vector<TypeInfo> types) {
    for (TypeInfo& t : types) {
        // The highest key that keyWidth bytes can hold: width 1 gives 255, width 2 gives (1 << 16)
        // - 1 = 65535. Width 4 has its own branch because shifting a 32-bit value by 32 bits is
        // undefined, and width 0 leaves 0 as the only key.
        t.keyMax = t.keyWidth >= 4   ? 0xFFFFFFFFu
                   : t.keyWidth <= 0 ? 0
                                     : (std::uint32_t{1} << (8 * t.keyWidth)) - 1;
        t.recordsPerFrame = t.code == 207 ? 8 : 1;
    }
    return types;
}

// The rows leave out keyMax and recordsPerFrame; withKeyFacts sets them before the table becomes
// const. The table is filled during static initialization, so static initializers in other source
// files must not rely on it.
const std::vector<TypeInfo> kTypes = withKeyFacts({
    {"PLU", 207, 68, 4, false, BinToStrPlu, StrToBinPlu},
    {"Extra Text", 209, 204, 4, false, BinToStrExt, StrToBinExt},
    {"Advertisement", 220, 62, 2, false, BinToStrAdv, StrToBinAdv},
    {"Preset Key", 216, 8, 1, false, BinToStrPsk, StrToBinPsk},
    {"Date Text", 219, 32, 2, false, BinToStrDte, StrToBinDte},
    {"Barcode", 214, 20, 1, false, BinToStrEan, StrToBinEan},
    {"Run Message", 213, 100, 0, false, BinToStrMsg, StrToBinMsg},
    {"Tare", 215, 6, 1, false, BinToStrTare, StrToBinTare},
    {"Default Label", 243, 18, 1, false, BinToStrGnl, StrToBinGnl},
    {"Group", 210, 24, 1, false, BinToStrGroup, StrToBinGroup},
    {"PLU Label", 208, 20, 1, false, BinToStrLblFmt, StrToBinLblFmt},
    {"Vendor", 204, 22, 1, false, BinToStrVendor, StrToBinVendor},
    {"Tax Rate", 218, 4, 1, false, BinToStrVat, StrToBinVat},
    {"Discount", 221, 44, 1, false, BinToStrDiscount, StrToBinDiscount},
    {"Store Name", 212, 72, 1, false, BinToStrStore, StrToBinStore},
    {"Keyboard Config", 233, 258, 1, false, BinToStrKeyConfig, StrToBinKeyConfig},
    {"Head and Foot", 211, 142, 1, false, BinToStrHeadFoot, StrToBinHeadFoot},
    {"BRAM", 802, 516, 4, false, nullptr, nullptr},
    {"Special Offer Price", 224, 24, 2, false, BinToStrSpecOff, StrToBinSpecOff},
    {"BackWord Inform", 830, 22, 1, false, BinToStrBackWord830, StrToBinBackWord830},
    {"BackWord Style", 831, 42, 1, false, BinToStrBackStyle831, StrToBinBackStyle831},
    {"PLU Total Report", 4001, 58, 2, true, BinToStrPluTotal_Report_0, StrToBinPluTotal_Report_0},
    {"Non-PLU Report", 4002, 58, 2, true, BinToStrNonPluTotal_Report_0,
     StrToBinNonPluTotal_Report_0},
    {"Scale Report", 4003, 12, 2, true, BinToStrScale_Report, StrToBinScale_Report},
    {"Vendor Report", 4004, 190, 2, true, BinToStrVendor_Report, StrToBinVendor_Report},
    {"Department Report", 4005, 96, 2, true, BinToStrDepart_Report, StrToBinDepart_Report},
    {"Price Change Report", 4006, 18, 1, true, BinToStrChangePrice_Report,
     StrToBinChangePrice_Report},
    {"Time Report", 4007, 496, 1, true, BinToStrTime_Report, StrToBinTime_Report},
});

bool sameName(std::string_view a, std::string_view b) {
    // The sizes must be compared first, since std::equal reads as many characters from b as a has.
    // The casts matter because tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

const std::vector<TypeInfo>& types() {
    return kTypes;
}

std::string typeNameList(bool reports) {
    std::string list;
    for (const TypeInfo& t : kTypes) {
        if (t.isReport != reports) continue;
        if (!list.empty()) list += ", ";
        list += '"';
        list += t.name;
        list += '"';
    }
    return list;
}

// Searches master types and reports alike. The reference points into the constant table, so it
// stays valid while the program runs; an unknown name throws and never yields an empty entry.
const TypeInfo& findType(std::string_view name) {
    for (const TypeInfo& t : kTypes) {
        if (sameName(t.name, name)) return t;
    }
    throw Failure(kExitUsage, "unknown type name \"" + std::string(name) +
                                  "\"; the type names are " + typeNameList() +
                                  ", the report names " + typeNameList(true) +
                                  " (letter case does not matter; quote names with blanks)");
}

std::uint32_t largestKey(const TypeInfo& type) {
    // The stream reads range bounds as 32-bit signed numbers.
    constexpr std::uint32_t kIntegerLimit = 2147483647u;
    // Only 4-byte keys are cut, from 4294967295 to 2147483647; a 2-byte type keeps its 65535.
    return std::min(type.keyMax, kIntegerLimit);
}

// A missing bound opens the range on that side: no first key means 0, no last key means the
// largest. Equal bounds are valid and select a single key.
KeyRange checkedRange(const TypeInfo& type, const std::optional<std::string>& first,
                      const std::optional<std::string>& last) {
    const std::uint32_t top = largestKey(type);
    const std::string valid =
        std::string("the keys of ") + type.name + " run from 0 to " + std::to_string(top);
    auto key = [&](const std::optional<std::string>& given, std::uint32_t otherwise) {
        if (!given) return otherwise;
        const std::string& text = *given;
        long long value = -1;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // Size is tested before trailing characters, so for a 2-byte key "70000x" is reported as
        // out of range. The comparison is made in 64-bit signed arithmetic, so -1 passes here and
        // gets its own message below.
        if (error == std::errc::result_out_of_range || (error == std::errc() && value > top)) {
            throw Failure(kExitUsage, "key " + text + " is out of range: " + valid);
        }
        // from_chars stops at the first character that is no digit: "12a" yields 12 without an
        // error, and only the end pointer shows the rest. Empty text fails with an error code.
        if (error != std::errc() || end != text.data() + text.size()) {
            throw Failure(kExitUsage, "\"" + text + "\" is no key: " + valid);
        }
        if (value < 0) throw Failure(kExitUsage, "key " + text + " is negative: " + valid);
        return static_cast<std::uint32_t>(value);
    };
    // Braces evaluate left to right, so when both bounds are bad the message is about the first.
    KeyRange range{key(first, 0), key(last, top)};
    if (range.first > range.last) {
        throw Failure(kExitUsage, "the first key " + std::to_string(range.first) +
                                      " lies above the last key " + std::to_string(range.last) +
                                      "; give FIRST then LAST (" + valid + ")");
    }
    return range;
}

bool haveWriteForm() {
#ifdef SCALECTL_HAVE_READ_TO_WRITE_FORM
    return true;
#else
    return false;
#endif
}

// An empty optional means either that the conversion is not built in or that it failed;
// haveWriteForm tells the two apart.
std::optional<std::string> writeForm(const TypeInfo& type, std::string_view readLine) {
#ifdef SCALECTL_HAVE_READ_TO_WRITE_FORM
    std::vector<char> out(readLine.size() * 2 + 256);
    int n = scalelink_read_to_write_form(type.code, readLine.data(), readLine.size(), out.data(),
                                         out.size(), ",");
    if (n < 0) return std::nullopt;
    // The text is taken by the returned length n, not up to a terminator.
    std::string line(out.data(), static_cast<std::size_t>(n));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
#else
    (void)type;
    (void)readLine;
    return std::nullopt;
#endif
}

// Reads the key as little-endian from the start of the record: bytes 34 12 (hex) with width 2 give
// 0x12, then 0x1234. Width 0 skips the loop and gives 0. The record must hold at least keyWidth
// bytes.
std::uint32_t recordKey(const TypeInfo& type, const unsigned char* record) {
    std::uint32_t key = 0;
    for (int i = type.keyWidth - 1; i >= 0; --i) key = (key << 8) | record[i];
    return key;
}

}  // namespace scalectl
