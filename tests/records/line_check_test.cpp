// The one line check, through its export: what each kind of line gives,
// which column it names and in which words.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/type_info.h"
#include "catalog/data_types.h"
#include "records/line_check.h"
#include "scalelink.h"

namespace scalelink {
namespace {

// A PLU line of the write form's first 14 columns.
const std::string kPlu14 = "1,12345,7,2.99,2,5,1,4,3,1.500,1,0,1,Apples";
// With columns 15 to 24 left empty and flag bit 13 in column 25.
const std::string kPlu25 = kPlu14 + ",,,,,,,,,,,1";

// Columns are counted from 1, as in the check's own messages, and must be 1 to 25. Columns 15 to
// 24 stay empty unless chosen. A comma inside the value would shift the columns after it.
std::string pluWith(int column, const std::string& value) {
    std::string cols[25] = {"1", "12345", "7",     "2.99", "2", "5", "1",
                            "4", "3",     "1.500", "1",    "0", "1", "Apples"};
    cols[24] = "0";
    // Comes after the defaults so that it can replace any of them, column 25 included.
    cols[column - 1] = value;
    std::string line;
    for (int i = 0; i < 25; ++i) line += (i ? "," : "") + cols[i];
    return line;
}

// What one call leaves behind: its return value, the filled struct and the library's last error as
// code and text.
struct Checked {
    int result;
    scalelink_line_check_t out;
    int error;
    std::string errorText;
};

// The struct starts zeroed, so members the call does not fill read as 0 or as empty strings. Size
// and code page are set beforehand because the code page is an input carried in the struct.
Checked check(int type, const std::string& line, int codePage = 0, const char* sep = ",") {
    Checked c{};
    c.out.size = sizeof c.out;
    c.out.codePage = codePage;
    c.result = scalelink_check_line(type, line.data(), static_cast<unsigned long>(line.size()), sep,
                                    &c.out, sizeof c.out);
    // Read directly after the checked call, since a later call replaces the last error: a sound
    // line, for one, clears it.
    c.error = scalelink_last_error();
    char text[512] = {};
    scalelink_last_error_text(text, sizeof text);
    c.errorText = text;
    return c;
}

struct Row {
    const char* what;
    int type;
    std::string line;
    int result;
    int column;
    int kind;
    const char* detail;  // the whole sentence, or its start where a value is long
    // Matters where a text is cut. The bytes B0 A1 are one character in 936 and two in 1252, so
    // the same 29-byte name yields different sentences.
    int codePage = 0;
};

// The result is 0 for a sound line, 1 for a warning and -1 for a refusal. The check is stricter
// than the reader: a price of 42949672.96 is refused here, while StrToBinPlu stores the largest
// price for it. Digits that would merely be dropped, as in 1.999, give a warning.
TEST(LineCheck, EachLineGivesItsVerdictColumnAndSentence) {
    // Misplaced columns take precedence over bad values. In the decimal comma row, 1,99 moves
    // every later value one place right, so 1.500 lands in the flag column 11 and Apples in 15;
    // the verdict names column 15, the cause, and not column 11.
    const Row rows[] = {
        // Sound lines.
        {"PLU write form", 207, kPlu25, 0, 0, SCALELINK_KIND_NONE, ""},
        {"PLU write form ending in a separator", 207, kPlu25 + ",", 0, 0, 0, ""},
        {"PLU write form with 0 in the columns the reader skips", 207,
         kPlu14 + ",0,0,0,0,0,0,0,0,0,0,1", 0, 0, 0, ""},
        {"PLU read form: 27 columns, 15 to 26 empty", 207, kPlu14 + ",,,,,,,,,,,,,1", 0, 0, 0, ""},
        {"the largest price", 207, pluWith(4, "42949672.95"), 0, 0, 0, ""},
        {"an exponent and blanks", 207, pluWith(4, " 1.5e2 "), 0, 0, 0, ""},
        {"an empty number column", 207, pluWith(4, ""), 0, 0, 0, ""},
        // Warnings.
        {"fewer columns than the type reads", 207, kPlu14, 1, 0, SCALELINK_KIND_NONE,
         "the line has 14 columns; a PLU line has 25: the missing ones read as 0"},
        {"a tare weight in the read form's thousandths: the reader keeps units", 215, "5,1.234", 1,
         2, SCALELINK_KIND_INTEGER,
         "column 2 (weight): '1.234' has more places than the 0 kept; the rest is dropped"},
        {"more places than the price keeps", 207, pluWith(4, "1.999"), 1, 4, SCALELINK_KIND_DECIMAL,
         "column 4 (price): '1.999' has more places than the 2 kept; the rest is dropped"},
        {"a name longer than its field", 207, pluWith(14, std::string(29, 'n')), 1, 14,
         SCALELINK_KIND_TEXT,
         "column 14 (name): 'nnnnnnnnnnnnnnnnnnnnnnnnnnnnn' is longer than its field of 28 "
         "bytes; the rest is dropped"},
        {"a name cut inside a double-byte character", 207,
         pluWith(14, std::string(27, 'n') + "\xB0\xA1"), 1, 14, SCALELINK_KIND_TEXT,
         "column 14 (name): a field of 28 bytes cuts", 936},
        {"the same bytes in a single-byte code page", 207,
         pluWith(14, std::string(27, 'n') + "\xB0\xA1"), 1, 14, SCALELINK_KIND_TEXT,
         "column 14 (name): 'nnnnnnnnnnnnnnnnnnnnnnnnnnn\xB0\xA1' is longer", 1252},
        // Refusals.
        {"a price that is no number", 207, pluWith(4, "abc"), -1, 4, SCALELINK_KIND_DECIMAL,
         "column 4 (price): 'abc' is not a number"},
        {"a number with junk behind it", 207, pluWith(3, "12x"), -1, 3, SCALELINK_KIND_INTEGER,
         "column 3 (word_attribute_1): '12x' is not a number"},
        {"a price above the field", 207, pluWith(4, "42949672.96"), -1, 4, SCALELINK_KIND_DECIMAL,
         "column 4 (price): '42949672.96' is outside 0.00 to 42949672.95"},
        {"a price far above the field", 207, pluWith(4, "1e30"), -1, 4, SCALELINK_KIND_DECIMAL,
         "column 4 (price): '1e30' is outside 0.00 to 42949672.95"},
        {"a negative value in an unsigned field", 207, pluWith(3, "-1"), -1, 3,
         SCALELINK_KIND_INTEGER, "column 3 (word_attribute_1): '-1' is outside 0 to 65535"},
        {"a flag of 2", 207, pluWith(11, "2"), -1, 11, SCALELINK_KIND_FLAG,
         "column 11 (flag_0): '2' is outside 0 to 1"},
        {"a PLU number beyond 32 bits", 207, pluWith(1, "4294967296"), -1, 1,
         SCALELINK_KIND_INTEGER,
         "column 1 (number): '4294967296' is outside the key range 0 to 4294967295"},
        {"a group key beyond its one key byte", 210, "300,Fruit,3", -1, 1, SCALELINK_KIND_INTEGER,
         "column 1 (number): '300' is outside the key range 0 to 255"},
        {"too few columns for the reader", 207, "504,abc,1,1.00", -1, 0, SCALELINK_KIND_NONE,
         "the line has 4 columns; a PLU line has at least 14"},
        {"a decimal comma shifts the columns", 207, "1,12345,7,1,99,2,5,1,4,3,1.500,1,0,1,Apples",
         -1, 15, SCALELINK_KIND_NONE,
         "column 15 (empty_15): 'Apples' where neither the write form nor the read form of a "
         "PLU line has a value (a decimal comma shifts every later column)"},
        {"a value beyond the read form", 207, kPlu14 + ",,,,,,,,,,,,,1,7", -1, 28,
         SCALELINK_KIND_NONE, "column 28: '7' where neither the write form"},
        {"a tare that is no number", 215, "x,y", -1, 1, SCALELINK_KIND_INTEGER,
         "column 1 (number): 'x' is not a number"},
    };
    for (const Row& r : rows) {
        // The row's name is added to each failure below, and as the checks are EXPECTs, one bad
        // row does not hide the rest.
        SCOPED_TRACE(r.what);
        const Checked c = check(r.type, r.line, r.codePage);
        EXPECT_EQ(c.result, r.result);
        EXPECT_EQ(c.out.column, r.column);
        EXPECT_EQ(c.out.kind, r.kind);
        // A search limited to position 0 is a prefix test, which lets a row give just the start of
        // a long sentence.
        EXPECT_EQ(std::string(c.out.detail).rfind(r.detail, 0), 0u) << c.out.detail;
        EXPECT_EQ(c.out.size, sizeof c.out);
        // A warning leaves no error behind; a negative result does.
        EXPECT_EQ(c.error, r.result < 0 ? SCALELINK_E_BAD_FILE_LINE : SCALELINK_E_NONE);
        // The last error's text must begin with the same sentence as the struct, though more may
        // follow it.
        if (r.result < 0) {
            EXPECT_EQ(c.errorText.find(c.out.detail), 0u) << c.errorText;
        }
        // Column 0 means that the verdict concerns the line as a whole, so there is no column to
        // name.
        if (r.column == 0) {
            EXPECT_STREQ(c.out.columnName, "");
        }
    }
}

// A value that is no number is used because a sound line names no column.
TEST(LineCheck, NamesTheColumnFromTheColumnTable) {
    const Checked c = check(207, pluWith(10, "w"));
    EXPECT_EQ(c.result, -1);
    EXPECT_STREQ(c.out.columnName, "weight");
    EXPECT_EQ(c.out.kind, SCALELINK_KIND_DECIMAL);
}

// Bad arguments return -1 just as a refused line does, so the caller tells them apart by the last
// error and not by the result. The struct cannot help, because it is left untouched.
TEST(LineCheck, ABadCallLeavesTheStructAsItWas) {
    struct Call {
        const char* what;
        int type;
        const char* text;
        bool nullOut;
        // Passed as the size argument of the call, apart from the struct's own size member, which
        // stays at the full size in these rows.
        unsigned long size;
        int error;
    } calls[] = {
        {"an unknown type", 999, "1,2", false, sizeof(scalelink_line_check_t),
         SCALELINK_E_BAD_ARGUMENT},
        {"a report", 4001, "1,2", false, sizeof(scalelink_line_check_t), SCALELINK_E_BAD_ARGUMENT},
        {"the memory image", 802, "1,2", false, sizeof(scalelink_line_check_t),
         SCALELINK_E_BAD_ARGUMENT},
        {"no text", 215, nullptr, false, sizeof(scalelink_line_check_t), SCALELINK_E_BAD_ARGUMENT},
        {"no struct", 215, "1,2", true, sizeof(scalelink_line_check_t), SCALELINK_E_BAD_ARGUMENT},
        {"a struct without its code page", 215, "1,2", false,
         offsetof(scalelink_line_check_t, codePage), SCALELINK_E_BUFFER_TOO_SMALL},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.what);
        scalelink_line_check_t out;
        // The fill pattern makes a stray write visible; in a zeroed struct, a written 0 would go
        // unnoticed.
        std::memset(&out, 0x5A, sizeof out);
        out.size = sizeof out;
        out.codePage = 0;
        scalelink_line_check_t before = out;
        EXPECT_EQ(scalelink_check_line(call.type, call.text, 3, ",", call.nullOut ? nullptr : &out,
                                       call.size),
                  -1);
        EXPECT_EQ(scalelink_last_error(), call.error);
        EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
    }
}

// The size argument limits what is written, so a caller built with a shorter struct keeps the
// memory behind it.
TEST(LineCheck, AShortStructGetsTheMembersThatFit) {
    scalelink_line_check_t out;
    std::memset(&out, 0x5A, sizeof out);
    // The code page is read from the struct, so the fill pattern must not remain there.
    out.codePage = 0;
    // The smallest size accepted: everything up to and including codePage. One member less is
    // refused as too small, as the test above shows.
    const auto least = offsetof(scalelink_line_check_t, codePage) + sizeof out.codePage;
    const std::string line = pluWith(4, "abc");
    EXPECT_EQ(scalelink_check_line(207, line.c_str(), line.size(), ",", &out, least), -1);
    // The call stores the size it was given over the fill pattern.
    EXPECT_EQ(out.size, least);
    EXPECT_EQ(out.column, 4);
    EXPECT_EQ(static_cast<unsigned char>(out.detail[0]), 0x5A) << "detail lies beyond size";
}

TEST(LineCheck, TextLengthAndSeparatorAreTheCallers) {
    // textLen ends the line before the bad column; a NUL ends it too.
    const std::string line = kPlu25 + ",,x";
    scalelink_line_check_t out{};
    out.size = sizeof out;
    EXPECT_EQ(scalelink_check_line(207, line.c_str(), kPlu25.size(), ",", &out, sizeof out), 0);
    // The NUL is added as a counted string, because appending the literal "\0" would add nothing.
    // The length passed covers the whole string, so the NUL alone ends the line before the x.
    const std::string nul = kPlu25 + std::string(1, '\0') + ",,x";
    EXPECT_EQ(scalelink_check_line(207, nul.c_str(), nul.size(), ",", &out, sizeof out), 0);
    // With ";" the commas are inside one column: the PLU number is no number.
    EXPECT_EQ(check(215, "5;1234", 0, ";").result, 0);
    EXPECT_EQ(check(215, "5\t1234", 0, "\t").result, 0);
    // Column 1 is "5,1", which is no number. Split at the comma instead, column 1 would be a sound
    // 5 and the fault would fall in column 2.
    EXPECT_EQ(check(215, "5,1;2", 0, ";").out.column, 1);
}

// A bad line goes first each time, since without an error in place there would be nothing to see
// cleared.
TEST(LineCheck, ASoundLineClearsTheLastError) {
    check(207, pluWith(4, "abc"));
    ASSERT_EQ(scalelink_last_error(), SCALELINK_E_BAD_FILE_LINE);
    EXPECT_EQ(check(207, kPlu25).error, SCALELINK_E_NONE);
    check(207, pluWith(4, "abc"));
    EXPECT_EQ(check(207, kPlu14).error, SCALELINK_E_NONE) << "warnings clear it too";
}

// The check finds a type's notes without the type-information layer; both
// must name the same notes for every type whose lines are written.
TEST(LineCheck, FindsTheSameNotesAsTheTypeInformation) {
    for (const catalog::DataType& t : catalog::kDataTypes) {
        SCOPED_TRACE(t.name);
        const records::TypeNotes* notes = api::notesOf(t.code);
        // Must end the test on null, because notes is dereferenced next.
        ASSERT_NE(notes, nullptr);
        // Lines are written for types that have a record and are not reports. 802, the memory
        // image, is excluded by its code, in keeping with the bad call test, where the check
        // refuses it as an argument.
        const bool written = !t.isReport() && notes->record != nullptr && t.code != 802;
        // Compares addresses, so both lookups must return the very same object and not an equal
        // copy. For a type without written lines, writableNotes must give null although notesOf
        // does not.
        EXPECT_EQ(records::writableNotes(t.code), written ? notes : nullptr);
    }
}

}  // namespace
}  // namespace scalelink
