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

// Exports call each other inside the library (a loader runs the text
// streams, a stream the converters): only the outermost call on a thread
// clears the error on entry and judges it on exit.
class ErrorScope {
  public:
    ErrorScope() noexcept;
    ~ErrorScope();
    ErrorScope(const ErrorScope&) = delete;
    ErrorScope& operator=(const ErrorScope&) = delete;
    // The outermost call ends: a success clears the error; a failure that
    // recorded nothing gets a general code, so no failure goes unexplained.
    void finish(bool failed) const noexcept;

  private:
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
