// Every converter, the command header functions, every reply parser and the
// trace's decoder on arbitrary bytes, each with output buffers of exactly the
// size it is told, so that a sanitizer sees any read or write past a given
// size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "decode/frame_summary.h"
#include "registry/registry.h"
#include "scalelink.h"

namespace {

using scalelink::registry::HandlerRow;

// The input's first byte picks the sizes and the separator; the rest is data.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t outSize;
    const char* sep;
};

Input split(const std::uint8_t* data, std::size_t size) {
    static const char* const kSeparators[] = {",", ";", "::", "\t", ""};
    if (size == 0) return {data, 0, 0, ","};
    const std::uint8_t pick = data[0];
    return {data + 1, size - 1, static_cast<std::size_t>(pick >> 3) * 37 % 700,
            kSeparators[pick % 5]};
}

void runRow(const HandlerRow& row, const Input& in) {
    const auto& h = row.handler;
    // Binary record to text, with the text buffer exactly outSize bytes.
    std::vector<std::uint8_t> record(in.data, in.data + in.size);
    std::vector<char> text(in.outSize);
    h.binToStr(record.empty() ? nullptr : record.data(), record.size(),
               text.empty() ? nullptr : text.data(), text.size(), in.sep);

    // Text line to a binary record; the memory-image reader opens files by
    // name, which arbitrary text must not be made to do here.
    if (row.code != scalelink::catalog::kBramType) {
        std::vector<char> line(in.data, in.data + in.size);
        std::vector<std::uint8_t> bin(in.outSize);
        h.strToBin(line.empty() ? nullptr : line.data(), line.size(),
                   bin.empty() ? nullptr : bin.data(), bin.size(), in.sep);
    }

    // The bytes as a scale's reply to a read of this type.
    std::vector<std::uint8_t> reply(in.data, in.data + in.size);
    std::vector<std::uint8_t> binOut(in.outSize);
    std::vector<char> textOut(in.outSize);
    h.handleReply(reply.empty() ? nullptr : reply.data(), reply.size(),
                  binOut.empty() ? nullptr : binOut.data(), binOut.size(),
                  textOut.empty() ? nullptr : textOut.data(), textOut.size(), in.sep);
}

void runHeader(const Input& in) {
    std::vector<char> line(in.data, in.data + in.size);
    std::vector<std::uint8_t> header(in.outSize < 16 ? in.outSize : 16);
    auto* out = header.empty() ? nullptr : reinterpret_cast<CMDHEADER*>(header.data());
    StrToBinCmd(line.empty() ? nullptr : line.data(), line.size(), out, header.size(), in.sep);
    StrToBinCmd_VORN(line.empty() ? nullptr : line.data(), line.size(), out, header.size(), in.sep);
    if (in.size >= 8) {
        std::vector<char> text(in.outSize);
        BinToStrCmd(reinterpret_cast<const CMDHEADER*>(in.data), 8,
                    text.empty() ? nullptr : text.data(), text.size(), in.sep);
    }
    CalcCRC16(in.data, in.size);
}

void runReplace(const Input& in) {
    const std::string all(reinterpret_cast<const char*>(in.data), in.size);
    const std::size_t a = in.size / 3, b = 2 * in.size / 3;
    ReplaceString(all.substr(0, a), all.substr(a, b - a), all.substr(b));
}

// The trace decodes whatever a scale sends: the bytes as they are, and
// behind an STX and a length field that covers them (a request), and a
// status byte before that (a data reply), so that arbitrary input reaches
// the fields behind the framing too.
void runDecoder(const Input& in) {
    namespace decode = scalelink::decode;
    const decode::Bytes bytes(in.data, in.size);
    decode::describeRequest(bytes);
    decode::describeReply(bytes, in.outSize);
    decode::replyLength(bytes, in.outSize);
    const std::size_t length = in.size + 3 >= 9 ? in.size + 3 - 9 : 0;
    std::vector<std::uint8_t> reply = {0x00, 0x02, static_cast<std::uint8_t>(length),
                                       static_cast<std::uint8_t>(length >> 8)};
    reply.insert(reply.end(), in.data, in.data + in.size);
    const decode::Bytes request(reply.data() + 1, reply.size() - 1);
    decode::describeRequest(request);
    decode::requestLength(request);
    decode::describeReply(reply, in.outSize);
    decode::replyLength(reply, in.outSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool registered = scalelink::registry::RegisterHandlers(6);
    (void)registered;
    const Input in = split(data, size);
    for (const HandlerRow& row : scalelink::registry::registrationTable()) runRow(row, in);
    runHeader(in);
    runReplace(in);
    runDecoder(in);
    return 0;
}
