/*
 * Keeps one error block per thread, so the functions here need no lock and a thread sees only its
 * own failures. Code and text are edited in place: a failure replaces both, callers further out
 * may prefix context to the text, and readers get a pointer into the block itself, valid until the
 * next change on that thread. Around a host callback the whole block is set aside and put back.
 */
#include "base/last_error.h"

#include <algorithm>
#include <cstring>

namespace scalelink {

namespace {

// Trivially destructible on purpose: nothing to run at thread exit.
thread_local ThreadError t_error{};

// Joins two pieces into dst, a buffer of kErrorTextSize, cutting the second first: with 500 and 30
// characters, a is 500, b is 11 and the NUL lands at index 511. The second piece must move before
// the first is copied, since the copy could overwrite it.
void setText(char* dst, std::string_view first, std::string_view second) noexcept {
    const std::size_t cap = kErrorTextSize - 1;
    const std::size_t a = std::min(first.size(), cap);
    const std::size_t b = std::min(second.size(), cap - a);
    // memmove: second may be the text being replaced. An empty view may
    // carry no pointer at all.
    if (b) std::memmove(dst + a, second.data(), b);
    if (a) std::memcpy(dst, first.data(), a);
    dst[a + b] = '\0';
}

// In the order of their numbers, from 1.
constexpr const char* kNames[] = {
    "SCALELINK_E_BAD_ARGUMENT",
    "SCALELINK_E_UNKNOWN_HANDLE",
    "SCALELINK_E_BAD_DESCRIPTOR",
    "SCALELINK_E_CONNECT_FAILED",
    "SCALELINK_E_TIMEOUT",
    "SCALELINK_E_CONNECTION_CLOSED",
    "SCALELINK_E_NAK",
    "SCALELINK_E_BAD_REPLY",
    "SCALELINK_E_FILE_OPEN",
    "SCALELINK_E_BAD_FILE_LINE",
    "SCALELINK_E_BUFFER_TOO_SMALL",
    "SCALELINK_E_CANCELLED",
    "SCALELINK_E_OUT_OF_MEMORY",
    "SCALELINK_E_NOT_IDENTIFIED",
    "SCALELINK_E_LINE_BUSY",
    "SCALELINK_E_INTERNAL",
    "SCALELINK_E_BAD_TEXT",
    "SCALELINK_E_UNMAPPABLE",
};
static_assert(std::size(kNames) == SCALELINK_E_UNMAPPABLE, "a name for every code");

}  // namespace

void recordError(int code, std::string_view detail) noexcept {
    t_error.code = code;
    setText(t_error.text, detail, {});
}

void addErrorContext(std::string_view context) noexcept {
    if (t_error.code == SCALELINK_E_NONE) return;
    // Built apart because setText joins only two pieces; a context that fills this buffer leaves
    // no room for the old detail.
    char joined[kErrorTextSize];
    setText(joined, context, ": ");
    const std::size_t n = std::strlen(joined);
    setText(t_error.text, std::string_view(joined, n), t_error.text);
}

void clearError() noexcept {
    t_error.code = SCALELINK_E_NONE;
    t_error.text[0] = '\0';
}

int lastErrorCode() noexcept {
    return t_error.code;
}

const char* lastErrorText() noexcept {
    return t_error.text;
}

const char* errorName(int code) noexcept {
    if (code == SCALELINK_E_NONE) return "SCALELINK_E_NONE";
    // Codes start at 1, so code 18 reads index 17; 0 was answered above.
    if (code < 1 || code > static_cast<int>(std::size(kNames))) return nullptr;
    return kNames[code - 1];
}

ThreadError& threadError() noexcept {
    return t_error;
}

void recordArgumentsRefused(ThreadError& error) noexcept {
    error.code = SCALELINK_E_BAD_ARGUMENT;
    setText(error.text,
            "the arguments were refused (a null pointer, a buffer too small for the result, or a "
            "value out of range)",
            {});
}

HostCallScope::HostCallScope() noexcept : m_depth(t_error.depth), m_code(t_error.code) {
    std::memcpy(m_text, t_error.text, kErrorTextSize);
    // With depth 0, an export called from the callback counts as outermost and so clears and
    // judges the error itself.
    t_error.depth = 0;
}

HostCallScope::~HostCallScope() {
    t_error.depth = m_depth;
    t_error.code = m_code;
    std::memcpy(t_error.text, m_text, kErrorTextSize);
}

}  // namespace scalelink
