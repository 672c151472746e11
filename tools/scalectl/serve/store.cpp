/*
 * Opens a single SQLite connection, brings its schema to the current version and then serves calls
 * with short prepared statements run under the store's mutex. A run enters through addRun, is
 * moved on by setRunState and setRunScale, gathers lines through addJournal, and is put together
 * again by run(), on which runs() and lastRunOf() build. exec and migrate take no lock themselves:
 * the constructor calls them before the object is shared, and addRun calls exec with the mutex
 * already held. SQLite errors on opening, preparing and stepping surface as Failure, and a NULL
 * column stands for a value not known or not set.
 */
#include "serve/store.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "core/failure.h"

namespace scalectl::serve {

namespace {

// A prepared statement, finalized however its scope ends.
class Statement {
  public:
    // If preparing fails, the constructor throws and the destructor does not run; nothing leaks,
    // because SQLite leaves the statement null on error.
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            throw Failure(kExitFile, std::string("database: ") + sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    // Parameters count from 1, while the column readers below count from 0. SQLITE_TRANSIENT makes
    // SQLite copy the bytes at once, so callers may bind temporaries such as utcNow() or
    // line.dump() that are gone before step() runs.
    Statement& bind(int i, const std::string& v) {
        sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind(int i, std::int64_t v) {
        sqlite3_bind_int64(stmt_, i, v);
        return *this;
    }
    Statement& bindNull(int i) {
        sqlite3_bind_null(stmt_, i);
        return *this;
    }
    // An empty optional becomes NULL and a full one is widened to 64 bits, so optional<bool> is
    // stored as 0 or 1.
    template <class T>
    Statement& bind(int i, const std::optional<T>& v) {
        return v ? bind(i, static_cast<std::int64_t>(*v)) : bindNull(i);
    }
    // True means a row is ready to be read, false that the statement has finished. An INSERT or
    // UPDATE takes effect here, so its callers step once and ignore the result.
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw Failure(kExitFile, std::string("database: ") + sqlite3_errmsg(db_));
    }
    // NULL reads as an empty string, so a caller cannot tell the two apart; use null() or
    // optional() where that matters.
    std::string text(int c) {
        const auto* p = sqlite3_column_text(stmt_, c);
        return p ? reinterpret_cast<const char*>(p) : "";
    }
    std::int64_t integer(int c) { return sqlite3_column_int64(stmt_, c); }
    bool null(int c) { return sqlite3_column_type(stmt_, c) == SQLITE_NULL; }
    std::optional<std::int64_t> optional(int c) {
        if (null(c)) return std::nullopt;
        return integer(c);
    }

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Each entry brings the schema from its index to the next version.
const char* const kMigrations[] = {
    R"(CREATE TABLE scales(name TEXT PRIMARY KEY, address TEXT NOT NULL, port INTEGER NOT NULL,
                           groups TEXT NOT NULL, online INTEGER, scale_type INTEGER,
                           holds_files INTEGER);
       CREATE TABLE runs(id INTEGER PRIMARY KEY, kind TEXT NOT NULL, target TEXT NOT NULL,
                         started_by TEXT NOT NULL, created TEXT NOT NULL, finished TEXT,
                         file TEXT, file_hash TEXT, backup INTEGER, state TEXT NOT NULL);
       CREATE TABLE run_scales(run INTEGER NOT NULL REFERENCES runs(id), scale TEXT NOT NULL,
                               state TEXT NOT NULL, exit INTEGER, sent INTEGER NOT NULL,
                               deleted INTEGER NOT NULL, unchanged INTEGER NOT NULL,
                               error_name TEXT, error_text TEXT, backup_dir TEXT,
                               PRIMARY KEY(run, scale));
       CREATE INDEX run_scales_by_scale ON run_scales(scale, run);
       CREATE TABLE journal(run INTEGER NOT NULL REFERENCES runs(id), scale TEXT NOT NULL,
                            line TEXT NOT NULL);
       CREATE INDEX journal_by_run ON journal(run);
       CREATE TABLE content_hashes(scale TEXT NOT NULL, type TEXT NOT NULL, hash TEXT NOT NULL,
                                   time TEXT NOT NULL, PRIMARY KEY(scale, type));)",
};
// Ties the two together: raising kSchemaVersion without adding an entry, or the reverse, does not
// compile.
static_assert(sizeof kMigrations / sizeof *kMigrations == Store::kSchemaVersion);

// Reads columns by position, so the indexes must follow the order in kRunColumns. The scales of
// the run are left empty; run() adds them.
RunRecord runOf(Statement& s) {
    RunRecord r;
    r.id = s.integer(0);
    r.kind = s.text(1);
    r.target = s.text(2);
    r.startedBy = s.text(3);
    r.created = s.text(4);
    r.finished = s.text(5);
    r.file = s.text(6);
    r.fileHash = s.text(7);
    r.backup = s.optional(8);
    r.state = s.text(9);
    return r;
}

// Ends in a space so that a WHERE clause can be appended directly.
constexpr const char* kRunColumns =
    "SELECT id, kind, target, started_by, created, finished, file, file_hash, backup, state "
    "FROM runs ";

}  // namespace

std::string utcNow() {
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// Reads the fixed 19-character date and time first, then an optional fraction, then a zone that
// must end the string. For "2027-01-05T11:00:00+01:00" the zone starts at index 19, the offset is
// 3600 seconds, and the result is "2027-01-05T10:00:00Z". A time without a zone is refused.
std::optional<std::string> utcOfRfc3339(const std::string& s) {
    int y, mo, d, h, mi, sec;
    // %n stores how many characters were consumed and does not count towards the 6 conversions.
    // Requiring 19 rejects shortened fields: "2027-1-5T10:00:00" matches all six numbers but
    // consumes just 17.
    int used = 0;
    if (std::sscanf(s.c_str(), "%4d-%2d-%2d%*1[Tt ]%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &sec,
                    &used) != 6 ||
        used != 19)
        return std::nullopt;
    // A fraction needs at least one digit and is then dropped, so "10:00:00.9Z" becomes
    // "10:00:00Z", cut off rather than rounded.
    std::size_t i = 19;
    if (i < s.size() && s[i] == '.') {
        ++i;
        const std::size_t digits = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        if (i == digits) return std::nullopt;
    }
    // A trailing Z keeps the offset at 0. In the other branch the length test comes first, so s[i
    // + 3] lies within the string.
    long offset = 0;
    if (i + 1 == s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    } else if (i + 6 == s.size() && (s[i] == '+' || s[i] == '-') && s[i + 3] == ':') {
        int oh, om;
        if (std::sscanf(s.c_str() + i + 1, "%2d:%2d", &oh, &om) != 2 || oh > 23 || om > 59)
            return std::nullopt;
        offset = (s[i] == '+' ? 1 : -1) * (oh * 3600L + om * 60L);
    } else {
        return std::nullopt;
    }
    // Second 60 is let through for leap seconds; timegm carries it over, so 23:59:60 becomes
    // 00:00:00 of the next day.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60) return std::nullopt;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = sec;
    // timegm reads the fields as UTC whatever the local time zone is. A zone ahead of UTC has a
    // positive offset, hence the subtraction.
    const std::time_t t = timegm(&tm) - offset;
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// The destructor does not run when a constructor throws, so the failing paths here close the
// connection themselves.
Store::Store(const std::string& path, Mode mode) {
    // Without the create flag a reader fails on a missing file instead of leaving an empty
    // database behind.
    const int flags =
        mode == Mode::Read ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. The message belongs to that
        // handle, so it is copied before the close.
        const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw Failure(kExitFile, "cannot open the database " + path + ": " + why);
    }
    // A statement that meets another connection's lock retries for up to 5000 ms before it fails
    // as busy.
    sqlite3_busy_timeout(db_, 5000);
    if (mode == Mode::Read) {
        // A reader never migrates, so it needs exactly the current version, neither older nor
        // newer. A database without a version table counts as 0 and is refused too.
        const int version = schemaVersion();
        if (version != kSchemaVersion) {
            sqlite3_close(db_);
            throw Failure(kExitFile, path + " is no database of this scalectl's serve (schema " +
                                         std::to_string(version) + ")");
        }
        return;
    }
    try {
        // WAL: history reads (scalectl history) never wait for the server's writes.
        exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
        migrate();
        // A run still running or queued was left by a server that did not stop cleanly.
        exec(
            "UPDATE run_scales SET state='interrupted' WHERE state IN ('queued','running');"
            "UPDATE runs SET state='interrupted' WHERE state IN ('queued','running');");
    } catch (...) {
        sqlite3_close(db_);
        throw;
    }
}

Store::~Store() {
    sqlite3_close(db_);
}

// Runs one or more statements separated by semicolons and stops at the first that fails. It does
// not lock: the mutex is not recursive, and addRun already holds it when calling.
void Store::exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        // SQLite allocated the message, so it is copied and then released with sqlite3_free before
        // the throw.
        const std::string why = error ? error : "unknown error";
        sqlite3_free(error);
        throw Failure(kExitFile, "database: " + why);
    }
}

