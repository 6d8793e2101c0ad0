"""qzctl browse against the fake master browser, inside a network namespace
that each test module creates and removes: loopback plus a veth pair, so the
broadcast search and port 1604 stay on this machine and away from other tests.
"""
import json
import os
import shutil
import subprocess
import tempfile
import time
import uuid
from pathlib import Path

import pytest

ROOT = Path(os.environ.get("QZ_ROOT", ""))
SOURCE = Path(os.environ.get("QZ_SOURCE_DIR", Path(__file__).resolve().parents[2]))
FAKE = SOURCE / "tests" / "peers" / "fake_master_browser.py"
PYTHON = "/usr/bin/python3"

SERVER_TEMPLATE = "Sérveur-Ωmega-{:04d}"
APP_TEMPLATE = "Büro Größe ✓ {:04d}"

pytestmark = pytest.mark.skipif(os.geteuid() != 0, reason="network namespaces need root")


def run(*args, check=True):
    return subprocess.run(args, check=check, capture_output=True, text=True, timeout=30)


@pytest.fixture(scope="module")
def netns():
    if not (ROOT / "qzctl").exists():
        pytest.skip("no installed qzctl under QZ_ROOT")
    name = "qzbr-" + uuid.uuid4().hex[:8]
    run("ip", "netns", "add", name)
    try:
        ns = ["ip", "-n", name]
        run(*ns, "link", "set", "lo", "up")
        run(*ns, "link", "add", "va", "type", "veth", "peer", "name", "vb")
        run(*ns, "addr", "add", "10.99.0.1/24", "brd", "+", "dev", "va")
        run(*ns, "addr", "add", "10.99.0.2/24", "brd", "+", "dev", "vb")
        for extra in ("10.99.0.3", "10.99.0.11", "10.99.0.12", "10.99.0.13"):
            run(*ns, "addr", "add", extra + "/24", "dev", "vb")
        run(*ns, "link", "set", "va", "up")
        run(*ns, "link", "set", "vb", "up")
        yield name
    finally:
        run("ip", "netns", "del", name, check=False)


