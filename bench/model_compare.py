#!/usr/bin/python3
"""Saved connections, measured two ways in one run, with the ratios printed.

    /usr/bin/python3 bench/model_compare.py BUILD_DIR [--out FILE]

1. In process (BUILD_DIR/bench/bench_model, Google Benchmark): the list, one
   entry read, one entry saved, the OK/Apply check, qzctl's list-and-show, and
   the one-pass floor (a plain C++ line scan), at 10 to 100,000 entries. It
   prints each operation's growth from 1,000 to 100,000 entries (100 is
   linear) and list-and-show over the floor.
2. As processes: `qzctl conn list` plus `qzctl conn show NAME` against
   BUILD_DIR/bench/bench_model_floor FILE NAME (the same work in one process
   and one pass) on files of 10,000 and 100,000 entries: the best of several
   runs of each, their ratio, and the peak resident memory that the file adds
   (peak of a run on the file minus peak of a run on a 10-entry file) over the
   file's size.
"""
import json
import os
import resource
import subprocess
import sys
import tempfile
import time
from pathlib import Path


def name(i):
    return "Connection %05d" % i


def write_file(path, n):
    parts = ["[QZClient]\nVersion=1\n\n[ApplicationServers]\n"]
    parts += ["%s=\n" % name(i) for i in range(n)]
    for i in range(n):
        parts.append("\n[%s]\nAddress=server%d.example\nUsername=user\nDomain=CORP\nScreenPercent=75\n"
                     "ClientAudio=On\nCompress=On\nProxyUseDefault=On\nEncryptionLevelSession=Basic\n"
                     "FileType=ext%d\nTransportDriver=TCP/IP\nWinStationDriver=YRA 3.0\n" % (name(i), i, i))
    Path(path).write_text("".join(parts))


PEAK = None  # bench_model_floor --peak: measures a process that it forks itself


def run(argv, env):
    """Wall time of one process."""
    start = time.perf_counter()
    subprocess.run(argv, env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def peak(argv, env):
    """Peak resident size (KiB) of one process."""
    proc = subprocess.run([str(PEAK), "--peak"] + argv, env=env, check=True, capture_output=True, text=True)
    return int(proc.stderr.split()[-1])


def best(argvs, env, rounds=7):
    times = [sum(run(argv, env) for argv in argvs) for _ in range(rounds)]
    peaks = [max(peak(argv, env) for argv in argvs) for _ in range(3)]
    return min(times), min(peaks)


def in_process(build, lines):
    out = subprocess.run([str(build / "bench" / "bench_model"), "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    rows = {b["name"]: b["real_time"] for b in json.loads(out)["benchmarks"] if b.get("run_type") == "iteration"}
    lines.append("In process (microseconds):")
    ops = ["List", "ReadOne", "SaveOne", "CheckChanges", "ListAndShow", "Floor"]
    sizes = [10, 1000, 10000, 100000]
    lines.append("%-14s" % "entries" + "".join("%12d" % n for n in sizes) + "   1k->100k (linear: 100)")
    for op in ops:
        t = [rows.get("BM_%s/%d" % (op, n)) for n in sizes]
        if None in t:
            continue
        lines.append("%-14s" % op + "".join("%12.1f" % v for v in t) + "   %8.1f" % (t[3] / t[1]))
    for n in sizes[1:]:
        lines.append("ListAndShow / Floor at %6d: %.2f" % (n, rows["BM_ListAndShow/%d" % n] / rows["BM_Floor/%d" % n]))


def processes(build, lines):
    qzctl = build / "tools" / "qzctl" / "qzctl"
    floor = build / "bench" / "bench_model_floor"
    global PEAK
    PEAK = floor
    lines.append("Processes: qzctl conn list + conn show, against the one-pass floor:")
    with tempfile.TemporaryDirectory(prefix="qzmodelbench") as tmp:
        root = Path(tmp)
        (root / "config").mkdir()
        (root / "config" / "qzclient.ini").write_text("[QZClient]\n")
        env = dict(os.environ, HOME=str(root), LC_ALL="C")
        path = root / "config" / "appsrv.ini"
        write_file(path, 10)
        qz = lambda n: [[str(qzctl), "-yraroot", str(root), "conn", "list"],
                        [str(qzctl), "-yraroot", str(root), "conn", "show", name(n // 2)]]
        _, base_q = best(qz(10), env, 3)
        _, base_f = best([[str(floor), str(path), name(5)]], env, 3)
        for n in (10000, 100000):
            write_file(path, n)
            size_kib = path.stat().st_size / 1024.0
            tq, pq = best(qz(n), env)
            tf, pf = best([[str(floor), str(path), name(n // 2)]], env)
            lines.append("%6d entries (%.1f MB): qzctl %.1f ms, floor %.1f ms, ratio %.2f; "
                         "peak memory over the file's size: qzctl %.2f, floor %.2f"
                         % (n, size_kib / 1024, tq * 1000, tf * 1000, tq / tf,
                            (pq - base_q) / size_kib, (pf - base_f) / size_kib))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = Path(sys.argv[1]).resolve()
    lines = [time.strftime("%Y-%m-%dT%H:%M:%S%z")]
    if "--processes-only" not in sys.argv:
        in_process(build, lines)
    processes(build, lines)
    text = "\n".join(lines) + "\n"
    sys.stdout.write(text)
    if "--out" in sys.argv:
        Path(sys.argv[sys.argv.index("--out") + 1]).write_text(text)


if __name__ == "__main__":
    main()
