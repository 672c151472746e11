// Keeping a scale in step with data files: what the scale holds against what
// the files say, record by record in binary form, and sending only the
// difference. diff and sync (sync.cpp), fleets (fleet.cpp) and restore
// (backup.cpp) share it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "core/failure.h"
#include "core/files.h"
#include "core/line.h"
#include "core/output.h"
#include "core/transfers.h"
#include "core/types.h"

namespace scalectl {

using Record = std::vector<unsigned char>;
using RecordsByKey = std::map<std::uint32_t, Record>;

// The facts of the library's type table a sync needs beyond TypeInfo.
struct TypeFacts {
    std::uint32_t keyMax = 0;
    int recordsPerFrame = 1;
};
TypeFacts typeFacts(const TypeInfo& type);

// What the data files of one type ask the scale to hold.
struct Wanted {
    const TypeInfo* type = nullptr;
    RecordsByKey records;
    std::vector<std::string> files;  // where they came from, for messages
};

// The records a write file of master data holds, converted as the loader
// converts them. Throws a file Failure (exit 6) naming the first bad lines,
// and a usage Failure for a file that does not write master data.
Wanted wantedFromFile(const DataFile& file);
// Adds another file's records of the same type; a key that both hold with
// different records is a file Failure.
void mergeWanted(Wanted& into, const Wanted& more);

// The scale's records of a type from first to last, in one read-GE pass.
// Throws the transfer's Failure when the read breaks off.
RecordsByKey readStored(Line& line, const TypeInfo& type, std::uint32_t first, std::uint32_t last);

// The keys to add, change and (with deletes) remove.
struct Plan {
    std::vector<std::uint32_t> add, change, remove;
    long unchanged = 0;
    bool empty() const { return add.empty() && change.empty() && remove.empty(); }
};
// Reads the scale over the files' key range (the type's whole range when
// deleting) and compares.
struct Comparison {
    Plan plan;
    RecordsByKey stored;
};
Comparison compareWithScale(Line& line, const Wanted& wanted, bool withDeletes);

// The names of the columns whose fields differ between two records of a type.
std::vector<std::string> differingColumns(const TypeInfo& type, const Record& a, const Record& b);

// What a sync of one type did, and whether the scale now holds the files.
struct SyncOutcome {
    long unchanged = 0;
    long added = 0, changed = 0, deleted = 0;
    long failed = 0;      // sent or deleted, but not so on the scale afterwards
    long writeCalls = 0;  // write transfers (one frame each)
    int exitCode = kExitOk;
    std::string reason;  // empty when the scale holds the files
    bool ok() const { return exitCode == kExitOk; }
    // Counts summed; the first failure's exit code and reason kept.
    void add(const SyncOutcome& more);
};

// One JSON line per record sent or deleted, and a summary line per scale, appended to a file;
// shared by the threads of a fleet sync. A scale's lines are appended, flushed and fsync'ed with
// its summary.
class Journal {
  public:
    explicit Journal(const std::string& path);  // throws a file Failure
    void record(const std::string& scale, const TypeInfo& type, std::uint32_t key,
                const char* action, const std::string& result);
    // Writes the scale's lines; why they could not be written, or empty.
    std::string summary(const std::string& scale, const SyncOutcome& outcome);

  private:
    void append(const std::string& scale, const std::string& line);
    std::string flush(const std::string& scale);
    std::string m_path;
    std::mutex m_mutex;
    std::mutex m_writeMutex;
    std::map<std::string, std::string> m_pending;
};

// What a sync may not do without being told (guards.cpp): empty a type on a
// scale, delete much of it, or move a price far.
struct SyncGuards {
    std::optional<long> maxDelete;  // --max-delete N: this many deletes per type allowed
    bool yes = false;               // --yes: any number of deletes allowed
    std::optional<long> maxChange;  // --max-change PERCENT
    void addOptions(CLI::App& command, bool withMaxChange);
};
// Why the plan may not run, as a sentence for a file Failure (exit 6), or
// nullopt. Deleting every record of a type is refused whatever the guards say.
std::optional<std::string> guardProblem(const Wanted& wanted, const Comparison& c,
                                        const SyncGuards& guards, const std::string& scaleName);

// Sends the new and changed records of the plan in frames as full as the
// type allows, deletes the plan's removals, then reads every touched key back
// and compares. Never throws for the scale's faults: they end in the outcome.
// The guards are checked before anything is sent; a refusal is the outcome.
SyncOutcome syncType(Line& line, const Wanted& wanted, bool withDeletes, Journal* journal,
                     const std::string& scaleName, const SyncGuards& guards = {});

// Whether the line connected again since its count was before (both known),
// and the sentence of a job that cannot trust its read pass because of it.
bool reopenedSince(const Line& line, const std::optional<unsigned long>& before);
std::string reopenedReason(const Line& line, const std::string& what);

// What the last identification of the line learned; nullopt before one.
std::optional<scalelink_scale_info_t> scaleInfo(const Line& line);

// Now, as "2026-12-24T17:10:00Z" (journal lines, backup manifests).
std::string utcTimeText();

// "PLU 12" style label.
std::string recordLabel(const TypeInfo& type, std::uint32_t key);

// Fleets (fleet.cpp): sync's options for a fleet file, and the fleet sync.
void addFleetSyncOptions(CLI::App& sync, std::string& fleet, std::string& group, int& jobs);
int runFleetSync(const std::string& fleetPath, const std::string& group, int jobs, bool withDeletes,
                 const std::string& journal, bool json, const SyncGuards& guards);

}  // namespace scalectl
