/*
 * Turns captured wire bytes into one line of text. describeRequest and describeReply first test
 * whether enough bytes have come, then whether the length field agrees with record count times
 * record size, and only then read into the records; a failed test ends in a text that says why.
 * Requests then branch on data type and command, replies on their first bytes into report, status
 * and data replies. The small helpers each return a fragment that brings its own leading blank or
 * comma where it needs one, so an empty fragment leaves no gap. Nothing is kept between calls.
 */
#include "decode/frame_summary.h"

#include <cstdio>

#include "base/bytes.h"
#include "catalog/catalog.h"
#include "catalog/data_types.h"
#include "protocol/frame.h"
#include "protocol/header.h"
#include "protocol/reply.h"
#include "protocol/request_frame.h"
#include "reports/report_text.h"

namespace scalelink::decode {

namespace {

namespace request = protocol::request;
namespace data_reply = protocol::data_reply;
namespace report_reply = protocol::report_reply;
using catalog::DataType;

// Keys named one by one before "...".
constexpr std::size_t kKeysListed = 8;

std::string number(std::size_t n) {
    return std::to_string(n);
}

// The mask limits the value to two digits, so "0x" plus digits and terminator take 5 of the 8
// characters.
std::string hexByte(unsigned b) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", b & 0xFFu);
    return text;
}

std::string hexWord(unsigned w) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", w & 0xFFFFu);
    return text;
}

// The catalogue is asked first; the clock and report read codes get their names here when it has
// no entry for them. An unknown code still yields text, for example "type 999".
std::string typeName(std::uint16_t code) {
    if (const DataType* t = catalog::findDataType(code)) return t->name;
    if (code == catalog::kClockType) return "Clock";
    if (code == protocol::kReportReadCode) return "Report";
    return "type " + number(code);
}

// The first table entry with the code wins. The variant query is tried after the table, and a code
// found in neither place is shown as a number.
std::string commandName(std::uint16_t command) {
    for (const auto& c : catalog::CommandTable) {
        if (c.code == command) return c.name;
    }
    if (command == catalog::kVariantQuery) return "VARIANT QUERY";
    return "command " + number(command);
}

const char* crcText(bool ok) {
    return ok ? "CRC ok" : "CRC bad";
}

// "1 record", "8 records".
std::string recordCount(std::size_t n) {
    return number(n) + (n == 1 ? " record" : " records");
}

// " key 12", " keys 1..8" for keys a step apart, " keys 3, 9, 4"; empty for
// a type without a key.
std::string keysText(const DataType* type, const std::uint8_t* records, std::size_t count,
                     std::size_t size) {
    // Without a type, a key or a record there is nothing to load, and a record narrower than its
    // key would make the load run past the record.
    if (!type || type->keyWidth <= 0 || count == 0 || size < std::size_t(type->keyWidth)) return {};
    const auto key = [&](std::size_t i) { return loadLE(records + i * size, type->keyWidth); };
    if (count == 1) return " key " + number(key(0));
    bool stepped = true;
    // Each key must be its predecessor plus the type's step, and the loop ends at the first that
    // is not. With step 1, keys 1 to 8 stay stepped and print as "1..8", while 3, 9, 4 fail at the
    // second key because 9 is not 4.
    for (std::size_t i = 1; i < count && stepped; ++i) {
        stepped = key(i) == key(i - 1) + static_cast<std::uint32_t>(type->keyStep);
    }
    if (stepped) return " keys " + number(key(0)) + ".." + number(key(count - 1));
    std::string text = " keys";
    // Ten unstepped keys print as the first eight followed by ", ...", which keeps the summary to
    // one short line.
    for (std::size_t i = 0; i < count && i < kKeysListed; ++i) {
        text += (i ? ", " : " ") + number(key(i));
    }
    return count > kKeysListed ? text + ", ..." : text;
}

// ", 8 x 68 bytes", with what the type's table says when the size differs.
std::string recordsText(const DataType* type, std::size_t count, std::size_t size) {
    std::string text = ", " + number(count) + " x " + number(size) + " bytes";
    // A size that differs from the catalogue is shown and not refused: 8 records of 60 bytes for a
    // 68-byte PLU type read ", 8 x 60 bytes (PLU records are 68)".
    if (type && std::size_t(type->recordSize) != size) {
        text += " (" + std::string(type->name) + " records are " + number(type->recordSize) + ")";
    }
    return text;
}

// The record holds day, month, year since 2000, hour, minute and second, one plain binary byte
// each. Bytes 5, 3, 24, 14, 7, 9 give " 2024-03-05 14:07:09". Values are printed unchecked; even
// six bytes of 255 fit the buffer. The caller makes sure that the record is long enough.
std::string clockText(const std::uint8_t* r) {
    char text[32];
    std::snprintf(text, sizeof text, " %04u-%02u-%02u %02u:%02u:%02u", 2000u + r[2], unsigned(r[1]),
                  unsigned(r[0]), unsigned(r[3]), unsigned(r[4]), unsigned(r[5]));
    return text;
}

