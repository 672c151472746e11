#include "records/line_check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

#include "catalog/data_types.h"
#include "text/dbcs.h"
#include "text/field_splitter.h"
#include "text/numbers.h"
#include "text/text_helpers.h"

namespace scalelink::records {
namespace {

// The notes of every type that has record lines; reports are read only.
const TypeNotes* const kRecordNotes[] = {
    &kPluNotes,       &kExtNotes,      &kAdvNotes,     &kPskNotes,      &kDteNotes,
    &kEanNotes,       &kMsgNotes,      &kTareNotes,    &kGnlNotes,      &kGroupNotes,
    &kLblFmtNotes,    &kVendorNotes,   &kVatNotes,     &kDiscountNotes, &kStoreNotes,
    &kKeyConfigNotes, &kHeadFootNotes, &kSpecOffNotes, &kBackWordNotes, &kBackStyleNotes,
};

// Most columns a line may have that the check still looks at one by one.
constexpr std::size_t kMostColumns = 255;

bool isNumberKind(ColumnKind k) {
    return k == ColumnKind::Integer || k == ColumnKind::Decimal || k == ColumnKind::Flag ||
           k == ColumnKind::Number;
}

std::int64_t power10(int n) {
    std::int64_t p = 1;
    for (int i = 0; i < n; ++i) p *= 10;
    return p;
}

// What the reader does with one column of its line.
struct ColumnFact {
    ColumnKind kind = ColumnKind::None;
    const char* name = "";
    int places = 0;  // places the field keeps
    bool ranged = false;
    std::int64_t low = 0;  // in units of 10^-places
    std::int64_t high = 0;
    int width = 0;       // bytes of a text field; 0: not checked
    int offset = -1;     // the field's offset, for the key
    bool plain = false;  // read by a plain codec step: the number is the field's
};

void setFieldRange(ColumnFact& f, int bytes, bool isSigned) {
    if (bytes < 1 || bytes > 4) return;
    const std::int64_t span = std::int64_t{1} << (8 * bytes);
    f.ranged = true;
    f.low = isSigned ? -span / 2 : 0;
    f.high = isSigned ? span / 2 - 1 : span - 1;
}

// A custom reading step, as its note describes it.
ColumnFact fromForm(const ColumnForm& form) {
    ColumnFact f;
    f.kind = form.kind;
    f.offset = form.offset;
    if (form.kind == ColumnKind::Flag) {
        f.ranged = true;
        f.high = 1;
    } else if (isNumberKind(form.kind)) {
        f.places = form.stored >= 0 ? form.stored : form.decimals;
        if (form.low < form.high) {
            f.ranged = true;
            f.low = form.low * power10(f.places);
            f.high = form.high * power10(f.places);
        } else if (form.offset >= 0) {
            setFieldRange(f, form.size, form.isSigned);
        }
    }
    // A custom text step transforms its text (line breaks, marks): its
    // length in the line is not its length in the field.
    return f;
}

ColumnFact fromReadCol(const ReadCol& r) {
    ColumnFact f;
    f.offset = r.offset;
    f.plain = true;
    switch (r.form) {
        case ReadForm::Integer:
            f.kind = ColumnKind::Integer;
            setFieldRange(f, byteSize(r.type), isSigned(r.type));
            break;
        case ReadForm::Decimal2:
        case ReadForm::Decimal3:
            f.kind = ColumnKind::Decimal;
            f.places = r.form == ReadForm::Decimal2 ? 2 : 3;
            setFieldRange(f, byteSize(r.type), isSigned(r.type));
            break;
        case ReadForm::NulText:
        case ReadForm::SpaceText:
        case ReadForm::SpaceDbcsText:
            f.kind = ColumnKind::Text;
            f.width = r.width;
            break;
        case ReadForm::Bit:
            f.kind = ColumnKind::Flag;
            f.ranged = true;
            f.high = 1;
            break;
        case ReadForm::Fill:
        case ReadForm::Set:
        case ReadForm::Custom:
            f.kind = ColumnKind::Derived;
            break;
    }
    return f;
}

// The reader's fact for column n of its line (kind None: not taken).
ColumnFact takenColumn(const TypeNotes& notes, std::size_t n) {
    ColumnFact f;
    for (const ColumnNote& note : notes.columns) {
        if (note.strToBinColumn != n) continue;
        if (note.read.kind != ColumnKind::Derived) {
            f = fromForm(note.read);
        } else {
            f.kind = ColumnKind::Derived;
            for (const ReadCol& r : notes.record->read) {
                if (r.column == n) {
                    f = fromReadCol(r);
                    break;
                }
            }
        }
        f.name = note.name;
        return f;
    }
    // A column the notes do not describe but the reader takes.
    for (const ReadCol& r : notes.record->read) {
        if (r.column == n) return fromReadCol(r);
    }
    return f;
}

// The note of column n of the read form, or null.
const ColumnNote* readColumnNote(const TypeNotes& notes, std::size_t n) {
    for (const ColumnNote& note : notes.columns) {
        if (note.column == n) return &note;
    }
    return nullptr;
}

// Whether a read always leaves column n of its line empty.
bool readLeavesEmpty(const TypeNotes& notes, const ColumnNote* note) {
    if (!note) return true;
    if (note->written.kind != ColumnKind::Derived) return false;
    if (note->column > notes.record->write.size()) return true;
    const WriteCol& w = notes.record->write[note->column - 1];
    return w.form == WriteForm::Constant && (w.text == nullptr || *w.text == '\0');
}

// ---- numbers --------------------------------------------------------------

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The number a column holds as the readers take it, in units of 10^-places,
// when the whole text (blanks around it aside) is one; nullopt otherwise.
std::optional<text::ExactNumber> wholeNumber(std::string_view t, int places) {
    const text::ExactNumber n = text::parseExact(t, places);
    if (!n.number) return std::nullopt;
    for (std::size_t i = n.end; i < t.size(); ++i)
        if (!isBlank(t[i])) return std::nullopt;
    return n;
}

std::string formatUnits(std::int64_t v, int places) {
    const bool negative = v < 0;
    const std::uint64_t a =
        negative ? static_cast<std::uint64_t>(-(v + 1)) + 1 : static_cast<std::uint64_t>(v);
    std::string digits = std::to_string(a);
    if (places > 0) {
        if (digits.size() <= static_cast<std::size_t>(places))
            digits.insert(0, static_cast<std::size_t>(places) + 1 - digits.size(), '0');
        digits.insert(digits.size() - static_cast<std::size_t>(places), ".");
    }
    return negative ? "-" + digits : digits;
}

bool isZero(std::string_view text) {
    const std::optional<text::ExactNumber> n = wholeNumber(text, 9);
    return n && n->value == 0 && !n->droppedPlaces;
}

// ---- the verdict ------------------------------------------------------------

// A column's text as a sentence quotes it: at most 40 bytes.
std::string quoted(std::string_view text) {
    if (text.size() <= 40) return "'" + std::string(text) + "'";
    return "'" + std::string(text.substr(0, 37)) + "...'";
}

class Verdict {
  public:
    void refuse(int column, const ColumnFact& f, std::string why) {
        if (m_refused) return;
        m_refused = true;
        set(column, f, std::move(why));
    }
    void warn(int column, const ColumnFact& f, std::string why) {
        if (m_refused || m_warned) return;
        m_warned = true;
        set(column, f, std::move(why));
    }
    bool refused() const { return m_refused; }
    LineVerdict take() {
        m_v.result = m_refused  ? LineVerdict::kRefused
                     : m_warned ? LineVerdict::kWarned
                                : LineVerdict::kSound;
        return std::move(m_v);
    }

