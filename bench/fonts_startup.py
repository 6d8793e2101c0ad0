#!/usr/bin/python3
"""Startup time and resident memory with the Xft render table against the
core bitmap fonts the windows used before, in the same run: the same
program and root, the app-defaults file's looks block swapped. Runs are
interleaved so that both variants see the same machine.

The time is from the start of qzcmgr to its main window mapped (the splash's
fixed wait of 2 s is in both); the memory is VmRSS once the list is shown.

Usage: bench/fonts_startup.py [ROOT] [RUNS]   (ROOT defaults to build/root)
Results: bench/results/fonts_startup.txt
"""

import re
import statistics
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))
import qztest  # noqa: E402
import qzui  # noqa: E402

CORE_FONTS = """Qzcmgr*mainWindow*fontList: -adobe-helvetica-medium-r-normal--12-*-*-*-p-*-iso8859-1
Qzcmgr*AboutFormDialog*fontList: -adobe-helvetica-medium-r-normal--12-*-*-*-p-*-iso8859-1
Qzcmgr*DiagFormDialog*fontList: -adobe-helvetica-medium-r-normal--12-*-*-*-p-*-iso8859-1
"""
ENTRIES = [("Conn %03d" % i, "host%03d.example" % i) for i in range(100)]


def rss_kib(pid):
    for line in Path("/proc/%d/status" % pid).read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def core_font_root(root, dst):
    priv = qztest.copy_root(root, dst)
    res = priv / "Qzcmgr"
    text = res.read_text(encoding="latin-1")
    text = re.sub(r"(?m)^Qzcmgr\*(?:[\w.]*\.)?renderTable[^\n]*\n", "", text)
    text = re.sub(r"(?m)^Qzcmgr\*DiagLocation\.renderTable[^\n]*\n", "", text)
    res.write_text(text + CORE_FONTS, encoding="latin-1")
    return priv


def one_run(root, work):
    x = qztest.XServer(work / "x").start()
    dpy = x.connect()
    session = qztest.Session(root, work / "s")
    try:
        qzui.write_appsrv(root, ENTRIES, encoding="utf-8")
        t0 = time.monotonic()
        prog = session.qzcmgr(root=root, display=x.display)
        qztest.wait_window(dpy, timeout=60, **qzui.MAIN)
        elapsed = time.monotonic() - t0
        time.sleep(0.5)
        return elapsed, rss_kib(prog.pid)
    finally:
        session.close()
        x.stop()


def main():
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else HERE.parent / "build" / "root"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    results = {"core fonts": ([], []), "Xft render table": ([], [])}
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        roots = {"core fonts": core_font_root(root, tmp / "core"),
                 "Xft render table": qztest.copy_root(root, tmp / "xft")}
        for i in range(runs):
            for name, r in roots.items():
                t, rss = one_run(r, tmp / ("%s-%d" % (name.split()[0], i)))
                results[name][0].append(t)
                results[name][1].append(rss)
    lines = ["startup to main window (splash's 2 s wait included) and VmRSS, %d runs each, interleaved" % runs]
    med = {}
    for name, (times, rss) in results.items():
        med[name] = (statistics.median(times), statistics.median(rss))
        lines.append("%-17s startup median %.0f ms, VmRSS median %d KiB" % (name, med[name][0] * 1000, med[name][1]))
    (ct, cr), (xt, xr) = med["core fonts"], med["Xft render table"]
    lines.append("Xft against core: startup %+.1f %% (%+.0f ms), VmRSS %+d KiB"
                 % ((xt - ct) / ct * 100, (xt - ct) * 1000, xr - cr))
    print("\n".join(lines))
    out = HERE / "results" / "fonts_startup.txt"
    out.write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
