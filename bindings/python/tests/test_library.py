"""Where the package finds the library."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
from pathlib import Path

import scalelink


def run_with(env_changes: dict[str, str | None], package_root: Path) -> subprocess.CompletedProcess[str]:
    env = {k: v for k, v in os.environ.items() if k not in ("SCALELINK_LIBRARY", "LD_LIBRARY_PATH")}
    env.update({k: v for k, v in env_changes.items() if v is not None})
    env["PYTHONPATH"] = str(package_root)
    code = "import scalelink; print(scalelink.library().path); print(scalelink.version())"
    return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, cwd=package_root)


def test_library_next_to_the_package_is_found(tmp_path: Path) -> None:
    package = tmp_path / "scalelink"
    shutil.copytree(Path(scalelink.__file__).parent, package)
    shutil.copy(scalelink.library().path, package / "libscalelink.so")
    done = run_with({}, tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines()[0] == str(package / "libscalelink.so")


def test_a_wrong_scalelink_library_is_an_error_not_a_fallback(tmp_path: Path) -> None:
    package = tmp_path / "scalelink"
    shutil.copytree(Path(scalelink.__file__).parent, package)
    shutil.copy(scalelink.library().path, package / "libscalelink.so")
    done = run_with({"SCALELINK_LIBRARY": str(tmp_path / "absent.so")}, tmp_path)
    assert done.returncode != 0 and "SCALELINK_LIBRARY" in done.stderr
