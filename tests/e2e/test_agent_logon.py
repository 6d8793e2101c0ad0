"""The agent's logon and enumeration from the command line (qzctl agent apps)
against the fake agent web server: the request bodies for each credential
kind as the server decodes them, large nested answers, every error form with
its catalogue message, and stored credentials that survive a server that is
down."""

import json
import os
import re
import socket
import subprocess
from pathlib import Path

import pytest

ROOT = Path(os.environ.get("QZ_ROOT", ""))
SOURCE = Path(os.environ.get("QZ_SOURCE_DIR", Path(__file__).resolve().parents[2]))
FAKE = SOURCE / "tests" / "peers" / "fake_agent_server.py"
QZCTL = ROOT / "qzctl"
AGENT_KEY = "[CurrentUser:SOFTWARE\\VELMAR\\Lumesh Agent]"

pytestmark = pytest.mark.skipif(not QZCTL.exists(), reason="no installed qzctl under QZ_ROOT")


def catalogue():
    """Message texts from the catalogue's source, read apart from the program."""
    texts = {}
    for line in (SOURCE / "installation" / "resources" / "lma.msg").read_text().splitlines():
        m = re.match(r'^(\d+) "(.*)"$', line)
        if m:
            texts[int(m.group(1))] = m.group(2)
    return texts


MSG = catalogue()


class FakeServer:
    def __init__(self, tmp, *options):
        self.log = tmp / ("fake-%d.log" % id(self))
        self.proc = subprocess.Popen(["/usr/bin/python3", str(FAKE), "--log", str(self.log), *options],
                                     stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        assert line.startswith("PORT "), line
        self.port = int(line.split()[1])
        self.address = "127.0.0.1:%d" % self.port

    def posts(self):
        if not self.log.exists():
            return []
        return [e for e in map(json.loads, self.log.read_text().splitlines()) if e["method"] == "POST"]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)


@pytest.fixture
def servers():
    started = []
    yield started
    for s in started:
        s.stop()


def start(servers, tmp, *options):
    s = FakeServer(tmp, *options)
    servers.append(s)
    return s


def config(tmp, logon="anonymous", save=False, enum_location=None):
    """A configuration document naming one logon method; "@SERVER@" becomes the server."""
    enum = enum_location or "http://@SERVER@/Velmar/LMAgent/enum.jsp"
    doc = ('<?xml version="1.0" encoding="UTF-8"?><LMAgent_Configuration>'
           '<ConfigurationFile><Location>http://@SERVER@/Velmar/LMAgent/config.xml</Location></ConfigurationFile>'
           '<Request><Enumeration><Location>%s</Location>'
           '<Smartcard_Location>http://@SERVER@/Velmar/LMAgent/enum.xml</Smartcard_Location></Enumeration>'
           '<Resource><Location>http://@SERVER@/Velmar/LMAgent/launch.jsp</Location></Resource>'
           '<Reconnect><Location>http://@SERVER@/Velmar/LMAgent/reconnect.jsp</Location></Reconnect></Request>'
           '<Logon><LogonMethod>%s</LogonMethod><EnableSavePassword>%s</EnableSavePassword></Logon>'
           '</LMAgent_Configuration>') % (enum, logon, "true" if save else "false")
    path = tmp / ("config-%s.xml" % logon)
    path.write_text(doc)
    return path


def home_with(tmp, lines=()):
    home = tmp / "home"
    (home / ".YRAClient").mkdir(parents=True, exist_ok=True)
    reg = home / ".YRAClient" / "reg.ini"
    text = "[LocalMachine:Software\\Velmar\\YRA Client]\nClientName=REG_SZ:host1-with-a-long-name\n"
    if lines:
        text += AGENT_KEY + "\n" + "".join(l + "\n" for l in lines)
    reg.write_text(text)
    reg.chmod(0o600)
    return home


def qzctl(home, *args, password=None):
    env = {"PATH": "/usr/bin:/bin", "HOME": str(home), "LANG": "en_US", "LC_ALL": "C.UTF-8"}
    return subprocess.run([str(QZCTL), "-yraroot", str(ROOT), *args], capture_output=True, env=env, timeout=90,
                          input=(password + "\n").encode() if password is not None else b"")


def vlm1(text, mask):
    """The "vlm1" form written here from its definition."""
    out, b = [], 0
    for x in text.encode("utf-16-le"):
        b = b ^ x ^ mask
        out.append(chr(65 + (b >> 4)) + chr(65 + (b & 15)))
    return "".join(out)


def mask():
    header = (SOURCE / "src" / "agent" / "orvex_password.h").read_text()
    return int(re.search(r"kOrvexVlm1Mask = (0x[0-9A-Fa-f]+);", header).group(1), 16)


HEAD = ('<?xml version="1.0" encoding="UTF-8"?><!DOCTYPE OrvexProtocol SYSTEM "Orvex.dtd"><OrvexProtocol '
        'version="4.1"><RequestAppData><Scope traverse="onelevel" type="LMFolder"/><DesiredDetails>all'
        '</DesiredDetails><ServerType>x</ServerType><ServerType>win32</ServerType><ClientType>yra30</ClientType>'
        '<ClientType>content</ClientType>')
