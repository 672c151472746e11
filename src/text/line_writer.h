// Writes one text (a record line, a report) straight into the caller's
// buffer, keeping one byte for the terminating NUL. A text that does not fit
// is never left half-written: finish() clears the whole buffer instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace scalelink::text {

class LineWriter {
  public:
    LineWriter(char* dst, std::size_t dstLen)
        : dst_(dst), dstLen_(dst ? dstLen : 0), cap_(dstLen_ ? dstLen_ - 1 : 0) {}

    void append(std::string_view text);
    void append(char c);
    // Decimal digits, "-" before a negative value.
    void appendInt(std::int64_t value);
    // value / 10^divExp rounded to single precision, printed with `places`
    // digits after "." (halfway values round away from zero). divExp 0 to 18,
    // places 0 to 9.
    void appendScaled(std::int64_t value, int divExp, int places);
    // value / 10^places, printed with `places` digits: the decimal column form.
    void appendDecimal(std::int64_t value, int places) { appendScaled(value, places, places); }

    std::size_t size() const { return len_; }
    bool overflowed() const { return overflow_; }

    // NUL-terminates and returns the length; or clears the buffer and returns
    // -1 when the text did not fit.
    int finish();
    // Clears the buffer and returns -1.
    int fail() {
        overflow_ = true;
        return finish();
    }

  private:
    char* dst_;
    std::size_t dstLen_;
    std::size_t cap_;
    std::size_t len_ = 0;
    bool overflow_ = false;
};

}  // namespace scalelink::text
