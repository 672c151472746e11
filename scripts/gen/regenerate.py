#!/usr/bin/env python3
"""Runs every generator of the checked-in generated files.

    regenerate.py [PROGRAMS]            rewrite the files that differ
    regenerate.py --check [PROGRAMS]    exit 1 when a checked-in file differs
                                        from what its generator gives now

PROGRAMS are the built C++ generators, which the build passes:
    --docgen PATH    scalelink_docgen (docs/formats.md)
    --luagen PATH    scalelink_luagen (the tables block of tools/wireshark/scalelink.lua)
    --tests PATH     scalelink_tests (docs/faults.md, written by its FaultMatrixPage test)
One that is not given is said so; then a rewrite fails, a check passes on the
rest. Run it as `cmake --build build --target regenerate`; the ctest
generated_files runs the check.
"""

from __future__ import annotations

import argparse
import difflib
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path
from typing import Callable

ROOT = Path(__file__).resolve().parents[2]


def load(path: Path):
    """A generator script as a module (they live in different folders)."""
    spec = importlib.util.spec_from_file_location(path.stem, path)
    assert spec and spec.loader
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def run(command: list[str], env: dict[str, str] | None = None) -> None:
    done = subprocess.run(command, capture_output=True, text=True, env=env)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} failed (exit {done.returncode}):\n{done.stderr}{done.stdout}")


def formats_page(docgen: Path) -> dict[Path, str]:
    with tempfile.TemporaryDirectory() as work:
        page = Path(work) / "formats.md"
        run([str(docgen), "formats", "--output", str(page)])
        return {ROOT / "docs/formats.md": page.read_bytes().decode()}


def dissector_tables(luagen: Path) -> dict[Path, str]:
    # The program replaces the block in a file; it gets a copy.
    lua = ROOT / "tools/wireshark/scalelink.lua"
    with tempfile.TemporaryDirectory() as work:
        copy = Path(work) / lua.name
        shutil.copyfile(lua, copy)
        run([str(luagen), "--update", str(copy)])
        return {lua: copy.read_bytes().decode()}


def api_pages() -> dict[Path, str]:
    api_docs = load(ROOT / "scripts/api_docs.py")
    missing = api_docs.undocumented()
    if missing:
        raise RuntimeError("exported but without a full comment block in the header: " + ", ".join(missing))
    return api_docs.outputs()


def export_lists() -> dict[Path, str]:
    return load(ROOT / "scripts/gen/export_lists.py").outputs()


def host_kits() -> dict[Path, str]:
    return load(ROOT / "bindings/gen/generate.py").outputs()


def report(path: Path, old: str, new: str) -> None:
    rel = path.relative_to(ROOT)
    print(f"{rel} differs from what its generator gives now", file=sys.stderr)
    diff = difflib.unified_diff(old.splitlines(), new.splitlines(), f"{rel} (checked in)", f"{rel} (generated)",
                                lineterm="", n=1)
    print("\n".join(list(diff)[:30]), file=sys.stderr)


def main(argv: list[str]) -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--check", action="store_true", help="compare instead of writing")
    ap.add_argument("--docgen", type=Path)
    ap.add_argument("--luagen", type=Path)
    ap.add_argument("--tests", type=Path)
    args = ap.parse_args(argv)

    generators: list[tuple[str, Callable[[], dict[Path, str]] | None]] = [
        ("export lists", export_lists),
        ("API pages", api_pages),
        ("host kits", host_kits),
        ("formats page", args.docgen and (lambda: formats_page(args.docgen))),
        ("dissector tables", args.luagen and (lambda: dissector_tables(args.luagen))),
    ]
    faults, skipped, stale, written = [], [], [], []
    for name, generate in generators:
        if generate is None:
            skipped.append(name)
            continue
        try:
            files = generate()
        except (RuntimeError, ValueError, OSError) as e:
            faults.append(f"{name}: {e}")
            continue
        for path, text in files.items():
            # Bytes: a kit file keeps its CRLF line ends.
            old = path.read_bytes().decode() if path.exists() else ""
            if old == text:
                continue
            if args.check:
                report(path, old, text)
                stale.append(path)
            else:
                path.write_bytes(text.encode())
                written.append(path)

    # The faults page is written and compared by a test of the suite itself.
    if args.tests:
        env = dict(os.environ)
        if not args.check:
            env["SCALELINK_UPDATE_DOCS"] = "1"
        try:
            run([str(args.tests), "--gtest_filter=FaultMatrixPage.*"], env)
        except RuntimeError as e:
            faults.append(f"faults page: docs/faults.md {'differs' if args.check else 'not written'}: {e}")
    else:
        skipped.append("faults page")

    for path in written:
        print(f"wrote {path.relative_to(ROOT)}")
    for name in skipped:
        print(f"skip: the {name} (its generator program was not given)")
    for fault in faults:
        print(f"FAIL {fault}", file=sys.stderr)
    if stale:
        print("regenerate with `cmake --build build --target regenerate` and commit", file=sys.stderr)
    if faults or stale:
        return 1
    if skipped and not args.check:
        print("not everything was regenerated: build the programs above (or configure with them)", file=sys.stderr)
        return 1
    print("every generated file is what its generator gives" if args.check else "regenerated")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
