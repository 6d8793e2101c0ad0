#!/usr/bin/python3
"""Times the INI benchmark beside Python's configparser on the same files and
prints both (bench/config.bench.sh runs it for bench/run).

Usage: config_compare.py [BUILD_DIR]   (default: ../build)

configparser parses the whole file into a dictionary; it is timed reading the
file and looking up the same key the benchmark reads. The ratio printed is
configparser's time over ours (above 1: ours is faster)."""

import configparser
import json
import os
import subprocess
import sys
import tempfile
import timeit

HERE = os.path.dirname(os.path.abspath(__file__))
SIZES = (10, 1000, 10000)


def run_bench(binary, directory):
    env = dict(os.environ, QZ_BENCH_DIR=directory)
    out = subprocess.run([binary, "--benchmark_format=json"], env=env, check=True,
                         capture_output=True, text=True).stdout
    results = {}
    for b in json.loads(out)["benchmarks"]:
        name, size = b["name"].split("/")
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        results[(name, int(size))] = b["real_time"] * scale
    return results


def time_configparser(path, section):
    def read():
        parser = configparser.ConfigParser(interpolation=None, strict=False)
        parser.optionxform = str
        parser.read(path)
        return parser[section]["Address"]
    runs, total = timeit.Timer(read).autorange()
    best = min(timeit.repeat(read, number=runs, repeat=3)) / runs
    return best


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build")
    binary = os.path.join(build, "bench", "config_bench")
    with tempfile.TemporaryDirectory(prefix="qz-config-bench-") as directory:
        ours = run_bench(binary, directory)
        lines = ["INI storage (seconds per operation; ratio = configparser / ours)", ""]
        lines.append("%-8s %12s %12s %12s %14s %8s %8s" % ("sections", "read sect", "read key", "rewrite key",
                                                        "configparser", "ratio", "ratio"))
        lines.append("%-8s %12s %12s %12s %14s %8s %8s" % ("", "", "", "", "read+get", "/sect", "/key"))
        for n in SIZES:
            path = os.path.join(directory, "sections_%d.ini" % n)
            ref = time_configparser(path, "Connection %d" % (n // 2))
            sect, key, rewrite = (ours[(b, n)] for b in ("BM_ReadSection", "BM_ReadKey", "BM_RewriteKey"))
            lines.append("%-8d %12.3g %12.3g %12.3g %14.3g %8.1f %8.1f" % (n, sect, key, rewrite, ref, ref / sect,
                                                                       ref / key))
        growth = [ours[("BM_RewriteKey", SIZES[-1])] / ours[("BM_RewriteKey", SIZES[-2])],
                  ours[("BM_ReadSection", SIZES[-1])] / ours[("BM_ReadSection", SIZES[-2])]]
        lines.append("")
        lines.append("growth 1,000 -> 10,000 sections: rewrite x%.1f, read section x%.1f (linear: about x10)"
                     % tuple(growth))
        for n in SIZES[1:]:
            path = os.path.join(directory, "sections_%d.ini" % n)
            ref = time_configparser(path, "Connection %d" % (n // 2))
            lines.append("ratio configparser / ours at %d sections: read section %.1f, read key %.1f"
                         % (n, ref / ours[("BM_ReadSection", n)], ref / ours[("BM_ReadKey", n)]))
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