class Fake:
    """One fake master browser inside the namespace, stopped by its pid."""

    def __init__(self, ns, bind, *options, log=None):
        self.log_path = log
        self.proc = subprocess.Popen(
            ["ip", "netns", "exec", ns, PYTHON, str(FAKE), "--bind", bind, "--port", "1604",
             "--lifetime", "120"] + (["--log", log] if log else []) + list(options),
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("READY"):
            self.stop()
            raise AssertionError("fake browser did not start: " + self.proc.stderr.read())

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def received(self):
        with open(self.log_path) as f:
            return [json.loads(line) for line in f if line.strip()]


@pytest.fixture
def fakes(netns):
    started = []

    def start(bind, *options, log=None):
        fake = Fake(netns, bind, *options, log=log)
        started.append(fake)
        return fake

    yield start
    for fake in started:
        fake.stop()


@pytest.fixture
def root(tmp_path):
    """A private installation root: the conversion library and our own config files."""
    r = tmp_path / "root"
    (r / "config").mkdir(parents=True)
    lib = ROOT / "GLYPHCONV.DLL"
    if lib.exists():
        os.symlink(lib, r / "GLYPHCONV.DLL")
    (r / "config" / "qzclient.ini").write_text("[QZClient]\nBrowserProtocol=UDP\n")
    (r / "config" / "module.ini").write_text("[QZClient]\nBrowserTimeout=1000\n")
    return r


def write_connections(root, **sections):
    text = "[ApplicationServers]\n" + "".join("%s=\n" % n for n in sections)
    for name, keys in sections.items():
        text += "\n[%s]\n" % name + "".join("%s=%s\n" % kv for kv in keys.items())
    (root / "config" / "appsrv.ini").write_text(text, encoding="utf-8")


def qzctl(netns, root, *args):
    env = {"PATH": "/usr/bin:/bin", "HOME": str(root), "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
    start = time.monotonic()
    proc = subprocess.run(["ip", "netns", "exec", netns, str(ROOT / "qzctl"), "-yraroot", str(root)] + list(args),
                          capture_output=True, timeout=120, env=env)
    proc.elapsed = time.monotonic() - start
    proc.out = proc.stdout.decode("utf-8")
    proc.err = proc.stderr.decode("utf-8", "replace")
    return proc


def names(template, count):
    return [template.format(i) for i in range(count)]


@pytest.mark.parametrize("count", [0, 1, 1000])
@pytest.mark.parametrize("how", ["address", "broadcast"])
def test_lists_of_servers_and_applications(netns, fakes, root, how, count):
    bind = "127.0.0.1" if how == "address" else "0.0.0.0"
    fakes(bind, "--servers", str(count), "--apps", str(count))
    keys = {"BrowserRetry": "2"}
    if how == "address":
        keys["TcpBrowserAddress"] = "127.0.0.1"
    write_connections(root, Farm=keys)
    for kind, template, empty in (("servers", SERVER_TEMPLATE, "E_CSM_NO_SERVERS"),
                                  ("apps", APP_TEMPLATE, "E_CSM_NO_APPLICATIONS")):
        proc = qzctl(netns, root, "browse", kind, "Farm")
        if count == 0:
            assert proc.returncode != 0
            assert "(%s)" % empty in proc.err, proc.err
            assert proc.out == ""
        else:
            assert proc.returncode == 0, proc.err
            assert proc.out.splitlines() == names(template, count)


def test_first_master_of_a_group_that_answers_is_used(netns, fakes, root):
    fakes("10.99.0.1", "--silent")
    fakes("10.99.0.2", "--servers", "2", "--server-template", "Second-{:02d}")
    fakes("10.99.0.3", "--servers", "2", "--server-template", "Third-{:02d}", "--delay-ms", "300")
    write_connections(root, Farm={"TcpBrowserAddress": "10.99.0.1", "TcpBrowserAddress2": "10.99.0.2",
                                  "TcpBrowserAddress3": "10.99.0.3"})
    proc = qzctl(netns, root, "browse", "servers", "Farm")
    assert proc.returncode == 0, proc.err
    assert proc.out.splitlines() == ["Second-00", "Second-01"]


def test_groups_are_retried_in_order_then_no_master(netns, fakes, root, tmp_path):
    logs = {}
    for address in ("10.99.0.11", "10.99.0.12", "10.99.0.13"):
        logs[address] = str(tmp_path / (address + ".log"))
        fakes(address, "--silent", log=logs[address])
    write_connections(root, Farm={"TcpBrowserAddress": "10.99.0.11", "TcpBrowserAddress6": "10.99.0.12",
                                  "TcpBrowserAddress11": "10.99.0.13", "BrowserRetry": "3"})
    proc = qzctl(netns, root, "browse", "servers", "Farm")
    assert proc.returncode != 0
    assert "(E_CSM_NO_MASTER_BROWSER)" in proc.err, proc.err
    counts = {}
    for address, path in logs.items():
        with open(path) as f:
            received = [json.loads(line) for line in f if line.strip()]
        assert all(r["cmd"] == 0x30 and r["flags"] & 1 == 0 for r in received)
        counts[address] = len(received)
    # Groups one and two three times each, the last group once; then broadcasts
    # that none of them (bound to one address each) hears.
    assert counts == {"10.99.0.11": 3, "10.99.0.12": 3, "10.99.0.13": 1}
    # Seven directed waits and three broadcast waits of a second each, no more.
    assert 9.0 < proc.elapsed < 20.0


def test_marker_entry_broadcasts_first(netns, fakes, root, tmp_path):
    log = str(tmp_path / "any.log")
    fakes("0.0.0.0", "--servers", "1", log=log)
    write_connections(root, Farm={"TcpBrowserAddress": "-----"})
    proc = qzctl(netns, root, "browse", "servers", "Farm")
    assert proc.returncode == 0, proc.err
    assert proc.out.splitlines() == names(SERVER_TEMPLATE, 1)
    requests = [r for r in Fake.received(type("L", (), {"log_path": log})()) if r["cmd"] == 0x30]
    assert requests and all(r["flags"] & 1 for r in requests)


@pytest.mark.parametrize("options,error", [
    (["--error-on", "0x32", "--error-code", "26"], "E_BR_ERROR_OUT_OF_LICENSES"),
    (["--error-on", "0x32", "--error-code", "14"], "E_BR_ERROR_DATABASE_LOCATE"),
    # Bound to every address so that the broadcast search after the failed
    # directed one hears the same error.
    (["--bind", "0.0.0.0", "--error-on", "0x30", "--error-code", "33"], "E_BR_ERROR_SERVERS_OVERLOADED"),
    (["--malformed", "bad-signature"], "E_CSM_NO_MASTER_BROWSER"),
    (["--malformed", "wrong-sequence"], "E_BR_ERROR_INVALID_SEQUENCE"),
    (["--malformed", "odd-unicode"], "E_BR_ERROR_INVALID_REPLY"),
    (["--silent-on", "0x32"], "E_BR_ERROR_IO_ERROR"),
])
def test_errors_are_named_with_a_failing_status(netns, fakes, root, options, error):
    fakes("127.0.0.1", *options)  # a later --bind wins
    write_connections(root, Farm={"TcpBrowserAddress": "127.0.0.1", "BrowserRetry": "1"})
    proc = qzctl(netns, root, "browse", "servers", "Farm")
    assert proc.returncode != 0
    assert "(%s)" % error in proc.err, proc.err
    assert proc.out == ""
    assert proc.elapsed < 15


def test_missing_master_and_unresolvable_address(netns, root):
    for address in ("127.0.0.1", "no-such-browser.invalid", ""):
        write_connections(root, Farm={"TcpBrowserAddress": address, "BrowserRetry": "1"})
        proc = qzctl(netns, root, "browse", "servers", "Farm")
        assert proc.returncode != 0
        assert "(E_CSM_NO_MASTER_BROWSER)" in proc.err, (address, proc.err)
        assert proc.elapsed < 10


def test_unknown_connection(netns, root):
    write_connections(root, Farm={"TcpBrowserAddress": "127.0.0.1"})
    proc = qzctl(netns, root, "browse", "servers", "Nowhere")
    assert proc.returncode != 0
    assert "(E_CSM_CONNECTION_NOTFOUND)" in proc.err
