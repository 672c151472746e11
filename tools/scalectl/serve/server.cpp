/*
 * Serves a fleet's scales over HTTP or HTTPS. serve() checks its options, opens the store, builds
 * one Runner and one Api over it, binds the port and then sleeps until a stop signal. Requests
 * pass the token check before routing. The Api methods then read the store, hand runs to the
 * Runner, or have it start a scalectl child for single records. Expected refusals travel as a
 * thrown Refusal or a direct problem() call and end as a JSON body with error, detail and status.
 * Handlers use the fleet, store, runner and Api by reference, so serve() joins the HTTP thread
 * before these go out of scope.
 */
#include "serve/server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/failure.h"
#include "core/files.h"
#include "core/types.h"
#include "serve/fleet_file.h"
#include "serve/records.h"
#include "serve/runs.h"
#include "serve/store.h"
#include "serve/tokens.h"

namespace scalectl::serve {

namespace fs = std::filesystem;
using nlohmann::json;

std::string defaultDatabase(const std::string& fleet) {
    // Only the last extension is exchanged and the directory stays, so shop/fleet.toml gives
    // shop/fleet.db. A name without an extension gets .db appended.
    fs::path p(fleet);
    p.replace_extension(".db");
    return p.string();
}

namespace {

constexpr const char* kProblem = "application/problem+json";

// Writes the three fixed members last, so a member of the same name in more is overwritten. The
// body is never empty, which is how the error handler in serve() tells these answers from
// httplib's own bare statuses.
void problem(httplib::Response& res, int status, const std::string& error,
             const std::string& detail, json more = json::object()) {
    res.status = status;
    more["error"] = error;
    more["detail"] = detail;
    more["status"] = status;
    res.set_content(more.dump(), kProblem);
}

void answer(httplib::Response& res, int status, const json& body) {
    res.status = status;
    // A scale's text that is no UTF-8 is answered with U+FFFD, not refused.
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

bool isLoopback(const std::string& address) {
    if (address == "localhost" || address == "::1") return true;
    in_addr a{};
    return inet_pton(AF_INET, address.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

json scaleEntry(const RunScale& s) {
    // Members without a value are sent as null, not left out, so a client can count on every key.
    // The test on exit asks whether the optional is set, so exit code 0 is sent as 0 and not as
    // null.
    return {{"name", s.name},
            {"state", s.state},
            {"exit", s.exit ? json(*s.exit) : json()},
            {"sent", s.sent},
            {"deleted", s.deleted},
            {"unchanged", s.unchanged},
            {"error", s.errorName.empty() ? json() : json(s.errorName)},
            {"detail", s.errorText.empty() ? json() : json(s.errorText)}};
}

// Used by both the list and the single run, so the two show the same members; getRun adds the
// journal on top. Empty texts in the record stand for "not set" and become null, as finished does
// for a run without an end time.
json runJson(const RunRecord& r) {
    json scales = json::array();
    for (const RunScale& s : r.scales) scales.push_back(scaleEntry(s));
    return {{"id", r.id},
            {"kind", r.kind},
            {"target", r.target},
            {"state", r.state},
            {"started_by", r.startedBy},
            {"created", r.created},
            {"finished", r.finished.empty() ? json() : json(r.finished)},
            {"file", r.file.empty() ? json() : json(r.file)},
            {"file_sha256", r.fileHash.empty() ? json() : json(r.fileHash)},
            {"backup", r.backup ? json(*r.backup) : json()},
            {"scales", scales}};
}

// The run state of a scale's part, as the SSE state event carries it.
json stateEvent(const RunScale& s) {
    return {{"scale", s.name}, {"state", s.state}, {"exit", s.exit ? json(*s.exit) : json()}};
}

// One instance serves all requests, which httplib runs on several threads at once. The methods
// change none of its members; what one request needs lives in locals. tokensRequired is kept apart
// from tokens, so that an empty token list does not open the API to everyone.
struct Api {
    const ServeOptions& options;
    const ServedFleet& fleet;
    Store& store;
    Runner& runner;
    std::vector<TokenEntry> tokens;
    bool tokensRequired = false;
    std::string dataDir;

    // The caller's token entry; nullopt (and the response a refusal) when the
    // request may not go on. Without a token file every caller is an operator.
    std::optional<TokenEntry> caller(const httplib::Request& req, httplib::Response& res) {
        if (!tokensRequired) return TokenEntry{Role::Operator, "", "local"};
        const std::string header = req.get_header_value("Authorization");
        const std::string scheme = "Bearer ";
        // A header that is just the scheme, with no token after it, is refused here as well:
        // "Bearer " has 7 characters and a usable header must be longer. The scheme is compared
        // with its case.
        if (header.size() <= scheme.size() || header.compare(0, scheme.size(), scheme) != 0) {
            res.set_header("WWW-Authenticate", "Bearer");
            problem(res, 401, "unauthorized", "send Authorization: Bearer TOKEN");
            return std::nullopt;
        }
        auto entry = findToken(tokens, header.substr(scheme.size()));
        if (!entry) {
            res.set_header("WWW-Authenticate", "Bearer error=\"invalid_token\"");
            problem(res, 401, "unauthorized", "the token is not in the server's token file");
            return std::nullopt;
        }
        return entry;
    }

    // When caller() refuses, its 401 is already in the response and the empty result is passed on.
    // A known token with another role gets 403 instead, since sending a token again would not
    // help. Callers must return at once on nullopt and leave the response alone.
    std::optional<TokenEntry> operatorCaller(const httplib::Request& req, httplib::Response& res) {
        auto who = caller(req, res);
        if (who && who->role != Role::Operator) {
            problem(res, 403, "forbidden",
                    "a viewer's token reads; starting runs needs an operator's");
            return std::nullopt;
        }
        return who;
    }

    void getScales(const httplib::Request& req, httplib::Response& res) {
        if (!caller(req, res)) return;
        json list = json::array();
        for (const ServedScale& s : fleet.scales) {
            const ScaleState st = store.scaleState(s.name);
            // Stays null for a scale with no run in the store.
            json last;
            if (auto run = store.lastRunOf(s.name)) {
                // A run can cover several scales, so the part of this scale is picked out. The
                // state and exit shown are those of the part: after a run in which only one of
                // three scales failed, the other two still show their own result.
                for (const RunScale& rs : run->scales)
                    if (rs.name == s.name)
                        last = {{"id", run->id},
                                {"kind", run->kind},
                                {"state", rs.state},
                                {"exit", rs.exit ? json(*rs.exit) : json()}};
            }
            list.push_back({{"name", s.name},
                            {"groups", s.groups},
                            {"address", s.address},
                            {"port", s.port},
                            {"online", st.online ? json(*st.online) : json()},
                            {"scale_type", st.scaleType ? json(*st.scaleType) : json()},
                            {"holds_files", st.holdsFiles ? json(*st.holdsFiles) : json()},
                            {"last_run", last}});
        }
        answer(res, 200, list);
    }

    // An uploaded file, kept under a name of the server's making, checked
    // line by line before anything is sent.
    void takeUpload(const httplib::MultipartFormData& part, RunRequest& run,
                    const std::string& mapText) {
        // Files go next to the database, since dataDir is the database's directory.
        const fs::path dir = fs::path(dataDir) / "uploads";
        fs::create_directories(dir);
        run.fileHash = sha256Hex(part.content);
        // Only the extension of the client's name survives: it tells a CSV from a JSON file.
        std::string ext = fs::path(part.filename).extension().string();
        // The length counts the dot, so .csv is 4 and the limit leaves 7 characters after it.
        // Letters and digits alone keep separators and spaces out of the path built below. A name
        // without an extension passes both tests and keeps none.
        if (ext.size() > 8 ||
            ext.find_first_not_of(
                ".abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") !=
                std::string::npos)
            ext = ".txt";
        // The name comes from the content, so the same bytes with the same extension land on the
        // same path and are simply written again.
        run.file = (dir / (run.fileHash.substr(0, 16) + ext)).string();
        writeWholeFile(run.file, part.content);
        // With a map, the rows are in the map's layout and not in a scale's own, so the line check
        // below is skipped. The map is named by its own hash and not by that of the data file.
        if (!mapText.empty()) {
            run.map = (dir / (sha256Hex(mapText).substr(0, 16) + ".map.toml")).string();
            writeWholeFile(run.map, mapText);
            return;  // the map's own reading checks the rows
        }
        DataFile file;
        try {
            file = inspectDataFile(run.file, -1);
        } catch (const Failure& f) {
            // Turned into a Refusal because postRun catches only that type; a Failure would reach
            // the exception handler and be answered with 500.
            throw Refusal{422, "bad_file", f.what()};
        }
        const FileCheck check = checkDataFile(file);
        if (!check.bad.empty()) {
            json lines = json::array();
            std::string detail = "the file has bad lines; nothing was sent:";
            for (const LineProblem& p : check.bad) {
                lines.push_back({{"line", p.line}, {"problem", p.what}});
                // The size is read after the push, so the sentence names the first 20 problems
                // while the lines member carries them all: with 25 bad lines, detail lists 20 and
                // lines has 25 entries.
                if (lines.size() <= 20)
                    detail += " line " + std::to_string(p.line) + ": " + p.what + ";";
            }
            throw Refusal{422, "bad_lines", detail, {{"lines", lines}}};
        }
    }

    void postRun(const httplib::Request& req, httplib::Response& res) {
        auto who = operatorCaller(req, res);
        if (!who) return;
        RunRequest run;
        // A token entry may have an empty label; the run then records the word "token" so that
        // started_by is not blank.
        run.startedBy = who->label.empty() ? "token" : who->label;
        try {
            if (req.is_multipart_form_data()) {
                // A missing form field reads as an empty text, so the checks on kind and target
                // are left to runner.start. The file field is the exception and is tested for by
                // itself, since an empty upload and an absent one must be told apart.
                auto field = [&](const char* name) {
                    return req.has_file(name) ? req.get_file_value(name).content : std::string();
                };
                run.kind = field("kind");
                run.target = field("target");
                if (!req.has_file("file"))
                    throw Refusal{422, "no_file", "the multipart body needs a file field"};
                takeUpload(req.get_file_value("file"), run, field("map"));
            } else {
                // With exceptions turned off, broken JSON gives a discarded value, which is no
                // object, so bad syntax and a body such as [1] share one refusal.
                const json body = json::parse(req.body, nullptr, false);
                if (!body.is_object())
                    throw Refusal{422, "bad_body",
                                  "the body is a JSON object {\"kind\", \"target\"}"};
                // The null default lets one test cover both a missing member and one of the wrong
                // type. The assignments below rely on it, as they would throw on anything but a
                // text.
                if (!body.value("kind", json()).is_string() ||
                    !body.value("target", json()).is_string())
                    throw Refusal{422, "bad_body", "kind and target are texts"};
                run.kind = body["kind"];
                run.target = body["target"];
                if (body.contains("backup")) {
                    if (!body["backup"].is_number_integer())
                        throw Refusal{422, "bad_body", "backup is a run id"};
                    run.backup = body["backup"].get<std::int64_t>();
                }
            }
            // Throws Refusal when the run may not start, so Location is set only for a run that
            // exists. The answer is 202 because it reports a start and not a result; the client
            // follows the run by its id.
            const std::int64_t id = runner.start(run);
            res.set_header("Location", "/api/v1/runs/" + std::to_string(id));
            answer(res, 202, {{"id", id}});
        } catch (const Refusal& r) {
            problem(res, r.status, r.error, r.detail, r.more);
        }
    }

    // The route lets through any row of digits, so 99999999999999999999 arrives here and makes
    // stoll throw out_of_range. That falls through to the same 404 as an id the store does not
    // know.
    std::optional<std::int64_t> runId(const httplib::Request& req, httplib::Response& res) {
        try {
            const std::int64_t id = std::stoll(req.matches[1]);
            if (store.run(id)) return id;
        } catch (const std::exception&) {
        }
        problem(res, 404, "unknown_run", "no run " + std::string(req.matches[1]));
        return std::nullopt;
    }

    void getRun(const httplib::Request& req, httplib::Response& res) {
        if (!caller(req, res)) return;
        auto id = runId(req, res);
        if (!id) return;
        json j = runJson(*store.run(*id));
        j["journal"] = store.journal(*id);
        answer(res, 200, j);
    }

    void getRuns(const httplib::Request& req, httplib::Response& res) {
        if (!caller(req, res)) return;
        const std::string scale = req.get_param_value("scale");
        std::string since = req.get_param_value("since");
        if (!scale.empty() && fleet.scale(scale) == nullptr)
            return problem(res, 404, "unknown_scale", "the fleet has no scale \"" + scale + "\"");
        if (!since.empty()) {
            // The store is handed the converted text and not the client's, so a time given with an
            // offset such as +02:00 is compared as the UTC moment it means.
            auto utc = utcOfRfc3339(since);
            if (!utc)
                return problem(res, 422, "bad_time",
                               "since is an RFC 3339 time, e.g. 2027-01-05T10:00:00Z");
            since = *utc;
        }
        json list = json::array();
        for (const RunRecord& r : store.runs(scale, since)) list.push_back(runJson(r));
        answer(res, 200, list);
    }

    // The scale and type a records path names, or a refusal.
    std::pair<const ServedScale*, const TypeInfo*> recordsOf(const httplib::Request& req) {
        // The returned pointers are borrowed: the scale lives in the fleet, which outlasts every
        // request. httplib puts the route's captures in matches, with the whole path at 0, the
        // scale at 1 and the type at 2.
        const ServedScale* scale = fleet.scale(req.matches[1]);
        if (scale == nullptr)
            throw Refusal{404, "unknown_scale",
                          "the fleet has no scale \"" + std::string(req.matches[1]) + "\""};
        const TypeInfo* type = nullptr;
        try {
            type = &findType(std::string(req.matches[2]));
        } catch (const Failure& f) {
            throw Refusal{404, "unknown_type", f.what()};
        }
        // Reading needs binToStr and writing needs strToBin, so a type lacking either is refused
        // for GET and PUT alike, as are reports.
        if (type->isReport || type->strToBin == nullptr || type->binToStr == nullptr)
            throw Refusal{422, "not_records",
                          std::string(type->name) + " has no records to read and write"};
        return {scale, type};
    }

    // Records FIRST to LAST through `scalectl read`; a refusal for its failure.
    json readRecords(const ServedScale& scale, const TypeInfo& type, const std::string& first,
                     const std::string& last) {
        std::vector<std::string> args = {"--json", "--scale", scale.descriptor(), "read",
                                         type.name};
        // The child takes the bounds by position, so an upper bound alone needs a lower one before
        // it: to=50 without from becomes "read TYPE 0 50". from=7 alone becomes "read TYPE 7", and
        // with neither no bound is passed.
        if (!first.empty() || !last.empty()) args.push_back(first.empty() ? "0" : first);
        if (!last.empty()) args.push_back(last);
        std::string out;
        const int code = runner.child(args, out);
        json doc = json::parse(out, nullptr, false);
        // A child that crashed or was stopped may leave no usable JSON. An empty object keeps the
        // value() calls working, and childRefusal then builds its sentence from the exit code.
        if (!doc.is_object()) doc = json::object();
        if (code != 0) childRefusal(code, doc);
        return doc.value("records", json::array());
    }

    [[noreturn]] static void childRefusal(int code, const json& doc) {
        const std::string detail =
            doc.value("error", std::string("scalectl ended with exit ") + std::to_string(code));
        // Usage and file errors come from what the client asked for or sent, hence 422. Every
        // other exit, including the -1 of a child that did not end by itself, is a failure behind
        // this server, hence 502.
        if (code == kExitUsage || code == kExitFile) throw Refusal{422, exitName(code), detail};
        throw Refusal{502, exitName(code), detail};
    }

    void getRecords(const httplib::Request& req, httplib::Response& res) {
        if (!caller(req, res)) return;
        try {
            auto [scale, type] = recordsOf(req);
            const std::vector<Column> columns = writeColumns(*type);
            json list = json::array();
            // Each line is split by the type's own columns, so the answer has named members in
            // place of the comma-separated text the child prints.
            for (const json& r :
                 readRecords(*scale, *type, req.get_param_value("from"), req.get_param_value("to")))
                list.push_back(recordObject(columns, r.value("line", "")));
            answer(res, 200, list);
        } catch (const Refusal& r) {
            problem(res, r.status, r.error, r.detail, r.more);
        }
    }

    // Changes one record by reading it, merging the given columns into its line, sending the line
    // as a small file and reading it back. The scale is claimed from before the first read until
    // after the last, so that no run can change the record between the steps.
    void putRecord(const httplib::Request& req, httplib::Response& res) {
        if (!operatorCaller(req, res)) return;
        // Empty means that this request holds no claim. It is set only after claim() succeeds, so
        // a request refused with scale_busy does not release the scale under the run that holds
        // it.
        std::string claimed;
        try {
            auto [scale, type] = recordsOf(req);
            const std::string key = req.matches[3];
            const json values = json::parse(req.body, nullptr, false);
            if (!values.is_object())
                throw Refusal{422, "bad_body", "the body is a JSON object of named columns"};
            if (!runner.claim(scale->name))
                throw Refusal{409, "scale_busy",
                              "scale " + scale->name + " is in a run; try again after it"};
            claimed = scale->name;
            const std::vector<Column> columns = writeColumns(*type);
            // The same key as both bounds asks for exactly one record. An empty array means that
            // the scale does not have it yet.
            const json now = readRecords(*scale, *type, key, key);
            // A new record starts from its key alone.
            std::string line = now.empty() ? key : now[0].value("line", key);
            try {
                line = lineWith(columns, line, values);
            } catch (const std::invalid_argument& e) {
                throw Refusal{422, "bad_record", e.what()};
            }
            // The body may name the key column too, and a changed key would write a different
            // record than the path says. The comparison is on text: path key 007 does not match a
            // line that starts with 7.
            if (split1(line) != key)
                throw Refusal{422, "bad_record",
                              "the record's key column is not the key of the path"};
            const fs::path dir = fs::path(dataDir) / "uploads";
            fs::create_directories(dir);
            // The name depends on scale, type and key only, so a later write of the same record
            // reuses it. Two requests cannot be using it at once, because the scale's claim is
            // held.
            const std::string file =
                (dir /
                 ("put-" + sha256Hex(scale->name + "/" + type->name + "/" + key).substr(0, 16) +
                  ".txt"))
                    .string();
            // The marker line comes first, so that the file itself says which type its record has.
            writeWholeFile(file, markerLine(*type) + line + "\r\n");
            std::string out;
            const int code =
                runner.child({"--json", "--scale", scale->descriptor(), "send", file}, out);
            std::error_code ec;
            // Removed before the exit code is looked at, so that a failed send leaves no file
            // behind either. The error_code form does not throw, and a failed removal does not
            // turn a finished write into an error.
            fs::remove(file, ec);
            json doc = json::parse(out, nullptr, false);
            if (!doc.is_object()) doc = json::object();
            if (doc.contains("error") && doc["error"].is_string()) {
                // The answer names no file of the server's.
                std::string e = doc["error"];
                // Replaces every occurrence. The loop ends because the text put in does not
                // contain the path.
                for (std::size_t at; (at = e.find(file)) != std::string::npos;)
                    e.replace(at, file.size(), "the record");
                doc["error"] = e;
            }
            if (code != 0) childRefusal(code, doc);
            // The answer is built from what the scale holds now, not from what was sent, so a
            // value the scale stored differently is seen by the client.
            const json back = readRecords(*scale, *type, key, key);
            runner.release(claimed);
            // Cleared right after the release, because the refusal just below lands in the catch
            // block, which would otherwise release the scale a second time, perhaps under a run
            // that has claimed it since.
            claimed.clear();
            if (back.empty())
                throw Refusal{502, "not_written",
                              "the scale holds no record " + key + " after the write"};
            // Withdraws the stored value, as the scale's contents have just changed; getScales
            // shows an unset one as null.
            store.setHoldsFiles(scale->name, std::nullopt);
            answer(res, 200, recordObject(columns, back[0].value("line", "")));
        } catch (const Refusal& r) {
            if (!claimed.empty()) runner.release(claimed);
            problem(res, r.status, r.error, r.detail, r.more);
        } catch (...) {
            // Anything that is no Refusal still has to give the scale back, or it would stay busy.
            // The exception then goes on to the server's handler, which answers 500.
            if (!claimed.empty()) runner.release(claimed);
            throw;
        }
    }

    // The text before the first comma: "12,Apple" gives "12". Without a comma find() returns npos
    // and the whole line comes back, which suits a new record that is only its key.
    static std::string split1(const std::string& line) { return line.substr(0, line.find(',')); }

    void getEvents(const httplib::Request& req, httplib::Response& res) {
        if (!caller(req, res)) return;
        auto id = runId(req, res);
        if (!id) return;
        // The shared pointer is copied into the provider below, so the events live as long as the
        // connection does, whatever becomes of the Runner's own entry.
        auto events = runner.events(*id);
        const std::int64_t runIdValue = *id;
        Store* db = &store;
        res.set_header("Cache-Control", "no-store");
        // httplib calls the provider again and again until sink.done() or a false return. index
        // belongs to this one connection and starts at 0, so a client that joins late first gets
        // all earlier events and then the new ones.
        res.set_chunked_content_provider(
            "text/event-stream", [events, runIdValue, db, index = std::size_t{0}](
                                     std::size_t, httplib::DataSink& sink) mutable {
                auto send = [&](const std::string& name, const json& data) {
                    const std::string text = "event: " + name + "\ndata: " + data.dump() + "\n\n";
                    return sink.write(text.data(), text.size());
                };
                if (!events) {
                    // A run of an earlier server: its final states, then the end.
                    auto run = db->run(runIdValue);
                    for (const RunScale& s : run->scales) send("state", stateEvent(s));
                    send("end", {{"id", run->id}, {"state", run->state}});
                    sink.done();
                    return true;
                }
                std::unique_lock lock(events->mutex);
                // Wakes for a new event, for the end of the run, or after 15 seconds. The
                // predicate also lets a connection that is behind go on without waiting.
                events->changed.wait_for(lock, std::chrono::seconds(15), [&] {
                    return index < events->events.size() || events->over;
                });
                // A line that starts with a colon is a comment in the event stream and clients
                // ignore it. Writing it keeps a quiet connection open and shows when the client
                // has gone; 14 is its length in bytes.
                if (index == events->events.size() && !events->over) {
                    lock.unlock();
                    return sink.write(": keep-alive\n\n", 14);
                }
                // Copied so that the writes happen without the lock; a slow client would otherwise
                // hold up the run that adds events.
                auto pending = std::vector(events->events.begin() + static_cast<long>(index),
                                           events->events.end());
                index = events->events.size();
                // Read under the same lock as the copy. Taken later, it could be true while an
                // event added in between was not in pending, and the stream would close without
                // it.
                const bool over = events->over;
                lock.unlock();
                for (const auto& [name, data] : pending)
                    if (!send(name, data)) return false;
                if (over) sink.done();
                return true;
            });
    }
};

// The signals that stop the server are blocked in every thread and taken by
// sigwait in the main one.
sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

}  // namespace

// Wrong options and a port that cannot be bound end in a thrown Failure with the exit code to use.
// The option checks come before the fleet is loaded and the database opened, so a mistyped command
// touches neither.
int serve(const ServeOptions& o) {
    // The last colon separates the port, since an IPv6 address has colons of its own: [::1]:8080
    // gives host [::1], then ::1 without its brackets, and port 8080. A missing or unreadable port
    // leaves -1, which the range check refuses; 0 is allowed and asks for a free port.
    const auto colon = o.listen.rfind(':');
    int port = -1;
    std::string host;
    if (colon != std::string::npos) {
        host = o.listen.substr(0, colon);
        try {
            port = std::stoi(o.listen.substr(colon + 1));
        } catch (const std::exception&) {
        }
    }
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host.empty() || port < 0 || port > 65535)
        throw Failure(kExitUsage, "--listen takes ADDRESS:PORT, e.g. 127.0.0.1:8080");
    if (!isLoopback(host) && o.tokenFile.empty())
        throw Failure(kExitUsage,
                      "listening on " + host +
                          ", not loopback, needs --token-file (scalectl token makes one)");
    if (o.cert.empty() != o.key.empty()) throw Failure(kExitUsage, "--cert and --key go together");

    const ServedFleet fleet = loadServedFleet(o.fleet);
    std::vector<TokenEntry> tokens;
    if (!o.tokenFile.empty()) tokens = loadTokens(o.tokenFile);
    const std::string dbPath = o.db.empty() ? defaultDatabase(fleet.path) : o.db;
    // Made absolute first, because a bare file name such as fleet.db has an empty parent path.
    const std::string dataDir = fs::absolute(dbPath).parent_path().string();
    Store store(dbPath);
    for (const ServedScale& s : fleet.scales)
        store.upsertScale(s.name, s.address, s.port, json(s.groups).dump());

    // Before any thread starts, so that every thread inherits the mask.
    const sigset_t signals = stopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::unique_ptr<httplib::Server> server;
    if (!o.cert.empty()) {
        server = std::make_unique<httplib::SSLServer>(o.cert.c_str(), o.key.c_str());
        if (!server->is_valid())
            throw Failure(kExitFile, "cannot use the certificate " + o.cert + " and key " + o.key);
    } else {
        server = std::make_unique<httplib::Server>();
    }
    // The link names the program that is running now, so the children are this same scalectl,
    // wherever it was started from and whatever PATH says.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // Keeps references to the store and the fleet, so both are declared before it and destroyed
    // after it.
    Runner runner(store, fleet, self, dataDir, o.parallel);
    Api api{o, fleet, store, runner, tokens, !o.tokenFile.empty(), dataDir};

    server->set_payload_max_length(o.bodyLimit);
    // Headers and body leave in separate writes: without this, Nagle's rule and the
    // client's delayed ACK add some 40 ms to every answer.
    server->set_tcp_nodelay(true);
    using H = httplib::Server::HandlerResponse;
    server->set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request& req, httplib::Response& res) {
            // A body means that a handler has already written its own problem, which must stay.
            // Only bare statuses set by httplib, such as an unknown path, get one here.
            if (!res.body.empty()) return H::Unhandled;
            if (res.status == 404) {
                problem(res, 404, "not_found", "no such path: " + req.path);
            } else if (res.status == 413) {
                problem(res, 413, "body_too_large", "the request body is over the server's limit");
            } else {
                problem(res, res.status, "http_" + std::to_string(res.status),
                        "the request was refused with HTTP status " + std::to_string(res.status));
            }
            return H::Handled;
        }));
    // Every /api path needs a token when there is a token file, an unknown one too.
    server->set_pre_routing_handler([&api](const httplib::Request& req, httplib::Response& res) {
        // caller() has filled in the 401 when it returns nullopt, and Handled stops the request
        // before any route is tried. The role is not checked here; methods that change something
        // call operatorCaller themselves.
        if (req.path.rfind("/api/", 0) == 0 && !api.caller(req, res)) return H::Handled;
        return H::Unhandled;
    });
    server->set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr e) {
            std::string what = "internal error";
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& x) {
                what = x.what();
            } catch (...) {
            }
            problem(res, 500, "internal", what);
        });
    const std::string v1 = "/api/v1";
    server->Get(v1 + "/scales", [&](const auto& q, auto& r) { api.getScales(q, r); });
    server->Post(v1 + "/runs", [&](const auto& q, auto& r) { api.postRun(q, r); });
    server->Get(v1 + "/runs", [&](const auto& q, auto& r) { api.getRuns(q, r); });
    // The pattern has to match the whole path, so /runs/5/events does not end up here but at the
    // route below.
    server->Get(v1 + R"(/runs/(\d+))", [&](const auto& q, auto& r) { api.getRun(q, r); });
    server->Get(v1 + R"(/runs/(\d+)/events)", [&](const auto& q, auto& r) { api.getEvents(q, r); });
    server->Get(v1 + R"(/scales/([^/]+)/records/([^/]+))",
                [&](const auto& q, auto& r) { api.getRecords(q, r); });
    server->Put(v1 + R"(/scales/([^/]+)/records/([^/]+)/(\d+))",
                [&](const auto& q, auto& r) { api.putRecord(q, r); });

    // Both ways end with the real port or a value that is not positive, so one test covers them.
    // The port must be known before the line below is printed, as with 0 that line is the only
    // place a script can learn it.
    if (port == 0) {
        port = server->bind_to_any_port(host);
    } else if (!server->bind_to_port(host, port)) {
        port = -1;
    }
    if (port <= 0) throw Failure(kExitConnect, "cannot listen on " + o.listen);
    // The line a script waits for; no token is ever printed or logged.
    std::printf("scalectl serve listening on %s://%s:%d (database %s)\n",
                o.cert.empty() ? "http" : "https", host.c_str(), port, dbPath.c_str());
    // Output to a pipe is buffered in full, and without the flush a waiting script would not see
    // the line.
    std::fflush(stdout);
    // Comes after the bind, so a port already in use ends the program before any scale is
    // contacted.
    runner.startPolling();
    // Listening blocks, so it gets its own thread and the main one is free for sigwait.
    std::thread http([&] { server->listen_after_bind(); });
    int signal = 0;
    sigwait(&signals, &signal);
    std::fprintf(stderr, "scalectl serve: signal %d, stopping\n", signal);
    // The children are stopped first, so that a request waiting for one gets its exit code and can
    // finish. The join then waits for the HTTP side to end, and only after it may the runner, the
    // store and the Api be destroyed.
    runner.stop();
    server->stop();
    http.join();
    return kExitOk;
}

}  // namespace scalectl::serve