// Needs a frame whose length field has already been matched against count and size, since it reads
// the records on the strength of those two numbers. The report is recognised from the request's
// records and not from the header, whose data type is the same report read code for each request
// that gets here.
std::string reportRequest(const protocol::Header& h, const std::uint8_t* records, std::size_t count,
                          std::size_t size) {
    const std::size_t len = count * size;
    // With no records there is no selector to look at, so the report stays null; the text then
    // says "(no report)" and keysText adds nothing.
    const DataType* report = count > 0 ? reports::reportOfRequest(size, records, len) : nullptr;
    std::string text = "report read " + (report ? std::string(report->name) : "(no report)") + " " +
                       commandName(h.command);
    // The range loop writes its key over the selector's first bytes; the
    // numbers are what is left of the selector.
    text += keysText(report, records, count, size);
    if (count > 0 && size >= reports::kSelectorSize) {
        const reports::ReportSelector s = reports::loadSelector(records);
        text += ", numbers " + number(s.first) + ".." + number(s.last);
    }
    return text + recordsText(report, count, size);
}

std::string statusText(std::uint8_t status) {
    switch (status) {
        case protocol::kAck:
            return "ACK";
        case protocol::kNak:
            return "NAK";
        case protocol::kVariantAnswer:
            return "variant answer (102)";
        default:
            return "status " + hexByte(status);
    }
}

// A report reply carries no record size, so the caller's recordSize decides how long the data is
// taken to be. Kind and data length together then select the report name, which is left out when
// no report matches.
std::string reportReply(Bytes b, std::size_t recordSize) {
    const int kind = protocol::reportReplyKind(b.data(), b.size());
    if (kind < 0) return "truncated report reply: " + number(b.size()) + " bytes";
    const std::size_t perReply = std::size_t(catalog::ReportRecordCount(kind));
    // With a known size, 4 records of 50 bytes make 200 data bytes, and a shorter buffer is
    // reported as truncated. With size 0 the data is whatever lies beyond the overhead, so only a
    // buffer shorter than the overhead itself can count as truncated.
    const std::size_t data = recordSize > 0 ? perReply * recordSize
                             : b.size() > report_reply::kOverhead
                                 ? b.size() - report_reply::kOverhead
                                 : 0;
    const std::size_t total = data + report_reply::kOverhead;
    const int code = catalog::FindReportCode(kind, static_cast<int>(data));
    const DataType* report = catalog::findDataType(code);
    std::string text = "report reply kind " + number(std::size_t(kind)) +
                       (report ? " (" + std::string(report->name) + ")" : std::string());
    if (b.size() < total)
        return "truncated " + text + ": " + number(b.size()) + " of " + number(total) + " bytes";
    text += recordSize > 0 ? ", " + number(perReply) + " x " + number(recordSize) + " bytes"
                           : ", " + number(data) + " data bytes";
    return text + ", " + crcText(protocol::reportReplyIntact(b.data(), b.size(), data));
}

std::string dataReply(Bytes b) {
    // The fixed fields all lie before the records, so this one test covers the field reads that
    // follow.
    if (b.size() < data_reply::kRecords) {
        return "truncated data reply: " + number(b.size()) + " bytes";
    }
    const std::size_t length = loadLE16(b.data() + data_reply::kLength);
    const std::size_t total = length + data_reply::kLengthExtra;
    if (b.size() < total) {
        return "truncated data reply: " + number(b.size()) + " of " + number(total) + " bytes";
    }
    const std::uint16_t type = loadLE16(b.data() + data_reply::kDataType);
    const std::uint16_t command = loadLE16(b.data() + data_reply::kCommand);
    const std::size_t count = loadLE16(b.data() + data_reply::kRecordCount);
    const std::size_t size = loadLE16(b.data() + data_reply::kRecordSize);
    const bool crcOk = protocol::frameCrcMatches(b.data() + data_reply::kStx, length);
    // Tested before the length comparison, so an impossible command word is reported as such
    // whatever the other fields say.
    if (command > data_reply::kMaxCommandWord) {
        return "data reply, command word " + hexWord(command) + " invalid, " + crcText(crcOk);
    }
    // Count and size are used below to step through the records, so they must first agree with the
    // length by which the buffer was measured.
    if (length != count * size + request::kLengthExtra) {
        return "data reply, length field " + number(length) + " disagrees with " + number(count) +
               " x " + number(size) + " bytes";
    }
    // A variant answer has its number in the command word, so it is handled before that word is
    // read as flags.
    if (b[data_reply::kStatus] == protocol::kVariantAnswer) {
        return "variant answer, variant number " + number(protocol::variantOf(command)) + ", " +
               crcText(crcOk);
    }
    std::string text = typeName(type) + " data reply, ";
    // The flag overrides the record count: once it is set, neither the count nor any key is read.
    if (command & data_reply::kNoRecordsBit) return text + "no records, " + crcText(crcOk);
    text += recordCount(count);
    const std::string keys =
        keysText(catalog::findDataType(type), b.data() + data_reply::kRecords, count, size);
    if (!keys.empty()) text += "," + keys;
    return text + ", " + crcText(crcOk);
}

}  // namespace

