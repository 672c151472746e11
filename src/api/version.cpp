// The version exports: numbers from the header CMake generates from project().
#include "api/version.h"

#include "base/export_guard.h"
#include "scalelink.h"

int SCALELINK_CALL scalelink_version(void) {
    return scalelink::guardedKeepingError(0, [] {
        return SCALELINK_VERSION_MAJOR * 10000 + SCALELINK_VERSION_MINOR * 100 +
               SCALELINK_VERSION_PATCH;
    });
}

const char* SCALELINK_CALL scalelink_version_string(void) {
    return scalelink::guardedKeepingError<const char*>("", [] { return SCALELINK_VERSION_TEXT; });
}
