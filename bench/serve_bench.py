#!/usr/bin/env python3
"""scalectl serve: GET /scales for a fleet of 250 scales, and the server's
resident memory after 100 and after 1,000 runs.

  python3 bench/serve_bench.py [SCALECTL SCALESIM]   (default: build/tools/...)

The 250 scales of the fleet are one scalesim under 250 names: /scales asks
no scale, and each run is a status run of one scale.
"""
import pathlib
import re
import statistics
import subprocess
import sys
import tempfile
import time

import requests

root = pathlib.Path(__file__).resolve().parents[1]
scalectl = sys.argv[1] if len(sys.argv) > 1 else str(root / "build/tools/scalectl/scalectl")
scalesim = sys.argv[2] if len(sys.argv) > 2 else str(root / "build/tools/scalesim/scalesim")


def rss_kib(pid):
    status = pathlib.Path(f"/proc/{pid}/status").read_text()
    return int(re.search(r"VmRSS:\s+(\d+)", status).group(1))


with tempfile.TemporaryDirectory() as tmp:
    sim = subprocess.Popen([scalesim, "--listen", "127.0.0.1:0"], stdout=subprocess.PIPE, text=True)
    port = int(re.search(r":(\d+) ", sim.stdout.readline()).group(1))
    fleet = pathlib.Path(tmp) / "fleet.toml"
    (pathlib.Path(tmp) / "prices.txt").write_bytes((root / "examples/prices.txt").read_bytes())
    lines = ['[groups]', 'shop = { files = ["prices.txt"] }', '[serve]', 'poll_seconds = 86400',
             '[scales]']
    lines += [f's{i:03} = {{ address = "127.0.0.1", port = {port}, groups = ["shop"] }}'
              for i in range(250)]
    fleet.write_text("\n".join(lines) + "\n")
    server = subprocess.Popen([scalectl, "serve", "--fleet", str(fleet), "--listen", "127.0.0.1:0"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    base = re.search(r"(http://\S+)", server.stdout.readline()).group(1) + "/api/v1"
    try:
        session = requests.Session()
        time.sleep(3)  # the first status poll of the 250 scales
        for _ in range(20):
            session.get(base + "/scales")
        times = []
        for _ in range(200):
            t = time.perf_counter()
            r = session.get(base + "/scales")
            times.append((time.perf_counter() - t) * 1000)
            assert r.status_code == 200 and len(r.json()) == 250
        times.sort()
        print(f"GET /scales, 250 scales: median {statistics.median(times):.1f} ms, "
              f"95th percentile {times[189]:.1f} ms, slowest {times[-1]:.1f} ms (200 requests)")

        def runs(n):
            for i in range(n):
                rid = session.post(base + "/runs", json={"kind": "status",
                                                         "target": f"scale:s{i % 250:03}"}).json()["id"]
                while session.get(f"{base}/runs/{rid}").json()["state"] == "running":
                    time.sleep(0.005)

        runs(100)
        after100 = rss_kib(server.pid)
        runs(900)
        after1000 = rss_kib(server.pid)
        print(f"resident memory: {after100} KiB after 100 runs, {after1000} KiB after 1,000 "
              f"({(after1000 - after100) * 100 / after100:+.1f}%)")
    finally:
        server.terminate()
        server.wait()
        sim.terminate()
        sim.wait()
