// The line check on arbitrary lines of every data type, through its export:
// the text is exactly textLen bytes with no NUL after it, the struct exactly
// the size given, so that a sanitizer sees any read or write past either.
// Its promises are checked as well: one of -1, 0 and 1, the last error
// cleared for 0 and 1, a terminated sentence naming a column of the line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "catalog/data_types.h"
#include "scalelink.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char* const kSeparators[] = {",", ";", "\t", "::", ""};
    static const int kCodePages[] = {0, 1252, 932, 936, 949, 950};
    if (size < 2) return 0;
    const auto& types = scalelink::catalog::kDataTypes;
    const int type = types[data[0] % types.size()].code;
    const std::uint8_t pick = data[1];
    const char* sep = kSeparators[pick % 5];
    // Mostly the whole struct; now and then only up to the code page.
    const unsigned long structSize = (pick & 0x80)
                                         ? offsetof(scalelink_line_check_t, codePage) + sizeof(int)
                                         : sizeof(scalelink_line_check_t);
    const std::vector<char> text(data + 2, data + size);

    auto area = std::make_unique<unsigned char[]>(structSize);
    auto* out = reinterpret_cast<scalelink_line_check_t*>(area.get());
    std::memset(area.get(), 0, structSize);
    out->size = sizeof(scalelink_line_check_t);
    out->codePage = kCodePages[(pick >> 3) % 6];
    const int result = scalelink_check_line(type, text.data(), text.size(), sep, out, structSize);
    require(result >= -1 && result <= 1);
    const int error = scalelink_last_error();
    if (result >= 0) require(error == SCALELINK_E_NONE);
    if (result == -1 && error != SCALELINK_E_BAD_FILE_LINE) return 0;  // a bad call
    require(out->size <= structSize);
    require(out->column >= 0 && static_cast<std::size_t>(out->column) <= text.size() + 1);
    if (structSize == sizeof(scalelink_line_check_t)) {
        require(out->columnName != nullptr);
        require(std::memchr(out->detail, '\0', sizeof out->detail) != nullptr);
        require((result == 0) == (out->detail[0] == '\0'));
    }
    return 0;
}