std::string hexText(Bytes b) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    // Two digits and a blank for each byte; the first byte has no blank, so "02 0e" uses 5 of the
    // 6 characters reserved.
    text.reserve(b.size() * 3);
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i) text += ' ';
        text += kDigits[b[i] >> 4];
        text += kDigits[b[i] & 15];
    }
    return text;
}

std::size_t requestLength(Bytes b) {
    return protocol::requestFrameLength(b.data(), b.size());
}

std::string describeRequest(Bytes b) {
    if (b.empty()) return "nothing";
    if (b[0] != protocol::kStx) return "not a frame: starts with " + hexByte(b[0]);
    // The length field is two bytes wide, and both must be there before requestLength can judge
    // it.
    if (b.size() < request::kLength + 2) return "truncated frame: " + number(b.size()) + " bytes";
    const std::size_t total = requestLength(b);
    if (total == 0) {
        return "not a frame: length field " + number(loadLE16(b.data() + request::kLength));
    }
    if (b.size() < total) {
        return "truncated frame: " + number(b.size()) + " of " + number(total) + " bytes";
    }
    const std::size_t length = loadLE16(b.data() + request::kLength);
    const std::size_t count = loadLE16(b.data() + request::kRecordCount);
    const std::size_t size = loadLE16(b.data() + request::kRecordSize);
    const protocol::Header h = protocol::loadHeader(b.data() + request::kHeader);
    const char* crc = crcText(protocol::frameCrcMatches(b.data(), length));
    // For 8 records of 68 bytes the field must be 544 plus kLengthExtra. On a mismatch the records
    // are left unread, but type, command and CRC result are still reported.
    if (length != count * size + request::kLengthExtra) {
        return typeName(h.dataType) + " " + commandName(h.command) + ", length field " +
               number(length) + " disagrees with " + number(count) + " x " + number(size) +
               " bytes, " + crc;
    }
    const std::uint8_t* records = b.data() + request::kRecords;
    std::string text;
    // The order of the cases matters: a clock frame is shown as clock whatever its command, and
    // DELETE ALL is recognised for any other type, the report read code included, before the
    // general cases.
    if (h.dataType == catalog::kClockType) {
        text =
            "Clock " + commandName(h.command) +
            (count > 0 && size >= protocol::kClockRecordSize ? clockText(records) : std::string());
    } else if (h.command == catalog::kDeleteAll) {
        text = typeName(h.dataType) + " DELETE ALL";
        // The two values are read only from a record wide enough to hold them; otherwise the
        // summary simply omits them.
        if (count > 0 && size >= protocol::kDeleteAllRecordSize) {
            text += " values " + number(loadLE32(records + protocol::kDeleteAllFirstValue)) + ", " +
                    number(loadLE32(records + protocol::kDeleteAllSecondValue));
        }
    } else if (h.dataType == protocol::kReportReadCode) {
        text = reportRequest(h, records, count, size);
    } else {
        const DataType* type = catalog::findDataType(h.dataType);
        text = typeName(h.dataType) + " " + commandName(h.command) +
               keysText(type, records, count, size) + recordsText(type, count, size);
    }
    return text + ", " + crc;
}

std::size_t replyLength(Bytes b, std::size_t recordSize) {
    return protocol::capturedReplyLength(b.data(), b.size(), recordSize,
                                         &catalog::ReportRecordCount);
}

std::string describeReply(Bytes b, std::size_t recordSize) {
    if (b.empty()) return "no reply";
    // A report reply starts with STX and has no status byte in front, so it must be recognised
    // before the first byte is taken for a status.
    if (protocol::isReportReply(b.data(), b.size())) return reportReply(b, recordSize);
    if (b[0] == protocol::kStx) {
        return b.size() < report_reply::kKind ? "truncated reply: " + number(b.size()) + " bytes"
                                              : "not a reply: STX without the report read code";
    }
    // A status reply, whatever follows an ACK.
    if (b.size() == 1 || b[0] == protocol::kAck || b[data_reply::kStx] != protocol::kStx) {
        const std::size_t more = b.size() - 1;
        return statusText(b[0]) +
               (more ? ", then " + number(more) + (more == 1 ? " byte" : " bytes") : std::string());
    }
    return dataReply(b);
}

}  // namespace scalelink::decode
