"""qzctl proxy: the proxies chosen for a destination, from proxy scripts
(checked against Debian's pactester on the same scripts), fixed settings
and the browser's preference file. Scripts come from files and from a real
HTTP server on loopback."""
import os
import shutil
import socket
import subprocess
import sys
import time
from pathlib import Path

import pytest

sys.path.insert(0, os.path.dirname(__file__))
import qztest  # noqa: E402

PACTESTER = shutil.which("pactester")
SOURCE = Path(os.environ.get("QZ_SOURCE_DIR", Path(__file__).resolve().parents[2]))
FIXTURES = SOURCE / "tests" / "unit" / "proxycfg" / "fixtures"
MY_IP = "172.16.5.6"

pytestmark = pytest.mark.skipif(PACTESTER is None, reason="pactester (libpacparser1) is not installed")

SCRIPTS = {
    "plain": """
function FindProxyForURL(url, host) {
  if (isPlainHostName(host) || dnsDomainIs(host, ".intra.test")) return "DIRECT";
  if (shExpMatch(host, "*.socks.test")) return "SOCKS 127.0.0.1:1080";
  return "PROXY web.test:3128; PROXY backup.test:8080; DIRECT";
}""",
    "networks": """
var office = "10.0.0.0";
function FindProxyForURL(url, host) {
  if (isInNet(host, "192.168.0.0", "255.255.0.0")) return "DIRECT";
  if (isInNet(myIpAddress(), office, "255.0.0.0")) return "PROXY office.test:8080";
  if (isInNet(myIpAddress(), "172.16.0.0", "255.240.0.0") && dnsDomainIs(host, ".socks.test"))
    return "PROXY campus.test:8081";
  if (localHostOrDomainIs(host, "www.example.test")) return "SOCKS s.test:1081; DIRECT";
  return "PROXY  spaced.test : 81 ;  DIRECT";
}""",
    "levels": """
function FindProxyForURL(url, host) {
  alert("asked for " + url);
  switch (dnsDomainLevels(host)) {
  case 0: return "DIRECT";
  case 1: return "PROXY one.test:1";
  default: return "PROXY many.test:" + (1000 + dnsDomainLevels(host));
  }
}""",
}

HOSTS = ["intranet", "db.intra.test", "a.socks.test", "www.example.test", "192.168.4.5",
         "deep.er.example.test", "example.test"]


def normalise(answer):
    """A pactester answer in qzctl proxy's form."""
    out = []
    for entry in answer.strip().split(";"):
        words = entry.split(None, 1)
        if words == ["DIRECT"]:
            out.append("DIRECT")
            continue
        host, port = words[1].split(":")
        out.append("%s %s:%d" % (words[0], host.strip(), int(port)))
    return out


class Setup:
    def __init__(self, root, home):
        self.root = root
        self.home = home
        self.env = dict(os.environ, HOME=str(home), PACRUN_MYIP=MY_IP)
        self.env.pop("DISPLAY", None)
        for var in ("MOZILLA_HOME", "MOZILLA_DIR"):
            self.env.pop(var, None)

    def client(self, *lines):
        text = (self.root / "config" / "qzclient.ini").read_text()
        head, _, rest = text.partition("[QZClient]\n")
        (self.root / "config" / "qzclient.ini").write_text(
            head + "[QZClient]\n" + "".join(l + "\n" for l in lines) + rest)

    def connection(self, name, *lines):
        (self.root / "config" / "appsrv.ini").write_text(
            "[ApplicationServers]\n%s=\n\n[%s]\n" % (name, name) + "".join(l + "\n" for l in lines))

    def qzctl(self, *args, stdin=None, timeout=30):
        return subprocess.run([str(self.root / "qzctl"), "-yraroot", str(self.root), "proxy"] + list(args),
                              input=stdin, capture_output=True, text=True, timeout=timeout, env=self.env)


@pytest.fixture
def setup(private_root, tmp_path):
    home = tmp_path / "home"
    home.mkdir()
    return Setup(private_root, home)


