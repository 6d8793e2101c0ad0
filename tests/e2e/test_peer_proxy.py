"""qzctl connect through real proxies on loopback (dante, microsocks, squid,
tinyproxy) to an echo server, the failures the settings ask for, and the
UDP browse through a SOCKS 5 proxy inside a network namespace."""
import os
import select
import subprocess
import time
import uuid
from pathlib import Path

import pytest

import qzproxies
import qztest
from qzproxies import Echo

ROOT = Path(os.environ.get("QZ_ROOT", ""))
SOURCE = Path(os.environ.get("QZ_SOURCE_DIR", Path(__file__).resolve().parents[2]))
FAKE = SOURCE / "tests" / "peers" / "fake_master_browser.py"

pytestmark = [
    pytest.mark.skipif(not (ROOT / "qzctl").exists(), reason="no installed qzctl under QZ_ROOT"),
    pytest.mark.skipif(not qzproxies.have("/usr/sbin/danted", "/usr/bin/microsocks", "/usr/sbin/squid",
                                          "/usr/bin/tinyproxy"), reason="proxies not installed (scripts/deps)"),
]

PAYLOAD = b"through the chain \x00\xff and back\n"


@pytest.fixture(scope="module")
def peers(tmp_path_factory):
    """Every proxy once for the module; squid takes a moment to start."""
    base = tmp_path_factory.mktemp("proxies")
    started = {}

    def dir_for(name):
        d = base / name
        d.mkdir()
        return d

    try:
        started["echo"] = Echo()
        started["dante"] = qzproxies.dante(dir_for("dante"))
        started["microsocks"] = qzproxies.microsocks(dir_for("microsocks"), "alice", "s3cret")
        started["tinyproxy"] = qzproxies.tinyproxy(dir_for("tinyproxy"))
        started["squid_basic"] = qzproxies.squid(dir_for("squid_basic"), "basic", {"alice": "s3cret"})
        started["squid_ntlm"] = qzproxies.squid(dir_for("squid_ntlm"), "ntlm")
        yield started
    finally:
        for name, peer in started.items():
            peer.stop()


@pytest.fixture
def root(tmp_path):
    r = tmp_path / "root"
    (r / "config").mkdir(parents=True)
    lib = ROOT / "GLYPHCONV.DLL"
    if lib.exists():
        os.symlink(lib, r / "GLYPHCONV.DLL")
    return r


def settings(root, **keys):
    text = "[QZClient]\n" + "".join("%s=%s\n" % kv for kv in keys.items())
    (root / "config" / "qzclient.ini").write_text(text)


