"""Prints the benchmark results of bench/run.sh as one table of ratios.

Converter benchmarks come in threes, NAME/lib, NAME/floor and NAME/naive;
every other benchmark is listed with its time and throughput.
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
    parser.add_argument("results")
    parser.add_argument("--before")
    args = parser.parse_args()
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
    return 0


if __name__ == "__main__":
    sys.exit(main())
