// Clean-up that runs when a scope is left, on every path, exceptions
// included, unless it has been dismissed first. The one clean-up type of the
// library; exports still catch everything through export_guard.h.
//
//   ScopeGuard closeLine([&] { line.Close(); });
//   const int result = exchange(line);  // a throw closes the line
//   closeLine.dismiss();                // a return keeps it open
#pragma once

#include <utility>

namespace scalelink {

template <class Cleanup>
class ScopeGuard {
  public:
    explicit ScopeGuard(Cleanup cleanup) : m_cleanup(std::move(cleanup)) {}
    ~ScopeGuard() {
        if (m_active) m_cleanup();
    }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

    void dismiss() { m_active = false; }

  private:
    Cleanup m_cleanup;
    bool m_active = true;
};

}  // namespace scalelink
