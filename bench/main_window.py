#!/usr/bin/python3
"""The running program with 10, 1,000 and 10,000 saved connections: the time
from a double-click on an entry to its engine's start record, and the
program's resident memory once the list is shown.

The program runs under its own Xvfb with a fresh HOME; editres finds the list
(a build linked with -no-pie is needed for it) and xdotool double-clicks.

Usage: bench/main_window.py [ROOT] [RUNS]   (ROOT defaults to build/root)
Results: bench/results/main_window.txt (with the in-process figures of
bench_main_window appended by hand).
"""

import statistics
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))
import qztest  # noqa: E402
import qzui  # noqa: E402

SIZES = (10, 1000, 10000)


def rss_kib(pid):
    for line in Path("/proc/%d/status" % pid).read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def measure(root, count, runs):
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        priv = qztest.copy_root(root, tmp / "root")
        x = qztest.XServer(tmp / "x").start()
        session = qztest.Session(priv, tmp / "s")
        dpy = x.connect()
        try:
            entries = [("Conn %05d" % i, "host%05d.example" % i) for i in range(count)]
            main = qzui.MainWindow(session, priv, x, dpy, entries, timeout=120)
            rss = rss_kib(main.prog.pid)
            times = []
            for run in range(runs):
                px, py = main.row_point(1 + run % 5)
                t0 = time.monotonic()
                qzui.click(x.display, px, py, repeat=2)
                qztest.wait_records(session.record, run + 1, 120)
                times.append(time.monotonic() - t0)
                # A started engine would only be signalled again: end it.
                for rec in session.engine_records():
                    if rec.kind == "start" and qztest.pid_alive(rec.pid):
                        qztest.stop_pid(rec.pid)
            main.close()
            return rss, times
        finally:
            session.close()
            x.stop()


def main():
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else HERE.parent / "build" / "root"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    lines = ["main window, whole program (%s)" % root]
    for count in SIZES:
        rss, times = measure(root, count, runs)
        lines.append("%6d entries: double-click to engine start median %.1f ms (%d runs); VmRSS %d KiB"
                     % (count, statistics.median(times) * 1000, runs, rss))
        print(lines[-1], flush=True)
    out = HERE / "results" / "main_window.txt"
    out.write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