def connect(root, host, port, *args, before=b"", payload=PAYLOAD, prefix=()):
    """Runs qzctl connect, sends the payload, reads as many bytes back (or
    until qzctl ends), then closes its input."""
    env = {"PATH": "/usr/bin:/bin", "HOME": str(root), "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
    proc = subprocess.Popen(list(prefix) + [str(ROOT / "qzctl"), "-yraroot", str(root), "connect"] + list(args) +
                            [host, str(port)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=env)
    got = b""
    try:
        proc.stdin.write(before + payload)
        proc.stdin.flush()
    except BrokenPipeError:
        payload = b""  # it ended at once: read what it said
    deadline = time.monotonic() + 30
    while len(got) < len(payload) and time.monotonic() < deadline:
        ready, _, _ = select.select([proc.stdout], [], [], deadline - time.monotonic())
        if not ready:
            break
        chunk = os.read(proc.stdout.fileno(), 65536)
        if not chunk:
            break
        got += chunk
    try:
        proc.stdin.close()
    except BrokenPipeError:
        pass
    rc = proc.wait(timeout=30)
    err = proc.stderr.read().decode("utf-8", "replace")
    proc.stdout.close()
    proc.stderr.close()
    return rc, got, err


def proxy_keys(kind, port, **extra):
    keys = {"ProxyType": kind, "ProxyHost": "127.0.0.1:%d" % port}
    keys.update(extra)
    return keys


CARRIERS = [
    # settings name, proxy, extra keys, what stderr names
    ("SocksV5", "dante", {}, "via SOCKS5"),
    ("SocksV4", "dante", {}, "via SOCKS4"),
    ("Socks", "dante", {}, "via SOCKS5"),
    ("SocksV5", "microsocks", {"ProxyUsername": "alice", "ProxyPassword": "s3cret"}, "via SOCKS5"),
    ("Secure", "tinyproxy", {}, "via HTTP"),
    ("Secure", "squid_basic", {"ProxyUsername": "alice", "ProxyPassword": "s3cret"}, "via HTTP"),
    ("Secure", "squid_ntlm", {"ProxyUsername": "QZDOM\\alice", "ProxyPassword": "any"}, "via HTTP"),
]


@pytest.mark.parametrize("kind,proxy,extra,via", CARRIERS, ids=[c[1] + "-" + c[0] for c in CARRIERS])
def test_each_proxy_carries_the_connection(peers, root, kind, proxy, extra, via):
    settings(root, **proxy_keys(kind, peers[proxy].port, **extra))
    accepted = peers["echo"].accepted
    rc, got, err = connect(root, "127.0.0.1", peers["echo"].port)
    assert rc == 0, err
    assert got == PAYLOAD
    assert err.splitlines()[0] == "%s 127.0.0.1:%d" % (via, peers[proxy].port)
    assert peers["echo"].accepted == accepted + 1


@pytest.mark.parametrize("proxy", ["dante", "microsocks"])
def test_the_proxy_resolves_the_name_when_asked(peers, root, proxy):
    # With ProxyUseFQDN the name is never looked up here: a fake address
    # stands for it and SOCKS 5 hands the name to the proxy. (dante has no
    # SOCKS 4a; the 4a request is checked byte for byte in the unit tests.)
    extra = {"ProxyUsername": "alice", "ProxyPassword": "s3cret"} if proxy == "microsocks" else {}
    settings(root, ProxyUseFQDN="On", **proxy_keys("SocksV5", peers[proxy].port, **extra))
    rc, got, err = connect(root, "localhost", peers["echo"].port)
    assert rc == 0, err
    assert got == PAYLOAD


def test_without_a_proxy_the_connection_is_direct(peers, root):
    settings(root, ProxyType="None")
    rc, got, err = connect(root, "127.0.0.1", peers["echo"].port)
    assert (rc, got, err.splitlines()) == (0, PAYLOAD, ["direct"])


FAILURES = [
    ("SocksV5", "microsocks", {"ProxyUsername": "alice", "ProxyPassword": "wrong"}, "E_PROXY_CONNERR_AUTH_FAILED"),
    ("SocksV5", "microsocks", {}, "E_PROXY_CONNERR_AUTH_FAILED"),
    ("Secure", "squid_basic", {"ProxyUsername": "alice", "ProxyPassword": "wrong"}, "E_PROXY_CONNERR_AUTH_FAILED"),
    ("Secure", "squid_basic", {}, "E_PROXY_CONNERR_AUTH_FAILED"),
    # A SOCKS 5 server asked for SOCKS 4: no answer of version 4 comes back.
    ("SocksV4", "microsocks", {}, "E_PROXY_CONNERR_PROTOCOL_ERROR"),
]


@pytest.mark.parametrize("kind,proxy,extra,error", FAILURES,
                         ids=["socks5-wrong-password", "socks5-no-password", "basic-wrong-password",
                              "basic-no-password", "socks4-to-socks5"])
def test_refusals_are_the_proxy_errors(peers, root, kind, proxy, extra, error):
    settings(root, **proxy_keys(kind, peers[proxy].port, **extra))
    accepted = peers["echo"].accepted
    rc, got, err = connect(root, "127.0.0.1", peers["echo"].port)
    assert rc != 0
    assert got == b""
    assert qztest.qzctl_error(err) == error, err
    assert peers["echo"].accepted == accepted


def test_password_from_standard_input(peers, root):
    settings(root, **proxy_keys("SocksV5", peers["microsocks"].port, ProxyUsername="alice"))
    rc, got, err = connect(root, "127.0.0.1", peers["echo"].port, "--password", "-", before=b"s3cret\n")
    assert rc == 0, err
    assert got == PAYLOAD


def test_a_proxy_that_refuses_the_destination(root, peers, tmp_path):
    # tinyproxy allows CONNECT to the ports listed only: 403.
    d = tmp_path / "strict"
    d.mkdir()
    strict = qzproxies.tinyproxy(d)
    try:
        conf = d / "tinyproxy.conf"
        strict.stop()
        conf.write_text(conf.read_text() + "ConnectPort 443\n")
        strict = qzproxies.Peer(["/usr/bin/tinyproxy", "-d", "-c", str(conf)], strict.port, "tinyproxy", d)
        settings(root, **proxy_keys("Secure", strict.port))
        rc, got, err = connect(root, "127.0.0.1", peers["echo"].port)
        assert rc != 0 and got == b""
        assert qztest.qzctl_error(err) == "E_PROXY_CONNERR_PROXY_REFUSED", err
    finally:
        strict.stop()


def test_a_socks_proxy_that_refuses_the_destination(root, peers, tmp_path):
    refusing = qzproxies.dante(tmp_path, block_port=peers["echo"].port)
    try:
        settings(root, **proxy_keys("SocksV5", refusing.port))
        rc, got, err = connect(root, "127.0.0.1", peers["echo"].port)
        assert rc != 0 and got == b""
        # Any refusal of a SOCKS 5 request is the protocol error.
        assert qztest.qzctl_error(err) == "E_PROXY_CONNERR_PROTOCOL_ERROR", err
        settings(root, **proxy_keys("SocksV4", refusing.port))
        rc, got, err = connect(root, "127.0.0.1", peers["echo"].port)
        assert rc != 0 and qztest.qzctl_error(err) == "E_PROXY_CONNERR_PROXY_FAILED", err
    finally:
        refusing.stop()


@pytest.mark.parametrize("fallback", ["Off", "On"])
def test_a_proxy_that_is_down(peers, root, fallback):
    down = qzproxies.free_port()
    settings(root, ProxyFallback=fallback, **proxy_keys("SocksV5", down))
    rc, got, err = connect(root, "127.0.0.1", peers["echo"].port)
    if fallback == "On":
        assert (rc, got, err.splitlines()) == (0, PAYLOAD, ["direct"])
    else:
        assert rc != 0 and got == b""
        assert qztest.qzctl_error(err) == "E_PROXY_CONNERR_NOT_ACCEPTED", err


def test_a_bypass_list_match_goes_direct(peers, root):
    down = qzproxies.free_port()
    settings(root, ProxyBypassList="example.test; 127.0.0.*", **proxy_keys("Secure", down))
    rc, got, err = connect(root, "127.0.0.1", peers["echo"].port)
    assert (rc, got, err.splitlines()) == (0, PAYLOAD, ["direct"])
    # The same proxy for a destination not on the list.
    settings(root, ProxyBypassList="example.test", **proxy_keys("Secure", down))
    rc, got, err = connect(root, "127.0.0.1", peers["echo"].port)
    assert rc != 0 and qztest.qzctl_error(err) == "E_PROXY_CONNERR_NOT_ACCEPTED", err


def test_a_saved_connection_uses_its_own_proxy(peers, root):
    settings(root, ProxyType="None")
    (root / "config" / "appsrv.ini").write_text(
        "[ApplicationServers]\nFarm=\n\n[Farm]\nProxyType=SocksV5\nProxyHost=127.0.0.1:%d\n" % peers["dante"].port)
    rc, got, err = connect(root, "127.0.0.1", peers["echo"].port, "--conn", "Farm")
    assert rc == 0, err
    assert got == PAYLOAD
    assert err.splitlines() == ["via SOCKS5 127.0.0.1:%d" % peers["dante"].port]


# ----- UDP browse through SOCKS 5 -----

def run(*args, check=True):
    return subprocess.run(args, check=check, capture_output=True, text=True, timeout=30)


@pytest.fixture
def netns():
    if os.geteuid() != 0:
        pytest.skip("network namespaces need root")
    name = "qzpx-%d-%s" % (os.getpid(), uuid.uuid4().hex[:6])
    run("ip", "netns", "add", name)
    try:
        run("ip", "-n", name, "link", "set", "lo", "up")
        yield name
    finally:
        run("ip", "netns", "del", name, check=False)


def test_udp_browse_through_socks5(netns, root, tmp_path):
    ns = ["ip", "netns", "exec", netns]
    fake = subprocess.Popen(ns + ["/usr/bin/python3", str(FAKE), "--bind", "127.0.0.1", "--port", "1604",
                                  "--lifetime", "120", "--servers", "3"], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    dante = None
    try:
        assert fake.stdout.readline().startswith("READY")
        d = tmp_path / "dante"
        d.mkdir()
        dante = qzproxies.dante(d, prefix=ns, port=1080)
        (root / "config" / "appsrv.ini").write_text(
            "[ApplicationServers]\nFarm=\n\n[Farm]\nTcpBrowserAddress=127.0.0.1\nBrowserRetry=2\n")
        env = {"PATH": "/usr/bin:/bin", "HOME": str(root), "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
        browse = ns + [str(ROOT / "qzctl"), "-yraroot", str(root), "browse", "servers", "Farm"]

        settings(root, BrowserProtocol="UDP", **proxy_keys("SocksV5", 1080))
        proc = subprocess.run(browse, capture_output=True, text=True, timeout=60, env=env)
        assert proc.returncode == 0, proc.stderr
        assert len(proc.stdout.splitlines()) == 3
        log = (d / "danted.log").read_text(errors="replace")
        assert "udpassociate" in log.lower() or "udpreply" in log.lower(), log

        # The same settings with the proxy gone: the browse fails rather than
        # going out direct.
        dante.stop()
        dante = None
        proc = subprocess.run(browse, capture_output=True, text=True, timeout=60, env=env)
        assert proc.returncode != 0
        assert proc.stdout == ""
    finally:
        if dante:
            dante.stop()
        fake.terminate()
        fake.wait(timeout=10)