TAIL = "<ClientName>host1-with-a-long-n</ClientName></RequestAppData></OrvexProtocol>"


def without_address(xml):
    m = re.search(r"<ClientAddress>([^<]*)</ClientAddress>", xml)
    if m:
        assert re.fullmatch(r"\d+\.\d+\.\d+\.\d+", m.group(1)), m.group(1)
    return re.sub(r"<ClientAddress>[^<]*</ClientAddress>", "", xml)


@pytest.mark.parametrize("logon, user, domain, password, credentials", [
    ("anonymous", None, None, None, "<Credentials><AnonymousUser/></Credentials>"),
    ("prompt", "bob <&> o'hara", "R&D", "pä ss wörd",
     '<Credentials><UserName>bob &lt;&amp;&gt; o\'hara</UserName><Password encoding="vlm1">{pw}</Password>'
     '<Domain type="NT">R&amp;D</Domain></Credentials>'),
    # Single sign-on has no credentials of its own here: it falls back to the prompt.
    ("sson", "sam", "", "sso-pass", '<Credentials><UserName>sam</UserName><Password encoding="vlm1">{pw}</Password>'
     '<Domain type="NT"></Domain></Credentials>'),
    ("smartcard_prompt", None, None, None,
     '<Credentials><UserName></UserName><Password encoding="vlm1"></Password><Domain type="NT"></Domain>'
     '</Credentials>'),
])
def test_request_body_for_each_credential_kind(tmp_path, servers, logon, user, domain, password, credentials):
    s = start(servers, tmp_path, "--config", str(config(tmp_path, logon)), "--apps", "2")
    args = ["agent", "apps", s.address]
    if user is not None:
        args += ["--user", user, "--domain", domain, "--password", "-"]
    r = qzctl(home_with(tmp_path), *args, password=password)
    assert r.returncode == 0, r.stderr
    assert r.stdout.decode().splitlines() == ["/Tools/App0", "/Tools/App1"]
    posts = s.posts()
    assert len(posts) == 1
    # Smart cards use the service's smart-card location (raw XML there, form-encoded for .jsp).
    assert posts[0]["path"].endswith("enum.xml" if logon.startswith("smartcard") else "enum.jsp")
    assert posts[0]["body"].startswith("<?xml" if logon.startswith("smartcard") else "xmlDocument=")
    expected = HEAD + credentials.format(pw=vlm1(password or "", mask())) + TAIL
    assert without_address(posts[0]["xml"]) == expected
    if password:
        assert posts[0]["password"] == password
        # The password never reaches the disk in clear.
        assert password.encode() not in (tmp_path / "home" / ".YRAClient" / "reg.ini").read_bytes()


def test_prompt_without_credentials_is_refused(tmp_path, servers):
    s = start(servers, tmp_path, "--config", str(config(tmp_path, "prompt")))
    r = qzctl(home_with(tmp_path), "agent", "apps", s.address)
    assert r.returncode != 0
    assert b"not logged on" in r.stderr
    assert s.posts() == []


def test_password_too_long_is_refused_not_cut(tmp_path, servers):
    s = start(servers, tmp_path, "--config", str(config(tmp_path, "prompt")))
    r = qzctl(home_with(tmp_path), "agent", "apps", s.address, "--user", "u", "--password", "-", password="x" * 64)
    assert r.returncode != 0
    assert MSG[410].encode() in r.stderr
    assert s.posts() == []


def test_thousand_applications_in_nested_folders_in_order(tmp_path, servers):
    apps, expected = [], []
    for i in range(1000):
        folder = "\\Dept%d\\Team%d\\Sub%d" % (i % 7, i % 5, i) if i % 4 else ""  # hundreds of folders
        name = "App %04d: ünï & <co>" % i
        apps.append('<AppData><InName>in%d</InName><FName>%s</FName><ClientType>yra30</ClientType><Details>'
                    '<Settings><Folder>%s</Folder></Settings><Icon>%s</Icon><Strange a="1"><x/></Strange>'
                    '</Details></AppData>'
                    % (i, name.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;"), folder,
                       "A" * (i % 1300)))
        shown = name.replace(":", "_")
        expected.append((folder.replace("\\", "/") or "") + "/" + shown)
    answer = tmp_path / "enum.xml"
    # Two sets: the order of sets and of applications within them is kept.
    answer.write_text('<?xml version="1.0" encoding="UTF-8"?><OrvexProtocol version="4.1"><ResponseAppData>'
                      "<AppDataSet>" + "".join(apps[:400]) + "</AppDataSet><AppDataSet>" + "".join(apps[400:]) +
                      "</AppDataSet></ResponseAppData></OrvexProtocol>", encoding="utf-8")
    s = start(servers, tmp_path, "--enum-file", str(answer))
    home = home_with(tmp_path)
    r = qzctl(home, "agent", "apps", s.address)
    assert r.returncode == 0, r.stderr
    assert r.stdout.decode("utf-8").splitlines() == expected
    cache = home / ".YRAClient/cache/Velmar/LMAgent/AppCache/appdata.xml"
    assert cache.read_bytes() == answer.read_bytes()


