#!/usr/bin/python3
"""Connections through each proxy kind, against a direct connection in the
same run, and the bytes through a SOCKS 5 tunnel against nc through the same
proxy. The proxies are the real ones the tests use (dante, microsocks,
squid with Basic and NTLM, tinyproxy), started on loopback for the run.

Usage: /usr/bin/python3 bench/proxy.py [BUILD_DIR]   (default build; run as
root for squid's user switch). Writes bench/results/proxy.txt."""
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(SOURCE / "tests" / "e2e"))
import qzproxies  # noqa: E402

BUILD = Path(sys.argv[1] if len(sys.argv) > 1 else "build").resolve()
QZCTL = BUILD / "root" / "qzctl"
SETUP_RUNS = 30
BULK = 64 * 1024 * 1024


def settings(root, **keys):
    (root / "config").mkdir(parents=True, exist_ok=True)
    (root / "config" / "qzclient.ini").write_text("[QZClient]\n" + "".join("%s=%s\n" % kv for kv in keys.items()))


def one_connection(root, port):
    """Wall time of qzctl connect sending one byte and getting it back."""
    start = time.perf_counter()
    proc = subprocess.Popen([str(QZCTL), "-yraroot", str(root), "connect", "127.0.0.1", str(port)],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    proc.stdin.write(b"x")
    proc.stdin.flush()
    got = proc.stdout.read(1)
    elapsed = time.perf_counter() - start
    proc.stdin.close()
    proc.wait()
    if got != b"x":
        raise RuntimeError("no echo")
    return elapsed


class Sink:
    """Counts the bytes a connection brings, then closes."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(4)
        self.port = self.sock.getsockname()[1]
        threading.Thread(target=self._run, daemon=True).start()

    def _run(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            with conn:
                while conn.recv(1 << 20):
                    pass


def bulk(argv):
    """Seconds to push BULK bytes through argv (its standard input)."""
    block = b"\0" * (1 << 20)
    proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    start = time.perf_counter()
    for _ in range(BULK // len(block)):
        proc.stdin.write(block)
    proc.stdin.close()
    proc.wait()
    return time.perf_counter() - start


def main():
    work = Path(tempfile.mkdtemp(prefix="qzbench-proxy-"))
    os.chmod(work, 0o755)
    echo = qzproxies.Echo()
    peers = {}
    lines = []
    try:
        for name, start in (("dante", lambda d: qzproxies.dante(d)),
                            ("microsocks", lambda d: qzproxies.microsocks(d, "alice", "s3cret")),
                            ("tinyproxy", lambda d: qzproxies.tinyproxy(d)),
                            ("squid_basic", lambda d: qzproxies.squid(d, "basic", {"alice": "s3cret"})),
                            ("squid_ntlm", lambda d: qzproxies.squid(d, "ntlm"))):
            d = work / name
            d.mkdir()
            peers[name] = start(d)
        root = work / "root"
        kinds = [
            ("direct", {"ProxyType": "None"}),
            ("SOCKS 5 (dante)", {"ProxyType": "SocksV5", "ProxyHost": "127.0.0.1:%d" % peers["dante"].port}),
            ("SOCKS 4 (dante)", {"ProxyType": "SocksV4", "ProxyHost": "127.0.0.1:%d" % peers["dante"].port}),
            ("SOCKS 5 + password (microsocks)", {"ProxyType": "SocksV5",
                                                 "ProxyHost": "127.0.0.1:%d" % peers["microsocks"].port,
                                                 "ProxyUsername": "alice", "ProxyPassword": "s3cret"}),
            ("CONNECT (tinyproxy)", {"ProxyType": "Secure", "ProxyHost": "127.0.0.1:%d" % peers["tinyproxy"].port}),
            ("CONNECT + Basic (squid)", {"ProxyType": "Secure", "ProxyHost": "127.0.0.1:%d" % peers["squid_basic"].port,
                                         "ProxyUsername": "alice", "ProxyPassword": "s3cret"}),
            ("CONNECT + NTLM (squid)", {"ProxyType": "Secure", "ProxyHost": "127.0.0.1:%d" % peers["squid_ntlm"].port,
                                        "ProxyUsername": "DOM\\alice", "ProxyPassword": "pw"}),
        ]
        lines.append("Connection set-up through qzctl connect (process start, chain, echo of one byte),")
        lines.append("median of %d runs; ratio to the direct connection of the same run" % SETUP_RUNS)
        direct = None
        for label, keys in kinds:
            settings(root, **keys)
            one_connection(root, echo.port)
            times = [one_connection(root, echo.port) for _ in range(SETUP_RUNS)]
            median = statistics.median(times)
            direct = direct or median
            lines.append("  %-34s %8.2f ms  x%.2f" % (label, median * 1000, median / direct))

        sink = Sink()
        settings(root, ProxyType="SocksV5", ProxyHost="127.0.0.1:%d" % peers["dante"].port)
        ours = min(bulk([str(QZCTL), "-yraroot", str(root), "connect", "127.0.0.1", str(sink.port)]) for _ in range(3))
        nc = min(bulk(["nc", "-N", "-X", "5", "-x", "127.0.0.1:%d" % peers["dante"].port, "127.0.0.1", str(sink.port)])
                 for _ in range(3))
        lines.append("")
        lines.append("%d MiB through SOCKS 5 (dante), best of 3:" % (BULK >> 20))
        lines.append("  qzctl connect %8.1f MiB/s" % (BULK / ours / (1 << 20)))
        lines.append("  nc -X 5       %8.1f MiB/s" % (BULK / nc / (1 << 20)))
        lines.append("  qzctl / nc time ratio: %.2f" % (ours / nc))
    finally:
        for peer in peers.values():
            peer.stop()
        echo.stop()
    text = "\n".join(lines) + "\n"
    out = SOURCE / "bench" / "results" / "proxy.txt"
    out.parent.mkdir(parents=True, exist_ok=True)
    out.write_text(text)
    sys.stdout.write(text)


if __name__ == "__main__":
    main()
