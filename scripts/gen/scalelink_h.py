"""The one reader of include/scalelink.h (and of windows/scalelink.def).

The header is the one hand-written list of the exports: their names, their
argument types and their comment blocks. Every generator reads it through
this module: the API pages (scripts/api_docs.py), the host kits
(bindings/gen/generate.py), the linker map and the test lists
(scripts/gen/export_lists.py). The .def file adds only what the header
cannot say: the names the 32-bit DLL exports the 93 under, and their
decorations.

The header's layout: groups start with a line "/* ==== Name ==== */"; a
block "/** ... */" documents the declaration or #define after it, with the
fields "Arguments:", "Returns:", "Errors:" and "Blocks:"; a plain comment
before a type documents that type; a plain comment followed by a blank line
is a note of its group. An export is a declaration
"SCALELINK_API <result> SCALELINK_CALL <name>(<arguments>);"; the names that
start with scalelink_ are the extension exports, all others the 93.
"""

from __future__ import annotations

import dataclasses
import re
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
HEADER = ROOT / "include" / "scalelink.h"
DEF = ROOT / "windows" / "scalelink.def"

EXTENSION_PREFIX = "scalelink_"

# C++ linkage and std::string arguments: no host language can call it.
EXEMPT = {"ReplaceString"}


def is_extension(name: str) -> bool:
    return name.startswith(EXTENSION_PREFIX)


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
class Export:
    """One exported function as the lists need it: every export, in the
    header's order, also those no host kit declares."""

    name: str
    group: str  # the header's group ("Extension: wire trace")
    result: str
    params: list[Param]
    cplusplus: bool  # C++ linkage: it passes standard-library types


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
    functions: list[Function]  # what a host kit can declare (not EXEMPT)
    callbacks: list[Function]
    structs: list[Struct]
    constants: list[tuple[str, int]]
    exports: list[Export] = dataclasses.field(default_factory=list)

    def struct_names(self) -> set[str]:
        return {s.name for s in self.structs}

    def callback_names(self) -> set[str]:
        return {c.name for c in self.callbacks}

    def classic(self) -> list[Export]:
        """The 93, in the header's order."""
        return [e for e in self.exports if not is_extension(e.name)]

    def extensions(self) -> list[Export]:
        return [e for e in self.exports if is_extension(e.name)]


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


GROUP_LINE = re.compile(r"^/\* ==== (.+) ==== \*/$", re.M)
C_END_LINE = re.compile(r'^\} /\* extern "C" \*/$', re.M)


def parse_header(path: Path = HEADER) -> Api:
    # The group lines are comments: kept as marks through the stripping.
    text = GROUP_LINE.sub(lambda m: f"\x01{m.group(1)}\x01", path.read_text())
    # So is the end of the C declarations.
    text = C_END_LINE.sub("\x02", text)
    text = _strip_comments(text)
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
    exports = []
    group = ""
    in_c = True
    for m in re.finditer(
        r"\x02|\x01(.*?)\x01|SCALELINK_API\s+([^;{}()]+?)\s+SCALELINK_CALL\s+(\w+)\s*\(([^)]*)\)\s*;", text
    ):
        if m.group(0) == "\x02":
            in_c = False
            continue
        if m.group(1) is not None:
            group = m.group(1)
            continue
        name, result, params = m.group(3), _normalise(m.group(2)), _params(m.group(4))
        if any(e.name == name for e in exports):
            raise ValueError(f"{path}: {name} is declared twice")
        cplusplus = "std::" in m.group(0)
        if not in_c and not cplusplus:
            raise ValueError(f"{path}: {name} is declared after the end of extern \"C\" and would get C++ linkage")
        exports.append(Export(name, group, result, params, cplusplus))
        if name not in EXEMPT and not cplusplus:
            functions.append(Function(name, result, params))
    if not functions:
        raise ValueError(f"{path}: no exports found")
    return Api(functions, callbacks, structs, constants, exports)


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


# ---- the comment blocks ------------------------------------------------------------

FIELDS = ("Arguments:", "Returns:", "Errors:", "Blocks:")


def comment_text(lines):
    """The text of a comment's lines, without the comment marks."""
    out = []
    for line in lines:
        line = line.strip()
        line = re.sub(r"^/\*\*?", "", line)
        line = re.sub(r"\*/$", "", line)
        line = re.sub(r"^\* ?", "", line)
        out.append(line.rstrip())
    while out and not out[0].strip():
        out.pop(0)
    while out and not out[-1].strip():
        out.pop()
    return out


def paragraphs(lines):
    """Blank-line separated paragraphs, each joined into one line."""
    paras, current = [], []
    for line in lines:
        if line.strip():
            current.append(line.strip())
        elif current:
            paras.append(" ".join(current))
            current = []
    if current:
        paras.append(" ".join(current))
    return paras


