// Runs: a kind (status, diff, sync, push, backup, restore) on a target's
// scales. Each scale's part runs the same scalectl program as a child with
// --json, one child per file: the child is exactly the command a person would
// type, its exit code and document are what the CLI's users get, a crash or
// a stuck scale stays in its process, and a server killed with -9 leaves no
// half-done state in its own memory that the database would need.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "serve/fleet_file.h"
#include "serve/store.h"

namespace scalectl::serve {

// A refusal of a request: its HTTP status, an error name and a sentence.
struct Refusal {
    int status;
    std::string error;
    std::string detail;
    nlohmann::json more = nlohmann::json::object();  // further members of the answer
};

struct RunRequest {
    std::string kind, target, startedBy;
    std::string file;      // an uploaded file, stored by the server; empty: the fleet's files
    std::string fileHash;  // its SHA-256
    std::string map;       // the map of an uploaded CSV or JSON file
    std::optional<std::int64_t> backup;  // restore: the backup run
};

// The events of one run, kept while the server runs for /events.
struct RunEvents {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::string, nlohmann::json>> events;  // event name, data
    bool over = false;
};

class Runner {
  public:
    Runner(Store& store, const ServedFleet& fleet, std::string program, std::string dataDir,
           int parallel);
    ~Runner();

    // Starts a run, or throws Refusal (404, 409, 422).
    std::int64_t start(const RunRequest& request);
    // The events of a run this server started; nullptr for an older one.
    std::shared_ptr<RunEvents> events(std::int64_t id);
    // The names of the target's scales, or throws Refusal.
    std::vector<std::string> targetScales(const std::string& target) const;
    // Asks every scale whether it answers, now and every poll_seconds, and
    // starts the runs of the schedule at their minutes.
    void startPolling();
    // One scalectl child, its stdout in out; its exit code, -1 when it did not end by itself.
    int child(const std::vector<std::string>& args, std::string& out) { return spawn(args, out); }
    // A scale taken for a request outside a run (a record written); false when it is busy.
    bool claim(const std::string& scale);
    void release(const std::string& scale);
    // Stops the children, waits for every thread, and records what did not
    // finish as interrupted.
    void stop();

  private:
    void runScale(std::int64_t id, RunRequest request, std::string scale,
                  std::shared_ptr<RunEvents> events);
    void finishScale(std::int64_t id, const std::string& scale, RunScale& result,
                     const RunRequest& request, RunEvents& events);
    int spawn(const std::vector<std::string>& args, std::string& out);
    void emit(RunEvents& events, const std::string& name, nlohmann::json data);

    Store& store_;
    const ServedFleet& fleet_;
    std::string program_, dataDir_;
    int parallel_;

    std::mutex mutex_;
    std::condition_variable slotFree_, pollWake_;
    int running_ = 0;
    bool stopping_ = false;
    std::set<std::string> busy_;
    std::set<pid_t> children_;
    std::map<std::int64_t, std::shared_ptr<RunEvents>> events_;
    std::map<std::int64_t, int> remaining_;  // scales of a run still to finish
    int threads_ = 0;  // detached run threads still going; stop() waits for none
    std::condition_variable threadsDone_;
    std::thread poller_, scheduler_;
};

// The name of one of scalectl's exit codes ("connect" for 3).
std::string exitName(int code);

}  // namespace scalectl::serve
