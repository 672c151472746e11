/*
 * Maps handles to shared lines and implements the exports that set up, use and drop them. An
 * export takes its own reference from the table and then works on the line without the table's
 * mutex, so a slow connection does not hold up lookups of other handles, and a line killed by
 * another thread lives until the calls using it return. A new line enters the table only once it
 * is open. Transfers also claim their line through a busy flag, which is separate from the table's
 * lock.
 */
#include "line/line_table.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <string>

#include "base/export_guard.h"
#include "base/last_error.h"
#include "line/network.h"
#include "platform/platform.h"
#include "scalelink.h"
#include "text/field_splitter.h"
#include "text/numbers.h"
#include "text/text_helpers.h"

namespace scalelink::line {

LinePtr LineTable::find(int handle) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_lines.find(handle);
    return it == m_lines.end() ? nullptr : it->second;
}

bool LineTable::contains(int handle) const {
    std::lock_guard lock(m_mutex);
    return m_lines.count(handle) != 0;
}

// Hands the displaced line to the caller instead of dropping it here, so its destructor does not
// run under the mutex. A new handle starts with an empty slot and gives back null.
LinePtr LineTable::insert(int handle, LinePtr line) {
    std::lock_guard lock(m_mutex);
    LinePtr& slot = m_lines[handle];
    LinePtr earlier = std::move(slot);
    slot = std::move(line);
    return earlier;
}

void LineTable::remove(int handle, const CLine* line) {
    // Must stay declared before the lock, as locals are destroyed in reverse order.
    LinePtr removed;  // destroyed after the lock is let go
    std::lock_guard lock(m_mutex);
    const auto it = m_lines.find(handle);
    // Between a caller's find and this call another thread may have put a new line under the
    // handle; comparing the pointers leaves that one in place.
    if (it == m_lines.end() || it->second.get() != line) return;
    removed = std::move(it->second);
    m_lines.erase(it);
}

// Only picks a number and registers nothing; the caller inserts the line later. Where pointers are
// wider than int, the first call gives 0x40000000 and the next 0x40000001, passing over numbers
// that a host has taken itself. After INT_MAX the count starts again at 0x40000000, so it never
// turns negative or reaches 0.
int LineTable::chooseHandle(const CLine* line) {
    std::lock_guard lock(m_mutex);
    if constexpr (sizeof(void*) <= sizeof(int)) {
        const int address = static_cast<int>(reinterpret_cast<std::uintptr_t>(line));
        if (address != 0 && m_lines.count(address) == 0) return address;
    } else {
        (void)line;
    }
    for (;;) {
        const int handle = m_nextHandle;
        m_nextHandle = handle == INT_MAX ? kFirstChosenHandle : handle + 1;
        if (m_lines.count(handle) == 0) return handle;
    }
}

LineTable& lineTable() {
    // Never destroyed: lines the host left open stay as they are at exit.
    static LineTable* table = new LineTable;
    return *table;
}

LinePtr findLine(int handle) {
    return lineTable().find(handle);
}

LinePtr findLineOrFail(int handle) {
    LinePtr line = lineTable().find(handle);
    if (!line) {
        recordError(SCALELINK_E_UNKNOWN_HANDLE,
                    text::FormatText("line %d is not set up (or was killed)", handle));
    }
    return line;
}

TransferClaim::TransferClaim(int handle) : m_line(findLineOrFail(handle)) {
    if (!m_line) return;
    // exchange sets the flag and returns its old value in one step, so of two threads arriving
    // together only one sees false and holds the line.
    m_held = !m_line->m_busy.exchange(true);
    if (!m_held) {
        recordError(SCALELINK_E_LINE_BUSY,
                    text::FormatText("line %d is busy with another transfer", handle));
        // m_line stays set here although the claim failed; m_held is what tells the destructor not
        // to clear the other transfer's flag.
        return;
    }
    // The converters a transfer runs look the table up per call; a thread
    // serves one line's transfer at a time, so the choice can live there.
    const int page = m_line->m_codePage.load();
    if (page != 0) {
        m_previousLead = text::swapLineLeadBytes({true, platform::leadByteTableOf(page)});
        m_codePageSet = true;
    }
}

// Puts the thread's lead-byte table back before the line is released. It has to run on the thread
// that made the claim, since the table swapped is that thread's.
TransferClaim::~TransferClaim() {
    if (m_codePageSet) text::swapLineLeadBytes(m_previousLead);
    if (m_held) m_line->m_busy.store(false);
}

