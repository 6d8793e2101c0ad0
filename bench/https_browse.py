#!/usr/bin/python3
"""HTTPS browse of 1,000 server names: `qzctl browse servers` against the XML
browse responder behind stunnel, beside curl posting the same two documents
(protocol information, then the server list) to the same server over one
connection, in the same run. Certificates are made here.

Run by bench/run (https_browse.bench.sh), or alone after an install:
    cmake --install build --prefix build/root
    /usr/bin/python3 bench/https_browse.py --root build/root [--runs 30]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))

from browsepeers import Processes, free_port, make_root, write_connections  # noqa: E402
from sslcerts import Certificates  # noqa: E402

PROLOG = '<?xml version="1.0"?>\r\n<!DOCTYPE OrvexProtocol SYSTEM "Orvex.dtd">\r\n'
PROTOCOL = (PROLOG + '<OrvexProtocol version="1.1"><RequestProtocolInfo><ServerAddress addresstype="dot-port" />'
            '</RequestProtocolInfo></OrvexProtocol>\r\n')
SERVERS = (PROLOG + '<OrvexProtocol version="1.1"><RequestServerData><ServerType>all</ServerType><ClientType>'
           'yra30</ClientType></RequestServerData></OrvexProtocol>\r\n')


def timed(argv, env=None):
    start = time.perf_counter()
    proc = subprocess.run(argv, capture_output=True, env=env, timeout=60)
    elapsed = time.perf_counter() - start
    if proc.returncode != 0:
        raise SystemExit("failed: %s\n%s" % (" ".join(map(str, argv)), proc.stderr.decode(errors="replace")))
    return elapsed, proc.stdout


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True, help="the installed root (with qzctl and libvlmssl.so)")
    p.add_argument("--runs", type=int, default=30)
    p.add_argument("--names", type=int, default=1000)
    args = p.parse_args()
    installed = Path(args.root).resolve()
    os.environ["QZ_ROOT"] = str(installed)
    import browsepeers
    browsepeers.ROOT = installed

    tmp = Path(tempfile.mkdtemp(prefix="qz-https-bench-"))
    certs = Certificates(tmp / "certs")
    root = make_root(tmp)
    certs.install_trust(root)
    peers = Processes(tmp)
    try:
        responder = peers.responder("--servers", args.names, "--server-template", "Sérveur-Ωmega-{:04d}")
        port = free_port()
        peers.stunnel("127.0.0.1", port, "127.0.0.1:%d" % responder.port, certs.good)
        write_connections(root, Farm={"BrowserProtocol": "HTTPonTCP", "HttpBrowserAddress": "127.0.0.1:%d" % port,
                                      "SSLEnable": "On", "SSLProxyHost": "!", "SSLCommonName": "localhost"})
        (tmp / "protocol.xml").write_text(PROTOCOL)
        (tmp / "servers.xml").write_text(SERVERS)
        env = {"PATH": "/usr/bin:/bin", "HOME": str(root), "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8",
               "YRAROOT": str(root)}
        qz = [str(installed / "qzctl"), "-yraroot", str(root), "browse", "servers", "Farm"]
        url = "https://localhost:%d/scripts/WLmBr.dll" % port
        common = ["-s", "--cacert", str(certs.root["leaf"]), "-H", "Content-type: text/xml"]
        curl = (["curl"] + common + ["--data-binary", "@%s" % (tmp / "protocol.xml"), url, "-o", "/dev/null",
                                     "--next"] + common + ["--data-binary", "@%s" % (tmp / "servers.xml"), url])
        _, out = timed(qz, env)
        count = len(out.decode().splitlines())
        assert count == args.names, count
        _, out = timed(curl)
        assert out.count(b"<ServerName>") == args.names
        ours, theirs = [], []
        for _ in range(args.runs):
            ours.append(timed(qz, env)[0])
            theirs.append(timed(curl)[0])
    finally:
        peers.close()
    q, c = statistics.median(ours), statistics.median(theirs)
    print("HTTPS browse of %d names (TLS via stunnel, %d runs, median wall time of a whole process)"
          % (args.names, args.runs))
    print("qzctl browse servers: %.1f ms" % (q * 1000))
    print("curl, the same two requests: %.1f ms" % (c * 1000))
    print("ratio qzctl browse / curl: %.2f (goal: within 2)" % (q / c))


if __name__ == "__main__":
    main()
