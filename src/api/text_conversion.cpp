// scalelink_text_to_scale, scalelink_text_from_scale and
// scalelink_set_codepage: UTF-8 hosts and the code page of a scale.
#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "base/export_guard.h"
#include "base/last_error.h"
#include "line/line.h"
#include "platform/platform.h"
#include "scalelink.h"
#include "text/code_page.h"
#include "text/text_helpers.h"

namespace {

using scalelink::platform::TextResult;

constexpr int kPageBits = 0xFFFF;

// The code page of a call, or 0 with the reason recorded.
int pageOf(const char* what, int codePage, int flagsAllowed) {
    using namespace scalelink;
    if (codePage < 0 || (codePage & ~kPageBits & ~flagsAllowed) != 0) {
        recordError(SCALELINK_E_BAD_ARGUMENT,
                    text::FormatText("%s: unknown flags in code page 0x%X", what,
                                     static_cast<unsigned>(codePage)));
        return 0;
    }
    const int page = text::resolvedCodePage(codePage & kPageBits);
    if (page == 0) {
        recordError(
            SCALELINK_E_BAD_ARGUMENT,
            text::FormatText("%s: no code page named and none set (SCALELINK_CODEPAGE)", what));
        return 0;
    }
    if (!platform::knownCodePage(page)) {
        recordError(
            SCALELINK_E_BAD_ARGUMENT,
            text::FormatText("%s: code page %d is not one the library converts", what, page));
        return 0;
    }
    return page;
}

// The input: len bytes at most, up to the first NUL; false for a null
// pointer with a length.
bool inputOf(const char* what, const char* p, unsigned long len, std::string_view& in) {
    using namespace scalelink;
    if (!p) {
        if (len != 0) {
            recordError(SCALELINK_E_BAD_ARGUMENT, text::FormatText("%s: no text (null)", what));
            return false;
        }
        in = {};
        return true;
    }
    in = std::string_view(p, ::strnlen(p, len));
    return true;
}

// Writes out and its NUL into dst when they fit.
int deliver(const char* what, const std::string& out, char* dst, unsigned long dstLen) {
    using namespace scalelink;
    if (out.size() > static_cast<std::size_t>(INT_MAX)) {
        recordError(SCALELINK_E_BAD_ARGUMENT, text::FormatText("%s: text too long", what));
        return -1;
    }
    if (out.size() >= dstLen) {
        recordError(SCALELINK_E_BUFFER_TOO_SMALL,
                    text::FormatText("%s: the text needs %lu bytes, %lu given", what,
                                     static_cast<unsigned long>(out.size() + 1), dstLen));
        return -1;
    }
    std::memcpy(dst, out.data(), out.size());
    dst[out.size()] = '\0';
    return static_cast<int>(out.size());
}

int toScale(int codePage, const char* utf8, unsigned long len, char* dst, unsigned long dstLen,
            unsigned long* unmappable) {
    using namespace scalelink;
    constexpr const char* kWhat = "text to scale";
    if (unmappable) *unmappable = 0;
    if (!dst && dstLen != 0) {
        recordError(SCALELINK_E_BAD_ARGUMENT, "text to scale: no buffer (null)");
        return -1;
    }
    if (dstLen != 0) dst[0] = '\0';
    const int page = pageOf(kWhat, codePage, SCALELINK_TEXT_ALLOW_REPLACEMENT);
    std::string_view in;
    if (page == 0 || !inputOf(kWhat, utf8, len, in)) return -1;
    const bool replace = (codePage & SCALELINK_TEXT_ALLOW_REPLACEMENT) != 0;
    std::string out;
    const TextResult r = text::toCodePage(page, in, replace, out);
    if (unmappable) *unmappable = r.unmappable;
    switch (r.status) {
        case TextResult::kDone:
            break;
        case TextResult::kUnknownPage:
            recordError(SCALELINK_E_BAD_ARGUMENT,
                        text::FormatText("text to scale: the system has no converter for code "
                                         "page %d",
                                         page));
            return -1;
        case TextResult::kBadInput:
            recordError(SCALELINK_E_BAD_TEXT,
                        text::FormatText("text to scale: invalid UTF-8 at byte %lu",
                                         static_cast<unsigned long>(r.offset)));
            return -1;
        case TextResult::kUnmappable:
            if (!replace) {
                recordError(
                    SCALELINK_E_UNMAPPABLE,
                    text::FormatText("text to scale: %lu character(s) that code page %d "
                                     "lacks, the first at byte %lu",
                                     r.unmappable, page, static_cast<unsigned long>(r.offset)));
                return -1;
            }
            break;
    }
    return deliver(kWhat, out, dst, dstLen);
}

int fromScale(int codePage, const char* bytes, unsigned long len, char* dst, unsigned long dstLen) {
    using namespace scalelink;
    constexpr const char* kWhat = "text from scale";
    if (!dst && dstLen != 0) {
        recordError(SCALELINK_E_BAD_ARGUMENT, "text from scale: no buffer (null)");
        return -1;
    }
    if (dstLen != 0) dst[0] = '\0';
    const int page = pageOf(kWhat, codePage, 0);
    std::string_view in;
    if (page == 0 || !inputOf(kWhat, bytes, len, in)) return -1;
    std::string out;
    const TextResult r = text::fromCodePage(page, in, out);
    switch (r.status) {
        case TextResult::kDone:
            break;
        case TextResult::kUnknownPage:
            recordError(SCALELINK_E_BAD_ARGUMENT,
                        text::FormatText("text from scale: the system has no converter for code "
                                         "page %d",
                                         page));
            return -1;
        case TextResult::kBadInput:
        case TextResult::kUnmappable:
            recordError(SCALELINK_E_BAD_TEXT,
                        text::FormatText(
                            "text from scale: byte %lu (0x%02X) is no character "
                            "of code page %d",
                            static_cast<unsigned long>(r.offset),
                            r.offset < in.size()
                                ? static_cast<unsigned>(static_cast<unsigned char>(in[r.offset]))
                                : 0u,
                            page));
            return -1;
    }
    return deliver(kWhat, out, dst, dstLen);
}

}  // namespace

int SCALELINK_CALL scalelink_text_to_scale(int codePage, const char* utf8, unsigned long len,
                                           char* dst, unsigned long dstLen,
                                           unsigned long* unmappable) {
    return scalelink::guarded(
        -1, [&] { return toScale(codePage, utf8, len, dst, dstLen, unmappable); });
}

int SCALELINK_CALL scalelink_text_from_scale(int codePage, const char* bytes, unsigned long len,
                                             char* dst, unsigned long dstLen) {
    return scalelink::guarded(-1, [&] { return fromScale(codePage, bytes, len, dst, dstLen); });
}

int SCALELINK_CALL scalelink_set_codepage(int handle, int codePage) {
    using namespace scalelink;
    return guarded(-1, [&] {
        const line::LinePtr line = line::findLineOrFail(handle);
        if (!line) return -1;
        if (codePage != 0 && !platform::knownCodePage(codePage)) {
            recordError(
                SCALELINK_E_BAD_ARGUMENT,
                text::FormatText("set code page: %d is not one the library converts", codePage));
            return -1;
        }
        line->m_codePage.store(codePage);
        return 0;
    });
}
