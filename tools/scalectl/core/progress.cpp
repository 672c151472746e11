// Progress of long operations on stderr, so that it never mixes with the
// records a command writes to stdout. A bar with the time left on a terminal;
// off a terminal (cron, pipes, logs) nothing here: the commands say one line
// per phase instead.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "core/output.h"
#include "core/transfers.h"

namespace scalectl {

namespace {

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

ProgressBar::ProgressBar(bool show, long total, const char* unit)
    : m_show(show && stderrIsTerminal() && !output().quiet),
      m_total(total),
      m_unit(unit),
      m_startNs(nowNs()) {}

ProgressBar::~ProgressBar() {
    if (m_drawn) std::fputc('\n', stderr);
}

void ProgressBar::progress(long count) {
    if (!m_show) return;
    const std::int64_t now = nowNs();
    // A redraw at most every 0.1 s: a bar must not slow the transfer it shows.
    if (now - m_lastDrawNs < 100000000 && count < m_total) return;
    m_lastDrawNs = now;
    m_drawn = true;
    if (m_total <= 0) {  // no total known beforehand
        std::fprintf(stderr, "\r%ld %s", count, m_unit);
        std::fflush(stderr);
        return;
    }
    constexpr int kWidth = 30;
    const long shown = std::clamp(count, 0L, m_total);
    std::string bar(static_cast<std::size_t>(kWidth * shown / m_total), '#');
    bar.resize(kWidth, '.');
    const double elapsed = (now - m_startNs) / 1e9;
    std::string left;
    if (shown > 0 && shown < m_total) {
        const double seconds = elapsed / shown * (m_total - shown);
        char text[48];
        if (seconds >= 3600) {
            std::snprintf(text, sizeof text, "  %.1f h left", seconds / 3600);
        } else if (seconds >= 60) {
            std::snprintf(text, sizeof text, "  %.0f min left", seconds / 60);
        } else {
            std::snprintf(text, sizeof text, "  %.0f s left ", seconds);
        }
        left = text;
    }
    std::fprintf(stderr, "\r[%s] %ld/%ld %s%s", bar.c_str(), count, m_total, m_unit, left.c_str());
    std::fflush(stderr);
}

}  // namespace scalectl
