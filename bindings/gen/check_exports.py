#!/usr/bin/env python3
"""Checks that every name each kit declares for a build is exported by that
build, and that the VB declarations take as many arguments as the header's.

    check_exports.py --so build/src/libscalelink.so [--dll32 DLL] [--dll64 DLL]

The kits' files are read as a host's compiler would see them, not through
the generator, so a hand edit or a generator fault shows here. Without a
built 32-bit DLL the .def file stands for its export table; without a
64-bit DLL that build is not checked (said so on the output).
"""

from __future__ import annotations

import argparse
import importlib.util
import re
import subprocess
import sys
from pathlib import Path

# The header is read by the project's one reader of it.
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "scripts" / "gen"))
import scalelink_h  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
KITS = ROOT / "bindings"


def between(text: str, start: str, end: str) -> str:
    i = text.index(start) + len(start)
    return text[i : text.index(end, i)]


# ---- what each kit declares, per build ("win32", "win64", "linux") ---------------

def python_names() -> dict[str, set[str]]:
    spec = importlib.util.spec_from_file_location("kit_native", KITS / "python/scalelink/_native.py")
    assert spec and spec.loader
    native = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(native)
    plain = set(native.PROTOTYPES)
    return {"win32": {native.WIN32_NAMES.get(n, n) for n in plain}, "win64": plain, "linux": plain}


def csharp_names() -> dict[str, set[str]]:
    text = (KITS / "dotnet/ScaleLink.cs").read_text()
    block = between(text, "public static class EntryPoints", "#endif")
    win32, plain = block.split("#else")
    # Every DllImport must take its entry point from this table.
    imports = re.findall(r"\[DllImport\(([^)]*)\)\]", text)
    bad = [i for i in imports if not re.search(r"EntryPoint = EntryPoints\.\w+", i)]
    if bad:
        raise SystemExit(f"ScaleLink.cs: DllImport without an EntryPoints name: {bad[0]}")
    quoted = re.compile(r'public const string \w+ = "([^"]+)";')
    p = set(quoted.findall(plain))
    return {"win32": set(quoted.findall(win32)), "win64": p, "linux": p}


def pascal_names() -> dict[str, set[str]]:
    text = (KITS / "pascal/scalelink.pas").read_text()
    block = between(text, "{$IFDEF SCALELINK_STDCALL}\nconst", "{$ENDIF}")
    win32, plain = block.split("{$ELSE}")
    consts = re.compile(r"SL_(\w+) = '([^']+)';")
    used = set(re.findall(r"external ScaleLinkLibrary name SL_(\w+);", text))
    w, p = dict(consts.findall(win32)), dict(consts.findall(plain))
    if used - set(w) or used - set(p):
        raise SystemExit(f"scalelink.pas: external names without a constant: {sorted(used - set(w) - set(p))}")
    return {"win32": {w[n] for n in used}, "win64": {p[n] for n in used}, "linux": {p[n] for n in used}}


VB_DECLARE = re.compile(
    r'^Public Declare (?:PtrSafe )?(?:Function|Sub) (\w+) Lib "[^"]+"(?: Alias "([^"]+)")? \((.*)\)', re.M
)


def vb_blocks() -> dict[str, str]:
    text = (KITS / "vb/scalelink.bas").read_text()
    return {
        "win64": between(text, "#If Win64 Then", "#ElseIf VBA7 Then"),
        "vba7-32": between(text, "#ElseIf VBA7 Then", "\n#Else\n"),
        "vb6": between(text, "\n#Else\n", "#End If"),
    }


def vb_names() -> dict[str, set[str]]:
    blocks = {k: {alias or name for name, alias, _ in VB_DECLARE.findall(v)} for k, v in vb_blocks().items()}
    return {"win32 (VBA7)": blocks["vba7-32"], "win32 (VB6)": blocks["vb6"], "win64": blocks["win64"]}


def vb_argument_faults(api: scalelink_h.Api) -> list[str]:
    expected = {f.name: len(f.params) for f in api.functions}
    faults = []
    for block, text in vb_blocks().items():
        declared = {}
        for name, _alias, args in VB_DECLARE.findall(text):
            declared[name] = len([a for a in args.split(",") if a.strip()])
        for name, count in expected.items():
            if name not in declared:
                faults.append(f"VB {block}: {name} is not declared")
            elif declared[name] != count:
                faults.append(f"VB {block}: {name} takes {declared[name]} arguments, the header {count}")
        faults += [f"VB {block}: {n} is not in the header" for n in declared if n not in expected]
    return faults


# ---- what each build exports ------------------------------------------------------

def pe_exports(dll: Path) -> set[str]:
    for tool in ("i686-w64-mingw32-objdump", "x86_64-w64-mingw32-objdump", "objdump"):
        try:
            out = subprocess.run([tool, "-p", str(dll)], capture_output=True, text=True, check=True).stdout
            break
        except (OSError, subprocess.CalledProcessError):
            continue
    else:
        raise SystemExit(f"no objdump could read {dll}")
    table = between(out, "[Ordinal/Name Pointer] Table", "\n\n")
    return set(re.findall(r"\[\s*\d+\]\s+(\S+)", table))


def elf_exports(so: Path) -> set[str]:
    out = subprocess.run(["nm", "-D", "--defined-only", str(so)], capture_output=True, text=True, check=True).stdout
    return {line.split()[-1].split("@")[0] for line in out.splitlines() if " T " in line}


def def_exports(path: Path) -> set[str]:
    return set(scalelink_h.parse_def(path).values())


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--so", type=Path, required=True, help="the Linux shared library")
    ap.add_argument("--dll32", type=Path, help="the built 32-bit DLL (default: windows/scalelink.def)")
    ap.add_argument("--dll64", type=Path, help="the built 64-bit DLL")
    args = ap.parse_args()

    api = scalelink_h.parse_header(ROOT / "include/scalelink.h")
    tables: dict[str, tuple[str, set[str]]] = {"linux": (str(args.so), elf_exports(args.so))}
    if args.dll32 and args.dll32.exists():
        tables["win32"] = (str(args.dll32), pe_exports(args.dll32))
    else:
        tables["win32"] = ("windows/scalelink.def", def_exports(ROOT / "windows/scalelink.def"))
    if args.dll64 and args.dll64.exists():
        tables["win64"] = (str(args.dll64), pe_exports(args.dll64))
    else:
        print("skip: no 64-bit DLL given or built; its names are not checked against an export table")

    faults = []
    kits = {"Python": python_names(), "C#": csharp_names(), "Pascal": pascal_names(), "VB": vb_names()}
    for kit, builds in kits.items():
        for build, names in builds.items():
            table = build.split(" ")[0]
            if table not in tables:
                continue
            where, exported = tables[table]
            missing = sorted(names - exported)
            undeclared = sorted(n for n in exported - names if not any(e in n for e in scalelink_h.EXEMPT))
            if missing:
                faults.append(f"{kit} declares for {build} names {where} does not export: {', '.join(missing)}")
            if undeclared:
                faults.append(f"{kit} does not declare for {build} these exports of {where}: {', '.join(undeclared)}")
            if not missing and not undeclared:
                print(f"ok   {kit} {build}: {len(names)} names, all in {where}")
    faults += vb_argument_faults(api)
    if not vb_argument_faults(api):
        print(f"ok   VB argument counts match the header for {len(api.functions)} functions in 3 blocks")
    for f in faults:
        print("FAIL " + f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