int Store::schemaVersion() {
    std::lock_guard lock(mutex_);
    sqlite3_stmt* probe = nullptr;
    // Preparing fails if the table does not exist, which here means version 0 rather than an
    // error. That is why this probe bypasses Statement, which would throw.
    const bool exists = sqlite3_prepare_v2(db_, "SELECT version FROM schema_version", -1, &probe,
                                           nullptr) == SQLITE_OK;
    sqlite3_finalize(probe);
    if (!exists) return 0;
    Statement s(db_, "SELECT version FROM schema_version");
    return s.step() ? static_cast<int>(s.integer(0)) : 0;
}

// Applies the missing schema steps in one transaction, which SQLite allows for CREATE TABLE as
// well, so a failure halfway leaves the old schema and version in place. A new database starts at
// 0, runs kMigrations[0] and is recorded as 1; one already at 1 runs no step.
void Store::migrate() {
    // IMMEDIATE takes the write lock before the version is read, so two processes starting
    // together cannot both apply the same step.
    exec("BEGIN IMMEDIATE");
    try {
        exec("CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL)");
        int version = 0;
        {
            // The enclosing block finalizes this reading statement before the schema is changed.
            Statement s(db_, "SELECT version FROM schema_version");
            if (s.step()) {
                version = static_cast<int>(s.integer(0));
            } else {
                exec("INSERT INTO schema_version VALUES(0)");
            }
        }
        if (version > kSchemaVersion) {
            throw Failure(kExitFile, "the database has schema version " + std::to_string(version) +
                                         ", newer than this scalectl's " +
                                         std::to_string(kSchemaVersion));
        }
        for (; version < kSchemaVersion; ++version) exec(kMigrations[version]);
        exec("UPDATE schema_version SET version=" + std::to_string(version));
        exec("COMMIT");
    } catch (...) {
        // Calls SQLite directly and ignores the result, so that a failing rollback cannot replace
        // the exception being passed on.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// On a known name just the address, port and groups are replaced; online, scale_type and
// holds_files keep what was last learned about the scale.
void Store::upsertScale(const std::string& name, const std::string& address, int port,
                        const std::string& groupsJson) {
    std::lock_guard lock(mutex_);
    Statement s(db_,
                "INSERT INTO scales(name, address, port, groups) VALUES(?,?,?,?) "
                "ON CONFLICT(name) DO UPDATE SET address=excluded.address, port=excluded.port, "
                "groups=excluded.groups");
    s.bind(1, name).bind(2, address).bind(3, static_cast<std::int64_t>(port)).bind(4, groupsJson);
    s.step();
}

// An unknown name gives the same result as a scale whose columns are still NULL: all three fields
// empty.
ScaleState Store::scaleState(const std::string& name) {
    std::lock_guard lock(mutex_);
    Statement s(db_, "SELECT online, scale_type, holds_files FROM scales WHERE name=?");
    s.bind(1, name);
    ScaleState st;
    if (s.step()) {
        if (!s.null(0)) st.online = s.integer(0) != 0;
        if (!s.null(1)) st.scaleType = static_cast<int>(s.integer(1));
        if (!s.null(2)) st.holdsFiles = s.integer(2) != 0;
    }
    return st;
}

void Store::setOnline(const std::string& name, bool online, std::optional<int> scaleType) {
    std::lock_guard lock(mutex_);
    // coalesce keeps the stored type when scaleType is empty, so marking a scale offline does not
    // forget its type. A name without a row changes nothing.
    Statement s(db_, "UPDATE scales SET online=?, scale_type=coalesce(?, scale_type) WHERE name=?");
    s.bind(1, static_cast<std::int64_t>(online)).bind(2, scaleType).bind(3, name);
    s.step();
}

// Unlike the scale type in setOnline, an empty value here overwrites the stored one with NULL,
// back to unknown.
void Store::setHoldsFiles(const std::string& name, std::optional<bool> holds) {
    std::lock_guard lock(mutex_);
    Statement s(db_, "UPDATE scales SET holds_files=? WHERE name=?");
    s.bind(1, holds).bind(2, name);
    s.step();
}

// Writes the run and its scales in one transaction, so no run is stored with part of its scales. A
// scale listed twice violates the primary key of run_scales and undoes the whole run.
std::int64_t Store::addRun(RunRecord& run) {
    std::lock_guard lock(mutex_);
    exec("BEGIN IMMEDIATE");
    try {
        Statement s(db_,
                    "INSERT INTO runs(kind, target, started_by, created, file, file_hash, backup, "
                    "state) VALUES(?,?,?,?,?,?,?,?)");
        s.bind(1, run.kind).bind(2, run.target).bind(3, run.startedBy).bind(4, run.created);
        s.bind(5, run.file).bind(6, run.fileHash).bind(7, run.backup).bind(8, run.state);
        s.step();
        // Read before the loop, because the inserts into run_scales change the last rowid too. The
        // mutex keeps other threads' inserts on this connection from coming between.
        run.id = sqlite3_last_insert_rowid(db_);
        for (const RunScale& rs : run.scales) {
            Statement r(db_,
                        "INSERT INTO run_scales(run, scale, state, sent, deleted, unchanged) "
                        "VALUES(?,?,?,0,0,0)");
            r.bind(1, run.id).bind(2, rs.name).bind(3, rs.state);
            r.step();
        }
        exec("COMMIT");
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    return run.id;
}

void Store::setRunState(std::int64_t id, const std::string& state) {
    std::lock_guard lock(mutex_);
    // Any state other than queued and running counts as an end and stamps the finish time; going
    // to either of those two clears it.
    const bool over = state != "queued" && state != "running";
    Statement s(db_, "UPDATE runs SET state=?, finished=? WHERE id=?");
    s.bind(1, state);
    if (over) {
        s.bind(2, utcNow());
    } else {
        s.bindNull(2);
    }
    s.bind(3, id);
    s.step();
}

// Overwrites the whole result of one scale, so rs must carry the full current counts and texts,
// not just what changed. The row has to exist from addRun; otherwise the update matches nothing.
void Store::setRunScale(std::int64_t id, const RunScale& rs) {
    std::lock_guard lock(mutex_);
    Statement s(db_,
                "UPDATE run_scales SET state=?, exit=?, sent=?, deleted=?, unchanged=?, "
                "error_name=?, error_text=?, backup_dir=? WHERE run=? AND scale=?");
    s.bind(1, rs.state).bind(2, rs.exit).bind(3, static_cast<std::int64_t>(rs.sent));
    s.bind(4, static_cast<std::int64_t>(rs.deleted))
        .bind(5, static_cast<std::int64_t>(rs.unchanged));
    s.bind(6, rs.errorName)
        .bind(7, rs.errorText)
        .bind(8, rs.backupDir)
        .bind(9, id)
        .bind(10, rs.name);
    s.step();
}

void Store::addJournal(std::int64_t id, const std::string& scale, const nlohmann::json& line) {
    std::lock_guard lock(mutex_);
    Statement s(db_, "INSERT INTO journal(run, scale, line) VALUES(?,?,?)");
    s.bind(1, id).bind(2, scale).bind(3, line.dump());
    s.step();
}

// Keeps one row per scale and type: a later hash replaces the earlier one together with its time.
void Store::setContentHash(const std::string& scale, const std::string& type,
                           const std::string& hash) {
    std::lock_guard lock(mutex_);
    Statement s(db_,
                "INSERT INTO content_hashes VALUES(?,?,?,?) ON CONFLICT(scale, type) DO UPDATE "
                "SET hash=excluded.hash, time=excluded.time");
    s.bind(1, scale).bind(2, type).bind(3, hash).bind(4, utcNow());
    s.step();
}

std::optional<RunRecord> Store::run(std::int64_t id) {
    std::lock_guard lock(mutex_);
    Statement s(db_, (std::string(kRunColumns) + "WHERE id=?").c_str());
    s.bind(1, id);
    if (!s.step()) return std::nullopt;
    RunRecord r = runOf(s);
    // Rowid order is the order in which addRun inserted the scales; later updates do not alter it.
    Statement p(db_,
                "SELECT scale, state, exit, sent, deleted, unchanged, error_name, error_text, "
                "backup_dir FROM run_scales WHERE run=? ORDER BY rowid");
    p.bind(1, id);
    while (p.step()) {
        RunScale rs;
        rs.name = p.text(0);
        rs.state = p.text(1);
        if (auto e = p.optional(2)) rs.exit = static_cast<int>(*e);
        rs.sent = static_cast<long>(p.integer(3));
        rs.deleted = static_cast<long>(p.integer(4));
        rs.unchanged = static_cast<long>(p.integer(5));
        rs.errorName = p.text(6);
        rs.errorText = p.text(7);
        rs.backupDir = p.text(8);
        r.scales.push_back(std::move(rs));
    }
    return r;
}

// Collects the ids under the lock, then loads the runs one by one through run(). The inner block
// must end first, because run() locks the same non-recursive mutex.
std::vector<RunRecord> Store::runs(const std::string& scale, const std::string& since, int limit) {
    std::vector<std::int64_t> ids;
    {
        std::lock_guard lock(mutex_);
        // Numbered parameters let one bound value serve both the test for empty and the filter.
        // created is compared as text, so since must have the form utcNow() writes, which
        // utcOfRfc3339 produces.
        Statement s(db_,
                    "SELECT id FROM runs WHERE (?1='' OR id IN (SELECT run FROM run_scales WHERE "
                    "scale=?1)) AND (?2='' OR created>=?2) ORDER BY id DESC LIMIT ?3");
        s.bind(1, scale).bind(2, since).bind(3, static_cast<std::int64_t>(limit));
        while (s.step()) ids.push_back(s.integer(0));
    }
    std::vector<RunRecord> out;
    for (std::int64_t id : ids)
        if (auto r = run(id)) out.push_back(std::move(*r));
    return out;
}

std::optional<RunRecord> Store::lastRunOf(const std::string& scale) {
    std::optional<std::int64_t> id;
    {
        std::lock_guard lock(mutex_);
        // max() over no rows still returns one row, holding NULL, so a scale without runs shows up
        // as an empty id and not as a missing row.
        Statement s(db_, "SELECT max(run) FROM run_scales WHERE scale=?");
        s.bind(1, scale);
        if (s.step()) id = s.optional(0);
    }
    if (!id) return std::nullopt;
    return run(*id);
}

// Returns the lines in the order they were added, or an empty array for a run without any. With
// false as its last argument, parse marks a malformed line as discarded instead of throwing.
nlohmann::json Store::journal(std::int64_t id) {
    std::lock_guard lock(mutex_);
    Statement s(db_, "SELECT line FROM journal WHERE run=? ORDER BY rowid");
    s.bind(1, id);
    nlohmann::json out = nlohmann::json::array();
    while (s.step()) out.push_back(nlohmann::json::parse(s.text(0), nullptr, false));
    return out;
}

}  // namespace scalectl::serve
