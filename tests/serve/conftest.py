"""A running `scalectl serve` on scalesims, for the API tests.

SCALECTL and SCALESIM name the built programs (ctest sets them; by hand:
SCALECTL=build/tools/scalectl/scalectl SCALESIM=build/tools/scalesim/scalesim
python3 -m pytest tests/serve).
"""
import os
import pathlib
import re
import shutil
import signal
import subprocess
import time

import jsonschema
import pytest
import requests
import yaml

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCALECTL = os.environ.get("SCALECTL", str(ROOT / "build/tools/scalectl/scalectl"))
SCALESIM = os.environ.get("SCALESIM", str(ROOT / "build/tools/scalesim/scalesim"))
OPENAPI = yaml.safe_load((ROOT / "docs/openapi.yaml").read_text())


def schema(name):
    """A schema of the OpenAPI file, its $refs resolvable."""
    return {"$ref": f"#/components/schemas/{name}", "components": OPENAPI["components"]}


def check(name, value):
    jsonschema.validate(value, schema(name))


def response_schema(path, method, status, content="application/json"):
    """The schema the OpenAPI file gives an answer; refs to shared responses followed."""
    resp = OPENAPI["paths"][path][method]["responses"][str(status)]
    if "$ref" in resp:
        resp = OPENAPI["components"]["responses"][resp["$ref"].rsplit("/", 1)[1]]
    return {**resp["content"][content]["schema"], "components": OPENAPI["components"]}


class Sim:
    def __init__(self, *args):
        self.proc = subprocess.Popen([SCALESIM, "--listen", "127.0.0.1:0", *args],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline()
        self.port = int(re.search(r"listening on [\d.]+:(\d+)", line).group(1))

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


class Server:
    """scalectl serve on a free port; answers are checked against the OpenAPI file."""

    def __init__(self, fleet, *args, token=None, env=None):
        self.fleet, self.args, self.token = fleet, args, token
        self.env = None if env is None else {**os.environ, **env}
        self.start()

    def start(self):
        self.proc = subprocess.Popen([SCALECTL, "serve", "--fleet", str(self.fleet),
                                      "--listen", "127.0.0.1:0", *self.args],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                     env=self.env)
        line = self.proc.stdout.readline()
        m = re.search(r"listening on http://127\.0\.0\.1:(\d+)", line)
        assert m, line + self.proc.stderr.read()
        self.base = f"http://127.0.0.1:{m.group(1)}/api/v1"

    def headers(self, token):
        token = self.token if token is None else token
        return {"Authorization": f"Bearer {token}"} if token else {}

    def request(self, method, path, token=None, **kw):
        r = requests.request(method, self.base + path, headers=self.headers(token), timeout=30,
                             **kw)
        templ = re.sub(r"/runs/\d+", "/runs/{id}", path.split("?")[0])
        templ = re.sub(r"^/scales/[^/]+/records/[^/]+/\d+$", "/scales/{name}/records/{type}/{key}",
                       templ)
        templ = re.sub(r"^/scales/[^/]+/records/[^/]+$", "/scales/{name}/records/{type}", templ)
        content = r.headers.get("Content-Type", "").split(";")[0]
        if content == "text/event-stream":
            return r
        op = OPENAPI["paths"].get(templ, {}).get(method.lower())
        if op is None:
            assert content == "application/problem+json", r.text
            check("Problem", r.json())
        else:
            assert str(r.status_code) in op["responses"], f"{method} {templ}: {r.status_code} undocumented"
            jsonschema.validate(r.json(), response_schema(templ, method.lower(), r.status_code,
                                                          content))
        return r

    def get(self, path, **kw):
        return self.request("GET", path, **kw)

    def put(self, path, **kw):
        return self.request("PUT", path, **kw)

    def post(self, path, **kw):
        return self.request("POST", path, **kw)

    def start_run(self, kind, target, **more):
        r = self.post("/runs", json={"kind": kind, "target": target, **more})
        assert r.status_code == 202, r.text
        return r.json()["id"]

    def wait(self, run_id, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            run = self.get(f"/runs/{run_id}").json()
            if run["state"] not in ("queued", "running"):
                return run
            time.sleep(0.1)
        raise AssertionError(f"run {run_id} did not end: {run}")

    def stop(self, sig=signal.SIGTERM):
        self.proc.send_signal(sig)
        return self.proc.wait(timeout=30)


def write_fleet(path, sims, names=("a", "b", "c"), groups=None, data=None):
    data = data or ROOT / "examples/prices.txt"
    shutil.copy(data, path.parent / "prices.txt")
    lines = ['[groups]', 'shop = { files = ["prices.txt"] }', 'deli = { files = ["prices.txt"] }',
             '', '[scales]']
    for i, (name, sim) in enumerate(zip(names, sims)):
        group = (groups or {}).get(name, "shop")
        lines.append(f'{name} = {{ address = "127.0.0.1", port = {sim.port}, groups = ["{group}"] }}')
    lines += ["", "[serve]", "poll_seconds = 1"]
    path.write_text("\n".join(lines) + "\n")
    return path


@pytest.fixture
def sims():
    started = [Sim() for _ in range(3)]
    yield started
    for s in started:
        s.stop()


@pytest.fixture
def fleet(tmp_path, sims):
    return write_fleet(tmp_path / "fleet.toml", sims, groups={"c": "deli"})


@pytest.fixture
def server(fleet):
    s = Server(fleet)
    yield s
    if s.proc.poll() is None:
        s.stop()


def make_token(path, role, label=None):
    args = [SCALECTL, "token", "--role", role, "--token-file", str(path)]
    if label:
        args += ["--label", label]
    return subprocess.run(args, capture_output=True, text=True, check=True).stdout.strip()
