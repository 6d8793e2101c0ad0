#!/usr/bin/python3
"""The running program's agent view with a folder of 10, 100 and 1,000
published applications from the fake agent server: the time from opening the
folder (Return on its row) to the list showing every application, the same
again once the icon pictures exist (they are made once and kept), the
program's resident memory with the 1,000 shown, and its idle CPU with the
agent view open and both refresh timers armed.

Usage: bench/agent_view.py [ROOT] [RUNS]   (ROOT defaults to build/root)
Results: bench/results/agent_view.txt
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
import test_agent_view as av  # noqa: E402

SIZES = (10, 100, 1000)
LETTERS = "ABCDEFGHIJKLMNOP"


def rss_kib(pid):
    for line in Path("/proc/%d/status" % pid).read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def timed_open(view, rows):
    """Opens row 1 and waits, polling tightly, until the list has rows."""
    view.select(1)
    t0 = time.monotonic()
    qzui.key(view.display, "Return")
    qztest.wait_for(lambda: view.items() == rows, 120, interval=0.002, what="%d rows" % rows)
    return time.monotonic() - t0


def measure(root, count, runs, idle_seconds):
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        priv = qztest.copy_root(root, tmp / "root")
        apps = [("app%04d" % i, "Application %04d" % i, "Many", "yra30", LETTERS[i % 16]) for i in range(count)]
        config = tmp / "config.xml"
        # Both refresh timers armed (hours), as a user's agent would run.
        config.write_text(av_config(), encoding="utf-8")
        server = av.FakeServer(tmp, apps, "--config", str(config))
        x = qztest.XServer(tmp / "x").start()
        session = qztest.Session(priv, tmp / "s")
        dpy = x.connect()
        try:
            view = av.start_view(session, priv, x, dpy, server)
            view.wait_items(1, "the folder")
            first, again = [], []
            for run in range(runs):
                (first if run == 0 else again).append(timed_open(view, count + 1))
                timed_open(view, 1)  # ".." back to the top
            view.select(1)
            qzui.key(view.display, "Return")
            view.wait_items(count + 1)
            rss = rss_kib(view.prog.pid)
            cpu = qztest.idle_cpu_fraction(view.prog.pid, idle_seconds) if idle_seconds else None
            view.close()
            return first[0], again, rss, cpu
        finally:
            session.close()
            x.stop()
            server.stop()


def av_config():
    base = "http://@SERVER@/Velmar/LMAgent/"
    return ('<?xml version="1.0" encoding="UTF-8"?><LMAgent_Configuration>'
            '<ConfigurationFile><Location replaceServerLocation="true">%sconfig.xml</Location>'
            "<Refresh><Poll><Enabled>true</Enabled><Period>2</Period></Poll></Refresh></ConfigurationFile>"
            '<Request><Enumeration><Location replaceServerLocation="true">%senum.jsp</Location><Refresh>'
            "<OnApplicationStart>true</OnApplicationStart><Poll><Enabled>true</Enabled><Period>1</Period></Poll>"
            '</Refresh></Enumeration><Resource><Location replaceServerLocation="true">%slaunch.jsp</Location>'
            "</Resource></Request><Logon><LogonMethod>anonymous</LogonMethod></Logon></LMAgent_Configuration>\n"
            % (base, base, base))


def main():
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else HERE.parent / "build" / "root"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    lines = ["agent view, whole program (%s)" % root,
             "(open = xdotool's Return, with its 60 ms key delay, to editres seeing every row: a floor near 100 ms)"]
    for count in SIZES:
        first, again, rss, cpu = measure(root, count, runs, 10 if count == SIZES[-1] else 0)
        line = ("%5d applications in one folder: open first %.1f ms, again median %.1f ms (%d runs); VmRSS %d KiB"
                % (count, first * 1000, statistics.median(again) * 1000, len(again), rss))
        if cpu is not None:
            line += "; idle CPU %.2f %% over 10 s (view open, both timers armed)" % (cpu * 100)
        lines.append(line)
        print(line, flush=True)
    out = HERE / "results" / "agent_view.txt"
    out.write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
