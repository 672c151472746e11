// Small helpers for the report tests: records built field by field, and
// the shared printers of texts and bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "support/bytes.h"
#include "support/text.h"

namespace scalelink::reports::testing {

// A report record under construction; little-endian fields at byte offsets.
class Record {
  public:
    explicit Record(std::size_t size, std::uint8_t fill = 0) : m_bytes(size, fill) {}
    Record& s32(std::size_t offset, std::int32_t v) {
        for (int i = 0; i < 4; ++i)
            m_bytes.at(offset + i) =
                static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
        return *this;
    }
    Record& s16(std::size_t offset, std::int16_t v) {
        for (int i = 0; i < 2; ++i)
            m_bytes.at(offset + i) =
                static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> (8 * i));
        return *this;
    }
    Record& u8(std::size_t offset, std::uint8_t v) {
        m_bytes.at(offset) = v;
        return *this;
    }
    // The text's bytes, without a terminator.
    Record& text(std::size_t offset, std::string_view t) {
        for (std::size_t i = 0; i < t.size(); ++i)
            m_bytes.at(offset + i) = static_cast<std::uint8_t>(t[i]);
        return *this;
    }
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

  private:
    std::vector<std::uint8_t> m_bytes;
};

// Records back to back, as a report reply carries them.
inline std::vector<std::uint8_t> block(std::initializer_list<Record> records) {
    std::vector<std::uint8_t> out;
    for (const Record& r : records) out.insert(out.end(), r.bytes().begin(), r.bytes().end());
    return out;
}

// A PLU total record: number, item code at 4 (14), name at 18 (28), amounts
// A at 46 and B at 50, quantity at 54.
inline Record pluTotal(std::int32_t number, std::int32_t amountA = 0, std::int32_t amountB = 0,
                       std::int32_t quantity = 0, std::string_view code = "",
                       std::string_view name = "") {
    Record r(58);
    r.s32(0, number).text(4, code).text(18, name).s32(46, amountA).s32(50, amountB);
    r.s32(54, quantity);
    return r;
}

struct ChangeTime {
    std::uint8_t day, month, year, hour, minute;
};

// A price change record; by default the worked example's 2009-05-17 14:30,
// price 2.99 and second value 1.500.
inline Record priceChange(std::int32_t number, ChangeTime t = {17, 5, 9, 14, 30},
                          std::int32_t price = 299, std::int32_t second = 1500) {
    Record r(18);
    r.s32(0, number).u8(4, t.day).u8(5, t.month).u8(6, t.year).u8(8, t.hour).u8(9, t.minute);
    r.s32(10, price).s32(14, second);
    return r;
}

using test::toHex;
using test::visible;

inline bool allZero(const char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

using Writer = int (*)(const void*, unsigned long, char*, unsigned long, const char*);

// A writer's text and result, through a generous buffer.
struct Written {
    int result;
    std::string text;
    bool terminated;  // a NUL right after the text
};
inline Written write(Writer fn, const std::vector<std::uint8_t>& bin, const char* sep = ",",
                     std::size_t dstLen = 8192) {
    std::vector<char> dst(dstLen, '\x55');
    const int result = fn(bin.data(), static_cast<unsigned long>(bin.size()), dst.data(),
                          static_cast<unsigned long>(dst.size()), sep);
    if (result < 0 || static_cast<std::size_t>(result) >= dst.size()) return {result, {}, false};
    const auto n = static_cast<std::size_t>(result);
    return {result, std::string(dst.data(), n), dst[n] == '\0'};
}

// Splits a text at each "\r\n"; the pieces keep no line end.
inline std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    for (std::size_t p; (p = text.find("\r\n", pos)) != std::string_view::npos; pos = p + 2)
        out.emplace_back(text.substr(pos, p - pos));
    if (pos < text.size()) out.emplace_back(text.substr(pos));
    return out;
}

}  // namespace scalelink::reports::testing
