"""The agent's logon dialog under Xvfb, driven as a user would: the Windows
and NDS forms, the NDS context browse filled by NDS.DLL from a tree file,
Cancel and OK. The dialog runs in tests/peers/logon_driver, which logs on
through it and posts the enumeration to the fake agent server."""

import ctypes
import json
import os
import subprocess
import time
from pathlib import Path

import pytest

import qztest
from qzeditres import Editres, xdo

ROOT = Path(os.environ.get("QZ_ROOT", ""))
BUILD = Path(os.environ.get("QZ_BUILD_DIR", ""))
SOURCE = Path(os.environ.get("QZ_SOURCE_DIR", Path(__file__).resolve().parents[2]))
FAKE = SOURCE / "tests" / "peers" / "fake_agent_server.py"
DRIVER = BUILD / "tests" / "peers" / "logon_driver"

pytestmark = pytest.mark.skipif(not DRIVER.exists(), reason="no logon_driver under QZ_BUILD_DIR")

TREE = """# a small directory
tree CORP
/ corp
corp sales research
sales east west
"""


def config(tmp, save=True, nds=False):
    logon = "<LogonMethod>prompt</LogonMethod><EnableSavePassword>%s</EnableSavePassword>" % (
        "true" if save else "false")
    if nds:
        logon += "<SupportNDS>true</SupportNDS><NDS_Settings><DefaultTree>CORP</DefaultTree></NDS_Settings>"
    doc = ('<?xml version="1.0" encoding="UTF-8"?><LMAgent_Configuration>'
           '<ConfigurationFile><Location>http://@SERVER@/Velmar/LMAgent/config.xml</Location></ConfigurationFile>'
           '<Request><Enumeration><Location>http://@SERVER@/Velmar/LMAgent/enum.jsp</Location></Enumeration>'
           '<Resource><Location>http://@SERVER@/Velmar/LMAgent/launch.jsp</Location></Resource></Request>'
           '<Logon>%s</Logon></LMAgent_Configuration>') % logon
    path = tmp / "config.xml"
    path.write_text(doc)
    return path


class Fake:
    def __init__(self, tmp, *options):
        self.log = tmp / "fake.log"
        self.proc = subprocess.Popen(["/usr/bin/python3", str(FAKE), "--log", str(self.log), *options],
                                     stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        assert line.startswith("PORT "), line
        self.address = "127.0.0.1:" + line.split()[1]

    def posts(self):
        if not self.log.exists():
            return []
        return [e for e in map(json.loads, self.log.read_text().splitlines()) if e["method"] == "POST"]

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)


class Dialog:
    """The driver with its logon dialog up."""

    def __init__(self, session, xserver, dpy, fake, tree_file=None, root=None):
        self.xserver, self.dpy = xserver, dpy
        extra = {"LANG": "en_US", "LC_ALL": "C.UTF-8"}
        if tree_file:
            extra["NDS_TREE_FILE"] = str(tree_file)
            extra["NDS_QUERY_LOG"] = str(session.workdir / "nds-queries.log")
        env = session.env(display=xserver.display, extra=extra, root=root)
        self.prog = qztest.Program([DRIVER, fake.address], env, session.workdir, "logon_driver")
        session.programs.append(self.prog)
        shell = qztest.wait_window(dpy, wm_class_name="Qzcmgr", instance="logon_driver", timeout=30)
        self.editres = Editres(dpy, shell)
        self.wait("winUsernameFld")

    def find(self, name):
        return self.editres.find(name)

    def point(self, name):
        self.editres.widgets(refresh=True)
        mapped, x, y, w, h = self.editres.geometry(self.find(name))
        return mapped, x + w // 2, y + h // 2

    def wait(self, name, timeout=15.0):
        def shown():
            try:
                self.editres.widgets(refresh=True)
                mapped, x, y, w, h = self.editres.geometry(self.find(name))
                return mapped and w > 1
            except AssertionError:
                return False
        qztest.wait_for(shown, timeout, what="%s on screen" % name)

    def run(self, *args):
        xdo(self.xserver.display, *args, capture_errors=False)

    def click(self, name, repeat=1):
        self.wait(name)
        _, x, y = self.point(name)
        self.run("mousemove", "--sync", x, y)
        self.run("click", "--repeat", repeat, "--delay", 120, 1)
        self.sync()

    def sync(self):
        # A round trip through the program, unless the click ended it.
        try:
            self.editres.widgets(refresh=True)
        except qztest.Timeout:
            pass
        except AssertionError:
            pass

    def type_into(self, name, text):
        self.click(name)
        self.run("type", "--delay", 20, text)
        self.sync()

    def shown(self, name):
        self.editres.widgets(refresh=True)
        return self.editres.geometry(self.find(name))[0]

    def choose(self, menu, item):
        for _ in range(3):
            self.wait(menu)
            mapped, x, y = self.point(menu)
            self.run("mousemove", "--sync", x + 20, y)
            self.run("mousedown", 1)
            time.sleep(0.3)
            try:
                self.wait(item, 3)
            except qztest.Timeout:
                self.run("mouseup", 1)
                continue
            _, ix, iy = self.point(item)
            self.run("mousemove", "--sync", ix, iy)
            time.sleep(0.1)
            self.run("mouseup", 1)
            return
        raise AssertionError("could not choose %s" % item)

    def result(self):
        assert self.prog.wait(30) == 0, self.prog.stderr()
        return self.prog.stdout().splitlines()


