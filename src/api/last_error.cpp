// The readers of the thread's last error: they leave it as it is.
#include "base/last_error.h"

#include <cstring>

#include "base/export_guard.h"
#include "scalelink.h"

using scalelink::guardedKeepingError;

int SCALELINK_CALL scalelink_last_error(void) {
    return guardedKeepingError(SCALELINK_E_INTERNAL, [] { return scalelink::lastErrorCode(); });
}

int SCALELINK_CALL scalelink_last_error_text(char* dst, unsigned long dstLen) {
    return guardedKeepingError(-1, [&] {
        // A null dst is accepted only with dstLen 0, which asks for the length alone.
        if (!dst && dstLen != 0) return -1;
        const char* text = scalelink::lastErrorText();
        const std::size_t length = std::strlen(text);
        if (dstLen != 0) {
            // Keeps one byte for the terminator: ten characters into dstLen 4 copies three and
            // ends at dst[3].
            const std::size_t n = length < dstLen ? length : dstLen - 1;
            std::memcpy(dst, text, n);
            dst[n] = '\0';
        }
        // Full length, not the count copied, so a result of dstLen or more means the text was cut.
        return static_cast<int>(length);
    });
}

const char* SCALELINK_CALL scalelink_error_name(int code) {
    // The result type is spelled out because a bare nullptr has type std::nullptr_t.
    return guardedKeepingError<const char*>(nullptr, [&] { return scalelink::errorName(code); });
}
