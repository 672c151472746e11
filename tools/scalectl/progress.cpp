// Progress output of long transfers, on stderr so that it never mixes with
// the records a command writes to stdout.
#include <algorithm>
#include <cstdio>

#include "scalectl.h"

namespace scalectl {

ProgressBar::~ProgressBar() {
    if (drawn_) std::fputc('\n', stderr);
}

void ProgressBar::progress(long count) {
    if (!show_) return;
    if (!terminal_) {
        // Off a terminal: a plain count at every tenth of the file.
        long tenth = total_ > 0 ? count * 10 / total_ : 0;
        if (total_ > 0 && (tenth > lastTenth_ || count >= total_)) {
            std::fprintf(stderr, "sent %ld of %ld\n", count, total_);
            lastTenth_ = tenth;
        }
        return;
    }
    if (total_ <= 0) {  // blocks of an image: no total known beforehand
        std::fprintf(stderr, "\r%ld sent", count);
        std::fflush(stderr);
        drawn_ = true;
        return;
    }
    constexpr int kWidth = 30;
    long shown = std::min(count, total_);
    int filled = static_cast<int>(kWidth * shown / total_);
    std::string bar(filled, '#');
    bar.resize(kWidth, '.');
    std::fprintf(stderr, "\r[%s] %ld/%ld", bar.c_str(), count, total_);
    std::fflush(stderr);
    drawn_ = true;
}

}  // namespace scalectl
