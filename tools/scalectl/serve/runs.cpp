/*
 * Runs scalectl as child processes against the fleet's scales and records what became of each run.
 * start checks a request, marks its scales busy and gives each one a detached thread; runScale
 * waits for a slot, carries out the steps through spawn and hands the result to finishScale, which
 * closes the run after its last scale. startPolling adds a thread for the schedule and one that
 * asks idle scales whether they answer. The busy set, the counters, the child list and the stop
 * flag are shared under mutex_, which must not be held when calling start, spawn or finishScale,
 * as they lock it themselves.
 */
#include "serve/runs.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/exit_codes.h"
#include "core/failure.h"
#include "serve/tokens.h"

// POSIX leaves this declaration to the program. spawn passes it on, so children get the server's
// environment.
extern char** environ;

namespace scalectl::serve {

namespace fs = std::filesystem;

std::string exitName(int code) {
    // From the one table of exit codes: kExitNoReply is "no_reply".
    const char* name = nullptr;
// Each row of the table expands to one if that compares the code and keeps the constant's name as
// text; the meaning is not used here.
#define SCALECTL_EXIT_NAME(n, c, meaning) \
    if (code == (c)) name = #n;
    SCALECTL_EXIT_CODES(SCALECTL_EXIT_NAME)
#undef SCALECTL_EXIT_NAME
    if (name == nullptr) return "exit_" + std::to_string(code);
    std::string out;
    // Five characters skip "kExit", so the names in the table have to begin with it.
    for (const char* p = name + 5; *p; ++p) {
        // A capital starts a new word, except at the very beginning: NoReply gives no_reply and
        // not _no_reply.
        if (std::isupper(static_cast<unsigned char>(*p)) && !out.empty()) out += '_';
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    }
    return out;
}

namespace {

// This list and the branches in runScale belong together: a kind accepted here without a branch
// there would have no steps and end as done.
bool isKind(const std::string& k) {
    static const char* const kinds[] = {"status", "diff", "sync", "push", "backup", "restore"};
    return std::find(std::begin(kinds), std::end(kinds), k) != std::end(kinds);
}

// The kinds that work through data files. diff is among them although it only compares, because
// its exit code also tells whether the scale holds the files.
bool writesFiles(const std::string& kind) {
    return kind == "diff" || kind == "sync" || kind == "push";
}

// The colons of the time are replaced because the result becomes a directory name.
std::string timeForPath() {
    std::string t = utcNow();
    std::replace(t.begin(), t.end(), ':', '-');
    return t;
}

}  // namespace

// At least one slot is kept, since with none the wait in runScale would last until the server
// stops.
Runner::Runner(Store& store, const ServedFleet& fleet, std::string program, std::string dataDir,
               int parallel)
    : store_(store),
      fleet_(fleet),
      program_(std::move(program)),
      dataDir_(std::move(dataDir)),
      parallel_(std::max(1, parallel)) {}

// The threads use this object's members, so they have to end before the members go. An earlier
// call to stop does no harm.
Runner::~Runner() {
    stop();
}

// Gives the scales in the order of the fleet file and throws a Refusal for a target it cannot
// resolve. The result is never empty.
std::vector<std::string> Runner::targetScales(const std::string& target) const {
    std::vector<std::string> names;
    if (target == "all") {
        for (const ServedScale& s : fleet_.scales) names.push_back(s.name);
    } else if (target.rfind("group:", 0) == 0) {
        // "group:" and "scale:" both have six characters; what follows is the name.
        const std::string group = target.substr(6);
        if (!fleet_.groupFiles.count(group))
            throw Refusal{404, "unknown_group", "the fleet has no group \"" + group + "\""};
        for (const ServedScale& s : fleet_.scales)
            if (std::count(s.groups.begin(), s.groups.end(), group)) names.push_back(s.name);
    } else if (target.rfind("scale:", 0) == 0) {
        const std::string scale = target.substr(6);
        if (fleet_.scale(scale) == nullptr)
            throw Refusal{404, "unknown_scale", "the fleet has no scale \"" + scale + "\""};
        names.push_back(scale);
    } else {
        throw Refusal{422, "bad_target", "target is all, group:NAME or scale:NAME"};
    }
    // A group may exist without any scale naming it. A run over no scales would never be closed,
    // since only a scale's thread reaches finishScale.
    if (names.empty()) throw Refusal{422, "no_scales", "no scale of the fleet is in " + target};
    return names;
}

// Returns the id as soon as the threads are started, without waiting for the work. Everything that
// can be refused is tested before the run is stored, so a refused request leaves neither a record
// nor a busy scale.
std::int64_t Runner::start(const RunRequest& request) {
    if (!isKind(request.kind))
        throw Refusal{422, "bad_kind", "kind is status, diff, sync, push, backup or restore"};
    if (request.kind == "push" && request.file.empty())
        throw Refusal{422, "no_file", "a push sends an uploaded file"};
    const std::vector<std::string> names = targetScales(request.target);
    std::optional<RunRecord> backup;
    if (request.kind == "restore") {
        if (!request.backup) throw Refusal{422, "no_backup", "a restore names \"backup\": ID"};
        backup = store_.run(*request.backup);
        if (!backup || backup->kind != "backup")
            throw Refusal{404, "unknown_backup",
                          "no backup run " + std::to_string(*request.backup)};
        // A restore is all or nothing: if the backup run succeeded for two of the three target
        // scales, it is refused for all three.
        for (const std::string& n : names) {
            auto it = std::find_if(backup->scales.begin(), backup->scales.end(),
                                   [&](const RunScale& s) { return s.name == n; });
            if (it == backup->scales.end() || it->exit != 0 || it->backupDir.empty())
                throw Refusal{
                    422, "no_backup",
                    "backup run " + std::to_string(*request.backup) + " holds no backup of " + n};
        }
    }
    // Held until the threads are started. Two requests therefore cannot both find a scale free,
    // and stop sees either none of this run's threads or all of them counted.
    std::lock_guard lock(mutex_);
    if (stopping_) throw Refusal{503, "stopping", "the server is stopping"};
    // All names are tested before the first is marked, so a refusal has nothing to undo.
    for (const std::string& n : names)
        if (busy_.count(n))
            throw Refusal{409, "scale_busy",
                          "scale " + n + " is in another run; try again after it"};
    RunRecord run;
    run.kind = request.kind;
    run.target = request.target;
    run.startedBy = request.startedBy;
    run.created = utcNow();
    // The record shows only the file's name; the full path travels to the threads in the request.
    run.file = request.file.empty() ? "" : fs::path(request.file).filename().string();
    run.fileHash = request.fileHash;
    run.backup = request.backup;
    for (const std::string& n : names) {
        RunScale rs;
        rs.name = n;
        run.scales.push_back(rs);
    }
    // Stored before the threads start, because they update the rows of this id.
    const std::int64_t id = store_.addRun(run);
    auto events = std::make_shared<RunEvents>();
    // Shared ownership lets the run's threads and its readers go on using the events after the
    // trimming below has dropped them from the map. Trimming halts at a run that is not over.
    events_[id] = events;
    // The events of old runs are in the database; keep those of the last few here.
    while (events_.size() > 64 && events_.begin()->second->over) events_.erase(events_.begin());
    // Counts the scales still to finish; the thread that brings it to zero closes the run.
    remaining_[id] = static_cast<int>(names.size());
    for (const std::string& n : names) {
        busy_.insert(n);
        ++threads_;
        // The captures are copies, as start returns long before the thread ends. Being detached,
        // the thread is known only through threads_, which is raised before it exists and which
        // stop waits on.
        std::thread([this, id, request, n, events] { runScale(id, request, n, events); }).detach();
    }
    return id;
}

// Null means that no events are held here for this id, either because it is unknown or because
// they were trimmed.
std::shared_ptr<RunEvents> Runner::events(std::int64_t id) {
    std::lock_guard lock(mutex_);
    auto it = events_.find(id);
    return it == events_.end() ? nullptr : it->second;
}

void Runner::emit(RunEvents& events, const std::string& name, nlohmann::json data) {
    {
        // The event list has its own mutex, so readers of one run do not hold up the runner. It is
        // released before the notify, so that a woken reader can take it at once.
        std::lock_guard lock(events.mutex);
        events.events.emplace_back(name, std::move(data));
    }
    events.changed.notify_all();
}

// Runs the program once with these arguments, appends its standard output to out and blocks until
// it has ended. The result is the exit code, or -1 when the child could not be started, was ended
// by a signal, or the server is already stopping.
int Runner::spawn(const std::vector<std::string>& args, std::string& out) {
    int pipeFds[2];
    // Close-on-exec keeps the pipe out of children that other threads start meanwhile. One that
    // held the write end would keep the read loop below from seeing the end of the output.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    // The child finds its input at an end instead of waiting on the server's, and its error output
    // is dropped; only the document on standard output is used.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The server blocks SIGTERM in its threads to wait for it; a child must not inherit that.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    // The pointers lead into program_ and args, which outlive the call, and posix_spawn needs the
    // null at the end.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program_.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc;
    {
        // The test of stopping_, the start and the entry in children_ form one step under the
        // lock. So stop either finds the pid and signals it, or the child is never started.
        std::lock_guard lock(mutex_);
        rc = stopping_ ? -1
                       : posix_spawn(&pid, program_.c_str(), &actions, &attr, argv.data(), environ);
        if (rc == 0) children_.insert(pid);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        return -1;
    }
    char buffer[4096];
    // The server's own write end is closed by now, so read returns 0 once the child's side is
    // gone. Reading goes on even when out has reached its limit, because a child with a full pipe
    // would block and never end.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // A child's document is small; one that is not is not scalectl's.
        if (out.size() < (16u << 20)) out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    // Collects the ended child so that it does not stay behind as a zombie; a wait broken off by a
    // signal is repeated.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    {
        std::lock_guard lock(mutex_);
        children_.erase(pid);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Runner::runScale(std::int64_t id, RunRequest request, std::string name,
                      std::shared_ptr<RunEvents> events) {
    RunScale result;
    result.name = name;
    // The name comes from targetScales, which gives only names the fleet holds, so the pointer is
    // not null.
    const ServedScale& scale = *fleet_.scale(name);
    {
        // Queued until one of the parallel slots is free.
        std::unique_lock lock(mutex_);
        // With 4 slots and 10 scales, six threads wait here. A stop wakes them as well, and then
        // no slot is taken.
        slotFree_.wait(lock, [&] { return stopping_ || running_ < parallel_; });
        if (!stopping_) ++running_;
    }
    bool stopped = false;
    {
        std::lock_guard lock(mutex_);
        stopped = stopping_;
    }
    if (!stopped) {
        result.state = "running";
        // The store is updated before the event goes out, so whoever reacts to the event finds the
        // new state there.
        store_.setRunScale(id, result);
        store_.setRunState(id, "running");
        emit(*events, "state", {{"scale", name}, {"state", "running"}, {"exit", nullptr}});
        std::vector<std::vector<std::string>> steps;
        const std::vector<std::string> base = {"--json", "--scale", scale.descriptor()};
        // Run id and scale name make the path distinct for each thread, since several scales of
        // one run work at the same time.
        const std::string journal =
            (fs::path(dataDir_) / ("journal-" + std::to_string(id) + "-" + name + ".jsonl"))
                .string();
        // An uploaded file takes the place of the group files and is not added to them.
        std::vector<std::string> files =
            request.file.empty() ? fleet_.filesOf(scale) : std::vector<std::string>{request.file};
        if (request.kind == "status") {
            steps.push_back({"identify"});
        } else if (writesFiles(request.kind)) {
            // One child per file, in the order of filesOf; --map goes to each of them when the
            // request has one.
            for (const std::string& f : files) {
                std::vector<std::string> step;
                if (request.kind == "push") {
                    step = {"send", f};
                } else {
                    step = {request.kind, f};
                    // Only sync writes a journal. For the other kinds the path names no file, and
                    // the loop that reads it finds no lines.
                    if (request.kind == "sync") step.insert(step.end(), {"--journal", journal});
                }
                if (!request.map.empty()) step.insert(step.end(), {"--map", request.map});
                steps.push_back(step);
            }
        } else if (request.kind == "backup") {
            // The time in the path keeps backups of one scale apart. Only the parent directory is
            // made here; the last part is passed to the child as its output.
            result.backupDir = (fs::path(dataDir_) / "backups" / name / timeForPath()).string();
            std::error_code ec;
            fs::create_directories(fs::path(result.backupDir).parent_path(), ec);
            steps.push_back({"backup", "-o", result.backupDir});
        } else if (request.kind == "restore") {
            // start has already checked that this run holds a successful backup of the scale, so
            // the lookup is repeated only for the directory.
            auto backup = store_.run(*request.backup);
            for (const RunScale& s : backup->scales)
                if (s.name == name) steps.push_back({"restore", s.backupDir});
        }
        // Starts as success and keeps the first code that is not 0: steps ending 0, 1, 5 give 1.
        // The later steps still run after a failure.
        result.exit = 0;
        int done = 0;
        for (const auto& step : steps) {
            std::vector<std::string> args = base;
            args.insert(args.end(), step.begin(), step.end());
            std::string out;
            const int code = spawn(args, out);
            // Parsing without exceptions gives a discarded value for bad or empty output. An empty
            // object in its place lets the lookups below fall back to their defaults.
            nlohmann::json doc = nlohmann::json::parse(out, nullptr, false);
            if (!doc.is_object()) doc = nlohmann::json::object();
            {
                // The flag is read after the child has ended, because a child that was told to
                // stop may still return an ordinary exit code.
                std::lock_guard lock(mutex_);
                stopped = stopping_;
            }
            if (code < 0 || stopped) {
                // An interrupted scale has no exit code. The lines after the loop therefore test
                // the state before they read the value.
                result.exit.reset();
                result.state = "interrupted";
                result.errorName = "interrupted";
                result.errorText = stopped ? "the server stopped during the run"
                                           : "scalectl could not be run or ended by a signal";
                break;
            }
            // A key the document lacks counts as 0, so the same sums serve all kinds.
            auto count = [&](const char* key) { return doc.value(key, 0L); };
            result.sent += count("added") + count("changed");
            result.deleted += count("deleted");
            result.unchanged += count("unchanged");
            // A diff reports under other keys. Its numbers go into the same fields, where they
            // stand for differences found: 2 to add and 3 to change make sent 5.
            if (request.kind == "diff") {
                result.sent += count("add") + count("change");
                result.deleted += count("delete");
            }
            // Any exit code but 0 marks the scale as offline, and the type is passed on only if
            // the child reported an integer.
            if (request.kind == "status") {
                std::optional<int> type;
                if (doc.contains("scaleType") && doc["scaleType"].is_number_integer())
                    type = doc["scaleType"].get<int>();
                store_.setOnline(name, code == 0, type);
            }
            // The hash is stored by record type, so files of different types in one sync do not
            // replace each other's. step[1] is the file, right after the command.
            if (request.kind == "sync" && code == 0 && doc.contains("type")) {
                std::string file;
                try {
                    std::ifstream in(step[1], std::ios::binary);
                    file.assign(std::istreambuf_iterator<char>(in), {});
                } catch (...) {
                }
                store_.setContentHash(name, doc.value("type", ""), sha256Hex(file));
            }
            if (code != 0 && *result.exit == 0) {
                result.exit = code;
                result.errorName = exitName(code);
                // The text comes from "error", else from "reason", and is empty when the document
                // has neither.
                result.errorText = doc.value("error", doc.value("reason", ""));
            }
            ++done;
            // Sent after failed steps too, so with three files the count reaches 3 of 3 unless the
            // run is interrupted.
            emit(*events, "progress",
                 {{"scale", name}, {"done", done}, {"total", static_cast<int>(steps.size())}});
        }
        // Read after the loop and also for an interrupted run, so what the child had written
        // before the stop still reaches the history.
        std::ifstream lines(journal);
        for (std::string line; std::getline(lines, line);) {
            auto j = nlohmann::json::parse(line, nullptr, false);
            // A summary line repeats what the run's scale row holds.
            if (!j.is_object() || j.value("summary", false)) continue;
            // The child names the scale by its address; the history by the fleet's name.
            if (j.contains("scale")) j["where"] = j["scale"];
            j["scale"] = name;
            store_.addJournal(id, name, j);
        }
        std::error_code ec;
        // The entries are in the store by now. The error code form keeps a failed removal from
        // throwing in this thread.
        fs::remove(journal, ec);
        if (result.state != "interrupted") result.state = *result.exit == 0 ? "done" : "failed";
        // An interrupted run says nothing about the contents, so what was stored before is left
        // alone.
        if (writesFiles(request.kind) && result.state != "interrupted") {
            // Exit 0: it holds the files; 1: it differs; any other: not known.
            std::optional<bool> holds;
            if (*result.exit == 0) holds = true;
            if (*result.exit == 1) holds = false;
            // The files of the run are the day's, uploaded or the fleet's own.
            store_.setHoldsFiles(name, holds);
        }
        {
            // The slot is given back before the result is recorded, so a waiting scale need not
            // wait for that.
            std::lock_guard lock(mutex_);
            --running_;
        }
        slotFree_.notify_all();
    } else {
        // This scale never ran, so its exit stays unset and no "running" event was sent.
        result.state = "interrupted";
        result.errorName = "interrupted";
        result.errorText = "the server stopped before the run reached this scale";
    }
    // Both branches end here, because only finishScale frees the scale and counts the thread down.
    finishScale(id, name, result, request, *events);
}

void Runner::finishScale(std::int64_t id, const std::string& name, RunScale& result,
                         const RunRequest&, RunEvents& events) {
    // Has to come before the countdown below: the last thread reads all scales of the run back
    // from the store.
    store_.setRunScale(id, result);
    emit(events, "state",
         {{"scale", name},
          {"state", result.state},
          {"exit", result.exit ? nlohmann::json(*result.exit) : nlohmann::json()}});
    bool last = false;
    {
        // Freeing the scale and counting down share one lock, so exactly one thread sees zero:
        // with three scales the values are 2, 1, 0. From here on another run may take this scale.
        std::lock_guard lock(mutex_);
        busy_.erase(name);
        last = --remaining_[id] == 0;
        if (last) remaining_.erase(id);
    }
    if (last) {
        auto run = store_.run(id);
        // Interrupted outranks failed, and failed outranks done: one failed and one interrupted
        // scale make the run interrupted.
        std::string state = "done";
        for (const RunScale& s : run->scales) {
            if (s.state == "interrupted") {
                state = "interrupted";
                break;
            }
            if (s.state != "done") state = "failed";
        }
        store_.setRunState(id, state);
        {
            // The closing event and the flag are set under one lock, so a reader that finds over
            // set also finds "end" in the list.
            std::lock_guard lock(events.mutex);
            events.events.emplace_back("end", nlohmann::json{{"id", id}, {"state", state}});
            events.over = true;
        }
        events.changed.notify_all();
    }
    {
        std::lock_guard lock(mutex_);
        --threads_;
    }
    threadsDone_.notify_all();
}

// Marks a scale busy outside of a run, using the same set that start tests. Test and mark are one
// insert. After true the caller has to call release; false means it is taken or the server is
// stopping.
bool Runner::claim(const std::string& scale) {
    std::lock_guard lock(mutex_);
    return !stopping_ && busy_.insert(scale).second;
}

// Call it only after claim returned true, as it would otherwise free a scale that a run is still
// using.
void Runner::release(const std::string& scale) {
    std::lock_guard lock(mutex_);
    busy_.erase(scale);
}

// To be called once: assigning to a std::thread that is still joinable ends the program. Without a
// schedule only the poller starts.
void Runner::startPolling() {
    if (!fleet_.schedule.empty()) {
        scheduler_ = std::thread([this] {
            using namespace std::chrono;
            // A test makes the scheduler's minutes pass in milliseconds
            // (SCALECTL_SERVE_TEST_MINUTE_MS): the same minutes are matched,
            // each one due that much later than the one before.
            const char* fast = std::getenv("SCALECTL_SERVE_TEST_MINUTE_MS");
            const milliseconds tick =
                fast ? milliseconds(std::max(1, std::atoi(fast))) : milliseconds(minutes(1));
            std::unique_lock lock(mutex_);
            // minute is the time matched against the schedule and due the moment to wait for;
            // normally they are the same. Started at 10:15:30, the first minute looked at is
            // 10:16.
            auto minute = floor<minutes>(system_clock::now()) + minutes(1);
            auto due = fast ? system_clock::now() + tick : minute;
            while (!stopping_) {
                // The wait gives up the lock and returns true only for a stop; false means the
                // minute has come.
                if (pollWake_.wait_until(lock, due, [this] { return stopping_; })) break;
                const std::time_t t = system_clock::to_time_t(minute);
                std::tm local{};
                localtime_r(&t, &local);
                // start locks mutex_ itself, so calling it with the lock held would deadlock.
                lock.unlock();
                for (const Scheduled& s : fleet_.schedule) {
                    if (!s.time.matches(local)) continue;
                    try {
                        RunRequest r;
                        r.kind = s.kind;
                        r.target = s.target;
                        r.startedBy = "schedule";
                        // A refusal, for example because a scale is busy, is reported and that
                        // turn is dropped. The other entries and the later minutes go on.
                        start(r);
                    } catch (const Refusal& refusal) {
                        std::fprintf(
                            stderr,
                            "scalectl serve: the scheduled %s of %s (%s) did not start: %s\n",
                            s.kind.c_str(), s.target.c_str(), s.cron.c_str(),
                            refusal.detail.c_str());
                    }
                }
                lock.lock();
                // Counted from the last minute and not from the clock, so none is left out: if the
                // starts took 90 seconds, the minute that passed meanwhile is handled at once.
                minute += minutes(1);
                due = fast ? due + tick : minute;
            }
        });
    }
    poller_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            // Scales in a run are left out, so the poller does not pick one that a run is already
            // working with.
            std::vector<const ServedScale*> idle;
            for (const ServedScale& s : fleet_.scales)
                if (!busy_.count(s.name)) idle.push_back(&s);
            // spawn needs mutex_, and asking may take long, so the lock is not held during the
            // round.
            lock.unlock();
            // As many scales asked at once as a run serves.
            std::atomic<std::size_t> next{0};
            std::vector<std::thread> asks;
            // With 4 slots and 10 idle scales four threads start, with 2 idle scales two. The
            // atomic counter hands out each index once, so a slow scale holds up only its own
            // thread.
            for (int i = 0; i < parallel_ && static_cast<std::size_t>(i) < idle.size(); ++i) {
                asks.emplace_back([this, &idle, &next] {
                    for (std::size_t at; (at = next++) < idle.size();) {
                        const ServedScale* s = idle[at];
                        std::string out;
                        const int code =
                            spawn({"--json", "--scale", s->descriptor(), "identify"}, out);
                        // No exit code says nothing about the scale, so its stored state is not
                        // touched.
                        if (code < 0) continue;
                        auto doc = nlohmann::json::parse(out, nullptr, false);
                        std::optional<int> type;
                        if (doc.is_object() && doc.contains("scaleType") &&
                            doc["scaleType"].is_number_integer())
                            type = doc["scaleType"].get<int>();
                        store_.setOnline(s->name, code == 0, type);
                    }
                });
            }
            // The threads refer to idle and next on this stack, so they must end before the round
            // does.
            for (auto& t : asks) t.join();
            lock.lock();
            // The pause runs from the end of a round, so rounds do not overlap however long one
            // takes. A stop cuts it short.
            pollWake_.wait_for(lock, std::chrono::seconds(fleet_.pollSeconds),
                               [this] { return stopping_; });
        }
    });
}

// Sets the flag, signals the running children, wakes the waiting threads and returns when they
// have ended. A later call finds nothing left and returns early.
void Runner::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && threads_ == 0 && !poller_.joinable() && !scheduler_.joinable()) return;
        stopping_ = true;
        // A child stops at its next signal check; its scale is recorded as interrupted.
        for (pid_t pid : children_) ::kill(pid, SIGTERM);
    }
    // Queued scales wake and record themselves as interrupted, while poller and scheduler leave
    // their waits.
    slotFree_.notify_all();
    pollWake_.notify_all();
    // Joined without holding mutex_, which both threads need in order to finish.
    if (poller_.joinable()) poller_.join();
    if (scheduler_.joinable()) scheduler_.join();
    std::unique_lock lock(mutex_);
    // Detached threads cannot be joined, so their count is awaited instead.
    threadsDone_.wait(lock, [this] { return threads_ == 0; });
}

}  // namespace scalectl::serve