  private:
    void set(int column, const ColumnFact& f, std::string why) {
        m_v.column = column;
        m_v.kind = f.kind == ColumnKind::Derived ? ColumnKind::None : f.kind;
        m_v.columnName = f.name ? f.name : "";
        if (column == 0) {
            m_v.detail = std::move(why);
        } else if (m_v.columnName[0] != '\0') {
            m_v.detail =
                text::FormatText("column %d (%s): %s", column, m_v.columnName, why.c_str());
        } else {
            m_v.detail = text::FormatText("column %d: %s", column, why.c_str());
        }
    }

    LineVerdict m_v;
    bool m_refused = false;
    bool m_warned = false;
};

void checkNumber(Verdict& verdict, int column, const ColumnFact& f, std::string_view text,
                 int keyWidth) {
    const std::optional<text::ExactNumber> number = wholeNumber(text, f.places);
    if (!number) {
        verdict.refuse(column, f, quoted(text) + " is not a number");
        return;
    }
    const bool dropped = number->droppedPlaces;
    const std::optional<std::int64_t> units =
        number->outOfRange ? std::nullopt : std::optional<std::int64_t>(number->value);
    std::int64_t low = f.low, high = f.high;
    // A packed or transformed column is no key by itself.
    const bool key = keyWidth > 0 && f.plain && f.offset == 0 && f.places == 0;
    if (key) {
        const std::int64_t keyMax = (std::int64_t{1} << (8 * std::min(keyWidth, 4))) - 1;
        low = std::max<std::int64_t>(low, 0);
        high = f.ranged ? std::min(high, keyMax) : keyMax;
    }
    if ((f.ranged || key) && (!units || *units < low || *units > high)) {
        verdict.refuse(
            column, f,
            text::FormatText("%s is outside %s%s to %s", quoted(text).c_str(),
                             key ? "the key range " : "", formatUnits(low, f.places).c_str(),
                             formatUnits(high, f.places).c_str()));
        return;
    }
    if (dropped) {
        verdict.warn(column, f,
                     text::FormatText("%s has more places than the %d kept; the rest is dropped",
                                      quoted(text).c_str(), f.places));
    }
}

void checkText(Verdict& verdict, int column, const ColumnFact& f, std::string_view text,
               const bool* lead) {
    const auto width = static_cast<std::size_t>(f.width);
    if (lead) {
        const std::size_t upTo = std::min(width, text.size());
        if (text::dbcsSpan(text, upTo, lead) < upTo) {
            verdict.warn(column, f,
                         text.size() > width
                             ? text::FormatText("a field of %d bytes cuts %s inside a double-byte "
                                                "character",
                                                f.width, quoted(text).c_str())
                             : quoted(text) + " ends inside a double-byte character");
            return;
        }
    }
    if (text.size() > width) {
        verdict.warn(column, f,
                     text::FormatText("%s is longer than its field of %d bytes; the rest is "
                                      "dropped",
                                      quoted(text).c_str(), f.width));
    }
}

}  // namespace

const TypeNotes* writableNotes(int code) {
    const catalog::DataType* type = catalog::findDataType(code);
    if (!type || type->isReport()) return nullptr;
    for (const TypeNotes* n : kRecordNotes) {
        if (n->code == code) return n->record ? n : nullptr;
    }
    return nullptr;
}

LineVerdict checkLine(const TypeNotes& notes, int keyWidth, std::string_view line,
                      std::string_view separator, const bool* lead) {
    Verdict verdict;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    const text::FieldSplitter pieces(line, separator);
    const std::size_t given = pieces.size();
    std::size_t count = given;
    // A line that ends in its separator has no column after it.
    while (count > 0 && pieces[count - 1].empty()) --count;
    const catalog::DataType* type = catalog::findDataType(notes.code);
    const char* typeName = type ? type->name : "record";

    std::size_t readWidth = notes.record->write.size();
    for (const ColumnNote& note : notes.columns)
        readWidth = std::max<std::size_t>(readWidth, note.column);
    const std::size_t lastTaken = notes.record->readColumns;
    const ColumnFact whole;
    if (given < notes.record->minColumns) {
        verdict.refuse(0, whole,
                       text::FormatText("the line has %lu columns; a %s line has at least %d",
                                        static_cast<unsigned long>(given), typeName,
                                        notes.record->minColumns));
        return verdict.take();
    }
    if (count > kMostColumns) {
        verdict.refuse(0, whole,
                       text::FormatText("the line has %lu columns; a %s line has at most %lu",
                                        static_cast<unsigned long>(count), typeName,
                                        static_cast<unsigned long>(readWidth)));
        return verdict.take();
    }

    // The first column that breaks each form; 0: none does. The write form
    // has a value only where the reader takes one (hosts fill the columns
    // it skips with 0); the read form wherever a read may write one.
    std::size_t writeBreak = 0, readBreak = 0;
    for (std::size_t n = 1; n <= count && (writeBreak == 0 || readBreak == 0); ++n) {
        if (pieces[n - 1].empty()) continue;
        if (writeBreak == 0 && takenColumn(notes, n).kind == ColumnKind::None &&
            !(n <= lastTaken && isZero(pieces[n - 1]))) {
            writeBreak = n;
        }
        if (readBreak == 0 && (n > readWidth || readLeavesEmpty(notes, readColumnNote(notes, n))))
            readBreak = n;
    }
    const std::size_t formBreak = writeBreak && readBreak ? std::max(writeBreak, readBreak) : 0;

    for (std::size_t n = 1; n <= count; ++n) {
        const std::string_view text = pieces[n - 1];
        ColumnFact fact = takenColumn(notes, n);
        if (n == formBreak) {
            if (const ColumnNote* note = readColumnNote(notes, n); note && !*fact.name)
                fact.name = note->name;
            verdict.refuse(
                static_cast<int>(n), fact,
                text::FormatText("%s where neither the write form nor the read form of a %s "
                                 "line has a value (a decimal comma shifts every later column)",
                                 quoted(text).c_str(), typeName));
        }
        if (text.empty()) continue;
        if (isNumberKind(fact.kind)) {
            checkNumber(verdict, static_cast<int>(n), fact, text, keyWidth);
        } else if (fact.kind == ColumnKind::Text && fact.width > 0) {
            checkText(verdict, static_cast<int>(n), fact, text, lead);
        }
    }
    if (given < lastTaken) {
        verdict.warn(0, whole,
                     text::FormatText("the line has %lu columns; a %s line has %lu: the missing "
                                      "ones read as 0",
                                      static_cast<unsigned long>(given), typeName,
                                      static_cast<unsigned long>(lastTaken)));
    }
    return verdict.take();
}

}  // namespace scalelink::records
