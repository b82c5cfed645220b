#!/usr/bin/env python3
"""Joins Google Benchmark JSON results with bench/targets.tsv into one Markdown table.

usage: report.py TARGETS.tsv RESULT.json...

Each benchmark gives one row for its time and one for each of its counters: the median over
the repetitions where there were several, else the single run. A figure with no target shows
an em dash; the last column says whether a target was met.
"""
import fnmatch
import json
import re
import sys

STANDARD_KEYS = {
    "name", "family_index", "per_family_instance_index", "run_name", "run_type",
    "repetitions", "repetition_index", "threads", "iterations", "real_time", "cpu_time",
    "time_unit", "aggregate_name", "aggregate_unit", "label", "error_occurred",
    "error_message", "skipped", "skip_message",
}
TIME_UNITS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def load_targets(path):
    targets = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            if fields[0] == "figure":
                continue
            while len(fields) < 3:
                fields.append("-")
            targets.append(tuple(fields[:3]))
    return targets


def short_name(run_name):
    """BM_X/8/real_time or BM_Y/iterations:1/manual_time -> BM_X/8, BM_Y."""
    parts = [p for p in run_name.split("/")
             if p not in ("real_time", "manual_time", "process_time")
             and not re.fullmatch(r"(iterations|repeats|min_time|threads):.*", p)]
    return "/".join(parts)


def counter_unit(name):
    # Rates first: "lines_per_s" ends in "_s" too.
    for suffix, unit in (("_per_s", "/s"), ("/s", "/s"), ("per_second", "/s"),
                         ("MiB_per_day", "MiB/day"), ("percent_of_core", "% of a core"),
                         ("_ms", "ms"), ("_s", "s"), ("_MB", "MB")):
        if name.endswith(suffix):
            return unit
    if "bytes" in name or name == "uncompressed":
        return "bytes"
    return ""


def parse_target(text):
    m = re.fullmatch(r"\s*(<=|>=)\s*([0-9.eE+-]+)\s*(.*?)\s*", text)
    if not m:
        return None
    return m.group(1), float(m.group(2)), m.group(3)


def verdict(value, unit, target):
    t = parse_target(target)
    if t is None or value is None:
        return ""
    op, bound, tunit = t
    if unit in TIME_UNITS and tunit in TIME_UNITS:
        value = value * TIME_UNITS[unit] / TIME_UNITS[tunit]
    ok = value <= bound if op == "<=" else value >= bound
    return "yes" if ok else "**no**"


def fmt(value):
    if value is None:
        return "—"
    a = abs(value)
    if value == int(value):
        return f"{int(value):,}"
    if a < 1e-3:
        return f"{value:.3g}"
    if a >= 1000:
        return f"{value:,.0f}"
    return f"{value:.3g}" if a < 10 else f"{value:.4g}" if a < 100 else f"{value:.1f}"


def pretty_target(text):
    return text.replace("<=", "≤").replace(">=", "≥") if text.strip() not in ("", "-") else "—"


def figures(results):
    """(figure key, value, unit, error) for each benchmark, medians where repeated."""
    runs = {}
    order = []
    for b in results:
        key = short_name(b.get("run_name", b["name"]))
        if key not in runs:
            runs[key] = {}
            order.append(key)
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                runs[key]["median"] = b
        else:
            runs[key].setdefault("runs", []).append(b)
    for key in order:
        r = runs[key]
        b = r.get("median") or (r.get("runs") or [None])[0]
        if b is None:
            continue
        failed = [x for x in r.get("runs", []) if x.get("error_occurred")]
        if b.get("error_occurred") or (failed and "median" not in r):
            yield key, None, "", (b.get("error_message") or failed[0].get("error_message")
                                  or "failed")
            continue
        yield key, b["real_time"], b["time_unit"], None
        for name, value in b.items():
            if name in STANDARD_KEYS or not isinstance(value, (int, float)):
                continue
            yield f"{key} {name}", float(value), counter_unit(name), None


def matches(key, pattern):
    """A benchmark's pattern matches its time only; "name counter" matches that counter."""
    name, _, counter = key.partition(" ")
    pname, _, pcounter = pattern.partition(" ")
    return (fnmatch.fnmatchcase(name, pname) and bool(counter) == bool(pcounter)
            and fnmatch.fnmatchcase(counter, pcounter))


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    targets = load_targets(argv[1])
    print("| Figure | Median | Unit | Target | Met | Reference |")
    print("|---|---:|---|---|---|---|")
    for path in argv[2:]:
        try:
            with open(path, encoding="utf-8") as f:
                results = json.load(f).get("benchmarks", [])
        except (OSError, ValueError) as e:
            print(f"| {path} | — | | — | | could not be read: {e} |")
            continue
        for key, value, unit, error in figures(results):
            target, reference = "-", ""
            for pattern, t, ref in targets:
                if matches(key, pattern):
                    target, reference = t, ref
                    break
            if error:
                print(f"| `{key}` | — | | {pretty_target(target)} | **no** | "
                      f"not measured: {error} |")
                continue
            print(f"| `{key}` | {fmt(value)} | {unit} | {pretty_target(target)} | "
                  f"{verdict(value, unit, target)} | {reference} |")


if __name__ == "__main__":
    main(sys.argv)
