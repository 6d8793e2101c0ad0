#!/usr/bin/python3
"""Idle cost of the running program with the Connection Center open, beside
the same program idle with only its main window: CPU time (user + system)
over the given seconds, under its own Xvfb with a fresh HOME.

Usage: /usr/bin/python3 bench/conncenter_idle.py [root] [seconds]
(root defaults to build/root, seconds to 30); writes bench/results/conncenter_idle.txt.
"""
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))
import qztest  # noqa: E402
import qzui  # noqa: E402


def main():
    root = Path(sys.argv[1] if len(sys.argv) > 1 else "build/root").resolve()
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
    with tempfile.TemporaryDirectory() as tmp:
        xserver = qztest.XServer(Path(tmp) / "x")
        xserver.start()
        try:
            dpy = xserver.connect()
            session = qztest.Session(root, Path(tmp))
            main_window = qzui.MainWindow(session, root, xserver, dpy)
            time.sleep(1)
            idle = qztest.idle_cpu_fraction(main_window.prog.pid, seconds)
            main_window.menu("toolsMenu", "toolsCCbutton")
            qztest.wait_window(dpy, timeout=30, instance="ccTopLevelShell")
            time.sleep(1)
            with_cc = qztest.idle_cpu_fraction(main_window.prog.pid, seconds)
            session.close()
        finally:
            xserver.stop()
    lines = [
        "idle, main window only:         %.4f s CPU per s (%.3f s over %.0f s)" % (idle, idle * seconds, seconds),
        "idle, Connection Center open:   %.4f s CPU per s (%.3f s over %.0f s)" % (with_cc, with_cc * seconds, seconds),
    ]
    out = HERE / "results" / "conncenter_idle.txt"
    out.parent.mkdir(exist_ok=True)
    out.write_text("\n".join(lines) + "\n")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