@pytest.fixture
def fake(tmp_path):
    servers = []

    def start(*options):
        s = Fake(tmp_path, *options)
        servers.append(s)
        return s
    yield start
    for s in servers:
        s.stop()


def reg_lines(session):
    path = session.home / ".YRAClient" / "reg.ini"
    return [l for l in path.read_text().splitlines() if l.startswith("last")] if path.exists() else []


def test_windows_form_ok_reaches_the_request_and_is_remembered(session, xserver, xdisplay, fake, tmp_path):
    f = fake("--config", str(config(tmp_path)), "--user", "joe", "--password", "p@ss wrd")
    d = Dialog(session, xserver, xdisplay, f)
    # Titled with the catalogue's logon title.
    assert qztest.find_windows(xdisplay, name="Log on to your applications")
    assert not d.editres.geometry(d.find("lmaAuthOptionForm"))[0]  # no NDS offered: no menu
    d.type_into("winUsernameFld", "joe")
    d.type_into("winPasswordFld", "p@ss wrdX")
    d.run("key", "BackSpace")  # the typed password follows every edit of the field
    d.type_into("winDomainFld", "corp")
    d.click("persistPasswordButton")
    d.click("OKButton")
    assert d.result() == ["logon ok", "apps 2"]
    post = f.posts()[-1]
    assert post["password"] == "p@ss wrd"
    assert "<UserName>joe</UserName>" in post["xml"] and '<Domain type="NT">corp</Domain>' in post["xml"]
    lines = reg_lines(session)
    assert "lastUserName=REG_SZ:joe" in lines and "lastSavePassword=REG_DWORD:1" in lines
    assert "lastDomainName=REG_SZ:corp" in lines
    assert b"p@ss wrd" not in (session.home / ".YRAClient" / "reg.ini").read_bytes()
    # The next logon needs no dialog: the remembered password is used.
    d2 = qztest.Program([DRIVER, f.address], session.env(display=xserver.display, extra={"LANG": "en_US"}),
                        session.workdir, "logon_driver_again")
    session.programs.append(d2)
    assert d2.wait(30) == 0
    assert d2.stdout().splitlines() == ["logon ok", "apps 2"]
    assert f.posts()[-1]["password"] == "p@ss wrd"


def test_cancel_sends_nothing_and_remembers_nothing(session, xserver, xdisplay, fake, tmp_path):
    f = fake("--config", str(config(tmp_path, save=False)))
    d = Dialog(session, xserver, xdisplay, f)
    assert not d.editres.geometry(d.find("persistPasswordButton"))[0]  # remembering not allowed
    d.type_into("winUsernameFld", "joe")
    d.click("cancelButton")
    assert d.result() == ["logon cancelled %d" % 0x320001]
    assert f.posts() == []
    assert reg_lines(session) == []


