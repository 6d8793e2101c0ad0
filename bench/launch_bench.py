#!/usr/bin/python3
"""Time from starting a saved connection to the session engine's exec, with
10 and 10,000 saved connections.

`qzcmgr -desc NAME` runs under its own Xvfb; its splash holds the start for a
fixed 2000 ms, which is taken off (the figure printed is what the user waits
beyond it). `qzctl launch NAME` does the same work without a window. The
engine of a private copy of the root is a small script that writes the
wall-clock time of its exec and exits.

Usage: bench/launch_bench.py [ROOT] [RUNS]   (ROOT defaults to build/root)
Prints its figures (bench/launch.bench.sh runs it for bench/run).
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))
import qztest  # noqa: E402

SPLASH_MS = 2000
SIZES = (10, 10000)


def appsrv(count):
    names = ["Conn %05d" % i for i in range(count)]
    keys = "".join("%s=\n" % n for n in names)
    sections = "".join("\n[%s]\nAddress=host%d.example\nUsername=u\nFileType=t%d\n" % (n, i, i)
                       for i, n in enumerate(names))
    return names, "[ApplicationServers]\n" + keys + sections


def engine_script(stamp):
    return "#!/bin/sh\ndate +%%s.%%N > %s\n" % stamp


def one_run(argv, env, stamp, timeout=120):
    if stamp.exists():
        stamp.unlink()
    t0 = time.time()
    proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    status = proc.wait(timeout)
    if status != 0:
        raise RuntimeError("%s ended with %d" % (argv[0], status))
    # The engine runs on after the program has ended.
    qztest.wait_for(lambda: stamp.exists() and stamp.read_text().endswith("\n"), 30,
                    what="the engine's time stamp")
    return (float(stamp.read_text()) - t0) * 1000.0


def main():
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else HERE.parent / "build" / "root"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    work = Path(tempfile.mkdtemp(prefix="qzlaunch-bench-"))
    lines = ["# ms from the start of the program to the engine's exec (median of %d runs)" % runs,
             "# qzcmgr figures exclude the splash's fixed %d ms" % SPLASH_MS,
             "%-8s %14s %14s" % ("entries", "qzcmgr -desc", "qzctl launch")]
    ratios = []
    server = qztest.XServer(work / "xvfb").start()
    keep = server.connect()
    try:
        for count in SIZES:
            private = qztest.copy_root(root, work / ("root-%d" % count))
            names, text = appsrv(count)
            (private / "config" / "appsrv.ini").write_text(text)
            stamp = work / "stamp"
            engine = private / "qzyra"
            engine.unlink()
            engine.write_text(engine_script(stamp))
            engine.chmod(0o755)
            home = work / ("home-%d" % count)
            home.mkdir()
            env = qztest.x_env(server.display, HOME=str(home), YRAROOT=str(private))
            target = names[-1]
            gui = [one_run([private / "qzcmgr", "-desc", target], env, stamp) - SPLASH_MS
                   for _ in range(runs)]
            cli = [one_run([private / "qzctl", "launch", target], env, stamp) for _ in range(runs)]
            lines.append("%-8d %14.1f %14.1f" % (count, statistics.median(gui), statistics.median(cli)))
            ratios.append("ratio start at %d entries, qzcmgr -desc beyond the splash / qzctl launch: %.2f"
                          % (count, statistics.median(gui) / statistics.median(cli)))
    finally:
        keep.close()
        server.stop()
        shutil.rmtree(work, ignore_errors=True)
    sys.stdout.write("\n".join(lines + ratios) + "\n")


if __name__ == "__main__":
    main()
