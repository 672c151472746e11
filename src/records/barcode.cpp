// Barcode (data type 214), 20 bytes: number u8, the barcode type as an index
// into the barcode type names (6: a name not in the table) and an 18-byte
// text. The line shows the type by its name and ends with five empty columns.
#include <array>
#include <string_view>

#include "base/export_guard.h"
#include "catalog/catalog.h"
#include "records/codec.h"
#include "records/type_notes.h"
#include "scalelink.h"
#include "text/text_helpers.h"

namespace scalelink::records {
namespace {

using enum FieldType;

constexpr std::uint8_t kUnknownType = 6;

// The names are short literals of the catalogue; no strlen per line.
constexpr auto kNames = [] {
    std::array<std::string_view, catalog::BarcodeTypeNames.size()> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = catalog::BarcodeTypeNames[i];
    return names;
}();

void writeTypeName(const std::uint8_t* record, const WriteCol& col, LineWriter& out) {
    const std::uint8_t index = record[col.offset];
    if (index < kNames.size()) out.append(kNames[index]);
}

void readTypeName(std::uint8_t* record, std::string_view column, const ReadCol& col,
                  const ReadContext&) {
    std::uint8_t index = kUnknownType;
    for (std::uint8_t i = 0; i < kNames.size(); ++i) {
        if (equalsIgnoreCase(column, kNames[i])) {
            index = i;
            break;
        }
    }
    record[col.offset] = index;
}

constexpr WriteCol kWrite[] = {w::integer(U8, 0),  w::custom(writeTypeName, 1),
                               w::dbcsText(2, 18), w::constant(""),
                               w::constant(""),    w::constant(""),
                               w::constant(""),    w::constant("")};
constexpr ReadCol kRead[] = {r::integer(1, U8, 0), r::custom(readTypeName, 2, 1),
                             r::nulText(3, 2, 18)};

}  // namespace

constexpr RecordType kEanRecord{20, LineEnd::SeparatorCrLf, kWrite, kRead};

namespace {
constexpr ColumnForm kTypeName = form(ColumnKind::Choice, 1, 1);
constexpr const char* kEmpty = "Always empty.";
constexpr ColumnNote kNotes[] = {
    note(1, 1, "number", "Barcode number."),
    note(2, 2, "type",
         "Barcode type by name: \"EAN 8\", \"EAN13\", \"CODE 25 Narrow\", \"CODE 25, Wide\", "
         "\"EAN 128\" or \"EAN 13+5\" (letter case ignored); any other name is stored as 6 and "
         "written back empty.")
        .writtenAs(kTypeName)
        .readAs(kTypeName),
    note(3, 3, "text", "Barcode text."),
    note(4, 0, "empty_4", kEmpty),
    note(5, 0, "empty_5", kEmpty),
    note(6, 0, "empty_6", kEmpty),
    note(7, 0, "empty_7", kEmpty),
    note(8, 0, "empty_8", kEmpty),
};
}  // namespace

constexpr TypeNotes kEanNotes{214, "A barcode definition: its symbology and its text.", &kEanRecord,
                              kNotes};
static_assert(records::matchesTable(kEanNotes));

}  // namespace scalelink::records

SCALELINK_RECORD_CONVERTERS(Ean, scalelink::records::kEanRecord)
