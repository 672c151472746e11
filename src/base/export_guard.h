// The one guard every export body runs in: nothing thrown inside the library
// leaves an export; the caller gets the export's failure value instead, and
// the calling thread's last error says why the call failed (or is cleared
// when it succeeded).
#pragma once

#include <exception>
#include <new>
#include <type_traits>
#include <utility>

#include "base/last_error.h"

namespace scalelink {

// failed(result) tells a failure from a success; a failure whose body
// recorded no reason gets a general one.
template <class Result, class Failed, class Body>
Result guardedAs(Result failure, Failed&& failed, Body&& body) noexcept {
    const ErrorScope scope;
    try {
        Result result = std::forward<Body>(body)();
        scope.finish(std::forward<Failed>(failed)(result));
        return result;
    } catch (const std::bad_alloc&) {
        recordError(SCALELINK_E_OUT_OF_MEMORY, "out of memory");
    } catch (const std::exception& e) {
        recordError(SCALELINK_E_INTERNAL, e.what());
        addErrorContext("internal error");
    } catch (...) {
        recordError(SCALELINK_E_INTERNAL, "internal error");
    }
    return failure;
}

// The failure value is the only failing result when it is -1 or false; an
// export whose failure value is also a valid result (0, an empty text)
// judges its results with guardedAs.
template <class Result, class Body>
Result guarded(Result failure, Body&& body) noexcept {
    return guardedAs(
        failure,
        [&](const Result& r) {
            if constexpr (std::is_same_v<Result, bool>) {
                return r == failure && !failure;
            } else if constexpr (std::is_arithmetic_v<Result>) {
                return r == failure && failure < 0;
            } else {
                return false;
            }
        },
        std::forward<Body>(body));
}

// The guard of the exports that read the last error or the version: they
// must leave the thread's last error as it is.
template <class Result, class Body>
Result guardedKeepingError(Result failure, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return failure;
    }
}

// For guardedAs: results below 0 are failures.
inline constexpr auto negativeFails = [](auto r) { return r < 0; };

}  // namespace scalelink
