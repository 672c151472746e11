"""scalectl serve's API against scalesims: runs, their events and history,
the refusals, tokens, and state across a restart and kill -9."""
import hashlib
import json
import os
import signal
import sqlite3
import stat
import subprocess
import time

import pytest
import requests

from conftest import SCALECTL, Server, Sim, check, make_token, write_fleet


def sse_events(server, run_id):
    r = requests.get(f"{server.base}/runs/{run_id}/events", headers=server.headers(None),
                     stream=True, timeout=60)
    assert r.status_code == 200
    assert r.headers["Content-Type"].startswith("text/event-stream")
    events, name = [], None
    for line in r.iter_lines(decode_unicode=True):
        if line.startswith("event: "):
            name = line[7:]
        elif line.startswith("data: "):
            events.append((name, json.loads(line[6:])))
            if name == "end":
                break
    return events


def test_sync_all_then_nothing_is_left_to_send(server):
    scales = server.get("/scales").json()
    assert [s["name"] for s in scales] == ["a", "b", "c"]
    assert scales[2]["groups"] == ["deli"]
    assert all(s["holds_files"] is None and s["last_run"] is None for s in scales)

    first = server.wait(server.start_run("sync", "all"))
    assert first["state"] == "done"
    assert {s["name"]: (s["state"], s["exit"]) for s in first["scales"]} == {
        n: ("done", 0) for n in "abc"}
    assert all(s["sent"] > 0 and s["unchanged"] == 0 for s in first["scales"])
    # The record journal names the fleet's scales and every record sent.
    assert {j["scale"] for j in first["journal"]} == {"a", "b", "c"}
    assert len(first["journal"]) == sum(s["sent"] for s in first["scales"])

    scales = server.get("/scales").json()
    assert all(s["holds_files"] is True for s in scales)
    assert scales[0]["last_run"] == {"id": first["id"], "kind": "sync", "state": "done", "exit": 0}

    again = server.wait(server.start_run("sync", "group:shop"))
    assert [s["name"] for s in again["scales"]] == ["a", "b"]
    assert all(s["sent"] == 0 and s["unchanged"] > 0 for s in again["scales"])


def test_events_of_a_run(server):
    run_id = server.start_run("sync", "scale:b")
    events = sse_events(server, run_id)
    names = [n for n, _ in events]
    assert names[-1] == "end" and events[-1][1] == {"id": run_id, "state": "done"}
    for name, data in events[:-1]:
        check({"progress": "ProgressEvent", "state": "StateEvent"}[name], data)
    states = [d["state"] for n, d in events if n == "state"]
    assert states == ["running", "done"]
    assert ("progress", {"scale": "b", "done": 1, "total": 1}) in events
    # Once over, the stream gives the final state at once.
    assert sse_events(server, run_id)[-1][0] == "end"


def test_status_and_diff_set_what_is_known(server):
    status = server.wait(server.start_run("status", "all"))
    assert status["state"] == "done"
    scales = server.get("/scales").json()
    assert all(s["online"] is True and isinstance(s["scale_type"], int) for s in scales)
    diff = server.wait(server.start_run("diff", "scale:a"))
    # An empty scale differs from the file: exit 1, and it does not hold the files.
    assert diff["state"] == "failed"
    assert diff["scales"][0]["exit"] == 1 and diff["scales"][0]["sent"] > 0
    assert server.get("/scales").json()[0]["holds_files"] is False


def test_a_scale_that_does_not_answer(tmp_path, sims):
    sims[1].stop()
    s = Server(write_fleet(tmp_path / "fleet.toml", sims))
    try:
        run = s.wait(s.start_run("sync", "all"))
        assert run["state"] == "failed"
        by = {x["name"]: x for x in run["scales"]}
        assert by["a"]["exit"] == 0 and by["c"]["exit"] == 0
        assert by["b"]["exit"] == 3 and by["b"]["error"] == "connect"
        assert by["b"]["detail"]
        assert s.get("/scales").json()[1]["holds_files"] is None
    finally:
        s.stop()
        sims[1] = Sim()  # the fixture stops three


