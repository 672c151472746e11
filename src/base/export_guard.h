// The one guard every export body runs in: nothing thrown inside the library
// leaves an export; the caller gets the export's failure value instead.
#pragma once

#include <utility>

namespace scalelink {

template <class Result, class Body>
Result guarded(Result failure, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return failure;
    }
}

}  // namespace scalelink
