"""What the HTTP and SSL browse tests share: a private installation root, the
XML browse responder, real TLS servers and relays started on loopback, and
qzctl run against the root. Every process is stopped by its pid."""
import json
import os
import socket
import subprocess
import time
from pathlib import Path

ROOT = Path(os.environ.get("QZ_ROOT", ""))
SOURCE = Path(os.environ.get("QZ_SOURCE_DIR", Path(__file__).resolve().parents[2]))
RESPONDER = SOURCE / "tests" / "peers" / "xml_browse_server.py"
PYTHON = "/usr/bin/python3"


def free_port(host="127.0.0.1"):
    with socket.socket() as s:
        s.bind((host, 0))
        return s.getsockname()[1]


def wait_port(port, host="127.0.0.1", timeout=15.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with socket.socket() as s:
            s.settimeout(0.2)
            if s.connect_ex((host, port)) == 0:
                return
        time.sleep(0.05)
    raise AssertionError("nothing listens on %s:%d" % (host, port))


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class Processes:
    """The peers of one test, stopped at its end."""

    def __init__(self, tmp):
        self.tmp = Path(tmp)
        self.procs = []

    def responder(self, *options, bind="127.0.0.1", tls=None):
        log = self.tmp / ("responder-%d.log" % len(self.procs))
        argv = [PYTHON, str(RESPONDER), "--bind", bind, "--log", str(log), "--lifetime", "120"]
        if tls:
            argv += ["--tls", str(tls["cert"]), str(tls["key"])]
        proc = subprocess.Popen(argv + [str(o) for o in options], stdout=subprocess.PIPE, text=True)
        self.procs.append(proc)
        line = proc.stdout.readline()
        assert line.startswith("READY"), line
        proc.port = int(line.split()[1])
        proc.log = log
        return proc

    def start(self, argv, port=None, host="127.0.0.1", **kw):
        proc = subprocess.Popen([str(a) for a in argv], stdin=kw.pop("stdin", subprocess.DEVNULL), stdout=kw.pop("stdout", subprocess.DEVNULL),
                                stderr=kw.pop("stderr", subprocess.DEVNULL), **kw)
        self.procs.append(proc)
        if port:
            wait_port(port, host)
        return proc

    def stunnel(self, accept_host, accept_port, connect, cert):
        conf = self.tmp / ("stunnel-%d.conf" % accept_port)
        conf.write_text("foreground = yes\npid =\n[relay]\naccept = %s:%d\ncert = %s\nkey = %s\nconnect = %s\n"
                        % (accept_host, accept_port, cert["cert"], cert["key"], connect))
        return self.start(["stunnel4", conf], port=accept_port, host=accept_host)

    def microsocks(self, port):
        return self.start(["microsocks", "-i", "127.0.0.1", "-p", port], port=port)

    def close(self):
        for proc in self.procs:
            stop(proc)


def requests(log):
    with open(log) as f:
        return [json.loads(line) for line in f if line.strip()]


def make_root(tmp):
    """A private root: our libraries, our config files and an empty key store."""
    r = Path(tmp) / "root"
    (r / "config").mkdir(parents=True)
    for lib in ("GLYPHCONV.DLL", "libvlmssl.so"):
        if (ROOT / lib).exists():
            os.symlink(ROOT / lib, r / lib)
    (r / "config" / "qzclient.ini").write_text("[QZClient]\n")
    (r / "config" / "module.ini").write_text("[QZClient]\nBrowserTimeout=1000\n")
    return r


def write_connections(root, **sections):
    text = "[ApplicationServers]\n" + "".join("%s=\n" % n for n in sections)
    for name, keys in sections.items():
        text += "\n[%s]\n" % name + "".join("%s=%s\n" % kv for kv in keys.items())
    (Path(root) / "config" / "appsrv.ini").write_text(text, encoding="utf-8")


def qzctl(root, *args, timeout=120):
    env = {"PATH": "/usr/bin:/bin", "HOME": str(root), "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8",
           "YRAROOT": str(root)}
    start = time.monotonic()
    proc = subprocess.run([str(ROOT / "qzctl"), "-yraroot", str(root)] + [str(a) for a in args],
                          capture_output=True, timeout=timeout, env=env)
    proc.elapsed = time.monotonic() - start
    proc.out = proc.stdout.decode("utf-8")
    proc.err = proc.stderr.decode("utf-8", "replace")
    return proc
