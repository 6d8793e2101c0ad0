#!/usr/bin/python3
"""The whole program beside a plain Motif program of the same shape
(motif_reference), each on its own private Xvfb with a fresh HOME:

- startup: from the start to the main window's map, less the splash's fixed
  2000 ms for qzcmgr (the reference has no splash);
- idle: wake-ups (context switches of all its threads) and CPU time over
  the given seconds, with the main window alone and with the Connection
  Center open;
- exit: from Ctrl+Q, and from SIGTERM, to the end of the process.

Usage: program.py ROOT BUILD [SECONDS] [RUNS]   (60 s idle, 5 runs)
Prints its figures; ratio lines are ours / the reference.
"""

import os
import signal
import statistics
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))
import qztest  # noqa: E402
import qzui  # noqa: E402

SPLASH_MS = 2000
SETTLE_S = 6
REFERENCE = dict(wm_class_name="MotifReference")


def wakeups(pid):
    """Context switches of every thread of pid so far: each is a wake-up."""
    total = 0
    for task in Path("/proc/%d/task" % pid).iterdir():
        for line in (task / "status").read_text().splitlines():
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                total += int(line.split()[1])
    return total


def idle(pid, seconds):
    w0, c0 = wakeups(pid), qztest.cpu_seconds(pid)
    time.sleep(seconds)
    return wakeups(pid) - w0, qztest.cpu_seconds(pid) - c0


class World:
    """A private X server, a copy of the root and a home, for one run."""

    def __init__(self, root, tmp):
        self.tmp = Path(tmp)
        self.root = qztest.copy_root(root, self.tmp / "root")
        self.x = qztest.XServer(self.tmp / "x").start()
        self.dpy = self.x.connect()
        self.session = qztest.Session(self.root, self.tmp / "s")

    def close(self):
        self.session.close()
        try:
            self.dpy.close()
        except qztest.X_ERRORS:
            pass
        self.x.stop()


def start_and_map(world, reference, build):
    """(program, its main window, ms from start to the window's map)."""
    watcher = qztest.MapWatcher(world.x.display)
    t0 = time.monotonic()
    if reference:
        prog = qztest.Program([Path(build) / "bench" / "motif_reference"],
                              world.session.env(display=world.x.display), world.tmp, "reference")
        world.session.programs.append(prog)
        window = qztest.wait_window(world.dpy, timeout=60, **REFERENCE)
    else:
        prog = world.session.qzcmgr(display=world.x.display)
        window = qztest.wait_window(world.dpy, timeout=60, **qzui.MAIN)
    mapped = qztest.wait_for(lambda: next((l.mapped for l in watcher.snapshot()
                                           if l.window == window.id and l.mapped), None), 10)
    watcher.close()
    return prog, window, (mapped - t0) * 1000.0


def startup_ms(root, build, reference):
    with tempfile.TemporaryDirectory() as tmp:
        world = World(root, tmp)
        try:
            prog, _, ms = start_and_map(world, reference, build)
            prog.stop()
            return ms - (0 if reference else SPLASH_MS)
        finally:
            world.close()


def exit_ms(root, build, reference, how):
    with tempfile.TemporaryDirectory() as tmp:
        world = World(root, tmp)
        try:
            prog, window, _ = start_and_map(world, reference, build)
            time.sleep(0.5)
            # The pointer goes over the window first: without a window
            # manager the keyboard focus follows it.
            g = window.get_geometry()
            t = g.root.translate_coords(window, 0, 0)
            qzui.xdo(world.x.display, "mousemove", "--sync", t.x + g.width // 2, t.y + g.height // 2)
            t0 = time.monotonic()
            if how == "term":
                os.kill(prog.pid, signal.SIGTERM)
            else:
                qzui.xdo(world.x.display, "key", "ctrl+q")
            prog.wait(30)
            return (time.monotonic() - t0) * 1000.0
        finally:
            world.close()


def idle_figures(root, build, seconds, reference):
    with tempfile.TemporaryDirectory() as tmp:
        world = World(root, tmp)
        try:
            # Settled first: the editres requests that find the menu leave Xt
            # a selection time-out of 5 s to run out.
            if reference:
                prog, _, _ = start_and_map(world, True, build)
                time.sleep(SETTLE_S)
                return [idle(prog.pid, seconds)]
            main = qzui.MainWindow(world.session, world.root, world.x, world.dpy)
            time.sleep(SETTLE_S)
            alone = idle(main.prog.pid, seconds)
            main.menu("toolsMenu", "toolsCCbutton")
            qztest.wait_window(world.dpy, timeout=30, instance="ccTopLevelShell")
            time.sleep(SETTLE_S)
            with_cc = idle(main.prog.pid, seconds)
            main.close()
            return [alone, with_cc]
        finally:
            world.close()


def ratio(ours, reference):
    if reference > 0:
        return "%.2f" % (ours / reference)
    return "n/a (both 0)" if ours == 0 else "inf (reference 0)"


def main():
    root = Path(sys.argv[1]).resolve()
    build = Path(sys.argv[2]).resolve()
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 60.0
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    out = []

    ours = statistics.median(startup_ms(root, build, False) for _ in range(runs))
    ref = statistics.median(startup_ms(root, build, True) for _ in range(runs))
    out.append("startup to the main window's map, median of %d (ms): qzcmgr %.0f beyond the splash's %d ms, "
               "reference %.0f" % (runs, ours, SPLASH_MS, ref))
    out.append("ratio startup work, qzcmgr / minimal Motif program: %s" % ratio(ours, ref))

    (w_main, c_main), (w_cc, c_cc) = idle_figures(root, build, seconds, False)
    [(w_ref, c_ref)] = idle_figures(root, build, seconds, True)
    out.append("idle over %.0f s: main window %d wake-ups, %.3f s CPU; Connection Center open %d wake-ups, "
               "%.3f s CPU; reference %d wake-ups, %.3f s CPU" % (seconds, w_main, c_main, w_cc, c_cc, w_ref, c_ref))
    out.append("ratio idle wake-ups, main window / minimal Motif program: %s (%d / %d)"
               % (ratio(w_main, w_ref), w_main, w_ref))
    out.append("ratio idle wake-ups, Connection Center open / minimal Motif program: %s (%d / %d)"
               % (ratio(w_cc, w_ref), w_cc, w_ref))

    for how, name in (("key", "Ctrl+Q"), ("term", "SIGTERM")):
        ours = statistics.median(exit_ms(root, build, False, how) for _ in range(runs))
        ref = statistics.median(exit_ms(root, build, True, how) for _ in range(runs))
        out.append("exit from %s to the end of the process, median of %d (ms): qzcmgr %.1f, reference %.1f"
                   % (name, runs, ours, ref))
        out.append("ratio exit after %s, qzcmgr / minimal Motif program: %s" % (name, ratio(ours, ref)))
    print("\n".join(out))


if __name__ == "__main__":
    main()