namespace {

// A line from a descriptor "kind:address:port", or null when the descriptor
// names no network line.
std::shared_ptr<CNetwork> lineFromDescriptor(const char* descriptor, LineMessageCallback onMessage,
                                             LineDataCallback onData) {
    if (!descriptor) {
        recordError(SCALELINK_E_BAD_ARGUMENT, "no line descriptor (null)");
        return nullptr;
    }
    // The descriptor is cut to 200 characters so that the explanation after it still fits the
    // error text.
    const auto refuse = [&] {
        recordError(SCALELINK_E_BAD_DESCRIPTOR,
                    text::FormatText("'%.200s' is not a line descriptor (network:ADDRESS:PORT)",
                                     descriptor));
        return nullptr;
    };
    const text::FieldSplitter pieces(descriptor, ":");
    if (pieces.size() != 3) return refuse();
    // Kept in a named string because stripped is a view into it. Case and surrounding blanks do
    // not matter: " N " passes as "n".
    const std::string kind = text::LowerCaseCopy(pieces[0]);
    const std::string_view stripped = text::StripText(kind);
    if (stripped != "network" && stripped != "n") return refuse();
    const int port = text::parseInt32(pieces[2]);
    return std::make_shared<CNetwork>(std::string(pieces[1]), port, onMessage, onData);
}

}  // namespace

}  // namespace scalelink::line

using scalelink::guarded;
using scalelink::guardedAs;
using scalelink::line::findLineOrFail;
using scalelink::line::lineTable;

// A handle of 0 asks the library to choose one, which leaves 0 free as the failure result. If the
// descriptor is refused or Open fails, the table has not been touched, and a line already
// registered under the handle stays as it was.
int SCALELINK_CALL setup_line(const char* descriptor, LineMessageCallback onMessage,
                              LineDataCallback onData, int /*reserved*/, int handle) {
    return guardedAs(
        0, [](int h) { return h == 0; },
        [&] {
            auto line = scalelink::line::lineFromDescriptor(descriptor, onMessage, onData);
            if (!line) return 0;
            if (handle == 0) handle = lineTable().chooseHandle(line.get());
            line->SetHandle(handle);
            if (!line->Open()) return 0;
            // Set before the line is registered, so that no other thread can find it open but
            // inactive.
            line->m_bActive.store(true);
            // A line registered earlier under this handle would be left open and
            // unreachable: close it before the new one takes its place.
            if (auto earlier = lineTable().find(handle)) {
                earlier->Close();
                lineTable().remove(handle, earlier.get());
            }
            lineTable().insert(handle, line);
            return handle;
        });
}

int SCALELINK_CALL send_data(int handle, const char* data, int len) {
    return guardedAs(0, scalelink::negativeFails, [&] {
        const auto line = findLineOrFail(handle);
        return line ? line->Send(data, len) : -1;
    });
}

int SCALELINK_CALL recv_data(int handle, char* buf, int size) {
    return guardedAs(0, scalelink::negativeFails, [&] {
        const auto line = findLineOrFail(handle);
        return line ? line->Recv(buf, size) : -1;
    });
}

// An unknown handle counts as closed and records no error. The entry stays in the table, so the
// handle remains known until kill_line.
bool SCALELINK_CALL close_line(int handle) {
    return guarded(false, [&] {
        const auto line = lineTable().find(handle);
        return line ? line->Close() : true;
    });
}

bool SCALELINK_CALL kill_line(int handle) {
    return guarded(false, [&] {
        const auto line = lineTable().find(handle);
        if (!line) return true;
        const bool closed = line->Close();
        // Removed even when Close reported failure; the result passes that failure on, but the
        // handle is gone either way.
        lineTable().remove(handle, line.get());
        return closed;
    });
}

// Returns 1, or 0 for an unknown handle. Switching off also closes the connection, while switching
// on only sets the flag and does not reopen it. The flag falls before Close, so a thread that
// notices the closing finds the line already inactive.
int SCALELINK_CALL Set_Active(int handle, bool active) {
    return guardedAs(
        0, [](int r) { return r == 0; },
        [&] {
            const auto line = findLineOrFail(handle);
            if (!line) return 0;
            line->m_bActive.store(active);
            if (!active) line->Close();
            return 1;
        });
}
