"""The agent's HTTP client and configuration fetch, through qzctl, against
the fake agent web server and against real servers started here: nginx
serving the configuration document and an icon, and busybox httpd running a
CGI script that answers a POST without Content-Length (the body ends with
the close)."""
import json
import os
import shutil
import socket
import stat
import subprocess
import time
import urllib.parse
import urllib.request
from pathlib import Path

import pytest

import qztest

ROOT = Path(os.environ.get("QZ_ROOT", ""))
SOURCE = Path(os.environ.get("QZ_SOURCE_DIR", Path(__file__).resolve().parents[2]))
FAKE = SOURCE / "tests" / "peers" / "fake_agent_server.py"
QZCTL = ROOT / "qzctl"

pytestmark = pytest.mark.skipif(not QZCTL.exists(), reason="no installed qzctl under QZ_ROOT")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, timeout=10.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        with socket.socket() as s:
            if s.connect_ex(("127.0.0.1", port)) == 0:
                return
        time.sleep(0.05)
    raise AssertionError("nothing listens on port %d" % port)


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def qzctl(home, *args):
    env = dict(os.environ, HOME=str(home), LC_ALL="C")
    return subprocess.run([str(QZCTL), *args], capture_output=True, env=env, timeout=60)


def parse(out):
    return dict(line.split("=", 1) for line in out.decode().splitlines() if "=" in line)


def split_response(out):
    head, _, body = out.partition(b"\n\n")
    return dict(l.split("=", 1) for l in head.decode().splitlines()), body