def test_runs_on_distinct_scales_go_in_parallel_and_a_busy_scale_is_refused(tmp_path):
    slow = [Sim("--delay", "10"), Sim(), Sim()]
    try:
        s = Server(write_fleet(tmp_path / "fleet.toml", slow))
        a = s.start_run("sync", "scale:a")
        busy = s.post("/runs", json={"kind": "sync", "target": "all"})
        assert busy.status_code == 409 and busy.json()["error"] == "scale_busy"
        assert "scale a " in busy.json()["detail"]
        # b, started while a runs, ends while a still runs: the two went at once.
        rb = s.wait(s.start_run("sync", "scale:b"))
        assert rb["state"] == "done"
        assert s.get(f"/runs/{a}").json()["state"] == "running"
        ra = s.wait(a)
        assert ra["state"] == "done" and ra["scales"][0]["sent"] == rb["scales"][0]["sent"]
        s.stop()
    finally:
        for x in slow:
            x.stop()


def test_history_filters(server):
    a = server.wait(server.start_run("status", "scale:a"))
    server.wait(server.start_run("status", "scale:c"))
    assert [r["id"] for r in server.get("/runs?scale=a").json()] == [a["id"]]
    assert len(server.get("/runs").json()) == 2
    assert server.get("/runs?since=2999-01-01T00:00:00Z").json() == []
    # An offset is a time in UTC like any other.
    assert len(server.get("/runs?since=2000-01-01T01:00:00%2B01:00").json()) == 2


UPLOAD_GOOD = b"101,2001013,1,7.49,0,10,1,0,7,0.000,1,0,1,Apples Braeburn,,,,,,,,,,,0\r\n"


def upload(server, kind, target, content, name="today.txt", token=None):
    return server.post("/runs", token=token, data={"kind": kind, "target": target},
                       files={"file": (name, content)})


def test_backup_then_restore_brings_back_what_was_replaced(server):
    assert server.wait(server.start_run("sync", "scale:a"))["state"] == "done"
    backup = server.wait(server.start_run("backup", "scale:a"))
    assert backup["state"] == "done", backup
    header = open(os.path.join(os.path.dirname(__file__), "../../examples/prices.txt"),
                  "rb").readline()
    r = upload(server, "push", "scale:a", header + UPLOAD_GOOD)
    assert r.status_code == 202, r.text
    pushed = server.wait(r.json()["id"])
    assert pushed["state"] == "done" and pushed["file_sha256"] == hashlib.sha256(
        header + UPLOAD_GOOD).hexdigest()
    assert server.get("/scales").json()[0]["holds_files"] is True
    assert server.wait(server.start_run("diff", "scale:a"))["scales"][0]["exit"] == 1
    restore = server.wait(server.start_run("restore", "scale:a", backup=backup["id"]))
    assert restore["state"] == "done", restore
    assert server.wait(server.start_run("diff", "scale:a"))["scales"][0]["exit"] == 0

    r = server.post("/runs", json={"kind": "restore", "target": "scale:b", "backup": backup["id"]})
    assert r.status_code == 422 and r.json()["error"] == "no_backup"


def test_a_file_with_bad_lines_is_refused_whole(server):
    header = open(os.path.join(os.path.dirname(__file__), "../../examples/prices.txt"),
                  "rb").readline()
    bad = header + UPLOAD_GOOD + b"102,x,1,1.99\r\n" + UPLOAD_GOOD.replace(b"101,", b"103,") + \
        b"104,2001046,1,six,0,13,1,3,7,0.000,1,0,0,Pears,,,,,,,,,,,0\r\n"
    r = upload(server, "push", "all", bad)
    assert r.status_code == 422
    body = r.json()
    assert body["error"] == "bad_lines"
    assert [l["line"] for l in body["lines"]] == [3, 5]
    assert "line 3" in body["detail"] and "line 5" in body["detail"]
    # Nothing was sent: no run, and the scale still lacks every record of the fleet's file.
    assert server.get("/runs").json() == []
    diff = server.wait(server.start_run("diff", "scale:a"))
    assert diff["scales"][0]["sent"] == len(open(os.path.join(
        os.path.dirname(__file__), "../../examples/prices.txt")).read().splitlines()) - 1


@pytest.mark.parametrize("body, error", [
    ({"kind": "erase", "target": "all"}, "bad_kind"),
    ({"kind": "sync", "target": "everything"}, "bad_target"),
    ({"kind": "sync"}, "bad_body"),
    ({"kind": "restore", "target": "all"}, "no_backup"),
    ({"kind": "push", "target": "all"}, "no_file"),
])
def test_run_requests_that_are_refused_with_422(server, body, error):
    r = server.post("/runs", json=body)
    assert (r.status_code, r.json()["error"]) == (422, error)


