#!/usr/bin/env python3
"""Every subcommand and option that scalectl --help shows is in the generated
man page, the bash completion and the zsh completion, under its subcommand.

  docs_test.py SCALECTL MAN_PAGE BASH_COMPLETION ZSH_COMPLETION
"""
import re
import subprocess
import sys


def help_of(program, *args):
    return subprocess.run([program, *args, "--help"], capture_output=True, text=True,
                          check=True).stdout


def section(text, title):
    """The lines under "Title:" in --help, up to the next blank line."""
    if title + ":\n" not in text:
        return []
    return text.split(title + ":\n", 1)[1].split("\n\n", 1)[0].splitlines()


def subcommands(program):
    return [line.split()[0] for line in section(help_of(program), "Subcommands")
            if line.startswith("  ") and not line.startswith("   ")]


def options(text):
    """Every option name of a --help, without -h/--help."""
    names = set()
    for line in section(text, "Options"):
        m = re.match(r"^  (-\S+)", line)
        if m:
            names.update(n for n in m.group(1).split(",") if n.startswith("-"))
    return names - {"-h", "--help"}


def plain(roff):
    return re.sub(r"\\f[BIRP]", "", roff).replace("\\-", "-").replace("\\e", "\\")


def man_blocks(path):
    """Subcommand: the option names its entry in SUBCOMMANDS lists; and the
    global options of OPTIONS."""
    lines = open(path, encoding="utf-8").read().splitlines()
    blocks, current, inside, after_tp, global_names, where = {}, None, False, False, None, None
    for line in lines:
        if line.startswith(".SH"):
            where = line[4:]
            continue
        if line == ".TP":
            after_tp = True
            continue
        if line == ".RS":
            inside = True
        elif line == ".RE":
            inside = False
        elif after_tp:
            words = plain(line).replace(",", " ").split()
            if where == "OPTIONS":
                blocks.setdefault("", set()).update(w for w in words if w.startswith("-"))
            elif where == "SUBCOMMANDS" and not inside:
                current = words[0]
                blocks[current] = set()
            elif where == "SUBCOMMANDS" and current:
                blocks[current].update(w for w in words if w.startswith("-"))
        after_tp = False
    return blocks


def bash_blocks(path):
    text = open(path, encoding="utf-8").read()
    blocks = {m.group(1): set(m.group(2).split()) for m in
              re.finditer(r'^\s+([a-z-]+)\) options="([^"]*)" ;;$', text, re.M)}
    # Before a subcommand: the global options, else the subcommands.
    before = text.split("if [[ -z $subcommand ]]; then", 2)[-1].split("return", 1)[0]
    top = re.findall(r'compgen -W "([^"$]*)" -- "\$cur"', before)
    blocks[""] = set(top[0].split()) if top else set()
    blocks["subcommands"] = set(top[1].split()) if len(top) > 1 else set()
    return blocks


def zsh_blocks(path):
    text = open(path, encoding="utf-8").read()
    names = lambda chunk: set(re.findall(r"(?<![\w-])(--?[a-zA-Z][\w-]*)(?=[\[',}])", chunk))
    blocks = {"": names(text.split("'1:subcommand:", 1)[0].split("_arguments -C", 1)[1])}
    blocks["subcommands"] = set(re.findall(r"^\s+'([a-z-]+):", text.split("subcommands=(", 1)[1]
                                           .split(")\n", 1)[0], re.M))
    for m in re.finditer(r"^            ([a-z-]+)\)\n(.*?);;$", text, re.M | re.S):
        blocks[m.group(1)] = names(m.group(2))
    return blocks


def main():
    program, man, bash, zsh = sys.argv[1:5]
    subs = subcommands(program)
    if len(subs) < 10:
        print(f"FAIL: {program} --help lists {len(subs)} subcommands")
        return 1
    want = {"": options(help_of(program)) - {"--version"} | {"--version"}}
    for sub in subs:
        want[sub] = options(help_of(program, sub))
    failed = []
    for name, blocks in (("man page", man_blocks(man)), ("bash completion", bash_blocks(bash)),
                         ("zsh completion", zsh_blocks(zsh))):
        for sub, names in want.items():
            if sub not in blocks:
                failed.append(f"{name}: no subcommand {sub}")
                continue
            missing = sorted(names - blocks[sub])
            if missing:
                failed.append(f"{name}: {sub or 'scalectl'} lacks {' '.join(missing)}")
        if name != "man page" and set(subs) != blocks["subcommands"]:
            failed.append(f"{name}: subcommands {sorted(blocks['subcommands'])}, --help {subs}")
    for f in failed:
        print("FAIL: " + f)
    if not failed:
        print(f"{len(subs)} subcommands and their options agree in --help, the man page and "
              "both completions")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
