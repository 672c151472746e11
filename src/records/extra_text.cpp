// Extra text (data type 209), 204 bytes: number u32 and a 200-byte text area
// of segments (0x1A, font byte, text) with line breaks (0x10). In the line a
// segment starts with "<p font=N>" (N = font byte - 26) and a break is
// "<br>". The reader always builds four segments, font 21 by default.
#include <cstring>

#include "base/export_guard.h"
#include "records/codec.h"
#include "records/marked_text.h"
#include "records/type_notes.h"
#include "scalelink.h"
#include "text/dbcs.h"
#include "text/numbers.h"

namespace scalelink::records {
namespace {

using enum FieldType;

constexpr std::uint16_t kArea = 4;
constexpr std::uint16_t kAreaSize = 200;
constexpr char kSegment = 0x1A;
constexpr int kFontBias = 26;
constexpr std::uint8_t kDefaultFont = 21;
constexpr std::string_view kFontTag = "<p font=";
constexpr int kSegments = 4;

char* writeFontTag(char* at, int fontByte) {
    at = copyText(at, kFontTag.data(), kFontTag.size());
    at = formatInt(at, fontByte - kFontBias);
    *at++ = '>';
    return at;
}

// The most bytes one byte of the area becomes: a segment mark at the very
// end, "<p font=-26>".
constexpr std::size_t kMostPerByte = 12;

// Breaks are marked before fonts, so a font byte 0x10 reads as the "<" of
// its "<br>" and leaves "br>" behind, as the scale's own tools write it.
// The text between marks is copied whole. Writes at most kMostPerByte bytes
// per byte of text.
char* writeMarkedArea(char* at, std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    for (;;) {
        const char* const stop = findEither(p, end, kBreak[0], kSegment);
        at = copyText(at, p, static_cast<std::size_t>(stop - p));
        if (stop == end) return at;
        if (*stop == kBreak[0]) {
            at = copyText(at, kBreakTag.data(), kBreakTag.size());
            p = stop + 1;
            continue;
        }
        if (stop + 1 == end) return writeFontTag(at, 0);
        const char font = stop[1];
        if (font == kBreak[0]) {
            at = writeFontTag(at, kBreakTag[0]);
            at = copyText(at, kBreakTag.data() + 1, kBreakTag.size() - 1);
        } else {
            at = writeFontTag(at, static_cast<std::int8_t>(font));
        }
        p = stop + 2;
    }
}

// Straight into the line when it has room for the worst case, else through
// a buffer of that size and one checked append.
void writeArea(const std::uint8_t* record, const WriteCol& col, LineWriter& out) {
    const std::string_view text = writtenText(record + col.offset, col.arg, true);
    if (out.room() / kMostPerByte >= text.size()) {
        out.advanceTo(writeMarkedArea(out.cursor(), text));
        return;
    }
    char built[kAreaSize * kMostPerByte];
    const std::string_view area = text.substr(0, kAreaSize);
    out.append({built, static_cast<std::size_t>(writeMarkedArea(built, area) - built)});
}

bool isFontTag(const char* p) {
    static_assert(kFontTag.size() == 8);
    std::uint64_t tag, word;
    std::memcpy(&tag, kFontTag.data(), 8);
    std::memcpy(&word, p, 8);
    return word == tag;
}

// The first font tag in [p, end), or null: memchr finds each '<', the tag's
// 8 bytes are compared as one word.
const char* findFontTag(const char* p, const char* end) {
    while (end - p >= 8) {
        const void* hit = std::memchr(p, '<', static_cast<std::size_t>(end - p) - 7);
        if (!hit) return nullptr;
        p = static_cast<const char*>(hit);
        if (isFontTag(p)) return p;
        ++p;
    }
    return nullptr;
}

// The line is cut at its font tags; the piece after each of the first four
// is a segment: its font up to the piece's first '>' and its text after it
// (both the whole piece where it has no '>'). Text before the first tag is
// dropped; a missing piece is empty, in font 0, stored as 21. The segments go straight into the
// area, each text unmarked there, the scan for its breaks also finding the
// tag that ends it.
void readArea(std::uint8_t* record, std::string_view, const ReadCol& col, const ReadContext& ctx) {
    const char* const lineEnd = ctx.line.data() + ctx.line.size();
    const auto tagAt = [lineEnd](const char* at) { return lineEnd - at >= 8 && isFontTag(at); };
    char* const area = reinterpret_cast<char*>(record + col.offset);
    const std::size_t cap = col.width;
    std::size_t n = 0;
    const char* piece = findFontTag(ctx.line.data(), lineEnd);  // the piece's start, or null
    if (piece) piece += kFontTag.size();
    for (int i = 0; i < kSegments && n < cap; ++i) {
        if (!piece) {
            // No tag left: an empty segment in the default font.
            area[n++] = kSegment;
            if (n < cap) area[n++] = static_cast<char>(kDefaultFont + kFontBias);
            continue;
        }
        std::string_view font, text;
        // The tag that ends the piece, when it is already known.
        const char* tag = nullptr;
        bool tagKnown = true;
        const auto gt = static_cast<const char*>(
            std::memchr(piece, '>', static_cast<std::size_t>(lineEnd - piece)));
        // A tag holds no '>': one that starts before gt ends before it.
        tag = findFontTag(piece, gt ? gt : lineEnd);
        if (gt && !tag) {
            font = {piece, static_cast<std::size_t>(gt - piece)};
            text = {gt + 1, static_cast<std::size_t>(lineEnd - gt - 1)};
            tagKnown = false;
        } else {
            font = text = {piece, static_cast<std::size_t>((tag ? tag : lineEnd) - piece)};
        }
        auto b = static_cast<std::uint8_t>(parseInt32(font));
        if (b == 0) b = kDefaultFont;
        char fontByte = static_cast<char>(b + kFontBias);
        if (fontByte == 0) {
            if (!tagKnown) tag = findFontTag(text.data(), lineEnd);
            piece = tag ? tag + kFontTag.size() : nullptr;
            continue;
        }
        area[n++] = kSegment;
        if (n == cap) break;
        // A font byte '<' and the text's "br>" read as one "<br>", as the
        // writer writes a font byte 0x10.
        if (fontByte == kBreakTag[0] && text.starts_with(kBreakTag.substr(1))) {
            fontByte = kBreak[0];
            text.remove_prefix(kBreakTag.size() - 1);
        }
        area[n++] = fontByte;
        if (tagKnown) {
            n += unmarkBreaks(text, kBreak, area + n, cap - n);
        } else {
            n += unmarkBreaksUntil(text, kBreak, area + n, cap - n, tagAt, tag);
        }
        piece = tag ? tag + kFontTag.size() : nullptr;
    }
    // Font bytes may be high bytes even in a line without them. The codec
    // hands in a cleared record: the rest of the area is NUL already.
    if (!sevenBit(area, n)) dbcsTrim(area, n, leadBytes());
}

constexpr WriteCol kWrite[] = {w::integer(U32, 0), w::custom(writeArea, kArea, kAreaSize)};
constexpr ReadCol kRead[] = {r::integer(1, U32, 0), r::custom(readArea, 2, kArea, kAreaSize)};

}  // namespace

constexpr RecordType kExtRecord{204, LineEnd::CrLf, kWrite, kRead, 2, -1};

namespace {
constexpr ColumnForm kMarkedArea = form(ColumnKind::Text, kArea, kAreaSize);
constexpr ColumnNote kNotes[] = {
    note(1, 1, "number", "Extra text number."),
    note(2, 2, "text",
         "Text in up to four segments, each started by \"<p font=N>\"; \"<br>\" is a line "
         "break. A write stores four segments, font 21 where none is given; text before the "
         "first tag is dropped.")
        .writtenAs(kMarkedArea)
        .readAs(kMarkedArea),
};
}  // namespace

constexpr TypeNotes kExtNotes{209, "A numbered free text in fonts, with line breaks.", &kExtRecord,
                              kNotes};
static_assert(records::matchesTable(kExtNotes));

}  // namespace scalelink::records

SCALELINK_RECORD_CONVERTERS(Ext, scalelink::records::kExtRecord)
