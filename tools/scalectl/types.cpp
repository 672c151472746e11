// The data types a host names in command lines. The library exports no list
// of them, so a host keeps its own; the names must be the catalogue's.
#include <algorithm>
#include <cctype>

#include "scalectl.h"

namespace scalectl {

namespace {

// BinToStrBRAM writes raw block bytes and StrToBinBRAM reads an image file:
// they are no line converters, so BRAM carries none here.
const std::vector<TypeInfo> kTypes = {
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
};

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

const std::vector<TypeInfo>& types() {
    return kTypes;
}

std::string typeNameList() {
    std::string list;
    for (const TypeInfo& t : kTypes) {
        if (!list.empty()) list += ", ";
        list += '"';
        list += t.name;
        list += '"';
    }
    return list;
}

const TypeInfo& findType(std::string_view name) {
    for (const TypeInfo& t : kTypes) {
        if (sameName(t.name, name)) return t;
    }
    throw Failure(kExitUsage, "unknown type name \"" + std::string(name) +
                                  "\"; the type names are " + typeNameList() +
                                  " (letter case does not matter; quote names with blanks)");
}

std::uint32_t largestKey(const TypeInfo& type) {
    // The stream reads range bounds with strtol, which stops at 2147483647.
    constexpr std::uint32_t kIntegerLimit = 2147483647u;
    if (type.keyWidth >= 4) return kIntegerLimit;
    if (type.keyWidth <= 0) return 0;
    return (std::uint32_t{1} << (8 * type.keyWidth)) - 1;
}

std::uint32_t recordKey(const TypeInfo& type, const unsigned char* record) {
    std::uint32_t key = 0;
    for (int i = type.keyWidth - 1; i >= 0; --i) key = (key << 8) | record[i];
    return key;
}

}  // namespace scalectl
