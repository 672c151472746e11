// The server's state in SQLite: scales, runs and their per-scale results, the
// record journal of each run and the last content hash per scale and type.
// One connection, used under a mutex by every thread of the server.
#pragma once

#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace scalectl::serve {

struct RunScale {
    std::string name;
    std::string state = "queued";  // queued, running, done, failed, interrupted
    std::optional<int> exit;
    long sent = 0, deleted = 0, unchanged = 0;
    std::string errorName, errorText;
    std::string backupDir;  // a backup run: where this scale's backup lies
};

struct RunRecord {
    std::int64_t id = 0;
    std::string kind, target, startedBy, created, finished, file, fileHash;
    std::string state = "queued";
    std::optional<std::int64_t> backup;  // a restore: the backup run it restores
    std::vector<RunScale> scales;
};

struct ScaleState {
    std::optional<bool> online;
    std::optional<int> scaleType;
    std::optional<bool> holdsFiles;
};

class Store {
  public:
    // Opens (creating) the database, brings its schema up to date, and marks
    // the runs a killed server left unfinished as interrupted.
    // A reader (scalectl history) opens an existing database as it stands.
    enum class Mode { Serve, Read };
    explicit Store(const std::string& path, Mode mode = Mode::Serve);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    static constexpr int kSchemaVersion = 1;
    int schemaVersion();

    void upsertScale(const std::string& name, const std::string& address, int port,
                     const std::string& groupsJson);
    ScaleState scaleState(const std::string& name);
    void setOnline(const std::string& name, bool online, std::optional<int> scaleType);
    void setHoldsFiles(const std::string& name, std::optional<bool> holds);

    std::int64_t addRun(RunRecord& run);  // fills run.id
    void setRunState(std::int64_t id, const std::string& state);
    void setRunScale(std::int64_t id, const RunScale& s);
    void addJournal(std::int64_t id, const std::string& scale, const nlohmann::json& line);
    void setContentHash(const std::string& scale, const std::string& type, const std::string& hash);
    std::optional<RunRecord> run(std::int64_t id);
    // Newest first; scale empty: every run; since empty: from the start.
    std::vector<RunRecord> runs(const std::string& scale, const std::string& since,
                                int limit = 1000);
    std::optional<RunRecord> lastRunOf(const std::string& scale);
    nlohmann::json journal(std::int64_t id);

  private:
    void exec(const std::string& sql);
    void migrate();
    std::mutex mutex_;
    sqlite3* db_ = nullptr;
};

// Now in UTC, RFC 3339 with seconds ("2027-01-05T10:00:00Z"): also the order
// the database sorts times in.
std::string utcNow();

}  // namespace scalectl::serve

namespace scalectl::serve {
// An RFC 3339 time ("2027-01-05T11:00:00+01:00") as utcNow() writes it, or
// nullopt when it is not one.
std::optional<std::string> utcOfRfc3339(const std::string& text);
}  // namespace scalectl::serve