@pytest.mark.parametrize("options, behave, message", [
    (["--enum-error", "unspecified"], None, "unspecified (311): " + MSG[311]),
    (["--enum-error", "failed-credentials"], None, "failed-credentials (300): " + MSG[300]),
    (["--enum-error", "expired-credentials"], None, "expired-credentials (303): " + MSG[303]),
    (["--enum-error", "version-mismatch"], None, "version-mismatch (307): " + MSG[307]),
    (["--enum-error", "must-change-credentials"], None, "must-change-credentials (302): " + MSG[302]),
    (["--enum-error", "Ticketing-Disabled"], None, "Ticketing-Disabled (312): " + MSG[312]),
    (["--enum-error", "SomethingNew"], None, "SomethingNew"),
    ([], "status=500:AllServersDown:all down", "AllServersDown (331): " + MSG[331]),
    ([], "status=500:failed-credentials", "failed-credentials (300): " + MSG[300]),
    ([], "status=500", MSG[176]),
    ([], "close-early", MSG[176]),
])
def test_error_forms_give_their_catalogue_message(tmp_path, servers, options, behave, message):
    extra = ["--behave", "/Velmar/LMAgent/enum.jsp=" + behave] if behave else []
    s = start(servers, tmp_path, *options, *extra)
    r = qzctl(home_with(tmp_path), "agent", "apps", s.address)
    assert r.returncode != 0
    assert r.stderr.decode().strip() == "qzctl: %s (E_SERVER_CONNECTION_FAILURE)" % message
    assert r.stdout == b""


def remembered(tmp_path, password):
    enc = subprocess.run([str(QZCTL), "password", "encode", "-"], input=password.encode() + b"\n",
                         capture_output=True, env={"PATH": "/usr/bin:/bin", "HOME": str(tmp_path)}, timeout=30)
    assert enc.returncode == 0, enc.stderr
    return ["lastUserName=REG_SZ:bob", "lastDomainName=REG_SZ:corp",
            "lastPassword=REG_SZ:" + enc.stdout.decode().strip(), "lastSavePassword=REG_DWORD:1",
            "lastCredentialType=REG_DWORD:2"]


def last_values(home):
    return sorted(l for l in (home / ".YRAClient" / "reg.ini").read_text().splitlines() if l.startswith("last"))


def test_transient_failures_keep_stored_credentials(tmp_path, servers):
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        closed = probe.getsockname()[1]
    home = home_with(tmp_path, remembered(tmp_path, "pw"))
    before = last_values(home)
    # The enumeration service is down: nothing listens.
    down = start(servers, tmp_path, "--config",
                 str(config(tmp_path, "prompt", save=True, enum_location="http://127.0.0.1:%d/enum.jsp" % closed)))
    r = qzctl(home, "agent", "apps", down.address)
    assert r.returncode != 0
    assert MSG[176] in r.stderr.decode()
    assert last_values(home) == before
    # The server closes without answering.
    s = start(servers, tmp_path, "--config", str(config(tmp_path, "prompt", save=True)), "--user", "bob",
              "--password", "pw", "--behave", "/Velmar/LMAgent/enum.jsp=close-early")
    r = qzctl(home, "agent", "apps", s.address)
    assert r.returncode != 0
    assert last_values(home) == before
    # The remembered credentials were sent, and once the server answers they work.
    assert s.posts()[-1]["password"] == "pw"
    ok = start(servers, tmp_path, "--config", str(config(tmp_path, "prompt", save=True)), "--user", "bob",
               "--password", "pw")
    r = qzctl(home, "agent", "apps", ok.address)
    assert r.returncode == 0, r.stderr
    assert last_values(home) == before
    # Without a configuration document nothing changes either.
    ok.stop()
    r = qzctl(home, "agent", "apps", ok.address)
    assert r.returncode != 0
    assert last_values(home) == before


@pytest.mark.parametrize("locale, encoding", [("en_US.ISO-8859-1", "latin-1"), ("ja_JP.EUC-JP", "euc-jp"),
                                              ("C.UTF-8", "utf-8")])
def test_password_in_the_users_character_set(tmp_path, servers, locale, encoding):
    password = "pä€" if encoding != "latin-1" else "päß"
    if encoding == "euc-jp":
        password = "p日本"
    s = start(servers, tmp_path, "--config", str(config(tmp_path, "prompt")))
    env = {"PATH": "/usr/bin:/bin", "HOME": str(home_with(tmp_path)), "LANG": "en_US", "LC_ALL": locale}
    r = subprocess.run([str(QZCTL), "-yraroot", str(ROOT), "agent", "apps", s.address, "--user", "u",
                        "--password", "-"], input=password.encode(encoding) + b"\n", capture_output=True, env=env,
                       timeout=60)
    assert r.returncode == 0, r.stderr
    post = s.posts()[-1]
    assert post["password"] == password
    assert vlm1(password, mask()) in post["xml"]
