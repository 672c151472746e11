#!/usr/bin/env python3
"""scalectl's exit codes as --help gives them (from the program's one table)
are the man page's EXIT STATUS and the README's table, code for code and
word for word.

  exit_codes_test.py SCALECTL MAN_PAGE README
"""
import re
import subprocess
import sys


def words(text):
    return " ".join(text.split())


def from_help(program):
    out = subprocess.run([program, "--help"], capture_output=True, text=True, check=True).stdout
    block = out.split("Exit codes:\n", 1)[1].split("\n\n", 1)[0]
    codes, code = {}, None
    for line in block.splitlines():
        m = re.match(r"^  (\d+)  (.*)$", line)
        if m:
            code = int(m.group(1))
            codes[code] = m.group(2)
        elif code is not None and line.startswith("     "):
            codes[code] += " " + line  # a wrapped line
    return {c: words(t) for c, t in codes.items()}


def roff_text(line):
    line = re.sub(r"\\f[BIRP]", "", line)
    return line.replace("\\-", "-").replace("\\(em", "-")


def from_man(path):
    lines = open(path, encoding="utf-8").read().splitlines()
    start = lines.index(".SH EXIT STATUS") + 1
    codes, code = {}, None
    for line in lines[start:]:
        if line.startswith(".SH"):
            break
        if line == ".TP":
            code = None
            continue
        m = re.match(r"^\.B (\d+)$", line)
        if m:
            code = int(m.group(1))
            codes[code] = ""
        elif code is not None:
            codes[code] += " " + roff_text(line)
    return {c: words(t) for c, t in codes.items()}


def from_readme(path):
    text = open(path, encoding="utf-8").read()
    table = text.split("Exit codes, the same for every subcommand:", 1)[1]
    codes = {}
    for line in table.strip().splitlines():
        if not line.startswith("|"):
            break
        m = re.match(r"^\| (\d+) \| (.*) \|$", line)
        if m:
            codes[int(m.group(1))] = words(m.group(2))
    return codes


def main():
    program, man, readme = sys.argv[1:4]
    want = from_help(program)
    if len(want) < 2:
        print(f"FAIL: {program} --help lists no exit codes")
        return 1
    failed = False
    for name, got in (("man page " + man, from_man(man)), ("README " + readme, from_readme(readme))):
        for code in sorted(set(want) | set(got)):
            if want.get(code) != got.get(code):
                failed = True
                print(f"FAIL: {name}, exit code {code}:\n  --help: {want.get(code)}\n  there:  {got.get(code)}")
    if not failed:
        print(f"exit codes 0 to {max(want)} agree in --help, the man page and the README")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
