// scalelink_set_window: how many write frames a file load keeps in flight on
// a line, for links whose round trip dwarfs the time a scale needs to answer;
// scalelink_set_fence: whether a load checks that the answers are in step.
#include "base/export_guard.h"
#include "base/last_error.h"
#include "line/line.h"
#include "scalelink.h"
#include "text/text_helpers.h"

int SCALELINK_CALL scalelink_set_window(int handle, int frames) {
    using namespace scalelink;
    return guarded(-1, [&] {
        const line::LinePtr line = line::findLineOrFail(handle);
        if (!line) return -1;
        if (frames < 1 || frames > line::kMaxWindow) {
            recordError(SCALELINK_E_BAD_ARGUMENT,
                        text::FormatText("a window of %d frames: 1 to %d are possible", frames,
                                         line::kMaxWindow));
            return -1;
        }
        // A transfer running now keeps the window it started with.
        line->m_window.store(frames);
        return 0;
    });
}

int SCALELINK_CALL scalelink_set_fence(int handle, int on) {
    using namespace scalelink;
    return guarded(-1, [&] {
        const line::LinePtr line = line::findLineOrFail(handle);
        if (!line) return -1;
        if (on != 0 && on != 1) {
            recordError(SCALELINK_E_BAD_ARGUMENT,
                        text::FormatText("a fence setting of %d: 0 (off) or 1 (on)", on));
            return -1;
        }
        // A transfer running now keeps the setting it started with.
        line->m_fence.store(on == 1);
        return 0;
    });
}

int SCALELINK_CALL scalelink_set_read_form(int handle, int form) {
    using namespace scalelink;
    return guarded(-1, [&] {
        const line::LinePtr line = line::findLineOrFail(handle);
        if (!line) return -1;
        if (form != SCALELINK_READ_TEXT && form != SCALELINK_READ_BYTES) {
            recordError(SCALELINK_E_BAD_ARGUMENT,
                        text::FormatText("read form %d: 0 (text) or 1 (bytes)", form));
            return -1;
        }
        line->m_readForm.store(form);
        return 0;
    });
}