def test_nds_form_with_context_browse(session, xserver, xdisplay, fake, tmp_path):
    tree = tmp_path / "tree.txt"
    tree.write_text(TREE)
    f = fake("--config", str(config(tmp_path, nds=True)))
    d = Dialog(session, xserver, xdisplay, f, tree_file=tree)
    d.choose("lMAFrameSelectMenu", "lmaNDSAuthButton")
    d.wait("ndsUsernameFld")
    d.type_into("ndsUsernameFld", "joe")
    d.type_into("ndsPasswordFld", "npw")
    d.click("ndsContextButton")
    d.wait("ndsContext_corp")
    d.click("ndsContext_corp", repeat=2)  # opens it: its children come from the library
    d.wait("ndsContext_sales")
    d.click("ndsContext_sales")
    d.click("OKBrowseButton")
    qztest.wait_for(lambda: not d.shown("LmaContextBrowse"), 10, what="the browse to close")
    d.click("OKButton")
    assert d.result() == ["logon ok", "apps 2"]
    xml = f.posts()[-1]["xml"]
    assert "<UserName>.joe.sales.corp</UserName>" in xml
    assert '<Domain type="NDS">CORP</Domain>' in xml
    assert f.posts()[-1]["password"] == "npw"
    queries = (session.workdir / "nds-queries.log").read_text().splitlines()
    assert len(queries) == 2 and all(q.startswith("CORP ") for q in queries)
    assert "lastCredentialType=REG_DWORD:1" in reg_lines(session)


# ---- NDS.DLL on its own, through ctypes, with bad tree files.

class Node(ctypes.Structure):
    pass


Node._fields_ = [("firstChild", ctypes.POINTER(Node)), ("nextSibling", ctypes.POINTER(Node)),
                 ("name", ctypes.c_char_p), ("fullName", ctypes.c_char_p), ("display", ctypes.c_void_p),
                 ("expanded", ctypes.c_uint8)]


def children(node):
    out, c = [], node.firstChild
    while c:
        out.append(c.contents)
        c = c.contents.nextSibling
    return out


@pytest.fixture
def nds(monkeypatch):
    lib = ctypes.CDLL(str(ROOT / "NDS.DLL"))
    fn = lib.browseNDSContext
    fn.argtypes = [ctypes.c_char_p, ctypes.POINTER(Node), ctypes.POINTER(ctypes.c_char_p)]
    fn.restype = ctypes.c_int

    def browse(tree_file, query, node):
        monkeypatch.setenv("NDS_TREE_FILE", str(tree_file))
        err = ctypes.c_char_p()
        ok = fn(query.encode(), ctypes.byref(node), ctypes.byref(err))
        return ok, (err.value.decode() if err.value else None)
    return browse


def test_nds_library_on_cyclic_huge_and_unknown_trees(tmp_path, nds):
    cyclic = tmp_path / "cyclic.txt"
    cyclic.write_text("tree T\n/ a\na b\nb a\n")
    node = Node()
    ok, err = nds(cyclic, "t x", node)
    assert ok and [c.name for c in children(node)] == [b"a"]
    # Following the cycle ends at the depth bound with an error, never a hang.
    current, depth = children(node)[0], 1
    while True:
        ok, err = nds(cyclic, "T", current)
        if not ok:
            break
        current = children(current)[0]
        depth += 1
    assert depth == 32 and "deeper than 32" in err
    assert current.fullName.decode().count(".") == 31
    huge = tmp_path / "huge.txt"
    huge.write_text("tree T\n/ " + "x " * 600000 + "\n")
    ok, err = nds(huge, "T", Node())
    assert not ok and "larger than 1 MiB" in err
    wide = tmp_path / "wide.txt"
    wide.write_text("tree T\n/ " + " ".join("c%d" % i for i in range(10001)) + "\n")
    ok, err = nds(wide, "T", Node())
    assert not ok and "more than 10000" in err
    ok, err = nds(cyclic, "OTHER", Node())
    assert not ok and "no directory tree named OTHER" in err
    ok, err = nds(tmp_path / "missing.txt", "T", Node())
    assert not ok and "cannot open" in err


def test_remembered_nds_name_fills_the_form_and_comes_back_whole(session, xserver, xdisplay, fake, tmp_path):
    reg = session.home / ".YRAClient" / "reg.ini"
    reg.parent.mkdir(parents=True, exist_ok=True)
    reg.write_text("[CurrentUser:SOFTWARE\\VELMAR\\Lumesh Agent]\nlastUserName=REG_SZ:.joe.sales.corp\n"
                   "lastDomainName=REG_SZ:CORP\nlastCredentialType=REG_DWORD:1\nlastSavePassword=REG_DWORD:0\n"
                   "lastPassword=REG_SZ:\n")
    reg.chmod(0o600)
    f = fake("--config", str(config(tmp_path, save=False, nds=True)))
    d = Dialog(session, xserver, xdisplay, f)
    d.wait("ndsUsernameFld")  # the remembered type opens the NDS form
    assert d.shown("lmaNDSAuthForm") and not d.shown("lmaWinAuthForm")
    d.type_into("ndsPasswordFld", "pw2")
    d.click("OKButton")
    assert d.result() == ["logon ok", "apps 2"]
    xml = f.posts()[-1]["xml"]
    assert "<UserName>.joe.sales.corp</UserName>" in xml and '<Domain type="NDS">CORP</Domain>' in xml
    assert f.posts()[-1]["password"] == "pw2"


