"""Prints the benchmark results of bench/run.sh as one table of ratios.

Converter benchmarks come in threes, NAME/lib, NAME/floor and NAME/naive;
every other benchmark is listed with its time and throughput. --transfer
adds the rows of bench/xfer_bench.sh (a tab-separated file).
"""
import argparse
import json
import sys


def medians(path):
    with open(path) as f:
        data = json.load(f)
    rows = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name", "median") != "median":
            continue
        name = b.get("run_name", b["name"])
        rows[name] = b
    return rows


def ns(b):
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
    return b["cpu_time"] * scale


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("results", nargs="?")
    parser.add_argument("--before")
    parser.add_argument("--transfer")
    args = parser.parse_args()
    if args.results:
        converter_table(args)
    if args.transfer:
        if args.results:
            print()
        transfer_table(args.transfer)
    return 0


# Section of bench/xfer_bench.sh: heading and the names of its value columns.
TRANSFER_SECTIONS = {
    "transfer": ("file load", "library s", "raw s", "lib/raw"),
    "rss": ("peak RSS of the library's process", "KB", "KB", "ratio"),
    "window": ("window over a slow link", "window 8 s", "window 1 s", "speed-up"),
    "fence": ("the fence over a slow link", "fence s", "without s", "ratio"),
    "push": ("push", "many s", "one s", "ratio"),
}


def transfer_table(path):
    with open(path) as f:
        rows = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    for section, (title, a, b, ratio) in TRANSFER_SECTIONS.items():
        mine = [r + [""] * (7 - len(r)) for r in rows if r[0] == section]
        if not mine:
            continue
        width = max(44, *(len(r[1]) for r in mine))
        head = f"{title:{width}} {a:>10} {b:>10} {ratio:>8} {'target':>8} {'met':>4}"
        print(head)
        print("-" * len(head))
        for _, name, va, vb, q, target, met in mine:
            if va.startswith("not available"):
                print(f"{name:{width}} {va}")
            else:
                print(f"{name:{width}} {va:>10} {vb:>10} {q:>8} {target:>8} {met:>4}".rstrip())
        print()


def converter_table(args):
    rows = medians(args.results)
    old = medians(args.before) if args.before else {}

    converters = []
    for name in rows:
        stem, _, kind = name.rpartition("/")
        if kind == "lib" and stem + "/floor" in rows and stem not in converters:
            converters.append(stem)
    # Repetitions run in random order: list each type's writer, then its reader.
    converters.sort(key=lambda stem: (stem[8:], stem[:8] != "BinToStr"))

    head = f"{'converter':32} {'lib ns':>8} {'floor ns':>8} {'naive ns':>9} {'lib/floor':>9} {'lib/naive':>9} {'allocs':>6}"
    if old:
        head += f" {'before ns':>9} {'before/floor':>12} {'speed-up':>8}"
    print(head)
    print("-" * len(head))
    worst = 0.0
    for stem in converters:
        lib, floor, naive = (rows[f"{stem}/{k}"] for k in ("lib", "floor", "naive"))
        ratio = ns(lib) / ns(floor)
        worst = max(worst, ratio)
        line = (f"{stem:32} {ns(lib):8.1f} {ns(floor):8.1f} {ns(naive):9.1f} "
                f"{ratio:9.2f} {ns(lib) / ns(naive):9.2f} {lib.get('allocs', 0):6.0f}")
        if old and f"{stem}/lib" in old:
            before = ns(old[f"{stem}/lib"])
            line += f" {before:9.1f} {before / ns(floor):12.2f} {before / ns(lib):7.2f}x"
        print(line)
    print(f"\nworst library/floor ratio: {worst:.2f} (target 1.50)")

    others = [n for n in rows if n.rpartition("/")[0] not in converters]
    if others:
        print(f"\n{'benchmark':32} {'ns':>10} {'GB/s':>8}" + (f" {'before ns':>10}" if old else ""))
        for name in others:
            b = rows[name]
            rate = b.get("bytes_per_second")
            line = f"{name:32} {ns(b):10.1f} {rate / 1e9 if rate else float('nan'):8.2f}"
            if old and name in old:
                line += f" {ns(old[name]):10.1f}"
            print(line)


if __name__ == "__main__":
    sys.exit(main())
