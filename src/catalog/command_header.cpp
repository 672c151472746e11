// The command header's text forms: names ("PLU,WRITE") and five numbers.
#include "catalog/command_header.h"

#include <algorithm>
#include <string_view>

#include "base/export_guard.h"
#include "base/last_error.h"
#include "catalog/catalog.h"
#include "text/dbcs.h"
#include "text/field_splitter.h"
#include "text/line_writer.h"
#include "text/numbers.h"
#include "text/text_helpers.h"

namespace scalelink::catalog {

using protocol::Header;
using protocol::kHeaderSize;

// Writes out only after both names are found, so a false return leaves it as it was. With a comma
// as separator, "PLU,WRITE" gives type 207 and command 0.
bool headerFromNames(const char* text, unsigned long textLen, const char* sep, Header* out) {
    const text::FieldSplitter columns(text::inputLine(text, textLen), text::separatorOf(sep));
    const int type = LookupTypeCode(columns[0]);
    if (type < 0) return false;
    const int command = LookupCommandCode(columns[1]);
    // Command 0 is WRITE, a valid result, so only a negative code means an unknown name.
    if (command < 0) return false;
    *out = Header{0, static_cast<std::uint16_t>(type), static_cast<std::uint16_t>(command), 1, 1};
    return true;
}

namespace {

// Checks the pointer and the room before storing, so a refused call writes nothing. It records no
// reason of its own; the outermost guard then fills in the general one for the -1.
int writeHeader(const Header& h, CMDHEADER* out, unsigned long outLen) {
    if (!out || outLen < kHeaderSize) return -1;
    protocol::storeHeader(out, h);
    return static_cast<int>(kHeaderSize);
}

}  // namespace

}  // namespace scalelink::catalog

using namespace scalelink;

int SCALELINK_CALL StrToBinCmd(const char* text, unsigned long textLen, CMDHEADER* out,
                               unsigned long outLen, const char* sep) {
    return guarded(-1, [&] {
        protocol::Header h;
        // The header gets its values only on a true return, so the failure branch must leave
        // before it is stored.
        if (!catalog::headerFromNames(text, textLen, sep, &h)) {
            const std::string_view line = scalelink::text::inputLine(text, textLen);
            // The precision argument bounds the read, since a string view promises no terminator,
            // and it keeps a long line to its first 100 bytes in the message.
            recordError(
                SCALELINK_E_BAD_ARGUMENT,
                scalelink::text::FormatText(
                    "'%.*s' is not a data type name and a command name",
                    static_cast<int>(std::min<std::size_t>(line.size(), 100)), line.data()));
            return -1;
        }
        return catalog::writeHeader(h, out, outLen);
    });
}

int SCALELINK_CALL StrToBinCmd_VORN(const char* text, unsigned long textLen, CMDHEADER* out,
                                    unsigned long outLen, const char* sep) {
    return guarded(-1, [&] {
        const text::FieldSplitter columns(text::inputLine(text, textLen), text::separatorOf(sep));
        auto number = [&](std::size_t i) {
            return static_cast<std::uint32_t>(text::parseInt32(columns[i]));
        };
        // Columns are taken in the order in which BinToStrCmd writes them. Numbers are narrowed to
        // their fields rather than refused: a parsed 300 in the first column becomes 44, and 258
        // as the command becomes 2 because just its low byte is kept.
        const protocol::Header h{
            static_cast<std::uint8_t>(number(0)), static_cast<std::uint16_t>(number(1)),
            static_cast<std::uint16_t>(number(2) & 0xFF), static_cast<std::uint16_t>(number(3)),
            static_cast<std::uint8_t>(number(4))};
        return catalog::writeHeader(h, out, outLen);
    });
}

int SCALELINK_CALL BinToStrCmd(const CMDHEADER* bin, unsigned long binLen, char* dst,
                               unsigned long dstLen, const char* sep) {
    return guarded(-1, [&] {
        // The length must match exactly here, whereas writeHeader also accepts a larger buffer.
        if (!bin || binLen != protocol::kHeaderSize) return -1;
        const protocol::Header h = protocol::loadHeader(bin);
        const std::string_view separator = text::separatorOf(sep);
        text::LineWriter out(dst, dstLen);
        // Bytes and words are widened to one type so that a single loop prints them all as
        // numbers. The separator is appended after each value, the fifth included.
        for (std::uint32_t v :
             {std::uint32_t{h.headByte}, std::uint32_t{h.dataType}, std::uint32_t{h.command},
              std::uint32_t{h.midWord}, std::uint32_t{h.tailByte}}) {
            out.appendInt(v);
            out.append(separator);
        }
        return out.finish();
    });
}
