// The one table of the scale's data types. The catalogue, the handler
// registry and the simulator are all derived from it; nothing else lists the
// types or their numbers.
//
// One row per type, in catalogue order (the order decides which entry a name
// lookup finds first):
//
//   X(code, name, key width, key step, records per frame, record size,
//     read once, report kind, records per report reply, reader, writer)
//
//   key width     little-endian key bytes at offset 0 of a record, 0 to 4
//   key step      what a range adds to a key to reach the next one
//   read once     a range read or delete stops after its first round trip
//   report kind   the kind a report reply carries; -1: the type is no report
//   reader/writer stems of the type's converters StrToBin<reader> and
//                 BinToStr<writer>
#pragma once

#include <array>
#include <cstdint>

// clang-format off
#define SCALELINK_DATA_TYPES(X)                                                              \
    X(207,  "PLU",                 4, 1,   8, 68,  false, -1, 0, Plu,          Plu)          \
    X(209,  "Extra Text",          4, 1,   1, 204, false, -1, 0, Ext,          Ext)          \
    X(220,  "Advertisement",       2, 1,   1, 62,  false, -1, 0, Adv,          Adv)          \
    X(216,  "Preset Key",          1, 1,   1, 8,   false, -1, 0, Psk,          Psk)          \
    X(219,  "Date Text",           2, 1,   1, 32,  false, -1, 0, Dte,          Dte)          \
    X(214,  "Barcode",             1, 1,   1, 20,  false, -1, 0, Ean,          Ean)          \
    X(213,  "Run Message",         0, 1,   1, 100, false, -1, 0, Msg,          Msg)          \
    X(215,  "Tare",                1, 1,   1, 6,   false, -1, 0, Tare,         Tare)         \
    X(243,  "Default Label",       1, 1,   1, 18,  false, -1, 0, Gnl,          Gnl)          \
    X(210,  "Group",               1, 1,   1, 24,  false, -1, 0, Group,        Group)        \
    X(208,  "PLU Label",           1, 1,   1, 20,  false, -1, 0, LblFmt,       LblFmt)       \
    X(204,  "Vendor",              1, 1,   1, 22,  false, -1, 0, Vendor,       Vendor)       \
    X(218,  "Tax Rate",            1, 1,   1, 4,   false, -1, 0, Vat,          Vat)          \
    X(221,  "Discount",            1, 1,   1, 44,  false, -1, 0, Discount,     Discount)     \
    X(212,  "Store Name",          1, 1,   1, 72,  false, -1, 0, Store,        Store)        \
    X(233,  "Keyboard Config",     1, 1,   1, 258, false, -1, 0, KeyConfig,    KeyConfig)    \
    X(211,  "Head and Foot",       1, 1,   1, 142, false, -1, 0, HeadFoot,     HeadFoot)     \
    X(802,  "BRAM",                4, 512, 1, 516, false, -1, 0, BRAM,         BRAM)         \
    X(224,  "Special Offer Price", 2, 1,   1, 24,  false, -1, 0, SpecOff,      SpecOff)      \
    X(830,  "BackWord Inform",     1, 1,   1, 22,  false, -1, 0, BackWord830,  BackWord830)  \
    X(831,  "BackWord Style",      1, 1,   1, 42,  false, -1, 0, BackStyle831, BackStyle831) \
    X(4001, "PLU Total Report",    2, 1,   1, 58,  false, 0,  5, PluTotal_Report_0,          \
                                                                 PluTotal_Report_0)          \
    /* One writer serves both total reports. */                                              \
    X(4002, "Non-PLU Report",      2, 1,   1, 58,  false, 2,  5, NonPluTotal_Report_0,       \
                                                                 PluTotal_Report_0)          \
    X(4003, "Scale Report",        2, 1,   1, 12,  false, 1,  1, Scale_Report, Scale_Report) \
    X(4004, "Vendor Report",       2, 1,   1, 190, true,  4,  1, Vendor_Report,              \
                                                                 Vendor_Report)              \
    X(4005, "Department Report",   2, 1,   1, 96,  true,  5,  1, Depart_Report,              \
                                                                 Depart_Report)              \
    X(4006, "Price Change Report", 1, 1,   1, 18,  false, 2,  5, ChangePrice_Report,         \
                                                                 ChangePrice_Report)         \
    X(4007, "Time Report",         1, 1,   1, 496, false, 3,  1, Time_Report,  Time_Report)
// clang-format on

namespace scalelink::catalog {

struct DataType {
    std::uint16_t code;
    const char* name;
    int keyWidth;
    int keyStep;
    int recordsPerFrame;
    int recordSize;
    bool readOnce;
    int reportKind;
    int recordsPerReply;

    constexpr bool isReport() const { return reportKind >= 0; }
};

#define SCALELINK_DATA_TYPE_ENTRY(code, name, keyWidth, keyStep, perFrame, size, readOnce, kind, \
                                  perReply, reader, writer)                                      \
    DataType{code, name, keyWidth, keyStep, perFrame, size, readOnce, kind, perReply},
inline constexpr std::array kDataTypes{SCALELINK_DATA_TYPES(SCALELINK_DATA_TYPE_ENTRY)};
#undef SCALELINK_DATA_TYPE_ENTRY

// The row of a code, or null.
constexpr const DataType* findDataType(int code) {
    for (const DataType& t : kDataTypes) {
        if (t.code == code) return &t;
    }
    return nullptr;
}

}  // namespace scalelink::catalog
