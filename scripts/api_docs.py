#!/usr/bin/env python3
"""Generates docs/api.md and docs/errors.md from the comment blocks of
include/scalelink.h, so that the reference never drifts from the header.

    api_docs.py            write both pages
    api_docs.py --check    exit 1 (and say which page) when a checked-in page
                           differs from what the header gives

The header's layout (see the header itself): groups start with a line
"/* ==== Name ==== */"; a block "/** ... */" documents the declaration or
#define after it, with the fields "Arguments:", "Returns:", "Errors:" and
"Blocks:"; a plain comment before a type documents that type; a plain
comment followed by a blank line is a note of its group.
"""
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
HEADER = ROOT / "include" / "scalelink.h"
API_PAGE = ROOT / "docs" / "api.md"
ERRORS_PAGE = ROOT / "docs" / "errors.md"

GROUP = re.compile(r"^/\* ==== (.+) ==== \*/$")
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


def parse_header(text):
    """The header's intro paragraphs and its groups of items, in order."""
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
        m = GROUP.match(line)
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


def is_error_code(item):
    return item["kind"] == "entry" and item["name"].startswith("SCALELINK_E_")


def error_value(item):
    return int(item["code"].split()[-1])


def anchor(name):
    return name.lower()


def cell(text):
    return text.replace("|", "\\|")


GENERATED = ("<!-- Generated by scripts/api_docs.py from include/scalelink.h; "
             "edit the header, then run the script. -->")


def api_page(intro, groups):
    out = [GENERATED, "", "# scalelink API reference", ""]
    for p in intro:
        out += [p, ""]
    out += ["## Contents", ""]
    for g in groups:
        out.append(f"- [{g['name']}](#{re.sub(r'[^a-z0-9 -]', '', g['name'].lower()).replace(' ', '-')})")
    out.append("")
    for g in groups:
        out += [f"## {g['name']}", ""]
        for note in g["notes"]:
            out += [note, ""]
        errors = [it for it in g["items"] if is_error_code(it)]
        if errors:
            out += ["| code | name | meaning |", "|---|---|---|"]
            for it in errors:
                out.append(f"| {error_value(it)} | `{it['name']}` | {cell(it['prose'][0])} |")
            out += ["", "What each code asks of the host: [errors.md](errors.md).", ""]
        for it in g["items"]:
            if is_error_code(it):
                continue
            out += [f"### `{it['name']}`", "", "```c", it["code"], "```", ""]
            for p in it["prose"]:
                out += [p, ""]
            if it["kind"] != "entry":
                continue
            if it["args"]:
                out += ["| argument | meaning |", "|---|---|"]
                for name, meaning in it["args"]:
                    out.append(f"| `{name}` | {cell(meaning)} |")
                out.append("")
            for field in ("Returns", "Errors", "Blocks"):
                if field in it["fields"]:
                    out += [f"**{field}:** {it['fields'][field]}", ""]
    return "\n".join(out).rstrip() + "\n"


def errors_page(groups):
    codes = [it for g in groups for it in g["items"] if is_error_code(it)]
    out = [GENERATED, "", "# scalelink error codes", "",
           "Every export that fails leaves one of these codes for the calling thread, with a "
           "detail text that names what failed; every export that succeeds clears them. "
           "`scalelink_last_error()` returns the code, `scalelink_last_error_text()` copies the "
           "detail, `scalelink_error_name()` gives the name. The numbers never change and are "
           "never reused.", "",
           "| code | name | when it happens | what the host should do |", "|---|---|---|---|"]
    for it in codes:
        when = " ".join(p for p in it["prose"] if not p.startswith("Host:"))
        host = " ".join(p[len("Host:"):].strip() for p in it["prose"] if p.startswith("Host:"))
        out.append(f"| {error_value(it)} | `{it['name']}` | {cell(when)} | {cell(host)} |")
    out += ["", "A host prints why a call failed like this:", "", "```c",
            "if (LoadTxtFile(\"prices.txt\", line, 0, 4) < 0) {",
            "    char why[256];",
            "    scalelink_last_error_text(why, sizeof why);",
            "    fprintf(stderr, \"%s: %s\\n\", scalelink_error_name(scalelink_last_error()), why);",
            "}", "```", ""]
    return "\n".join(out)


def exported():
    """Every export name: the 93 and the extension exports."""
    for name in ("exports.txt", "extension_exports.txt"):
        yield from (n.strip() for n in (ROOT / "tests" / name).read_text().split() if n.strip())


def documented(groups):
    return {it["name"] for g in groups for it in g["items"]
            if it["kind"] == "entry" and it["fields"].get("Returns") and it["fields"].get("Errors")
            and it["fields"].get("Blocks")}


def main(argv):
    intro, groups = parse_header(HEADER.read_text())
    pages = {API_PAGE: api_page(intro, groups), ERRORS_PAGE: errors_page(groups)}
    if "--check" in argv:
        stale = [p for p, text in pages.items() if not p.exists() or p.read_text() != text]
        for p in stale:
            print(f"{p.relative_to(ROOT)} differs from what include/scalelink.h gives: "
                  "run scripts/api_docs.py", file=sys.stderr)
        undocumented = sorted(set(exported()) - documented(groups))
        for name in undocumented:
            print(f"{name} is exported but has no comment block in the header", file=sys.stderr)
        return 1 if stale or undocumented else 0
    for p, text in pages.items():
        p.parent.mkdir(exist_ok=True)
        p.write_text(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
