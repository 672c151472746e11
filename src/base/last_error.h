// The calling thread's last error: a SCALELINK_E_... code and a detail text,
// recorded at the point of failure and read back by the host through the
// scalelink_last_error exports. Plain thread-local storage without a
// destructor, so that it works the same in a Windows DLL.
#pragma once

#include <cstddef>
#include <string_view>

#include "scalelink.h"

namespace scalelink {

// Longest detail kept, NUL included; longer ones are cut.
inline constexpr std::size_t kErrorTextSize = 512;

// Records code with its detail for this thread, replacing what was there.
void recordError(int code, std::string_view detail) noexcept;
// Puts "context: " before the recorded detail, keeping the code; nothing
// when no error is recorded (a file loader adds the file and line number).
void addErrorContext(std::string_view context) noexcept;
void clearError() noexcept;

int lastErrorCode() noexcept;
// The detail text, NUL-terminated; empty when there is no error.
const char* lastErrorText() noexcept;

// The fixed name of a code ("SCALELINK_E_NAK"), or null for a number that
// names no code.
const char* errorName(int code) noexcept;

// The calling thread's error block. Reaching thread-local storage from a
// shared library costs a call into the loader (the library is also loaded at
// run time, e.g. by ctypes, so the default TLS model must stay), so a guard
// takes the block once and works on it inline.
struct ThreadError {
    int code;
    int depth;  // nesting of guarded calls on this thread
    char text[kErrorTextSize];
};
ThreadError& threadError() noexcept;

// The general reason of a failure whose body recorded none.
void recordArgumentsRefused(ThreadError& error) noexcept;

// Exports call each other inside the library (a loader runs the text
// streams, a stream the converters): only the outermost call on a thread
// clears the error on entry and judges it on exit.
class ErrorScope {
  public:
    ErrorScope() noexcept : m_error(threadError()), m_outermost(m_error.depth++ == 0) {
        if (m_outermost) clear();
    }
    ~ErrorScope() { --m_error.depth; }
    ErrorScope(const ErrorScope&) = delete;
    ErrorScope& operator=(const ErrorScope&) = delete;
    // The outermost call ends: a success clears the error; a failure that
    // recorded nothing gets a general code, so no failure goes unexplained.
    void finish(bool failed) const noexcept {
        if (!m_outermost) return;
        if (!failed) {
            clear();
        } else if (m_error.code == SCALELINK_E_NONE) {
            recordArgumentsRefused(m_error);
        }
    }

  private:
    void clear() const noexcept {
        m_error.code = SCALELINK_E_NONE;
        m_error.text[0] = '\0';
    }

    ThreadError& m_error;
    bool m_outermost;
};

// A host callback runs as a call of its own: exports it calls clear and
// record as from the host, and the transfer that called it gets its own
// error state back afterwards.
class HostCallScope {
  public:
    HostCallScope() noexcept;
    ~HostCallScope();
    HostCallScope(const HostCallScope&) = delete;
    HostCallScope& operator=(const HostCallScope&) = delete;

  private:
    int m_depth;
    int m_code;
    char m_text[kErrorTextSize];
};

}  // namespace scalelink
