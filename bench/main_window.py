#!/usr/bin/python3
"""The running program with 10, 1,000 and 10,000 saved connections: the time
from a double-click on an entry to its engine's start record, and the
program's resident memory once the list is shown.

The program runs under its own Xvfb with a fresh HOME; editres finds the list
(a build linked with -no-pie is needed for it) and xdotool double-clicks.

Beside it, the resident memory of a plain Motif program of the same shape
(motif_reference from BUILD) on the same kind of server.

Usage: bench/main_window.py [ROOT] [RUNS] [BUILD]   (ROOT defaults to build/root)
Prints its figures (bench/main_window.bench.sh runs it for bench/run).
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


def reference_rss(build):
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        x = qztest.XServer(tmp / "x").start()
        dpy = x.connect()
        prog = qztest.Program([Path(build) / "bench" / "motif_reference"],
                              qztest.x_env(x.display, HOME=str(tmp)), tmp, "reference")
        try:
            qztest.wait_window(dpy, timeout=60, wm_class_name="MotifReference")
            time.sleep(1)
            return rss_kib(prog.pid)
        finally:
            prog.stop()
            x.stop()


def main():
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else HERE.parent / "build" / "root"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    build = Path(sys.argv[3]) if len(sys.argv) > 3 else HERE.parent / "build"
    print("main window, whole program")
    first = None
    for count in SIZES:
        rss, times = measure(root, count, runs)
        first = first or rss
        print("%6d entries: double-click to engine start median %.1f ms (%d runs); VmRSS %d KiB"
              % (count, statistics.median(times) * 1000, runs, rss), flush=True)
    ref = reference_rss(build)
    print("minimal Motif program: VmRSS %d KiB" % ref)
    print("ratio resident memory at %d entries, qzcmgr / minimal Motif program: %.2f" % (SIZES[0], first / ref))


if __name__ == "__main__":
    main()