@pytest.mark.parametrize("method, path, kw, error", [
    ("GET", "/nothing", {}, "not_found"),
    ("GET", "/runs/12345", {}, "unknown_run"),
    ("GET", "/runs/12345/events", {}, "unknown_run"),
    ("GET", "/runs?scale=z", {}, "unknown_scale"),
    ("POST", "/runs", {"json": {"kind": "sync", "target": "scale:z"}}, "unknown_scale"),
    ("POST", "/runs", {"json": {"kind": "sync", "target": "group:z"}}, "unknown_group"),
    ("POST", "/runs", {"json": {"kind": "restore", "target": "all", "backup": 999}},
     "unknown_backup"),
])
def test_unknown_things_are_404(server, method, path, kw, error):
    r = server.request(method, path, **kw)
    assert r.status_code == 404 and r.headers["Content-Type"] == "application/problem+json"
    assert r.json()["error"] == error


def test_a_body_over_the_limit_is_413(fleet):
    s = Server(fleet, "--body-limit", "1000")
    try:
        r = s.post("/runs", json={"kind": "sync", "target": "all", "pad": "x" * 2000})
        assert r.status_code == 413 and r.json()["error"] == "body_too_large"
        assert s.get("/runs").json() == []
    finally:
        s.stop()


def test_tokens(tmp_path, fleet):
    tokens = tmp_path / "tokens"
    op = make_token(tokens, "operator", "back office")
    viewer = make_token(tokens, "viewer")
    lines = tokens.read_text().splitlines()
    assert lines == [f"operator {hashlib.sha256(op.encode()).hexdigest()} back office",
                     f"viewer {hashlib.sha256(viewer.encode()).hexdigest()}"]
    assert len(op) == 64 and op != viewer
    assert stat.S_IMODE(os.stat(tokens).st_mode) == 0o600

    s = Server(fleet, "--token-file", str(tokens), token=op)
    try:
        refused = [
            ("no token", s.get("/scales", token=""), 401),
            ("unknown token", s.get("/scales", token="f" * 64), 401),
            ("unknown path, no token", s.get("/nothing", token=""), 401),
            ("token in the URL", s.get(f"/scales?access_token={op}&token={op}", token=""), 401),
            ("viewer starts a run", s.post("/runs", token=viewer,
                                           json={"kind": "sync", "target": "all"}), 403),
            ("viewer uploads", upload(s, "push", "all", b"x", token=viewer), 403),
            ("viewer writes a record", s.put("/scales/a/records/PLU/1", token=viewer,
                                             json={"price": "1.00"}), 403),
            ("no token, records", s.get("/scales/a/records/PLU", token=""), 401),
        ]
        for what, r, status in refused:
            assert r.status_code == status, what
            assert r.headers["Content-Type"] == "application/problem+json", what
        assert s.get("/scales", token=viewer).status_code == 200
        run = s.wait(s.start_run("sync", "scale:a"))
        assert run["started_by"] == "back office"
        assert s.get(f"/runs/{run['id']}", token=viewer).status_code == 200
    finally:
        s.stop()
    # No token is written to the database or to what the server printed.
    db = tmp_path / "fleet.db"
    for f in [db, tmp_path / "fleet.db-wal"] + [db] * 0:
        if f.exists():
            assert op.encode() not in f.read_bytes() and viewer.encode() not in f.read_bytes()
    out = s.proc.stdout.read() + s.proc.stderr.read()
    assert op not in out and viewer not in out


@pytest.mark.parametrize("line", ["admin " + "0" * 64, "viewer 1234", "operator " + "G" * 64])
def test_a_bad_token_file_stops_the_server_before_it_listens(tmp_path, fleet, line):
    tokens = tmp_path / "tokens"
    tokens.write_text("viewer " + "a" * 64 + "\n" + line + "\n")
    r = subprocess.run([SCALECTL, "serve", "--fleet", str(fleet), "--listen", "127.0.0.1:0",
                        "--token-file", str(tokens)], capture_output=True, text=True, timeout=10)
    assert r.returncode == 6 and f"{tokens}:2:" in r.stderr


def test_not_loopback_needs_a_token_file(fleet):
    r = subprocess.run([SCALECTL, "serve", "--fleet", str(fleet), "--listen", "0.0.0.0:0"],
                       capture_output=True, text=True, timeout=10)
    assert r.returncode == 2 and "--token-file" in r.stderr and "listening on http" not in r.stdout