def pactester(script, host):
    """pactester on the support script followed by the script, as pacrun runs them."""
    combined = script.with_suffix(".combined")
    combined.write_text((SOURCE / "installation" / "util" / "pac.js").read_text() + script.read_text())
    r = subprocess.run([PACTESTER, "-p", str(combined), "-u", "http://%s/" % host, "-h", host, "-c", MY_IP],
                       capture_output=True, text=True, timeout=30)
    assert r.returncode == 0, r.stderr
    return r.stdout.strip()


def test_scripts_agree_with_pactester(setup, tmp_path):
    for name, script in SCRIPTS.items():
        path = tmp_path / (name + ".pac")
        path.write_text(script)
        setup.client("ProxyType=Script", "ProxyAutoConfigURL=file://%s" % path)
        for host in HOSTS:
            expected = pactester(path, host)
            raw = setup.qzctl("--raw", "https://%s:8443/some/page" % host)
            assert raw.returncode == 0, (name, host, raw.stderr)
            assert raw.stdout.strip() == expected, (name, host)
            listed = setup.qzctl("http://%s/" % host)
            assert listed.returncode == 0, (name, host, listed.stderr)
            assert listed.stdout.splitlines() == normalise(expected), (name, host)


def test_script_over_http_with_fallback_and_credentials(setup, tmp_path):
    served = tmp_path / "www"
    served.mkdir()
    (served / "proxy.pac").write_text(SCRIPTS["plain"])
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    server = subprocess.Popen(["/usr/bin/python3", "-m", "http.server", str(port), "--bind", "127.0.0.1",
                               "--directory", str(served)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        qztest.wait_for(lambda: socket.socket().connect_ex(("127.0.0.1", port)) == 0, what="http server")
        setup.client("ProxyType=Script", "ProxyAutoConfigURL=http://127.0.0.1:%d/proxy.pac" % port,
                     "ProxyFallback=On", "ProxyUsername=fromsettings")
        r = setup.qzctl("--user", "ann", "--password", "-", "http://a.socks.test/", stdin="s3cret\n")
        assert r.returncode == 0, r.stderr
        assert r.stdout.splitlines() == ["SOCKS 127.0.0.1:1080 user=ann", "DIRECT"]
        assert "s3cret" not in r.stdout + r.stderr
        r = setup.qzctl("http://elsewhere.test/")
        assert r.stdout.splitlines() == ["PROXY web.test:3128 user=fromsettings",
                                         "PROXY backup.test:8080 user=fromsettings", "DIRECT", "DIRECT"]
        # A script that is not there: the fallback still goes direct, and says why.
        setup.client("ProxyType=Script", "ProxyAutoConfigURL=http://127.0.0.1:%d/gone.pac" % port,
                     "ProxyFallback=On")
        r = setup.qzctl("http://a.test/")
        assert r.returncode == 0
        assert r.stdout.splitlines() == ["DIRECT"]
        assert "E_PROXY_DTCTERR_SCRIPT_NOTFOUND" in r.stderr
    finally:
        qztest.stop_pid(server.pid)


@pytest.mark.parametrize("answer, error", [
    ('"PROXY nohost"', "E_PROXY_DTCTERR_SCRIPT_BAD_RESULT"),
    ('"PROXY h.test:8080; HTTPS h.test:443"', "E_PROXY_DTCTERR_SCRIPT_BAD_RESULT"),
    ('"PROXY h.test:99999999999999999999"', "E_PROXY_DTCTERR_SCRIPT_BAD_RESULT"),
    ('"DIRECT;" + new Array(100000).join("x")', "E_PROXY_DTCTERR_SCRIPT_BAD_RESULT"),
    ('"\\u0000PROXY"', "E_PROXY_DTCTERR_SCRIPT_BAD_RESULT"),
    ('undefinedThing()', "E_PROXY_DTCTERR_SCRIPT_ERROR"),
])
def test_junk_answers_are_clear_errors(setup, tmp_path, answer, error):
    path = tmp_path / "junk.pac"
    path.write_text("function FindProxyForURL(url, host) { return %s; }\n" % answer)
    setup.client("ProxyType=Script", "ProxyAutoConfigURL=file://%s" % path)
    r = setup.qzctl("http://h.test/")
    assert r.returncode != 0
    assert r.stdout == ""
    assert qztest.qzctl_error(r.stderr) == error, r.stderr


def test_a_script_that_never_ends_is_stopped(setup, tmp_path):
    path = tmp_path / "loop.pac"
    path.write_text("function FindProxyForURL(url, host) { for (;;) {} }\n")
    setup.client("ProxyType=Script", "ProxyAutoConfigURL=file://%s" % path)
    started = time.monotonic()
    r = setup.qzctl("http://h.test/", timeout=60)
    assert r.returncode != 0
    assert qztest.qzctl_error(r.stderr) == "E_PROXY_DTCTERR_SCRIPT_ERROR", r.stderr
    # The evaluator's own limit is 5 s and the program's is 10 s: well within a minute.
    assert time.monotonic() - started < 60


def test_fixed_proxies_bypass_and_https_scripts(setup):
    setup.connection("Office", "ProxyType=SocksV5", "ProxyHost=socks.test", "ProxyFallback=yes",
                     "ProxyBypassList=<local>; *.INTRA.test,10.1.*")
    assert setup.qzctl("--conn", "Office", "http://srv.example.test/").stdout.splitlines() == \
        ["SOCKS5 socks.test:1080", "DIRECT"]
    for host in ("printer", "DB.intra.test", "10.1.2.3"):
        assert setup.qzctl("--conn", "Office", "http://%s:80/" % host).stdout.splitlines() == ["DIRECT"], host
    r = setup.qzctl("--conn", "Nowhere", "http://a.test/")
    assert r.returncode != 0 and qztest.qzctl_error(r.stderr) == "E_CSM_CONNECTION_NOTFOUND"

    setup.client("ProxyType=Secure", "ProxyHost=web.test")
    assert setup.qzctl("http://a.test/").stdout.splitlines() == ["PROXY web.test:8080"]
    setup.client("ProxyType=Script", "ProxyAutoConfigURL=https://127.0.0.1:1/p.pac")
    r = setup.qzctl("http://a.test/")
    assert r.returncode != 0 and qztest.qzctl_error(r.stderr) == "E_PROXY_DTCTERR_SCRIPT_NO_HTTPLIB", r.stderr


def test_auto_reads_the_browser_preferences(setup):
    setup.client("ProxyType=Auto")
    r = setup.qzctl("http://a.test/")
    assert r.stdout.splitlines() == ["DIRECT"]
    assert "E_PROXY_DTCTERR_NO_BROWSER_SETTINGS" in r.stderr
    profile = setup.home / ".mozilla" / "firefox" / "k3y.default"
    profile.mkdir(parents=True)
    shutil.copy(FIXTURES / "manual_http.js", profile / "prefs.js")
    r = setup.qzctl("http://a.test/")
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines() == ["PROXY webproxy.example.test:8080", "DIRECT"]
    assert setup.qzctl("http://localhost/").stdout.splitlines() == ["DIRECT"]


@pytest.mark.parametrize("script, status, output", [
    ('function FindProxyForURL(u, h) { return "PROXY " + h + ":8080"; }\0', 0, "PROXY a.test:8080\n"),
    ('function FindProxyForURL(u, h) { return "DIRECT" ', 6, ""),
    ('function FindProxyForURL(u, h) { return u.nothing.here; }', 7, ""),
    ('function Other(u, h) { return "DIRECT"; }', 8, ""),
    ('var x = 1;\0function FindProxyForURL(u, h) { return "DIRECT"; }', 6, ""),
])
def test_pacrun_contract(qz_root, script, status, output):
    """The evaluator as the program runs it: script on standard input (a
    trailing NUL allowed), the answer on one line, the exit status saying why."""
    r = subprocess.run([str(qz_root / "util" / "pacrun"), str(qz_root / "util" / "pac.js"), "FindProxyForURL",
                        "http://a.test/", "a.test"], input=script.encode(), capture_output=True, timeout=30)
    assert r.returncode == status, r.stderr
    assert r.stdout.decode() == output
    wrong = subprocess.run([str(qz_root / "util" / "pacrun"), "x"], capture_output=True, timeout=30)
    assert wrong.returncode == 1
