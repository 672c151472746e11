"""The kit's own build backend (PEP 517 and PEP 660), standard library only.

The package is pure Python, so a wheel is a zip of scalelink/ and its
dist-info; building it needs neither setuptools nor wheel, and so no package
index: `pip install --no-index bindings/python` works in any fresh venv of
Python 3.9 or later. The name, version and description are pyproject.toml's
[project] table, read here (tomllib is not in 3.9 and 3.10, and the table
holds only plain strings).
"""

from __future__ import annotations

import base64
import hashlib
import io
import os
import re
import tarfile
import time
import zipfile
from pathlib import Path
from typing import Any, Optional

ROOT = Path(__file__).resolve().parent.parent
PACKAGE = "scalelink"
# Besides the modules: the typing marker, and a copy of the library a host
# may have put beside them.
DATA = ("py.typed", "*.so", "*.so.*", "*.dll", "*.dylib")
TAG = "py3-none-any"


def _project() -> dict[str, str]:
    """The [project] table's string values."""
    table: dict[str, str] = {}
    inside = False
    for line in (ROOT / "pyproject.toml").read_text(encoding="utf-8").splitlines():
        line = line.strip()
        if line.startswith("["):
            inside = line == "[project]"
        elif inside:
            m = re.fullmatch(r'([A-Za-z][\w-]*)\s*=\s*"((?:[^"\\]|\\.)*)"', line)
            if m:
                table[m.group(1)] = m.group(2).replace('\\"', '"').replace("\\\\", "\\")
    for key in ("name", "version"):
        if key not in table:
            raise RuntimeError(f"pyproject.toml: [project] has no {key}")
    return table


def _metadata() -> str:
    p = _project()
    lines = ["Metadata-Version: 2.1", f"Name: {p['name']}", f"Version: {p['version']}"]
    if "description" in p:
        lines.append(f"Summary: {p['description']}")
    if "requires-python" in p:
        lines.append(f"Requires-Python: {p['requires-python']}")
    body = ""
    if "readme" in p:
        lines.append("Description-Content-Type: text/markdown")
        body = (ROOT / p["readme"]).read_text(encoding="utf-8")
    return "\n".join(lines) + "\n\n" + body


def _dist_info() -> str:
    p = _project()
    return f"{p['name']}-{p['version']}.dist-info"


def _wheel_name() -> str:
    p = _project()
    return f"{p['name']}-{p['version']}-{TAG}.whl"


def _package_files() -> list[Path]:
    base = ROOT / PACKAGE
    found = {f for f in base.glob("*.py")}
    for pattern in DATA:
        found.update(base.glob(pattern))
    return sorted(f for f in found if f.is_file())


# Zip entries carry this time, so the same tree gives the same wheel.
_SOURCE_DATE = max(int(os.environ.get("SOURCE_DATE_EPOCH", "315532800")), 315532800)  # zip starts at 1980
_EPOCH = time.gmtime(_SOURCE_DATE)[:6]


class _Wheel:
    def __init__(self, path: Path) -> None:
        self.zip = zipfile.ZipFile(path, "w", compression=zipfile.ZIP_DEFLATED)
        self.record: list[str] = []

    def add(self, name: str, data: bytes) -> None:
        info = zipfile.ZipInfo(name, date_time=_EPOCH)
        info.external_attr = 0o644 << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        self.zip.writestr(info, data)
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        self.record.append(f"{name},sha256={digest},{len(data)}")

    def close(self, dist_info: str) -> None:
        record = f"{dist_info}/RECORD"
        self.record.append(f"{record},,")
        self.zip.writestr(zipfile.ZipInfo(record, date_time=_EPOCH), "\n".join(self.record) + "\n")
        self.zip.close()


def _build(wheel_directory: str, files: list[tuple[str, bytes]]) -> str:
    dist_info = _dist_info()
    name = _wheel_name()
    wheel = _Wheel(Path(wheel_directory) / name)
    try:
        for arcname, data in files:
            wheel.add(arcname, data)
        wheel.add(f"{dist_info}/METADATA", _metadata().encode("utf-8"))
        wheel.add(
            f"{dist_info}/WHEEL",
            f"Wheel-Version: 1.0\nGenerator: scalelink_build\nRoot-Is-Purelib: true\nTag: {TAG}\n".encode(),
        )
    finally:
        wheel.close(dist_info)
    return name


# ---- the hooks ---------------------------------------------------------------


def get_requires_for_build_wheel(config_settings: Optional[dict[str, Any]] = None) -> list[str]:
    return []


def get_requires_for_build_sdist(config_settings: Optional[dict[str, Any]] = None) -> list[str]:
    return []


def get_requires_for_build_editable(config_settings: Optional[dict[str, Any]] = None) -> list[str]:
    return []


def prepare_metadata_for_build_wheel(
    metadata_directory: str, config_settings: Optional[dict[str, Any]] = None
) -> str:
    target = Path(metadata_directory) / _dist_info()
    target.mkdir(parents=True, exist_ok=True)
    (target / "METADATA").write_text(_metadata(), encoding="utf-8")
    (target / "WHEEL").write_text(
        f"Wheel-Version: 1.0\nGenerator: scalelink_build\nRoot-Is-Purelib: true\nTag: {TAG}\n", encoding="utf-8"
    )
    return target.name


prepare_metadata_for_build_editable = prepare_metadata_for_build_wheel


def build_wheel(
    wheel_directory: str, config_settings: Optional[dict[str, Any]] = None, metadata_directory: Optional[str] = None
) -> str:
    return _build(
        wheel_directory, [(f"{PACKAGE}/{f.name}", f.read_bytes()) for f in _package_files()]
    )


def build_editable(
    wheel_directory: str, config_settings: Optional[dict[str, Any]] = None, metadata_directory: Optional[str] = None
) -> str:
    """A wheel whose .pth file puts this folder on the path: the installed
    package is the source tree itself."""
    return _build(wheel_directory, [(f"_{PACKAGE}_editable.pth", (str(ROOT) + "\n").encode())])


def build_sdist(sdist_directory: str, config_settings: Optional[dict[str, Any]] = None) -> str:
    p = _project()
    base = f"{p['name']}-{p['version']}"
    name = f"{base}.tar.gz"
    files = [ROOT / "pyproject.toml", ROOT / "_build" / "scalelink_build.py"]
    if "readme" in p:
        files.append(ROOT / p["readme"])
    files += _package_files()
    with tarfile.open(Path(sdist_directory) / name, "w:gz", format=tarfile.PAX_FORMAT) as tar:
        pkg_info = _metadata().encode("utf-8")
        entries = [(f"{base}/PKG-INFO", pkg_info)]
        entries += [(f"{base}/{f.relative_to(ROOT).as_posix()}", f.read_bytes()) for f in files]
        for arcname, data in entries:
            info = tarfile.TarInfo(arcname)
            info.size = len(data)
            info.mode = 0o644
            info.mtime = _SOURCE_DATE
            tar.addfile(info, io.BytesIO(data))
    return name
