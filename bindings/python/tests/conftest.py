"""Starts scalesim on 127.0.0.1 for the tests. SCALESIM names the built
simulator executable; SCALELINK_LIBRARY the library under test."""

from __future__ import annotations

import os
import re
import shutil
import socket
import subprocess
from collections.abc import Callable, Iterator
from pathlib import Path

import pytest

EXAMPLES = Path(__file__).resolve().parents[3] / "examples"


def _simulator() -> str:
    path = os.environ.get("SCALESIM") or shutil.which("scalesim")
    if not path:
        pytest.skip("no scalesim: set SCALESIM to the built simulator")
    return path


@pytest.fixture
def start_scale() -> Iterator[Callable[..., str]]:
    """start_scale(*options) starts a simulator with scalesim's fault options
    and returns its line descriptor; every one started is stopped after the test."""
    started: list[subprocess.Popen[str]] = []

    def start(*options: str) -> str:
        proc = subprocess.Popen(
            [_simulator(), "--listen", "127.0.0.1:0", *options],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
        )
        started.append(proc)
        assert proc.stdout is not None
        first = proc.stdout.readline()
        m = re.search(r"\((network:[^)]+)\)", first)
        assert m, f"scalesim said {first!r}"
        return m.group(1)

    yield start
    for proc in started:
        proc.terminate()
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


@pytest.fixture
def scale(start_scale: Callable[..., str]) -> str:
    return start_scale()


def data_lines(name: str) -> list[str]:
    """The record lines of an example file (its marker line left out)."""
    lines = (EXAMPLES / name).read_text(encoding="latin-1").splitlines()
    return [line for line in lines[1:] if line.strip()]


def closed_port() -> int:
    """A port of 127.0.0.1 where nothing listens: bound for a moment, never
    listened on (a fixed port such as 1 may be in use on a shared machine)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return int(s.getsockname()[1])
