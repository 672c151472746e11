#include "support/converter_checks.h"

#include <cstring>

namespace scalelink::test {

Written writeLine(WriteFn fn, const Bytes& record, const char* sep, unsigned long dstLen) {
    std::string dst(dstLen, '\x7f');
    const int rc =
        fn(record.data(), static_cast<unsigned long>(record.size()), dst.data(), dstLen, sep);
    return {rc, std::string(dst.c_str())};
}

ReadBack readLine(ReadFn fn, std::string_view line, unsigned long binLen, const char* sep) {
    Bytes bin(binLen, kUntouched);
    const int rc =
        fn(line.data(), static_cast<unsigned long>(line.size()), bin.data(), binLen, sep);
    return {rc, bin};
}

void checkWrite(WriteFn fn, const WriteCase& c) {
    SCOPED_TRACE(c.comment);
    std::string dst(c.dstLen + kGuard, static_cast<char>(kUntouched));
    // An empty record still comes with a real pointer, as a host's buffer.
    const std::uint8_t none = 0;
    const int rc = fn(c.record.empty() ? &none : c.record.data(),
                      static_cast<unsigned long>(c.record.size()), dst.data(), c.dstLen, c.sep);
    const int want = expectedResult(c);
    EXPECT_EQ(rc, want);
    if (want >= 0) {
        const std::size_t n = strnlen(dst.data(), c.dstLen);
        EXPECT_LT(n, c.dstLen) << "no NUL within dstLen";
        EXPECT_TEXT(c.line, std::string_view(dst.data(), n));
    } else {
        EXPECT_BYTES(Bytes(c.dstLen, 0), bytesAt(dst.data(), c.dstLen)) << "dst not cleared";
    }
    EXPECT_BYTES(Bytes(kGuard, kUntouched), bytesAt(dst.data() + c.dstLen, kGuard))
        << "written past dstLen";
}

void checkRead(ReadFn fn, const ReadCase& c) {
    SCOPED_TRACE(c.comment);
    const std::size_t binLen = c.record.size();
    Bytes bin(binLen + kGuard, kUntouched);
    const int rc = fn(c.line.data(), static_cast<unsigned long>(c.line.size()), bin.data(),
                      static_cast<unsigned long>(binLen), c.sep);
    EXPECT_EQ(rc, expectedResult(c));
    EXPECT_BYTES(c.record, bytesAt(bin.data(), binLen));
    EXPECT_BYTES(Bytes(kGuard, kUntouched), bytesAt(bin.data() + binLen, kGuard))
        << "written past binLen";
}

}  // namespace scalelink::test