def parse_block(lines):
    """A doc block: its prose paragraphs, its arguments and its fields."""
    text = comment_text(lines)
    prose, args, fields = [], [], {}
    field = None
    for line in text:
        stripped = line.strip()
        starts = next((f for f in FIELDS if stripped.startswith(f)), None)
        if starts:
            field = starts[:-1]
            rest = stripped[len(starts):].strip()
            if field != "Arguments":
                fields[field] = rest
            continue
        if field == "Arguments":
            m = re.match(r"^  (\S+)\s{2,}(.*)$", line)
            if m and not line.startswith("    "):
                args.append([m.group(1), m.group(2).strip()])
            elif stripped and args:
                args[-1][1] += " " + stripped
            continue
        if field:
            if stripped:
                fields[field] += " " + stripped
            continue
        prose.append(line)
    return {"prose": paragraphs(prose), "args": args, "fields": fields}


def declaration_name(code):
    m = re.match(r"#define\s+(\w+)", code)
    if m:
        return m.group(1)
    m = re.search(r"(\w+)\s*\(", code.split("(", 1)[0] + "(")
    return m.group(1) if m else code


def parse_docs(text):
    """The header's intro paragraphs and its groups of items, in order: each
    item a dict with kind ("entry" for a documented declaration or #define,
    "type"), name, code, prose and, for an entry, args and fields."""
    lines = text.splitlines()
    i = 0
    # the file comment
    assert lines[0].startswith("/*")
    while not lines[i].rstrip().endswith("*/"):
        i += 1
    intro = paragraphs(comment_text(lines[: i + 1]))
    groups = []
    while i < len(lines):
        line = lines[i].rstrip()
        m = GROUP_LINE.match(line)
        if m:
            groups.append({"name": m.group(1), "notes": [], "items": []})
            i += 1
            continue
        if not groups or not line.lstrip().startswith("/*"):
            i += 1
            continue
        # a comment: collect it, then what follows it
        start = i
        while not lines[i].rstrip().endswith("*/"):
            i += 1
        comment = lines[start : i + 1]
        i += 1
        code = []
        while i < len(lines) and lines[i].strip() and not lines[i].lstrip().startswith("/*"):
            code.append(lines[i].rstrip())
            i += 1
        doc = comment[0].lstrip().startswith("/**")
        if doc and code:
            decl = code[0] if code[0].startswith("#define") else "\n".join(code)
            if not decl.startswith("#define"):
                decl = decl[: decl.index(";") + 1]
            groups[-1]["items"].append(
                {"kind": "entry", "name": declaration_name(decl), "code": decl,
                 **parse_block(comment)})
        elif code:
            shown = [c for c in code if not c.startswith("#") or c.startswith("#define")]
            groups[-1]["items"].append(
                {"kind": "type", "name": declaration_name_of_type(shown),
                 "code": "\n".join(shown), "prose": paragraphs(comment_text(comment))})
        else:
            groups[-1]["notes"] += paragraphs(comment_text(comment))
    return intro, groups


def declaration_name_of_type(code):
    defines = [re.match(r"#define\s+(\w+)", line) for line in code]
    if code and all(defines):
        names = [m.group(1) for m in defines]
        prefix = names[0]
        while not all(n.startswith(prefix) for n in names):
            prefix = prefix[:-1]
        return prefix + "..."
    for line in code:
        m = re.search(r"typedef .*?\(\s*SCALELINK_CALL\s*\*\s*(\w+)\)", line)
        if m:
            return m.group(1)
    m = re.search(r"}\s*(\w+);", "\n".join(code))
    return m.group(1) if m else "type"


# ---- windows/scalelink.def --------------------------------------------------------

def def_entries(path: Path = DEF, lines: list[str] | None = None) -> list[tuple[str, str, str]]:
    """The export lines of the .def file as (plain name, exported name,
    decoration): "?BinToStrTare@@YG...@Z = BinToStrTare@20" gives
    ("BinToStrTare", "?BinToStrTare@@YG...@Z", "?BinToStrTare@@YG...@Z").
    An export under its plain name has its decoration in the comment line
    just before it ("; ?CalcCRC16@@YGHPBXK@Z", then "CalcCRC16 = CalcCRC16@8"),
    or none. (The linker reads a comment after an entry as another export.)
    lines, when given, stand for the file's text."""
    entries = []
    in_exports = False
    pending = ""  # a decoration comment waiting for its export line
    for raw in path.read_text().splitlines() if lines is None else lines:
        code, _, comment = raw.partition(";")
        code, comment = code.strip(), comment.strip()
        if not code:
            if pending and comment:
                raise ValueError(f"{path}: the decoration {pending} is not followed by its export line")
            if re.fullmatch(r"\?\w+@@\S*", comment):
                pending = comment
            continue
        if code == "EXPORTS":
            in_exports = True
            continue
        if not in_exports:
            continue
        m = re.fullmatch(r"(\S+?)\s*(?:=\s*(\S+))?", code)
        if not m:
            raise ValueError(f"{path}: cannot read the line {raw!r}")
        exported = m.group(1)
        d = re.match(r"\?(\w+)@@", exported)
        plain = d.group(1) if d else exported
        decoration = exported if d else pending
        if pending and (d or not pending.startswith(f"?{plain}@@")):
            raise ValueError(f"{path}: the decoration {pending} stands before the line of {plain}")
        pending = ""
        entries.append((plain, exported, decoration))
    if pending:
        raise ValueError(f"{path}: the decoration {pending} is not followed by its export line")
    return entries
