// diff and sync: a data file against what one scale holds, and sending only
// the difference. The comparison is on binary records, so that a file
// written with other number formatting than the scale's own is no change.
#include "commands/sync.h"

#include <unistd.h>
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>

#include "core/atomic_output.h"
#include "core/table_input.h"

namespace scalectl {

// The structure is zeroed and carries its own size before the call. A call that returns anything
// but 0 gives nullopt, so a caller does not mistake the zeroed fields for facts about the scale.
std::optional<scalelink_scale_info_t> scaleInfo(const Line& line) {
    scalelink_scale_info_t info{};
    info.size = sizeof info;
    if (scalelink_scale_info(line.handle(), &info, sizeof info) != 0) return std::nullopt;
    return info;
}

// Whole seconds in UTC, such as 2027-01-05T10:00:00Z: 20 characters and the terminating zero, well
// within the buffer. gmtime_r fills a local structure, so threads that call this at the same time
// do not share one.
std::string utcTimeText() {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

namespace {

// Compares without regard to case, so write and Write also count. The cast to unsigned char is
// needed because toupper is undefined for negative char values.
bool isWrite(const DataFile& file) {
    std::string c = file.command;
    for (char& ch : c) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return c == "WRITE";
}

// Whether the record the scale returned for a key is the one wanted.
bool holds(const RecordsByKey& got, std::uint32_t key, const Record& want) {
    auto it = got.find(key);
    return it != got.end() && it->second == want;
}

}  // namespace

// Finds the type in the library's list by its code and works out how many records one frame may
// carry. syncPass takes its batch size from here.
TypeFacts typeFacts(const TypeInfo& type) {
    TypeFacts facts;
    facts.keyMax = largestKey(type);
    for (int i = 0, n = scalelink_type_count(); i < n; ++i) {
        scalelink_type_info_t info{};
        if (scalelink_type_info(i, &info, sizeof info) <= 0 || info.code != type.code) continue;
        // A reported count below 1 becomes 1, as a batch of 0 records would bring the send loop no
        // further. The buffer limit next is a whole-number division: were the buffer 1000 bytes
        // and a record 300, at most 3 records would go into a frame, even if the type allowed 10.
        facts.recordsPerFrame = std::max(1, info.recordsPerFrame);
        // Whole records only, as many as the line's output area can hold back.
        facts.recordsPerFrame =
            std::min(facts.recordsPerFrame, std::max(1, Line::kBufferSize / type.recordSize));
    }
    return facts;
}

std::string recordLabel(const TypeInfo& type, std::uint32_t key) {
    return std::string(type.name) + " " + std::to_string(key);
}

// Turns a text file into binary records by key, all or nothing: one bad line or one line that does
// not convert ends it with a file failure. There is no way here to skip bad lines, because a key
// left out could otherwise be taken for one to delete.
Wanted wantedFromFile(const DataFile& file) {
    const TypeInfo& type = *file.type;
    if (file.mode == 0 || type.isReport || type.strToBin == nullptr || type.binToStr == nullptr ||
        !isWrite(file)) {
        throw Failure(kExitUsage, file.path +
                                      ": only text files that write master data records can be "
                                      "compared with a scale");
    }
    Wanted wanted;
    wanted.type = &type;
    wanted.files.push_back(file.path);
    // The same check as send's: every bad line is named on stderr first.
    const FileCheck check = checkDataFile(file);
    if (!check.bad.empty()) {
        throw Failure(kExitFile, std::to_string(check.bad.size()) + " lines of " + file.path +
                                     " cannot be sent as they stand; nothing was sent");
    }
    Record bin(static_cast<std::size_t>(type.recordSize));
    for (const FileRecord& record : check.good) {
        const std::string& text = record.text;
        // The buffer is reused for each line and whole records are compared later. Without
        // clearing it, bytes that a conversion leaves untouched would carry over from the previous
        // line and show up as a change.
        std::fill(bin.begin(), bin.end(), 0);
        if (type.strToBin(text.c_str(), text.size(), bin.data(), bin.size(), ",") <= 0) {
            throw Failure(kExitFile, file.path + ":" + std::to_string(record.line) + ": no " +
                                         type.name + " record; nothing was sent");
        }
        // A key given twice: the later line wins, as on the scale after a send.
        wanted.records[recordKey(type, bin.data())] = bin;
    }
    return wanted;
}

// Adds the records of one file to those of another. Both must be of the same type and name at
// least one file, which is not tested here. If it throws, into may already hold some of the new
// records and should be given up.
void mergeWanted(Wanted& into, const Wanted& more) {
    for (const auto& [key, record] : more.records) {
        // emplace leaves an existing entry alone and reports it through added. The same key with
        // equal bytes in both files is accepted; key 12 with two different records is a conflict,
        // since neither file has precedence.
        auto [it, added] = into.records.emplace(key, record);
        if (!added && it->second != record) {
            throw Failure(kExitFile, more.files.front() + " and " + into.files.front() +
                                         " both hold " + recordLabel(*into.type, key) +
                                         " with different records; keep it in one of them");
        }
    }
    into.files.insert(into.files.end(), more.files.begin(), more.files.end());
}

namespace {

// Moves the records out of the read result, so read.binary is of no use to the caller afterwards.
// The key is taken before the move, while the bytes are still there.
RecordsByKey byKey(const TypeInfo& type, ReadResult& read) {
    RecordsByKey stored;
    for (Record& r : read.binary) {
        const std::uint32_t key = recordKey(type, r.data());
        stored[key] = std::move(r);
    }
    return stored;
}

// The scale's records of the given keys, read with the window in flight.
RecordsByKey readStoredKeys(Line& line, const TypeInfo& type,
                            const std::vector<std::uint32_t>& keys) {
    // No keys means no request to the scale: a file of only new deletes, or a pass that sent
    // nothing, costs no traffic here.
    if (keys.empty()) return {};
    // A type of one slot has no key to ask by: its range is that slot.
    if (type.keyWidth <= 0) return readStored(line, type, 0, largestKey(type));
    ReadResult read = readKeys(line, type, keys);
    if (read.result == -1) {
        throw transferFailure(
            line, read.result,
            "reading " + std::to_string(keys.size()) + " " + type.name + " records by key",
            FailureAdvice::RunAgain);
    }
    return byKey(type, read);
}

}  // namespace

// Gives the scale's records from first to last by key; a key the scale does not hold is simply
// absent from the map. Only the result -1 is an error, and after other results the records that
// arrived are returned.
RecordsByKey readStored(Line& line, const TypeInfo& type, std::uint32_t first, std::uint32_t last) {
    ReadResult read = readRange(line, type, first, last, nullptr, true);
    if (read.result == -1) {
        throw transferFailure(line, read.result,
                              "reading " + std::string(type.name) + " " + std::to_string(first) +
                                  " to " + std::to_string(last),
                              FailureAdvice::RunAgain);
    }
    RecordsByKey stored;
    for (Record& r : read.binary) {
        const std::uint32_t key = recordKey(type, r.data());
        stored[key] = std::move(r);
    }
    return stored;
}

// Sorts every key into add, change, unchanged or, with deletes, remove. Example: the file has 1, 2
// and 3; the scale has 2 with equal bytes, 3 with others, and 9. The plan adds 1, changes 3,
// counts one unchanged and, only with deletes, removes 9. The stored records stay in the result
// for the guards and for the column list of diff.
Comparison compareWithScale(Line& line, const Wanted& wanted, bool withDeletes) {
    const TypeInfo& type = *wanted.type;
    Comparison c;
    if (withDeletes) {
        // Every key of the type: the ones the file lacks are to delete.
        c.stored = readStored(line, type, 0, largestKey(type));
    } else {
        // Without deletes only the file's own keys are asked for. The scale's other records are
        // then not seen at all, which is why remove can be filled only after the full read.
        std::vector<std::uint32_t> keys;
        keys.reserve(wanted.records.size());
        for (const auto& [key, record] : wanted.records) keys.push_back(key);
        c.stored = readStoredKeys(line, type, keys);
    }
    for (const auto& [key, record] : wanted.records) {
        auto it = c.stored.find(key);
        if (it == c.stored.end()) {
            c.plan.add.push_back(key);
        } else if (it->second != record) {
            c.plan.change.push_back(key);
        } else {
            ++c.plan.unchanged;
        }
    }
    if (withDeletes) {
        for (const auto& [key, record] : c.stored) {
            if (!wanted.records.count(key)) c.plan.remove.push_back(key);
        }
    }
    return c;
}

// Names the columns in which two records of one type differ. When no column explains the
// difference it falls back to the first differing byte no column covers, then to the record size,
// so two unequal records do not end up with an empty list.
std::vector<std::string> differingColumns(const TypeInfo& type, const Record& a, const Record& b) {
    std::vector<std::string> names;
    // Marks the bytes that whole-field columns account for. Its length is that of the shorter
    // record, which also bounds the indexing into a and b below.
    std::vector<bool> covered(std::min(a.size(), b.size()), false);
    scalelink_type_info_t info{};
    int columns = 0;
    for (int i = 0, n = scalelink_type_count(); i < n; ++i) {
        if (scalelink_type_info(i, &info, sizeof info) > 0 && info.code == type.code) {
            columns = info.columnCount;
        }
    }
    for (int i = 0; i < columns; ++i) {
        scalelink_column_info_t col{};
        if (scalelink_column_info(type.code, i, &col, sizeof col) <= 0) continue;
        if (col.fieldOffset < 0 || col.fieldSize <= 0) continue;
        const auto from = static_cast<std::size_t>(col.fieldOffset);
        const auto to = std::min(covered.size(), from + static_cast<std::size_t>(col.fieldSize));
        bool differs = false;
        for (std::size_t at = from; at < to; ++at) {
            unsigned char mask = 0xFF;
            // A flag column holds one bit of its field.
            if (col.fieldBit >= 0) {
                // The bit number counts through the whole field: bit 10 is in byte 1 of the field
                // (10 / 8) with mask 4 (bit 10 % 8 = 2). Other bytes of the field are passed over
                // for this column.
                if (at - from != static_cast<std::size_t>(col.fieldBit / 8)) continue;
                mask = static_cast<unsigned char>(1u << (col.fieldBit % 8));
            }
            // The exclusive or leaves the bits that differ, and the mask keeps those of this
            // column: 0x05 and 0x01 give 0x04, which mask 4 sees and mask 1 does not.
            if ((a[at] ^ b[at]) & mask) differs = true;
            // A flag column does not cover its byte, as the other bits there may belong to no
            // column. A change in one of them can then still be reported by byte number.
            if (mask == 0xFF) covered[at] = true;
        }
        if (differs && std::find(names.begin(), names.end(), col.name) == names.end()) {
            names.emplace_back(col.name);
        }
    }
    // Bytes no column names (padding, reserved fields) still make a change.
    for (std::size_t at = 0; at < covered.size(); ++at) {
        if (!covered[at] && a[at] != b[at] && names.empty()) {
            names.push_back("byte " + std::to_string(at));
            break;
        }
    }
    if (names.empty() && a != b) names.emplace_back("record size");
    return names;
}

// The path is tested when the journal is created, which in runSync is before the first record is
// sent.
Journal::Journal(const std::string& path) : m_path(path) {
    checkAppendable(path);
}

// A scale's lines wait for its summary: then they are appended and made
// durable at once, so that the journal holds each scale's run whole.
void Journal::append(const std::string& scale, const std::string& line) {
    // Two locks divide the work: this one guards the pending lines, m_writeMutex the file. Lines
    // are kept apart by scale, so that scales running at the same time do not mix theirs.
    std::lock_guard lock(m_mutex);
    m_pending[scale] += line + "\n";
}

// Writes out the pending lines of one scale. Returns an empty string on success, else the reason;
// a Failure is not passed on, so that a journal problem does not hide how the sync itself went.
std::string Journal::flush(const std::string& scale) {
    std::string lines;
    {
        std::lock_guard lock(m_mutex);
        // The lines are taken out under the first lock, which is released before the slow durable
        // write, so other scales can go on appending. After a failed write these lines are gone
        // from memory as well, hence the message on stderr.
        lines = std::move(m_pending[scale]);
        m_pending.erase(scale);
    }
    std::lock_guard lock(m_writeMutex);
    try {
        appendDurably(m_path, lines);
    } catch (const Failure& f) {
        std::fprintf(stderr, "scalectl: the journal lost the lines of %s: %s\n", scale.c_str(),
                     f.what());
        return f.what();
    }
    return {};
}

// Only queues the line. It reaches the file when summary is called for the same scale.
void Journal::record(const std::string& scale, const TypeInfo& type, std::uint32_t key,
                     const char* action, const std::string& result) {
    nlohmann::json j = {{"time", utcTimeText()}, {"scale", scale},
                        {"type", type.name},     {"key", key},
                        {"action", action},      {"result", result}};
    append(scale, j.dump());
}

// Must be the last journal call of a scale's run, on failure as well as success: it is what
// flushes the lines queued by record. Returns the text of flush, empty when all was written.
std::string Journal::summary(const std::string& scale, const SyncOutcome& o) {
    nlohmann::json j = {{"time", utcTimeText()},    {"scale", scale},
                        {"summary", true},          {"added", o.added},
                        {"changed", o.changed},     {"deleted", o.deleted},
                        {"unchanged", o.unchanged}, {"failed", o.failed},
                        {"exit", o.exitCode},       {"result", o.ok() ? "ok" : "failed"},
                        {"reason", o.reason}};
    append(scale, j.dump());
    return flush(scale);
}

// Counts add up, but the exit code and reason are those of the first failure. Adding an outcome
// that failed with exit 3 to one that already failed with exit 1 leaves 1 and its reason.
void SyncOutcome::add(const SyncOutcome& more) {
    unchanged += more.unchanged;
    added += more.added;
    changed += more.changed;
    deleted += more.deleted;
    failed += more.failed;
    writeCalls += more.writeCalls;
    if (ok() && !more.ok()) {
        exitCode = more.exitCode;
        reason = more.reason;
    }
}

namespace {

// One pass of a sync: read, send, read back. readConnections: the line's
// connection count once the read pass was done.
SyncOutcome syncPass(Line& line, const Wanted& wanted, bool withDeletes, Journal* journal,
                     const std::string& scaleName, const SyncGuards& guards,
                     std::optional<unsigned long>& readConnections) {
    const TypeInfo& type = *wanted.type;
    SyncOutcome out;
    Plan plan;
    // A failed read or a guard that objects ends the pass before any write. No record is
    // journalled then, as nothing was tried.
    try {
        Comparison c = compareWithScale(line, wanted, withDeletes);
        if (auto problem = guardProblem(wanted, c, guards, scaleName)) {
            throw Failure(kExitFile, *problem);
        }
        plan = std::move(c.plan);
    } catch (const Failure& f) {
        out.exitCode = f.exitCode();
        out.reason = f.what();
        return out;
    }
    // Set only once the read pass has succeeded, and before the first write. Any reconnection from
    // here on shows up as a higher count when syncType looks at the line again.
    readConnections = line.connections();
    out.unchanged = plan.unchanged;

    // New and changed keys in key order, sent in frames as full as the type allows.
    std::vector<std::uint32_t> toSend = plan.add;
    toSend.insert(toSend.end(), plan.change.begin(), plan.change.end());
    std::sort(toSend.begin(), toSend.end());
    const int perFrame = typeFacts(type).recordsPerFrame;
    std::map<std::uint32_t, std::string> results;  // key: result, for the journal
    std::vector<unsigned char> batch;
    std::size_t sent = 0;
    auto fail = [&](const Failure& f) {
        out.exitCode = f.exitCode();
        out.reason = f.what();
    };
    // Ten records with a frame size of 4 go out as 4, 4 and 2. sent counts the keys whose frame
    // got an answer or timed out; the keys from that index on are marked as not sent further down.
    while (out.ok() && sent < toSend.size()) {
        const std::size_t n = std::min(toSend.size() - sent, static_cast<std::size_t>(perFrame));
        batch.clear();
        for (std::size_t i = 0; i < n; ++i) {
            const Record& r = wanted.records.at(toSend[sent + i]);
            batch.insert(batch.end(), r.begin(), r.end());
        }
        ++out.writeCalls;
        const int result = writeRecords(line, type, batch.data(), static_cast<int>(n));
        if (result < 0) {
            const std::string what = "sending " + recordLabel(type, toSend[sent]);
            // No answer in time: the scale may have kept the frame. Its
            // records are "unknown" until the read-back tells.
            if (scalelink_last_error() == SCALELINK_E_TIMEOUT) {
                // Moving sent past the timed-out frame keeps its keys out of the later "not sent"
                // loop, which would overwrite "unknown". After any other failure sent stays put,
                // so the whole failed frame is reported as not sent.
                for (std::size_t i = 0; i < n; ++i) results[toSend[sent + i]] = "unknown";
                sent += n;
            }
            fail(transferFailure(line, result, what, FailureAdvice::RunAgain));
            break;
        }
        for (std::size_t i = 0; i < n; ++i) results[toSend[sent + i]] = "sent";
        sent += n;
    }
    std::size_t deleted = 0;
    // Deletes start only when every frame was accepted, one key per call. On a failure the break
    // comes before the increment, so deleted still points at the key that failed, and that key is
    // marked "not deleted" with the rest.
    for (; out.ok() && deleted < plan.remove.size(); ++deleted) {
        const std::uint32_t key = plan.remove[deleted];
        const int result = deleteRange(line, type, key, key);
        if (result < 0) {
            fail(transferFailure(line, result, "deleting " + recordLabel(type, key),
                                 FailureAdvice::RunAgain));
            break;
        }
        results[key] = "deleted";
    }

    // Whatever went out is read back: a write the scale did not take must
    // not count as done.
    // After a failure only the records whose fate is unknown are read: the
    // read-back decides their entry.
    RecordsByKey got;
    bool readBack = false;
    {
        std::vector<std::uint32_t> touched;
        for (const auto& [key, result] : results) {
            if (out.ok() || result == "unknown") touched.push_back(key);
        }
        if (!touched.empty()) {
            try {
                got = readStoredKeys(line, type, touched);
                readBack = true;
            } catch (const Failure& f) {
                // When an earlier failure led here, its reason is kept; a failed read-back becomes
                // the reason only if all went well until then. In that case the records marked
                // sent or deleted turn into "not verified" below.
                if (out.ok()) fail(f);
            }
        }
    }
    for (auto& [key, result] : results) {
        const bool unknown = result == "unknown";
        if (!out.ok() && !unknown) {
            result = "not verified: " + out.reason;
            continue;
        }
        if (!readBack) continue;  // an unknown fate stays unknown
        // A key absent from the wanted records was one to delete, so it is good when the scale no
        // longer has it. Any other key is good only when the stored bytes equal the wanted ones.
        auto want = wanted.records.find(key);
        const bool good =
            want == wanted.records.end() ? got.count(key) == 0 : holds(got, key, want->second);
        if (good) {
            result = "ok";
        } else if (unknown) {
            result = "not sent";
        } else {
            result = want == wanted.records.end() ? "still on the scale" : "differs on the scale";
            // These two results are counted here because their texts do not begin with "not "; the
            // final loop counts those that do, along with "unknown". A new result text must fit
            // exactly one of the two places, or it is counted twice or not at all.
            ++out.failed;
        }
    }
    for (std::size_t i = sent; i < toSend.size(); ++i) results[toSend[i]] = "not sent";
    for (std::size_t i = deleted; i < plan.remove.size(); ++i) {
        results[plan.remove[i]] = "not deleted";
    }
    const std::set<std::uint32_t> added(plan.add.begin(), plan.add.end());
    const std::set<std::uint32_t> removed(plan.remove.begin(), plan.remove.end());
    // Only a verified "ok" counts as added, changed or deleted. Every key of the plan has an entry
    // by now, including those never tried, so the journal accounts for each of them.
    for (const auto& [key, result] : results) {
        const bool ok = result == "ok";
        const char* action = removed.count(key) ? "delete" : added.count(key) ? "add" : "change";
        if (ok && removed.count(key)) ++out.deleted;
        if (ok && added.count(key)) ++out.added;
        if (ok && !removed.count(key) && !added.count(key)) ++out.changed;
        if (!ok && (result.rfind("not ", 0) == 0 || result == "unknown")) ++out.failed;
        if (journal) journal->record(scaleName, type, key, action, result);
    }
    // All calls succeeded, yet the read-back found differences: that too makes the pass a failure.
    // An earlier failure keeps its own code and reason.
    if (out.ok() && out.failed > 0) {
        out.exitCode = kExitFailed;
        out.reason = std::to_string(out.failed) + " " + type.name +
                     " records read back differ from the file";
    }
    return out;
}

}  // namespace

std::string reopenedReason(const Line& line, const std::string& what) {
    return "the line to " + line.target().where() + " was reopened after " + what +
           ": the scale closed it, and may have restarted and lost records; check the scale, "
           "then run the same command again";
}

// True only when both counts are known and differ. Without a count, for instance when the read
// pass failed before setting it, the answer is false and no pass is repeated.
bool reopenedSince(const Line& line, const std::optional<unsigned long>& before) {
    const std::optional<unsigned long> now = line.connections();
    return before && now && *now != *before;
}

SyncOutcome syncType(Line& line, const Wanted& wanted, bool withDeletes, Journal* journal,
                     const std::string& scaleName, const SyncGuards& guards) {
    // A line reopened after the read pass may lead to a scale that holds
    // other records than the pass read: the pass starts again, once.
    for (int pass = 0;; ++pass) {
        std::optional<unsigned long> readConnections;
        SyncOutcome out =
            syncPass(line, wanted, withDeletes, journal, scaleName, guards, readConnections);
        // A failed pass is returned as it is and not repeated. Otherwise the result stands only if
        // the line kept its connection since the read pass.
        if (!out.ok() || !reopenedSince(line, readConnections)) return out;
        if (pass == 1) {
            // The second pass was interrupted in the same way, so its success is turned into a
            // connection failure. After the first pass the outcome is dropped instead: the new
            // pass compares afresh, and records that are still on the scale then count as
            // unchanged.
            out.exitCode = kExitConnect;
            out.reason =
                reopenedReason(line, std::string("reading ") + wanted.type->name + " (twice)");
            return out;
        }
        std::fprintf(stderr,
                     "scalectl: the line to %s was reopened after the read pass of %s: the "
                     "scale may have restarted; reading it again\n",
                     line.target().where().c_str(), wanted.type->name);
    }
}

namespace {

struct SyncOptions {
    std::string file;
    bool withDeletes = false;
    std::string journal;
    std::string fleet;
    std::string group;
    int jobs = 0;
    SyncGuards guards;
    std::string map;  // --map: the shop's own CSV or JSON file
};

// The comparison of a read pass the line ran on one connection: a pass
// during which the line was reopened reads again, once, else exit 3.
Comparison comparedOnOneConnection(Line& line, const Wanted& wanted, bool withDeletes) {
    for (int pass = 0;; ++pass) {
        // The count is taken before reading, so a reconnection in the middle of the read is
        // noticed. Otherwise a comparison could mix records from before and after a restart.
        const std::optional<unsigned long> before = line.connections();
        Comparison c = compareWithScale(line, wanted, withDeletes);
        if (!reopenedSince(line, before)) return c;
        if (pass == 1) {
            throw Failure(kExitConnect,
                          reopenedReason(line, std::string("reading ") + wanted.type->name));
        }
    }
}

// The file's records, and the session to the scale (opened early by --map,
// which reads the scale's records of its keys first).
Wanted wantedOf(const std::string& scale, const SyncOptions& o,
                std::unique_ptr<ScaleSession>& session) {
    // Without --map the file is read and checked before the session is made, so a bad file fails
    // without a connection. With --map the session already exists afterwards, and the test below
    // keeps it.
    Wanted wanted =
        wantedFromFile(o.map.empty() ? inspectDataFile(o.file, -1)
                                     : mappedInputFromScale(o.file, o.map, scale, session));
    if (!session) session = std::make_unique<ScaleSession>(scale);
    return wanted;
}

// diff: what a sync would do, with the columns that differ.
int runDiff(const std::string& scale, const SyncOptions& o) {
    std::unique_ptr<ScaleSession> session;
    const Wanted wanted = wantedOf(scale, o, session);
    const TypeInfo& type = *wanted.type;
    Line& line = session->line;
    line.requireAcknowledge();
    const Comparison c = comparedOnOneConnection(line, wanted, o.withDeletes);
    nlohmann::json changes = nlohmann::json::array();
    for (std::uint32_t key : c.plan.add) {
        if (!output().json) std::printf("add     %s\n", recordLabel(type, key).c_str());
        changes.push_back({{"key", key}, {"action", "add"}});
    }
    for (std::uint32_t key : c.plan.change) {
        // A key under change is in both maps by construction, so neither at can throw.
        auto columns = differingColumns(type, c.stored.at(key), wanted.records.at(key));
        std::string list;
        for (const std::string& name : columns) list += (list.empty() ? "" : ", ") + name;
        if (!output().json)
            std::printf("change  %s: %s\n", recordLabel(type, key).c_str(), list.c_str());
        changes.push_back({{"key", key}, {"action", "change"}, {"columns", columns}});
    }
    for (std::uint32_t key : c.plan.remove) {
        if (!output().json) std::printf("delete  %s\n", recordLabel(type, key).c_str());
        changes.push_back({{"key", key}, {"action", "delete"}});
    }
    const bool same = c.plan.empty();
    if (output().json) {
        nlohmann::json j = {{"scale", line.target().where()},
                            {"type", type.name},
                            {"file", o.file},
                            {"same", same},
                            {"add", c.plan.add.size()},
                            {"change", c.plan.change.size()},
                            {"delete", c.plan.remove.size()},
                            {"unchanged", c.plan.unchanged},
                            {"changes", changes}};
        // update merges the keys into the document and leaves other entries in it alone.
        output().doc.update(j);
    } else if (same) {
        std::printf("%s holds %s: %ld %s records, no difference\n", line.target().where().c_str(),
                    o.file.c_str(), c.plan.unchanged, type.name);
    } else {
        std::printf("%zu to add, %zu to change, %zu to delete, %ld unchanged\n", c.plan.add.size(),
                    c.plan.change.size(), c.plan.remove.size(), c.plan.unchanged);
    }
    // Differences give a failure code although nothing went wrong, so that a script can tell from
    // the exit code whether the scale holds the file.
    return same ? kExitOk : kExitFailed;
}

int runSync(const std::string& scale, const SyncOptions& o) {
    std::unique_ptr<ScaleSession> session;
    const Wanted wanted = wantedOf(scale, o, session);
    std::unique_ptr<Journal> journal;
    if (!o.journal.empty()) journal = std::make_unique<Journal>(o.journal);
    Line& line = session->line;
    const std::string where = line.target().where();
    SyncOutcome out;
    // Failures are caught and put into the outcome rather than left to leave the function, so that
    // the journal still gets its summary and the counts are still printed.
    try {
        line.requireAcknowledge();
        out = syncType(line, wanted, o.withDeletes, journal.get(), where, o.guards);
    } catch (const Failure& f) {
        out.exitCode = f.exitCode();
        out.reason = f.what();
    }
    const std::string journalError = journal ? journal->summary(where, out) : std::string();
    // A journal error changes the exit code only when the sync itself succeeded. If both failed,
    // the sync's reason stays and the journal's is added in the JSON output.
    if (!journalError.empty() && out.ok()) {
        out.exitCode = kExitFile;
        out.reason = "the scale holds the file, but " + journalError;
    }
    if (output().json) {
        nlohmann::json j = {
            {"scale", where},         {"type", wanted.type->name},  {"file", o.file},
            {"ok", out.ok()},         {"added", out.added},         {"changed", out.changed},
            {"deleted", out.deleted}, {"unchanged", out.unchanged}, {"failed", out.failed},
            {"exit", out.exitCode},   {"reason", out.reason}};
        if (!journalError.empty()) j["journal_error"] = journalError;
        if (!out.ok()) j["error"] = out.reason;
        output().doc.update(j);
    } else {
        std::printf("%s %s: %ld added, %ld changed, %ld deleted, %ld unchanged, %ld failed\n",
                    where.c_str(), wanted.type->name, out.added, out.changed, out.deleted,
                    out.unchanged, out.failed);
        if (out.ok()) {
            std::printf("%s now holds %s\n", where.c_str(), o.file.c_str());
        } else {
            std::fprintf(stderr, "scalectl: %s\n", out.reason.c_str());
        }
    }
    return out.exitCode;
}

}  // namespace

void addSyncCommands(CLI::App& app, Cli& cli) {
    // diff and sync bind their options to this one object, and each callback holds a share of it,
    // since both run after this function has returned.
    auto o = std::make_shared<SyncOptions>();
    auto* diffCmd = app.add_subcommand(
        "diff", "show what a sync would change on the scale (exit 0: it holds the file)");
    diffCmd->add_option("FILE", o->file, "data file that writes master data")->required();
    diffCmd->add_flag("--delete", o->withDeletes, "also list the scale's keys the file lacks");
    diffCmd->add_option("--map", o->map,
                        "MAP.toml: FILE is a CSV or JSON file whose columns the map names");
    addWindowOption(*diffCmd);
    diffCmd->callback(cli.onScale([o](const std::string& scale) { return runDiff(scale, *o); }));

    auto* syncCmd = app.add_subcommand(
        "sync",
        "send only the new and changed records of a file (or a fleet's files), then "
        "read them back");
    // FILE is not marked as required here, unlike for diff, because --fleet can take its place.
    // The callback checks which of the two was given.
    syncCmd->add_option("FILE", o->file, "data file that writes master data");
    syncCmd->add_flag("--delete", o->withDeletes, "delete the scale's keys the file lacks");
    syncCmd->add_option("--journal", o->journal, "append a JSON line per record sent or deleted");
    syncCmd->add_option("--map", o->map,
                        "MAP.toml: FILE is a CSV or JSON file whose columns the map names");
    addFleetSyncOptions(*syncCmd, o->fleet, o->group, o->jobs);
    o->guards.addOptions(*syncCmd, true);
    addWindowOption(*syncCmd);
    syncCmd->callback(cli.onScale([o](const std::string& scale) {
        // With a fleet the scale handed to the callback is not used. A FILE or map beside it is
        // refused rather than ignored, so nobody believes that file was sent.
        if (!o->fleet.empty()) {
            if (!o->file.empty() || !o->map.empty()) {
                throw Failure(kExitUsage, "name a FILE (and --map) or a --fleet, not both");
            }
            return runFleetSync(o->fleet, o->group, o->jobs, o->withDeletes, o->journal,
                                output().json, o->guards);
        }
        if (o->file.empty()) throw Failure(kExitUsage, "sync needs a FILE or --fleet FILE");
        return runSync(scale, *o);
    }));
}

}  // namespace scalectl
