"""Reads include/scalelink.h and windows/scalelink.def into plain data.

The header is the one place where the exports, their argument types, the
callback types, the structs and the numeric constants are written; the .def
file is the one place where the 32-bit DLL's export names are. Everything the
host kits declare is generated from what this module returns.
"""

from __future__ import annotations

import dataclasses
import re
from pathlib import Path

# C++ linkage and std::string arguments: no host language can call it.
EXEMPT = {"ReplaceString"}


@dataclasses.dataclass
class Param:
    ctype: str  # normalised C type, e.g. "const char*"
    name: str


@dataclasses.dataclass
class Function:
    name: str
    result: str
    params: list[Param]


@dataclasses.dataclass
class Field:
    ctype: str
    name: str
    count: int = 0  # array length for "char name[64]", else 0


@dataclasses.dataclass
class Struct:
    name: str
    fields: list[Field]
    packed: bool


@dataclasses.dataclass
class Api:
    functions: list[Function]
    callbacks: list[Function]
    structs: list[Struct]
    constants: list[tuple[str, int]]

    def struct_names(self) -> set[str]:
        return {s.name for s in self.structs}

    def callback_names(self) -> set[str]:
        return {c.name for c in self.callbacks}


def _strip_comments(text: str) -> str:
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def _normalise(ctype: str) -> str:
    ctype = re.sub(r"\s+", " ", ctype.strip())
    return re.sub(r"\s*\*", "*", ctype)


def _split_param(text: str) -> Param:
    text = _normalise(text)
    m = re.fullmatch(r"(.*?[\w*])\s*\b(\w+)", text)
    if not m:
        raise ValueError(f"cannot read the argument {text!r}")
    return Param(_normalise(m.group(1)), m.group(2))


def _params(text: str) -> list[Param]:
    text = text.strip()
    if text in ("", "void"):
        return []
    return [_split_param(p) for p in text.split(",")]


def _expand_macros(text: str) -> str:
    """Expands the header's one-argument function-like macros (the converter
    pairs) so that every export appears as a plain declaration."""
    macros: dict[str, tuple[str, str]] = {}

    def keep(m: re.Match[str]) -> str:
        macros[m.group(1)] = (m.group(2), m.group(3))
        return ""

    text = re.sub(r"^[ \t]*#define[ \t]+(\w+)\((\w+)\)(.*)$", keep, text, flags=re.M)
    for name, (arg, body) in macros.items():
        def expand(m: re.Match[str], arg: str = arg, body: str = body) -> str:
            value = m.group(1).strip()
            out = re.sub(r"\s*##\s*", "\x00", body)
            out = re.sub(rf"\b{arg}\b", value, out)
            return out.replace("\x00", "") + "\n"

        text = re.sub(rf"^[ \t]*{name}\((\w+)\)[ \t]*$", expand, text, flags=re.M)
    return text


def parse_header(path: Path) -> Api:
    text = _strip_comments(path.read_text())
    text = text.replace("\\\n", " ")  # continued preprocessor lines
    constants = [
        (m.group(1), int(m.group(2)))
        for m in re.finditer(r"^[ \t]*#define[ \t]+(SCALELINK_[A-Z0-9_]+)[ \t]+(-?\d+)[ \t]*$", text, re.M)
    ]
    text = _expand_macros(text)

    structs = []
    packed_spans = [
        (m.start(), m.end())
        for m in re.finditer(r"#pragma\s+pack\s*\(\s*push\s*,\s*1\s*\).*?#pragma\s+pack\s*\(\s*pop\s*\)", text, re.S)
    ]
    for m in re.finditer(r"typedef\s+struct\s+\w+\s*\{(.*?)\}\s*(\w+)\s*;", text, re.S):
        fields = []
        for decl in m.group(1).split(";"):
            decl = decl.strip()
            if not decl:
                continue
            a = re.fullmatch(r"(.*?)\s*\b(\w+)\s*\[\s*(\d+)\s*\]", decl, re.S)
            if a:
                fields.append(Field(_normalise(a.group(1)), a.group(2), int(a.group(3))))
            else:
                p = _split_param(decl)
                fields.append(Field(p.ctype, p.name))
        packed = any(s <= m.start() < e for s, e in packed_spans)
        structs.append(Struct(m.group(2), fields, packed))

    callbacks = [
        Function(m.group(2), _normalise(m.group(1)), _params(m.group(3)))
        for m in re.finditer(
            r"typedef\s+([\w\s*]+?)\s*\(\s*SCALELINK_CALL\s*\*\s*(\w+)\s*\)\s*\(([^)]*)\)\s*;", text
        )
    ]

    functions = []
    seen = set()
    for m in re.finditer(r"SCALELINK_API\s+([^;{}()]+?)\s+SCALELINK_CALL\s+(\w+)\s*\(([^)]*)\)\s*;", text):
        name = m.group(2)
        if name in EXEMPT or name in seen or "std::" in m.group(0):
            continue
        seen.add(name)
        functions.append(Function(name, _normalise(m.group(1)), _params(m.group(3))))
    if not functions:
        raise ValueError(f"{path}: no exports found")
    return Api(functions, callbacks, structs, constants)


def parse_def(path: Path) -> dict[str, str]:
    """Maps each function name to the name the 32-bit DLL exports it under
    ("BinToStrAdv" -> "?BinToStrAdv@@YGHPBXKPADKPBD@Z")."""
    names: dict[str, str] = {}
    for line in path.read_text().splitlines():
        line = line.split(";", 1)[0].strip()
        m = re.fullmatch(r"(\S+)\s*=\s*(\w+?)(?:@\d+)?", line)
        if m:
            names[m.group(2)] = m.group(1)
    return names


def win32_names(api: Api, def_path: Path) -> dict[str, str]:
    names = parse_def(def_path)
    missing = [f.name for f in api.functions if f.name not in names]
    if missing:
        raise ValueError(f"{def_path} has no export for {', '.join(missing)}")
    return {f.name: names[f.name] for f in api.functions}
