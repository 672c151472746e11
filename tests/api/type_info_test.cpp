// scalelink_type_count, scalelink_type_info and scalelink_column_info: the
// facts against the catalogue and registration tables as documented, the
// struct-size rule, and the column notes against the codec tables they sit
// beside.
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include "api/type_info.h"
#include "scalelink.h"

namespace {

using scalelink::records::ColumnKind;
using scalelink::records::ReadForm;

// Checks the type and column descriptions that the library hands to a host, in three steps: fixed
// expectations per type, the rules for arguments and struct sizes, and a comparison of the column
// notes with the codec tables. The typeAt and columnAt helpers fetch one zeroed and then filled
// struct and record a failure, without stopping the test, when the returned byte count is not the
// full struct size. Types are addressed by catalogue position, columns by type code plus a
// zero-based index. The catalogue order in EveryIndexInCatalogueOrder is therefore what the bare
// indexes in the other tests rely on.
scalelink_type_info_t typeAt(int index) {
    scalelink_type_info_t t{};
    EXPECT_EQ(scalelink_type_info(index, &t, sizeof t), static_cast<int>(sizeof t)) << index;
    return t;
}

// Takes the type's code, not its catalogue position: tare is typeAt(7) but columnAt(215, ...). The
// index counts from 0, while the column numbers inside the struct count from 1, with 0 for a
// column that is absent in that direction.
scalelink_column_info_t columnAt(int code, int index) {
    scalelink_column_info_t c{};
    EXPECT_EQ(scalelink_column_info(code, index, &c, sizeof c), static_cast<int>(sizeof c))
        << code << " column index " << index;
    return c;
}

TEST(TypeInfo, EveryIndexInCatalogueOrder) {
    // The highest key follows from the key's width in bytes: 1 gives 255, 2 gives 65535, 4 gives
    // 0xFFFFFFFF, and the run message with width 0 has 0. BRAM is the one type whose keys advance
    // by more than 1: its 516-byte record is a 4-byte address and 512 bytes of data, so the next
    // record starts 512 further on. Types that are not reports carry reportKind -1 and
    // reportRecords 0.
    struct Row {
        int code;
        const char* name;
        const char* stem;
        int recordSize, keyWidth;
        unsigned keyMax;
        int keyStep, perFrame, isReport, readOnce, reportKind, reportRecords;
    } rows[] = {
        {207, "PLU", "Plu", 68, 4, 0xFFFFFFFF, 1, 8, 0, 0, -1, 0},
        {209, "Extra Text", "Ext", 204, 4, 0xFFFFFFFF, 1, 1, 0, 0, -1, 0},
        {220, "Advertisement", "Adv", 62, 2, 65535, 1, 1, 0, 0, -1, 0},
        {216, "Preset Key", "Psk", 8, 1, 255, 1, 1, 0, 0, -1, 0},
        {219, "Date Text", "Dte", 32, 2, 65535, 1, 1, 0, 0, -1, 0},
        {214, "Barcode", "Ean", 20, 1, 255, 1, 1, 0, 0, -1, 0},
        {213, "Run Message", "Msg", 100, 0, 0, 1, 1, 0, 0, -1, 0},  // no key
        {215, "Tare", "Tare", 6, 1, 255, 1, 1, 0, 0, -1, 0},
        {243, "Default Label", "Gnl", 18, 1, 255, 1, 1, 0, 0, -1, 0},
        {210, "Group", "Group", 24, 1, 255, 1, 1, 0, 0, -1, 0},
        {208, "PLU Label", "LblFmt", 20, 1, 255, 1, 1, 0, 0, -1, 0},
        {204, "Vendor", "Vendor", 22, 1, 255, 1, 1, 0, 0, -1, 0},
        {218, "Tax Rate", "Vat", 4, 1, 255, 1, 1, 0, 0, -1, 0},
        {221, "Discount", "Discount", 44, 1, 255, 1, 1, 0, 0, -1, 0},
        {212, "Store Name", "Store", 72, 1, 255, 1, 1, 0, 0, -1, 0},
        {233, "Keyboard Config", "KeyConfig", 258, 1, 255, 1, 1, 0, 0, -1, 0},
        {211, "Head and Foot", "HeadFoot", 142, 1, 255, 1, 1, 0, 0, -1, 0},
        {802, "BRAM", "BRAM", 516, 4, 0xFFFFFFFF, 512, 1, 0, 0, -1, 0},
        {224, "Special Offer Price", "SpecOff", 24, 2, 65535, 1, 1, 0, 0, -1, 0},
        {830, "BackWord Inform", "BackWord830", 22, 1, 255, 1, 1, 0, 0, -1, 0},
        {831, "BackWord Style", "BackStyle831", 42, 1, 255, 1, 1, 0, 0, -1, 0},
        {4001, "PLU Total Report", "PluTotal_Report_0", 58, 2, 65535, 1, 1, 1, 0, 0, 5},
        {4002, "Non-PLU Report", "NonPluTotal_Report_0", 58, 2, 65535, 1, 1, 1, 0, 2, 5},
        {4003, "Scale Report", "Scale_Report", 12, 2, 65535, 1, 1, 1, 0, 1, 1},
        {4004, "Vendor Report", "Vendor_Report", 190, 2, 65535, 1, 1, 1, 1, 4, 1},
        {4005, "Department Report", "Depart_Report", 96, 2, 65535, 1, 1, 1, 1, 5, 1},
        {4006, "Price Change Report", "ChangePrice_Report", 18, 1, 255, 1, 1, 1, 0, 2, 5},
        {4007, "Time Report", "Time_Report", 496, 1, 255, 1, 1, 1, 0, 3, 1},
    };
    // Fatal on purpose: the loop indexes rows by the library's own count, so a larger count would
    // read past the end of the table. A new type needs a row here at its catalogue position.
    ASSERT_EQ(scalelink_type_count(), static_cast<int>(std::size(rows)));
    for (int i = 0; i < scalelink_type_count(); ++i) {
        const Row& r = rows[i];
        const scalelink_type_info_t t = typeAt(i);
        SCOPED_TRACE(r.name);
        EXPECT_EQ(t.size, sizeof t);
        EXPECT_EQ(t.code, r.code);
        EXPECT_STREQ(t.name, r.name);
        EXPECT_STREQ(t.stem, r.stem);
        EXPECT_EQ(t.recordSize, r.recordSize);
        // For reports the two directions differ in size: type 4001 has a 58-byte record, but
        // StrToBin's size is 9. For the other types both are the record size, such as 68 for a
        // PLU.
        EXPECT_EQ(t.strToBinSize, r.isReport ? 9 : r.recordSize);
        EXPECT_EQ(t.keyWidth, r.keyWidth);
        EXPECT_EQ(t.keyMin, 0u);
        EXPECT_EQ(t.keyMax, r.keyMax);
        EXPECT_EQ(t.keyStep, r.keyStep);
        EXPECT_EQ(t.recordsPerFrame, r.perFrame);
        EXPECT_EQ(t.isReport, r.isReport);
        EXPECT_EQ(t.readOnce, r.readOnce);
        EXPECT_EQ(t.reportKind, r.reportKind);
        EXPECT_EQ(t.reportRecords, r.reportRecords);
        // Stops before strlen would be handed a null pointer.
        ASSERT_NE(t.meaning, nullptr);
        EXPECT_GT(std::strlen(t.meaning), 10u);
        EXPECT_GT(t.columnCount, 0);
    }
}

// Line forms and short-line rules, where types differ.
TEST(TypeInfo, LineShape) {
    // The index is the position in the catalogue table above, so inserting a type in the middle
    // shifts these numbers. Extra text is the one case here with a shortLineResult of -1, and the
    // vendor, department and time reports are the ones that spread a record over several lines.
    struct Case {
        int index;
        int lineEnd, linesPerRecord, minColumns, shortLineResult;
    } cases[] = {
        {0, SCALELINK_LINE_END_SEPARATOR_CRLF, 1, 14, 0},   // PLU
        {1, SCALELINK_LINE_END_CRLF, 1, 2, -1},             // extra text
        {7, SCALELINK_LINE_END_SEPARATOR, 1, 0, 0},         // tare
        {17, SCALELINK_LINE_END_NONE, 1, 0, 0},             // BRAM: raw bytes
        {19, SCALELINK_LINE_END_SEPARATOR, 1, 2, 0},        // back-word inform
        {24, SCALELINK_LINE_END_SEPARATOR_CRLF, 27, 0, 0},  // vendor report
        {25, SCALELINK_LINE_END_SEPARATOR_CRLF, 18, 0, 0},  // department report
        {27, SCALELINK_LINE_END_CRLF, 31, 0, 0},            // time report
    };
    for (const auto& c : cases) {
        const scalelink_type_info_t t = typeAt(c.index);
        SCOPED_TRACE(t.name);
        EXPECT_EQ(t.lineEnd, c.lineEnd);
        EXPECT_EQ(t.linesPerRecord, c.linesPerRecord);
        EXPECT_EQ(t.minColumns, c.minColumns);
        EXPECT_EQ(t.shortLineResult, c.shortLineResult);
    }
}

// Every stem names a converter pair that the library exports.
TEST(TypeInfo, StemsNameExportedConverters) {
    std::ifstream list(SCALELINK_SOURCE_DIR "/tests/exports.txt");
    std::set<std::string> exports;
    // Each whole line of the list is one name, so a lookup succeeds only on an exact match.
    for (std::string name; std::getline(list, name);) exports.insert(name);
    // A list that could not be opened gives an empty set. Stopping here reports that once instead
    // of two failures for every type.
    ASSERT_FALSE(exports.empty());
    for (int i = 0; i < scalelink_type_count(); ++i) {
        // The stem is joined to both prefixes: "Tare" has to give BinToStrTare and StrToBinTare.
        // The check is against the text list, so a renamed converter needs its catalogue stem and
        // its list entry changed together.
        const std::string stem = typeAt(i).stem;
        EXPECT_TRUE(exports.count("BinToStr" + stem)) << stem;
        EXPECT_TRUE(exports.count("StrToBin" + stem)) << stem;
    }
}

TEST(TypeInfo, RefusesBadArgumentsWritingNothing) {
    // With 28 types the valid indexes are 0 to 27, so -1 and 28 are the nearest ones outside.
    // INT_MIN and INT_MAX cover the ends of the range, where arithmetic on the index could
    // overflow.
    for (int index : {-1, 28, INT_MIN, INT_MAX}) {
        scalelink_type_info_t t;
        std::memset(&t, 0xAB, sizeof t);
        EXPECT_EQ(scalelink_type_info(index, &t, sizeof t), -1) << index;
        EXPECT_EQ(scalelink_last_error(), SCALELINK_E_BAD_ARGUMENT) << index;
        // The first byte belongs to the size field, so this shows that even the size is not
        // updated on a refusal.
        EXPECT_EQ(reinterpret_cast<unsigned char*>(&t)[0], 0xAB) << index;
    }
    EXPECT_EQ(scalelink_type_info(0, nullptr, sizeof(scalelink_type_info_t)), -1);
    EXPECT_EQ(scalelink_last_error(), SCALELINK_E_BAD_ARGUMENT);
}

// The struct-size rule: whole fields as far as size allows, the size field
// telling how far that was; never a byte beyond size.
TEST(TypeInfo, FillsOnlyWhatSizeAllows) {
    // Here size is what the caller offers and filled is the length expected back, both as the
    // return value and in the struct's size field. The two differ when size ends inside a field or
    // in padding: if code ended at byte 12 and the name pointer began at 16, an offer of 17 would
    // give 12. In the same way, one byte too few for columnCount drops that field whole.
    struct Case {
        unsigned long size;
        unsigned long filled;  // -1 as unsigned: refused
        const char* what;
    } cases[] = {
        {0, 0, "no room"},
        {sizeof(unsigned long) - 1, 0, "less than the size field"},
        {sizeof(unsigned long), sizeof(unsigned long), "the size field alone"},
        {offsetof(scalelink_type_info_t, code) + sizeof(int),
         offsetof(scalelink_type_info_t, code) + sizeof(int), "up to code"},
        {offsetof(scalelink_type_info_t, name) + 1,
         offsetof(scalelink_type_info_t, code) + sizeof(int), "a cut pointer is left out"},
        {offsetof(scalelink_type_info_t, columnCount) + sizeof(int) - 1,
         offsetof(scalelink_type_info_t, columnCount), "all but the last field"},
        {sizeof(scalelink_type_info_t) + 64, sizeof(scalelink_type_info_t),
         "a newer, larger struct"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The 64 spare bytes back the largest size offered below, so that case stays inside real
        // memory and an overrun can be seen.
        unsigned char buf[sizeof(scalelink_type_info_t) + 64];
        std::memset(buf, 0xAB, sizeof buf);
        auto* out = reinterpret_cast<scalelink_type_info_t*>(buf);
        const int r = scalelink_type_info(7, out, c.size);
        // A filled value of 0 marks a case that has to be refused. That happens only when size
        // cannot hold the size field itself, since without it the caller could not learn how much
        // was written.
        if (c.filled == 0) {
            EXPECT_EQ(r, -1);
            EXPECT_EQ(scalelink_last_error(), SCALELINK_E_BUFFER_TOO_SMALL);
            EXPECT_EQ(buf[0], 0xAB);
            continue;
        }
        // A shortened struct counts as success, so a host built with an older, smaller struct sees
        // no error.
        EXPECT_EQ(scalelink_last_error(), SCALELINK_E_NONE);
        ASSERT_EQ(r, static_cast<int>(c.filled));
        unsigned long size;
        std::memcpy(&size, buf, sizeof size);
        EXPECT_EQ(size, c.filled);
        // Starts at filled rather than at the offered size, so the bytes of a field that did not
        // fit, and any padding before it, have to keep the pattern too.
        for (std::size_t i = c.filled; i < sizeof buf; ++i) ASSERT_EQ(buf[i], 0xAB) << "byte " << i;
        // With the size field alone, code still holds the pattern, so it is compared only when it
        // was within the filled part. The value 215 is the tare at index 7.
        if (c.filled >= offsetof(scalelink_type_info_t, code) + sizeof(int)) {
            EXPECT_EQ(out->code, 215);
        }
    }
}

TEST(ColumnInfo, RefusesUnknownTypesAndIndexes) {
    struct Case {
        // The first four pairs use codes that are not in the catalogue, 4008 being one past its
        // last code. The others use a known code with an index outside its columns: tare has 2
        // columns, so 2 is the first bad index, and PLU has 27, so its last good one is 26.
        int code, index;
    } cases[] = {{238, 0}, {0, 0}, {4008, 0}, {-1, 0}, {215, -1}, {215, 2}, {207, 27}, {4004, 9}};
    for (const auto& c : cases) {
        scalelink_column_info_t info;
        std::memset(&info, 0xAB, sizeof info);
        EXPECT_EQ(scalelink_column_info(c.code, c.index, &info, sizeof info), -1)
            << c.code << " " << c.index;
        EXPECT_EQ(scalelink_last_error(), SCALELINK_E_BAD_ARGUMENT) << c.code << " " << c.index;
        EXPECT_EQ(reinterpret_cast<unsigned char*>(&info)[0], 0xAB);
    }
    EXPECT_EQ(scalelink_column_info(215, 0, nullptr, sizeof(scalelink_column_info_t)), -1);
    EXPECT_EQ(scalelink_last_error(), SCALELINK_E_BAD_ARGUMENT);
    scalelink_column_info_t info;
    EXPECT_EQ(scalelink_column_info(215, 0, &info, sizeof(unsigned long) - 1), -1);
    EXPECT_EQ(scalelink_last_error(), SCALELINK_E_BUFFER_TOO_SMALL);
    // A size that ends where name begins still delivers the fields before it. The column number
    // checked next is one of those, so a host that offers this little can rely on it.
    EXPECT_EQ(scalelink_column_info(215, 0, &info, offsetof(scalelink_column_info_t, name)),
              static_cast<int>(offsetof(scalelink_column_info_t, name)));
    EXPECT_EQ(info.strToBinColumn, 1);
}

// Accepts lowercase letters, digits and underscores in any order, so a leading digit passes, while
// null and empty strings do not. The casts matter because islower and isdigit are undefined for
// negative char values.
bool isIdentifier(const char* s) {
    if (!s || !*s) return false;
    for (; *s; ++s) {
        if (!std::islower(static_cast<unsigned char>(*s)) &&
            !std::isdigit(static_cast<unsigned char>(*s)) && *s != '_')
            return false;
    }
    return true;
}

// Every column of every type is described in full, and the descriptions
// agree with the codec tables they sit beside.
TEST(ColumnInfo, EveryColumnOfEveryTypeAgreesWithTheCodec) {
    for (int i = 0; i < scalelink_type_count(); ++i) {
        const scalelink_type_info_t t = typeAt(i);
        SCOPED_TRACE(t.name);
        // These are the library's internal notes, reached by type code. They give access to the
        // codec's own read and write tables, which the public structs do not expose.
        const auto* notes = scalelink::api::notesOf(t.code);
        ASSERT_NE(notes, nullptr);
        std::set<std::string> names;
        std::set<int> strToBinColumns;
        // Counts the entries that appear in BinToStr's line. It is advanced inside the EXPECT_EQ
        // on c.column below, so removing that check would also break the comparisons with the
        // codec's column counts further down.
        int shown = 0;
        // Once set it stays set for the type, so an entry with a BinToStr column after one without
        // is reported. BRAM shows the allowed order: data at column 1 comes first, then address to
        // image_file, which have only StrToBin columns, and shown ends at 1.
        bool onlyStrToBin = false;
        for (int k = 0; k < t.columnCount; ++k) {
            const scalelink_column_info_t c = columnAt(t.code, k);
            SCOPED_TRACE(c.name ? c.name : "(no name)");
            EXPECT_TRUE(isIdentifier(c.name));
            EXPECT_TRUE(names.insert(c.name).second) << "name used twice";
            ASSERT_NE(c.meaning, nullptr);
            EXPECT_GT(std::strlen(c.meaning), 3u);
            ASSERT_NE(c.unit, nullptr);
            ASSERT_NE(c.constant, nullptr);
            if (c.column) {
                EXPECT_FALSE(onlyStrToBin) << "entries of StrToBin's line alone come last";
                EXPECT_EQ(c.column, ++shown) << "columns in order, none left out";
                EXPECT_NE(c.kind, SCALELINK_KIND_NONE);
            } else {
                onlyStrToBin = true;
                EXPECT_EQ(c.kind, SCALELINK_KIND_NONE);
                EXPECT_GT(c.strToBinColumn, 0) << "an entry in neither line";
            }
            // This and the next check depend on the numeric order of the kind constants:
            // SCALELINK_KIND_NUMBER has to stay the largest value a host may see. A new public
            // kind with a higher value would fail here until the bound is moved.
            EXPECT_LE(c.kind, SCALELINK_KIND_NUMBER) << "a custom column without its form";
            EXPECT_LE(c.strToBinKind, SCALELINK_KIND_NUMBER) << "StrToBin's form unknown";
            if (c.strToBinColumn == 0) {
                EXPECT_EQ(c.strToBinKind, SCALELINK_KIND_NONE);
            }
            // Zero is skipped because many entries may lack a StrToBin column, while a real column
            // number may be used once per type. The set is also what the codec's read table is
            // compared with later.
            if (c.strToBinColumn) {
                EXPECT_TRUE(strToBinColumns.insert(c.strToBinColumn).second)
                    << "StrToBin column " << c.strToBinColumn << " described twice";
            }
            if (c.kind == SCALELINK_KIND_CONSTANT) {
                EXPECT_EQ(c.strToBinColumn, 0);
            }
            // A negative offset means that the column has no single field in the record. Otherwise
            // the field may end exactly at the record's end: BRAM's data starts at 4 and is 512
            // long, which gives 516, the record size.
            if (c.fieldOffset >= 0) {
                EXPECT_GT(c.fieldSize, 0);
                EXPECT_LE(c.fieldOffset + c.fieldSize, t.recordSize) << "field outside the record";
            }
            const bool number =
                c.kind == SCALELINK_KIND_INTEGER || c.kind == SCALELINK_KIND_DECIMAL;
            // Numbers without a field of 1 to 4 bytes are left out, since they may carry no range.
            // The department number in report 4005, for example, has fieldSize 0.
            if (number && c.fieldSize >= 1 && c.fieldSize <= 4) {
                EXPECT_LT(c.minimum, c.maximum);
            }
        }
        // As many descriptions as the codec writes columns, on every line.
        if (notes->record) {
            EXPECT_EQ(static_cast<std::size_t>(shown), notes->record->write.size());
            // Reports with several lines per record have a column list for each line, and one set
            // of descriptions has to fit them all, so the counts have to be equal on every line.
            // The test on notes->line skips this for types without such lists.
            for (std::size_t l = 1; notes->line && l < notes->lineCount; ++l) {
                EXPECT_EQ(static_cast<std::size_t>(shown), notes->line(l).size()) << "line " << l;
            }
            // Every column the reader takes is described, holding the field
            // the description shows.
            for (const auto& r : notes->record->read) {
                if (r.column == 0) continue;
                EXPECT_TRUE(strToBinColumns.count(r.column)) << "StrToBin column " << int{r.column};
                // A custom read is only checked for having a description. The offset comparison
                // below applies to the other forms.
                if (r.form == ReadForm::Custom) continue;
                for (int k = 0; k < t.columnCount; ++k) {
                    const scalelink_column_info_t c = columnAt(t.code, k);
                    // Matches on StrToBin's column, not on BinToStr's, because the two can differ.
                    // In a PLU, column 25 of the reader is flag_13, which BinToStr writes as
                    // column 27, while BinToStr's own column 25 is a constant that the reader does
                    // not take.
                    if (c.strToBinColumn == r.column && c.fieldOffset >= 0) {
                        EXPECT_EQ(c.fieldOffset, r.offset) << c.name;
                    }
                }
            }
        }
    }
}

// Columns whose two directions differ, and the forms the codec alone
// cannot tell, against the documented line layouts.
TEST(ColumnInfo, DocumentedColumns) {
    // Index counts from 0 and both column numbers from 1. An offset or bit of -1 means there is
    // none. The limits are the field's range divided by its decimals: 4 unsigned bytes with three
    // places reach 4294967295 / 1000 = 4294967.295, and 2 signed bytes with two places run from
    // -327.68 to 327.67. Kinds are listed per direction because they can differ: a stored tare of
    // 1234 is written as 1.234 by BinToStr, but StrToBin takes the integer 1234.
    struct Case {
        int code, index;
        const char* name;
        int column, strToBinColumn, kind, decimals, strToBinKind, strToBinDecimals;
        int offset, size, isSigned, bit;
        double minimum, maximum;
    } cases[] = {
        // Tare weight: units with three places read, whole thousandths written.
        {215, 1, "weight", 2, 2, SCALELINK_KIND_DECIMAL, 3, SCALELINK_KIND_INTEGER, 0, 2, 4, 0, -1,
         0, 4294967.295},
        {215, 0, "number", 1, 1, SCALELINK_KIND_INTEGER, 0, SCALELINK_KIND_INTEGER, 0, 0, 1, 0, -1,
         0, 255},
        // PLU: the item code, the price, flag 13 read from column 25, the name.
        {207, 1, "item_code", 2, 2, SCALELINK_KIND_INTEGER, 0, SCALELINK_KIND_TEXT, 0, 4, 13, 0, -1,
         0, 0},
        {207, 3, "price", 4, 4, SCALELINK_KIND_DECIMAL, 2, SCALELINK_KIND_DECIMAL, 2, 46, 4, 0, -1,
         0, 42949672.95},
        {207, 26, "flag_13", 27, 25, SCALELINK_KIND_FLAG, 0, SCALELINK_KIND_FLAG, 0, 60, 2, 0, 13,
         0, 1},
        {207, 24, "empty_25", 25, 0, SCALELINK_KIND_CONSTANT, 0, SCALELINK_KIND_NONE, 0, -1, 0, 0,
         -1, 0, 0},
        {207, 13, "name", 14, 14, SCALELINK_KIND_TEXT, 0, SCALELINK_KIND_TEXT, 0, 17, 28, 0, -1, 0,
         0},
        // Default label: settings 9 and 10 change places.
        {243, 9, "setting_10", 10, 11, SCALELINK_KIND_INTEGER, 0, SCALELINK_KIND_INTEGER, 0, 12, 1,
         0, -1, 0, 255},
        {243, 2, "setting_3", 3, 3, SCALELINK_KIND_INTEGER, 0, SCALELINK_KIND_INTEGER, 0, 4, 2, 1,
         -1, -32768, 32767},
        {208, 10, "setting_9", 11, 10, SCALELINK_KIND_INTEGER, 0, SCALELINK_KIND_INTEGER, 0, 14, 1,
         0, -1, 0, 255},
        // Run message: the text moves from column 2 to column 1.
        {213, 1, "text", 2, 1, SCALELINK_KIND_TEXT, 0, SCALELINK_KIND_TEXT, 0, 0, 100, 0, -1, 0, 0},
        {213, 0, "one", 1, 0, SCALELINK_KIND_CONSTANT, 0, SCALELINK_KIND_NONE, 0, -1, 0, 0, -1, 0,
         0},
        // Signed hundredths.
        {221, 3, "value", 4, 4, SCALELINK_KIND_DECIMAL, 2, SCALELINK_KIND_DECIMAL, 2, 42, 2, 1, -1,
         -327.68, 327.67},
        {214, 1, "type", 2, 2, SCALELINK_KIND_CHOICE, 0, SCALELINK_KIND_CHOICE, 0, 1, 1, 0, -1, 0,
         0},
        // Keyboard: the number is not taken; the special key sits in slot 24.
        {233, 0, "keyboard", 1, 0, SCALELINK_KIND_INTEGER, 0, SCALELINK_KIND_NONE, 0, 0, 1, 0, -1,
         0, 255},
        {233, 3, "has_special_key", 4, 4, SCALELINK_KIND_FLAG, 0, SCALELINK_KIND_FLAG, 0, 88, 2, 0,
         -1, 0, 0},
        // Numbers that are not the whole field they live in.
        {830, 0, "first_number", 1, 1, SCALELINK_KIND_INTEGER, 0, SCALELINK_KIND_INTEGER, 0, 0, 2,
         1, -1, -99, 99},
        {211, 2, "code", 3, 3, SCALELINK_KIND_INTEGER, 0, SCALELINK_KIND_INTEGER, 0, 3, 1, 0, -1, 0,
         32},
        // BRAM: raw data read, four columns written.
        {802, 0, "data", 1, 0, SCALELINK_KIND_BYTES, 0, SCALELINK_KIND_NONE, 0, 4, 512, 0, -1, 0,
         0},
        {802, 1, "address", 0, 1, SCALELINK_KIND_NONE, 0, SCALELINK_KIND_INTEGER, 0, 0, 4, 0, -1, 0,
         0},
        {802, 4, "image_file", 0, 4, SCALELINK_KIND_NONE, 0, SCALELINK_KIND_TEXT, 0, -1, 0, 0, -1,
         0, 0},
        // Reports: the number goes back through column 4 of a "," line.
        {4001, 1, "number", 2, 4, SCALELINK_KIND_INTEGER, 0, SCALELINK_KIND_INTEGER, 0, 0, 4, 1, -1,
         -2147483648.0, 2147483647},
        {4002, 1, "number", 2, 0, SCALELINK_KIND_INTEGER, 0, SCALELINK_KIND_NONE, 0, 0, 4, 1, -1,
         -2147483648.0, 2147483647},
        {4003, 3, "number", 0, 4, SCALELINK_KIND_NONE, 0, SCALELINK_KIND_INTEGER, 0, -1, 0, 0, -1,
         0, 0},
        {4004, 0, "lead", 1, 0, SCALELINK_KIND_CONSTANT, 0, SCALELINK_KIND_NONE, 0, -1, 0, 0, -1, 0,
         0},
        // Vendor report: label and value change from line to line.
        {4004, 5, "label", 6, 0, SCALELINK_KIND_TEXT, 0, SCALELINK_KIND_NONE, 0, -1, 0, 0, -1, 0,
         0},
        {4004, 7, "value", 8, 0, SCALELINK_KIND_NUMBER, -1, SCALELINK_KIND_NONE, 0, -1, 0, 1, -1,
         -2147483648.0, 2147483647},
        {4005, 1, "department", 2, 4, SCALELINK_KIND_INTEGER, 0, SCALELINK_KIND_INTEGER, 0, -1, 0,
         1, -1, -2147483648.0, 2147483647},
        {4006, 3, "changed_at", 4, 0, SCALELINK_KIND_DATE_TIME, 0, SCALELINK_KIND_NONE, 0, 4, 6, 0,
         -1, 0, 0},
        {4006, 5, "second_value", 6, 0, SCALELINK_KIND_DECIMAL, 2, SCALELINK_KIND_NONE, 0, 14, 4, 1,
         -1, -2147483.648, 2147483.647},
        {4007, 10, "weight", 11, 0, SCALELINK_KIND_DECIMAL, 3, SCALELINK_KIND_NONE, 0, -1, 0, 1, -1,
         -2147483.648, 2147483.647},
    };
    for (const auto& e : cases) {
        const scalelink_column_info_t c = columnAt(e.code, e.index);
        SCOPED_TRACE(std::to_string(e.code) + " " + e.name);
        EXPECT_STREQ(c.name, e.name);
        EXPECT_EQ(c.column, e.column);
        EXPECT_EQ(c.strToBinColumn, e.strToBinColumn);
        EXPECT_EQ(c.kind, e.kind);
        EXPECT_EQ(c.decimals, e.decimals);
        EXPECT_EQ(c.strToBinKind, e.strToBinKind);
        EXPECT_EQ(c.strToBinDecimals, e.strToBinDecimals);
        EXPECT_EQ(c.fieldOffset, e.offset);
        EXPECT_EQ(c.fieldSize, e.size);
        // Without a field the sign has no fixed place to apply to, so it is not compared. The
        // isSigned value in rows with offset -1, such as the vendor report's value, has no effect
        // on the result.
        if (e.offset >= 0) {
            EXPECT_EQ(c.fieldSigned, e.isSigned);
        }
        EXPECT_EQ(c.fieldBit, e.bit);
        // Limits such as 42949672.95 have no exact binary form, so the comparison allows the last
        // few units of rounding that a division by 100 or 1000 may leave.
        EXPECT_DOUBLE_EQ(c.minimum, e.minimum);
        EXPECT_DOUBLE_EQ(c.maximum, e.maximum);
    }
}

TEST(ColumnInfo, ConstantsAndUnits) {
    // One constant may hold commas and still count as a single column: "0,0,0" is column 1 of the
    // PLU report, and the number that follows is column 2.
    EXPECT_STREQ(columnAt(4001, 0).constant, "0,0,0");
    EXPECT_STREQ(columnAt(243, 4).constant, "1");
    EXPECT_STREQ(columnAt(207, 14).constant, "");
    EXPECT_STREQ(columnAt(207, 3).unit, "currency unit");
    EXPECT_STREQ(columnAt(207, 9).unit, "weight unit");
    EXPECT_STREQ(columnAt(207, 0).unit, "");
    // The vendor report's value has no fixed field, and its width is 0. Extra text has a width of
    // 200, which together with its 4-byte key makes up the 204-byte record.
    EXPECT_EQ(columnAt(4004, 7).width, 0);
    EXPECT_EQ(columnAt(209, 1).width, 200);
}

}  // namespace
