"""Runs a Google Benchmark binary and hands back its figures, for the
*.bench.sh wrappers: {(name, argument): seconds of real time per iteration}
(aggregates other than the median left out)."""

import json
import os
import subprocess


def run(binary, *args, env=None):
    out = subprocess.run([binary, "--benchmark_format=json", *args], env=dict(os.environ, **(env or {})),
                         check=True, capture_output=True, text=True).stdout
    figures = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        if b.get("error_occurred") or "time_unit" not in b:
            continue
        name = b.get("run_name", b["name"]).split("/")
        base, arg = name[0], int(name[1]) if len(name) > 1 and name[1].isdigit() else None
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        figures[(base, arg)] = b["real_time"] * scale
    return figures


def seconds(value):
    """A time as the tables show it."""
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6)):
        if value >= scale:
            return "%.3g %s" % (value / scale, unit)
    return "%.3g ns" % (value / 1e-9)