def test_dialog_only_over_the_agent_view_or_in_launch_only_mode(session, xserver, xdisplay, fake, tmp_path):
    f = fake("--config", str(config(tmp_path, save=False)), "--user", "joe", "--password", "pw")
    env = session.env(display=xserver.display, extra={"LANG": "en_US", "LOGON_DRIVER_MODE": "noview"})
    p = qztest.Program([DRIVER, f.address], env, session.workdir, "logon_driver_noview")
    session.programs.append(p)
    assert p.wait(30) == 0, p.stderr()
    assert p.stdout().splitlines() == ["logon cancelled %d" % 0x320001]
    assert f.posts() == []
    # Launch-only mode shows it (it is built at startup in every mode).
    env["LOGON_DRIVER_MODE"] = "launch-only"
    d = Dialog.__new__(Dialog)
    d.xserver, d.dpy = xserver, xdisplay
    d.prog = qztest.Program([DRIVER, f.address], env, session.workdir, "logon_driver_launch")
    session.programs.append(d.prog)
    shell = qztest.wait_window(xdisplay, wm_class_name="Qzcmgr", instance="logon_driver", timeout=30)
    d.editres = Editres(xdisplay, shell)
    d.type_into("winUsernameFld", "joe")
    d.type_into("winPasswordFld", "pw")
    d.click("OKButton")
    assert d.result() == ["logon ok", "apps 2"]


def test_changing_the_tree_rebuilds_the_outline(session, xserver, xdisplay, fake, tmp_path):
    tree = tmp_path / "tree.txt"
    tree.write_text(TREE + "tree LAB\n/ lab1 lab2\n")
    f = fake("--config", str(config(tmp_path, nds=True)))
    d = Dialog(session, xserver, xdisplay, f, tree_file=tree)
    d.choose("lMAFrameSelectMenu", "lmaNDSAuthButton")
    d.click("ndsContextButton")
    d.wait("ndsContext_corp")
    d.click("cancelBrowseButton")
    qztest.wait_for(lambda: not d.shown("LmaContextBrowse"), 10, what="the browse to close")
    d.click("ndsTreeFld", repeat=3)  # selects the field's text; typing replaces it
    d.run("type", "--delay", 20, "LAB")
    d.click("ndsContextButton")
    d.wait("ndsContext_lab2")
    assert d.shown("ndsContext_lab1")
    # The old tree's entries are gone from the outline (their widgets go
    # once the button's event is done).
    old = [w for w in d.editres.widgets(refresh=True) if w.name == "ndsContext_corp"]
    _, cx, cy, cw, ch = d.editres.geometry(d.find("LmaBrowseContainer"))
    for w in old:
        _, x, y, width, height = d.editres.geometry(w)
        assert x + width <= cx or y + height <= cy or x >= cx + cw or y >= cy + ch
    d.click("cancelBrowseButton")
    d.click("cancelButton")
    assert d.result() == ["logon cancelled %d" % 0x320001]
    queries = (session.workdir / "nds-queries.log").read_text().splitlines()
    assert [q.split()[0] for q in queries] == ["CORP", "LAB"]


def test_missing_browse_library_is_reported_and_the_dialog_stays_usable(session, xserver, xdisplay, fake, tmp_path,
                                                                        private_root):
    (private_root / "NDS.DLL").unlink()
    f = fake("--config", str(config(tmp_path, nds=True)))
    d = Dialog(session, xserver, xdisplay, f, root=private_root)
    d.choose("lMAFrameSelectMenu", "lmaNDSAuthButton")
    d.click("ndsContextButton")
    qztest.wait_for(lambda: "E_DYNLOAD_FAILED" in d.prog.stderr(), 10, what="the library error")
    assert not d.shown("LmaContextBrowse")
    d.type_into("ndsUsernameFld", "joe")
    d.type_into("ndsPasswordFld", "pw")
    d.click("OKButton")
    assert d.result() == ["logon ok", "apps 2"]
    assert "<UserName>.joe</UserName>" in f.posts()[-1]["xml"]