def test_history_survives_a_restart_and_kill_9_leaves_interrupted(tmp_path):
    slow = [Sim("--delay", "12"), Sim(), Sim()]
    try:
        fleet = write_fleet(tmp_path / "fleet.toml", slow)
        s = Server(fleet)
        done = s.wait(s.start_run("sync", "scale:b"))
        cut = s.start_run("sync", "scale:a")
        time.sleep(1.0)
        assert s.get(f"/runs/{cut}").json()["state"] == "running"
        s.stop(signal.SIGKILL)

        s.start()
        runs = {r["id"]: r for r in s.get("/runs").json()}
        assert runs[done["id"]]["state"] == "done"
        assert runs[done["id"]]["scales"] == done["scales"]
        assert runs[cut]["state"] == "interrupted"
        assert runs[cut]["scales"][0]["state"] == "interrupted"
        assert s.get("/scales").json()[0]["last_run"]["state"] == "interrupted"
        # The next sync finishes what is missing.
        again = s.wait(s.start_run("sync", "scale:a"))
        assert again["state"] == "done"
        assert s.stop() == 0

        # scalectl history reads the same database.
        h = subprocess.run([SCALECTL, "--json", "history", "--fleet", str(fleet), "--scale", "a"],
                           capture_output=True, text=True, check=True)
        assert [(r["id"], r["state"]) for r in json.loads(h.stdout)["runs"]] == [
            (again["id"], "done"), (cut, "interrupted")]
        text = subprocess.run([SCALECTL, "history", "--db", str(tmp_path / "fleet.db")],
                              capture_output=True, text=True, check=True).stdout
        assert f"#{cut} " in text and "interrupted" in text
        with sqlite3.connect(tmp_path / "fleet.db") as db:
            assert db.execute("PRAGMA journal_mode").fetchone()[0] == "wal"
            assert db.execute("SELECT version FROM schema_version").fetchone()[0] == 1
    finally:
        for x in slow:
            x.stop()


def test_sigterm_during_a_run_records_it_interrupted(tmp_path):
    slow = [Sim("--delay", "12"), Sim(), Sim()]
    try:
        s = Server(write_fleet(tmp_path / "fleet.toml", slow))
        cut = s.start_run("sync", "scale:a")
        time.sleep(0.5)
        assert s.stop() == 0
        s.start()
        assert s.get(f"/runs/{cut}").json()["state"] == "interrupted"
        s.stop()
    finally:
        for x in slow:
            x.stop()


def test_records_read_as_named_columns_and_a_price_written_reads_back(server):
    assert server.wait(server.start_run("sync", "scale:a"))["state"] == "done"
    records = server.get("/scales/a/records/PLU?from=101&to=102").json()
    assert [r["number"] for r in records] == [101, 102]
    # Decimals keep their places as texts (examples/prices.txt: 6.09 and 1.99).
    assert [r["price"] for r in records] == ["6.09", "1.99"]
    assert records[0]["name"].rstrip() == "Apples Braeburn"

    back = server.put("/scales/a/records/plu/101", json={"price": "7.50"})
    assert back.status_code == 200, back.text
    assert back.json()["price"] == "7.50"
    assert {k: v for k, v in back.json().items() if k != "price"} == \
        {k: v for k, v in records[0].items() if k != "price"}
    assert server.get("/scales/a/records/PLU?from=101&to=101").json()[0]["price"] == "7.50"
    # The scale no longer is known to hold the fleet's files.
    assert server.get("/scales").json()[0]["holds_files"] is None

    new = server.put("/scales/a/records/PLU/9000", json={"price": "1.25", "name": "Figs"})
    assert new.status_code == 200 and new.json()["number"] == 9000
    assert new.json()["price"] == "1.25" and new.json()["name"].rstrip() == "Figs"


@pytest.mark.parametrize("path, body, status, error", [
    ("/scales/a/records/PLU/101", {"price": 7.5}, 422, "bad_record"),     # a number loses places
    ("/scales/a/records/PLU/101", {"colour": "red"}, 422, "bad_record"),
    ("/scales/a/records/PLU/101", {"name": "a,b"}, 422, "bad_record"),
    ("/scales/a/records/PLU/101", {"number": 102}, 422, "bad_record"),    # key of another record
    ("/scales/a/records/PLU/101", {"price": "abc"}, 422, "file"),         # the line check refuses
    ("/scales/a/records/PLU/101", ["price"], 422, "bad_body"),
    ("/scales/z/records/PLU/101", {"price": "1.00"}, 404, "unknown_scale"),
    ("/scales/a/records/Colour/101", {"price": "1.00"}, 404, "unknown_type"),
    ("/scales/a/records/Scale%20Report/1", {"price": "1.00"}, 422, "not_records"),
])
def test_record_writes_that_are_refused(server, path, body, status, error):
    r = server.put(path, json=body)
    assert (r.status_code, r.json()["error"]) == (status, error)
    assert "/uploads/" not in r.json()["detail"]