class FakeServer:
    def __init__(self, tmp, *options):
        self.log = tmp / ("fake-%d.log" % id(self))
        self.proc = subprocess.Popen(["/usr/bin/python3", str(FAKE), "--log", str(self.log), *options],
                                     stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        assert line.startswith("PORT "), line
        self.port = int(line.split()[1])

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def requests(self):
        if not self.log.exists():
            return []
        return [json.loads(l) for l in self.log.read_text().splitlines()]

    def control(self, path, mode):
        q = urllib.parse.urlencode({"path": path, "mode": mode})
        urllib.request.urlopen(self.url("/_control?" + q), timeout=5).read()


@pytest.fixture
def home(tmp_path):
    h = tmp_path / "home"
    h.mkdir()
    return h


@pytest.fixture
def fake(tmp_path):
    server = FakeServer(tmp_path)
    yield server
    stop(server.proc)


def test_configuration_fetched_merged_and_saved(home, fake):
    r = qzctl(home, "agent", "config", "127.0.0.1:%d" % fake.port)
    assert r.returncode == 0, r.stderr
    cfg = parse(r.stdout)
    base = "http://127.0.0.1:%d/Velmar/LMAgent/" % fake.port
    assert cfg["valid"] == "1"
    assert cfg["enumLocation"] == base + "enum.jsp"
    assert cfg["resourceLocation"] == base + "launch.jsp"
    assert cfg["loginOption"] == "1"
    keys = [l.split("=", 1)[0] for l in r.stdout.decode().splitlines()]
    assert keys == [l.split("=", 1)[0] for l in qzctl(home, "agent", "config", base + "config.xml").stdout.decode().splitlines()]
    store = home / ".YRAClient" / "reg.ini"
    assert stat.S_IMODE(store.stat().st_mode) == 0o600
    text = store.read_text()
    assert "Enum URL=REG_SZ:%senum.jsp" % base in text
    # Exactly the documents' GETs: one per fetch, nothing posted.
    assert [(q["method"], q["path"]) for q in fake.requests()] == [("GET", "/Velmar/LMAgent/config.xml")] * 2


@pytest.mark.parametrize("document", ["no-end", "no-enum", "not-xml"])
def test_refused_document_changes_and_posts_nothing(home, tmp_path, document):
    base = "http://@SERVER@/Velmar/LMAgent/"
    doc = ('<?xml version="1.0"?><LMAgent_Configuration><ConfigurationFile><Location>%sconfig.xml</Location>'
           '</ConfigurationFile><Request><Enumeration><Location>%senum.jsp</Location></Enumeration><Resource>'
           '<Location>%slaunch.jsp</Location></Resource></Request></LMAgent_Configuration>') % (base, base, base)
    if document == "no-end":
        doc = doc.replace("</LMAgent_Configuration>", "")
    elif document == "no-enum":
        doc = doc.replace("<Enumeration><Location>%senum.jsp</Location></Enumeration>" % base, "")
    else:
        doc = "\x00\x01binary\xff" * 100
    path = tmp_path / "config.xml"
    path.write_bytes(doc.encode("latin-1"))
    server = FakeServer(tmp_path, "--config", str(path))
    try:
        r = qzctl(home, "agent", "config", server.url("/Velmar/LMAgent/config.xml"))
        assert r.returncode != 0
        assert qztest.qzctl_error(r.stderr.decode()) == "E_SERVER_CONNECTION_FAILURE", r.stderr
        assert not (home / ".YRAClient" / "reg.ini").exists()
        assert [q["method"] for q in server.requests()] == ["GET"]
    finally:
        stop(server.proc)


# Transfer forms the client must read the same way, and lies it must refuse.
@pytest.mark.parametrize("mode,ok", [
    ("", True), ("chunked", True), ("no-length", True), ("lf,nospace", True), ("split=3", True),
    ("chunked,split=1", True), ("wrong-length=10", False), ("truncate=60", False),
])
def test_icon_in_every_transfer_form(home, fake, mode, ok):
    fake.control("*", mode)
    r = qzctl(home, "agent", "get", fake.url("/Velmar/LMAgent/icon.ico"))
    head, body = split_response(r.stdout)
    if ok:
        assert r.returncode == 0, r.stderr
        assert head["status"] == "200"
        assert body == bytes(range(256)) * 4
    else:
        assert head["status"] == "2"
        assert r.returncode != 0 and b"E_SERVER_CONNECTION_FAILURE" in r.stderr


def test_error_headers_and_redirect_are_delivered(home, fake):
    fake.control("*", "status=404:AppRemoved:The application is gone")
    head, _ = split_response(qzctl(home, "agent", "get", fake.url("/Velmar/LMAgent/launch.jsp")).stdout)
    assert (head["status"], head["errorId"], head["errorText"]) == ("404", "AppRemoved", "The application is gone")
    fake.control("*", "redirect=http://127.0.0.1:1/elsewhere")
    head, _ = split_response(qzctl(home, "agent", "get", fake.url("/Velmar/LMAgent/config.xml")).stdout)
    assert head["status"] == "302"
    assert [q["path"] for q in fake.requests()].count("/elsewhere") == 0


def test_post_decoded_by_the_fake_server(home, fake):
    r = qzctl(home, "agent", "post", fake.url("/Velmar/LMAgent/enum.jsp"),
              "xmlDocument=%3C%3Fxml+version%3D%221.0%22%3F%3E<OrvexProtocol><RequestAppData><Credentials>"
              "<AnonymousUser/></Credentials></RequestAppData></OrvexProtocol>")
    head, body = split_response(r.stdout)
    assert head["status"] == "200", r.stderr
    assert b"<InName>App0</InName>" in body and b"<InName>App1</InName>" in body
    post = [q for q in fake.requests() if q["method"] == "POST"][0]
    assert post["xml"].startswith('<?xml version="1.0"?><OrvexProtocol>')
    assert ("Content-Type", "application/x-www-form-urlencoded") in [tuple(h) for h in post["headers"]]


@pytest.fixture
def nginx(tmp_path):
    exe = shutil.which("nginx") or "/usr/sbin/nginx"
    if not os.path.exists(exe):
        pytest.skip("nginx is not installed")
    port = free_port()
    d = tmp_path / "nginx"
    www = d / "www" / "Velmar" / "LMAgent"
    www.mkdir(parents=True)
    server = "127.0.0.1:%d" % port
    doc = subprocess.run(["/usr/bin/python3", "-c",
                          "import sys; sys.path.insert(0, %r); import fake_agent_server as f; "
                          "print(f.default_config(%r), end='')" % (str(FAKE.parent), server)],
                         capture_output=True, text=True, check=True).stdout
    (www / "config.xml").write_text(doc)
    icon = bytes((i * 7) & 0xFF for i in range(5000))
    (www / "icon.ico").write_bytes(icon)
    (d / "nginx.conf").write_text(
        # The worker reads the private tree as the user the test runs as.
        "%(user)sdaemon off; worker_processes 1; pid %(d)s/nginx.pid; error_log %(d)s/error.log;\n"
        "events { worker_connections 64; }\n"
        "http { access_log off; client_body_temp_path %(d)s/cb; proxy_temp_path %(d)s/px;\n"
        " fastcgi_temp_path %(d)s/fc; uwsgi_temp_path %(d)s/uw; scgi_temp_path %(d)s/sc;\n"
        " server { listen %(s)s; root %(d)s/www; } }\n"
        % {"d": d, "s": server, "user": "user root root; " if os.geteuid() == 0 else ""})
    proc = subprocess.Popen([exe, "-p", str(d), "-c", str(d / "nginx.conf"), "-e", str(d / "error.log")])
    try:
        wait_port(port)
        yield port, icon
    finally:
        stop(proc)


def test_nginx_serves_configuration_and_icon(home, nginx):
    port, icon = nginx
    r = qzctl(home, "agent", "config", "http://127.0.0.1:%d/Velmar/LMAgent/config.xml" % port)
    assert r.returncode == 0, r.stderr
    cfg = parse(r.stdout)
    assert cfg["desktopIconLocation"] == "http://127.0.0.1:%d/Velmar/LMAgent/icon.ico" % port
    r = qzctl(home, "agent", "get", cfg["desktopIconLocation"])
    head, body = split_response(r.stdout)
    assert head["status"] == "200" and int(head["length"]) == len(icon)
    assert body == icon


def test_busybox_cgi_answers_post_delimited_by_close(home, tmp_path):
    busybox = shutil.which("busybox")
    if not busybox:
        pytest.skip("busybox is not installed")
    d = tmp_path / "bb"
    (d / "cgi-bin").mkdir(parents=True)
    script = d / "cgi-bin" / "echo"
    script.write_text("#!/bin/sh\nprintf 'Content-Type: text/plain\\r\\n\\r\\n'\n"
                      "printf 'method=%s length=%s\\n' \"$REQUEST_METHOD\" \"$CONTENT_LENGTH\"\ncat\n")
    script.chmod(0o755)
    port = free_port()
    proc = subprocess.Popen([busybox, "httpd", "-f", "-p", "127.0.0.1:%d" % port, "-h", str(d)])
    try:
        wait_port(port)
        body = "xmlDocument=" + "x" * 3000
        r = qzctl(home, "agent", "post", "http://127.0.0.1:%d/cgi-bin/echo" % port, body)
        head, got = split_response(r.stdout)
        assert head["status"] == "200", r.stderr
        assert got == ("method=POST length=%d\n" % len(body)).encode() + body.encode()
        assert int(head["length"]) == len(got)
    finally:
        stop(proc)


def vlm1(text, mask=0x5A):
    """The "vlm1" password form, written here from its definition."""
    out, b = [], 0
    for x in text.encode("utf-16-le"):
        b ^= x ^ mask
        out.append(chr(65 + (b >> 4)) + chr(65 + (b & 15)))
    return "".join(out)


@pytest.mark.parametrize("password,accepted", [("s3cr&t é", True), ("wrong", False)])
def test_fake_server_checks_vlm1_credentials(home, tmp_path, password, accepted):
    server = FakeServer(tmp_path, "--user", "u<1>", "--password", "s3cr&t é")
    try:
        xml = ('<?xml version="1.0" encoding="UTF-8"?><OrvexProtocol version="4.1"><RequestAppData><Credentials>'
               '<UserName>u&lt;1&gt;</UserName><Password encoding="vlm1">%s</Password><Domain type="NT">d</Domain>'
               '</Credentials><ClientName>host1</ClientName></RequestAppData></OrvexProtocol>' % vlm1(password))
        form = "xmlDocument=" + "".join("%%%02X" % ord(c) if c in " %&+=" else c for c in xml).replace("%20", "+")
        r = qzctl(home, "agent", "post", server.url("/Velmar/LMAgent/enum.jsp"), form)
        head, body = split_response(r.stdout)
        assert head["status"] == "200"
        assert (b"<InName>App0</InName>" in body) == accepted
        assert (b"failed-credentials" in body) != accepted
        post = [q for q in server.requests() if q["method"] == "POST"][0]
        assert post["password"] == password and post["xml"] == xml
    finally:
        stop(server.proc)