def test_record_reads_that_are_refused(server, sims):
    r = server.get("/scales/a/records/PLU?from=x")
    assert (r.status_code, r.json()["error"]) == (422, "usage")
    sims[1].stop()
    r = server.get("/scales/b/records/PLU?from=1&to=2")
    assert (r.status_code, r.json()["error"]) == (502, "connect")
    sims[1] = Sim()


def test_a_record_of_a_busy_scale_is_not_written(tmp_path):
    slow = [Sim("--delay", "10"), Sim(), Sim()]
    try:
        s = Server(write_fleet(tmp_path / "fleet.toml", slow))
        run = s.start_run("sync", "scale:a")
        r = s.put("/scales/a/records/PLU/101", json={"price": "1.00"})
        assert (r.status_code, r.json()["error"]) == (409, "scale_busy")
        s.wait(run)
        assert s.put("/scales/a/records/PLU/101", json={"price": "1.00"}).status_code == 200
        s.stop()
    finally:
        for x in slow:
            x.stop()


def test_https_with_cert_and_key(tmp_path, fleet):
    cert, key = tmp_path / "cert.pem", tmp_path / "key.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                    "-subj", "/CN=127.0.0.1", "-keyout", str(key), "-out", str(cert)],
                   check=True, capture_output=True)
    p = subprocess.Popen([SCALECTL, "serve", "--fleet", str(fleet), "--listen", "127.0.0.1:0",
                          "--cert", str(cert), "--key", str(key)], stdout=subprocess.PIPE, text=True)
    try:
        line = p.stdout.readline()
        assert line.startswith("scalectl serve listening on https://127.0.0.1:")
        base = line.split()[4]
        r = requests.get(f"{base}/api/v1/scales", verify=str(cert), timeout=10)
        assert r.status_code == 200 and len(r.json()) == 3
        with pytest.raises(requests.exceptions.ConnectionError):
            requests.get(base.replace("https", "http") + "/api/v1/scales", timeout=10)
    finally:
        p.terminate()
        assert p.wait(timeout=30) == 0


@pytest.mark.parametrize("entry, why", [
    ('{ cron = "61 * * * *", kind = "sync", target = "all" }', "minute"),
    ('{ cron = "* * * *", kind = "sync", target = "all" }', "5 fields"),
    ('{ cron = "0 6 * * *", kind = "push", target = "all" }', "scheduled kind"),
    ('{ cron = "0 6 * * *", kind = "sync" }', "needs target"),
])
def test_a_bad_schedule_stops_the_server_before_it_listens(fleet, entry, why):
    text = fleet.read_text().replace("poll_seconds = 1", f"poll_seconds = 1\nschedule = [{entry}]")
    fleet.write_text(text)
    r = subprocess.run([SCALECTL, "serve", "--fleet", str(fleet), "--listen", "127.0.0.1:0"],
                       capture_output=True, text=True, timeout=10)
    assert r.returncode == 6 and why in r.stderr and f"{fleet}:" in r.stderr, r.stderr


def test_the_schedule_starts_its_runs(fleet):
    text = fleet.read_text().replace(
        "poll_seconds = 1",
        'poll_seconds = 1\nschedule = [{ cron = "* * * * *", kind = "sync", target = "scale:b" }]')
    fleet.write_text(text)
    # Each of the scheduler's minutes passes in 200 ms.
    s = Server(fleet, env={"SCALECTL_SERVE_TEST_MINUTE_MS": "200"})
    try:
        deadline = time.monotonic() + 20  # the next minute, and the run
        while time.monotonic() < deadline:
            runs = [r for r in s.get("/runs").json() if r["state"] == "done"]
            if runs:
                break
            time.sleep(0.5)
        assert runs, "no scheduled run within 20 s"
        assert (runs[0]["started_by"], runs[0]["kind"], runs[0]["target"]) == (
            "schedule", "sync", "scale:b")
    finally:
        s.stop()
