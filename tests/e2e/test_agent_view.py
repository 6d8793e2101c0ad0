"""The agent view as a user meets it, against the fake agent web server:
the published applications in their folders, opening a folder and "..",
launching an application, Refresh, log-off, the menus that follow the
logged-on state, the view chosen last at the next start, servers that are
down, slow or answer errors, and odd application lists."""

import json
import os
import shutil
import subprocess
import time
import urllib.parse
import urllib.request
from pathlib import Path

import pytest

import qztest
import qzui

SOURCE = Path(os.environ.get("QZ_SOURCE_DIR", Path(__file__).resolve().parents[2]))
FAKE = SOURCE / "tests" / "peers" / "fake_agent_server.py"
AGENT_KEY = "CurrentUser:SOFTWARE\\VELMAR\\Lumesh Agent"

# (in-name, display name, folder, client type, icon colour letter or None)
APPS = [
    ("notepad", "Text Editor", "Office", "yra30", "M"),
    ("calc", "Spreadsheet", "Office", "yra30", "K"),
    ("draw", "Drawing", "Office\\Graphics", "yra30", "N"),
    ("term", "Terminal", "", "yra30", "C"),
    ("mail", "Mail", "", "yra30", "J"),
    ("manual", "User Manual", "", "content", None),
]
TOP = ["Office", "Mail", "Terminal", "User Manual"]
OFFICE = ["..", "Graphics", "Spreadsheet", "Text Editor"]


def icon(letter):
    """A 32x32 icon text: an opaque square of one colour on a transparent rim."""
    mask = []
    for row in range(32):
        for quad in range(8):
            bits = 0
            for i in range(4):
                x = quad * 4 + i
                if not (4 <= x < 28 and 4 <= row < 28):
                    bits |= 8 >> i
            mask.append(chr(ord("A") + bits))
    pixels = []
    for row in range(32):
        for x in range(32):
            edge = x in (4, 27) or row in (4, 27)
            pixels.append("A" if edge else letter)
    return "".join(mask) + "".join(pixels)


def xml_escape(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def enum_answer(apps):
    parts = ['<?xml version="1.0" encoding="UTF-8"?><OrvexProtocol version="4.1"><ResponseAppData><AppDataSet>',
             '<ClientCookie name="ServerPreferenceInfo">farm=F1</ClientCookie>']
    for in_name, name, folder, kind, colour in apps:
        ic = "<Icon>%s</Icon>" % (icon(colour) if colour else "not an icon")
        parts.append(
            "<AppData><InName>%s</InName><FName>%s</FName><ClientType>%s</ClientType><Details>"
            '<Settings appisdisabled="false"><Folder>%s</Folder><Description>%s</Description>'
            "<PublisherName>F1</PublisherName></Settings>%s</Details></AppData>"
            % (xml_escape(in_name), xml_escape(name), kind, xml_escape(folder), xml_escape(name), ic))
    parts.append("</AppDataSet></ResponseAppData></OrvexProtocol>")
    return "".join(parts)


class FakeServer:
    def __init__(self, tmp, apps=APPS, *options):
        self.log = tmp / ("fake-%d.log" % id(self))
        enum = tmp / ("enum-%d.xml" % id(self))
        enum.write_text(enum_answer(apps), encoding="utf-8")
        self.proc = subprocess.Popen(["/usr/bin/python3", str(FAKE), "--log", str(self.log),
                                      "--enum-file", str(enum), *options],
                                     stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        assert line.startswith("PORT "), line
        self.port = int(line.split()[1])

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def requests(self, endpoint=None):
        if not self.log.exists():
            return []
        out = [json.loads(l) for l in self.log.read_text().splitlines()]
        if endpoint:
            out = [r for r in out if r["path"].endswith(endpoint)]
        return out

    def control(self, path, mode):
        q = urllib.parse.urlencode({"path": path, "mode": mode})
        urllib.request.urlopen(self.url("/_control?" + q), timeout=5).read()

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def write_registry(home, config_url, last_view=1, folder=None):
    d = Path(home) / ".YRAClient"
    d.mkdir(mode=0o700, parents=True, exist_ok=True)
    lines = ["[%s]" % AGENT_KEY, "Config URL=REG_SZ:%s" % config_url, "lastView=REG_DWORD:%d" % last_view]
    if folder:
        lines.append("lastFolder=REG_SZ:%s" % folder)
    p = d / "reg.ini"
    p.write_text("\n".join(lines) + "\n", encoding="latin-1")
    os.chmod(p, 0o600)


def registry_value(home, name):
    p = Path(home) / ".YRAClient" / "reg.ini"
    inside = False
    for line in p.read_text(encoding="latin-1").splitlines():
        if line.startswith("["):
            inside = line == "[%s]" % AGENT_KEY
        elif inside and line.startswith(name + "="):
            return line.split("=", 1)[1]
    return None


class AgentView(qzui.MainWindow):
    def items(self):
        return self.count("listConnectionsDesc")

    def wait_items(self, n, what="the agent list"):
        self.wait(lambda: self.items() == n, what="%s with %d rows" % (what, n))

    def viewable(self, name):
        return self.editres.window_geometry(self.w(name))[0]

    def open_row(self, row):
        """Selects a row with the keyboard and opens it with Return."""
        self.select(row)
        qzui.key(self.display, "Return")

    def click_icon(self, row):
        """Clicks the icon beside a visible row (1-based from the top row)."""
        self.editres.widgets(refresh=True)
        self.click("appIcon%d" % row)


@pytest.fixture
def fake(tmp_path):
    server = FakeServer(tmp_path)
    yield server
    server.stop()


def start_view(session, root, xserver, xdisplay, server, **registry):
    write_registry(session.home, server.url("/Velmar/LMAgent/config.xml"), **registry)
    view = AgentView(session, root, xserver, xdisplay, entries=None)
    return view


@pytest.fixture
def view(session, private_root, xserver, xdisplay, fake):
    v = start_view(session, private_root, xserver, xdisplay, fake)
    v.wait_items(len(TOP))
    yield v
    v.close()


def test_folders_launch_refresh_and_log_off_as_a_user_does(view, fake, session):
    # The agent view with its own menu entries; the connection entries gone.
    assert view.editres.get_value(view.w("lMAViewButton"), "set") == "set"
    assert not view.viewable("folderForm")
    view.editres.widgets(refresh=True)
    for name in ("entryLogoffLMA", "entryDisconnectLMA", "entryReconnectLMA"):
        assert view.sensitive(name), name
    assert view.sensitive("yraConnectIcon")
    for name in ("yraNewIcon", "yracopyIcon", "yraDeleteIcon", "yraEditIcon"):
        assert not view.sensitive(name), name
    assert len(fake.requests("enum.jsp")) == 1

    view.open_row(1)  # Office
    view.wait_items(len(OFFICE), "the Office folder")
    view.wait(lambda: view.viewable("folderForm"), what="the folder bar")
    assert registry_value(session.home, "lastFolder") == "REG_SZ:/Office"
    view.open_row(1)  # ..
    view.wait_items(len(TOP), "the top folder again")
    assert registry_value(session.home, "lastFolder") == "REG_SZ:/"

    # Terminal is the third row: launching it posts the resource request and
    # starts the engine on the session file the server answered.
    view.click_icon(3)
    view.wait(lambda: fake.requests("launch.jsp"), what="the resource request")
    xml = fake.requests("launch.jsp")[0]["xml"]
    assert "<Resource>term</Resource>" in xml, xml
    records = view.wait_started(1)
    launch_file = Path(records[0].argv[-1])
    assert launch_file.suffix == ".YRA"

    view.menu("viewMenu", "refreshButton")
    view.wait(lambda: len(fake.requests("enum.jsp")) == 2, what="the refresh's enumeration")
    view.wait_items(len(TOP))

    view.menu("entryMenu", "entryLogoffLMA")
    view.wait(lambda: not view.sensitive("entryLogoffLMA"), what="log-off")
    assert not view.sensitive("entryDisconnectLMA")
    assert not view.sensitive("entryReconnectLMA")
    # The list stays; Refresh logs on again.
    assert view.items() == len(TOP)
    view.menu("viewMenu", "refreshButton")
    view.wait(lambda: view.sensitive("entryLogoffLMA"), what="logged on again")


def test_disconnect_asks_the_sessions_of_this_server_through_the_root_window(view, fake):
    name = "_VLM_TQ_COMMAND_" + fake.url("/Velmar/LMAgent/config.xml")
    view.menu("entryMenu", "entryDisconnectLMA")
    root = view.dpy.screen().root

    def command():
        atom = view.dpy.intern_atom(name)
        prop = root.get_full_property(atom, 0)
        return prop and (prop.format, list(prop.value))
    assert view.wait(command, what="the disconnect command") == (8, [2])


def test_the_view_chosen_last_comes_back(session, private_root, xserver, xdisplay, fake):
    v = start_view(session, private_root, xserver, xdisplay, fake, folder="/Office")
    try:
        v.wait_items(len(OFFICE), "the folder chosen last")
        v.menu("viewMenu", "connectionViewButton")
        v.wait(lambda: v.editres.get_value(v.w("connectionViewButton"), "set") == "set", what="connection view")
        assert registry_value(session.home, "lastView") == "REG_DWORD:0"
        v.menu("viewMenu", "lMAViewButton")
        v.wait_items(len(OFFICE))
        assert registry_value(session.home, "lastView") == "REG_DWORD:1"
    finally:
        v.close()
    v.prog.stop()
    v2 = AgentView(session, private_root, xserver, xdisplay, entries=None)
    try:
        v2.wait_items(len(OFFICE), "the agent view at the next start")
        assert v2.editres.get_value(v2.w("lMAViewButton"), "set") == "set"
    finally:
        v2.close()


@pytest.mark.parametrize("mode,title", [
    ("status=500:AllServersDown", "Published applications"),
    ("status=500:something-new:Try%20later", "Published applications"),
    ("close-early", "Published applications"),
])
def test_failed_refresh_reports_keeps_the_view_and_refresh_works_again(view, fake, session, mode, title):
    fake.control("/Velmar/LMAgent/enum.jsp", urllib.parse.unquote(mode))
    view.menu("viewMenu", "refreshButton")
    box, shown = qztest.wait_message_box(view.dpy, title)
    qztest.press_single_button(view.display, box)
    view.wait(lambda: not qztest.message_boxes(view.dpy), what="the box closed")
    assert view.items() == len(TOP)
    fake.control("/Velmar/LMAgent/enum.jsp", "")
    view.menu("viewMenu", "refreshButton")
    view.wait(lambda: view.sensitive("entryLogoffLMA"), what="logged on again")
    assert view.items() == len(TOP)
    assert not qztest.message_boxes(view.dpy)


def test_a_slow_server_leaves_the_window_working(view, fake):
    fake.control("/Velmar/LMAgent/enum.jsp", "slow=1500")
    before = len(fake.requests("enum.jsp"))
    view.menu("viewMenu", "refreshButton")
    # While the answer is on its way the user can still open a folder.
    view.open_row(1)
    view.wait_items(len(OFFICE), "the Office folder while refreshing")
    view.wait(lambda: len(fake.requests("enum.jsp")) == before + 1, what="the slow enumeration")
    view.wait(lambda: view.sensitive("entryLogoffLMA"), what="the answer")
    view.wait_items(len(OFFICE))


def test_a_server_that_is_down_at_start(session, private_root, xserver, xdisplay, tmp_path):
    server = FakeServer(tmp_path)
    url = server.url("/Velmar/LMAgent/config.xml")
    server.stop()
    write_registry(session.home, url)
    v = AgentView(session, private_root, xserver, xdisplay, entries=None)
    try:
        box, shown = qztest.wait_message_box(v.dpy, "Configuration")
        qztest.press_single_button(v.display, box)
        # Asked for another server next; cancelling it leaves an empty view.
        prompt = qztest.wait_window(v.dpy, instance="lmaServerURLShell")
        assert prompt
        qzui.key_to(prompt, v.display, "Escape")
        v.wait(lambda: not qztest.find_windows(v.dpy, instance="lmaServerURLShell"), what="the prompt closed")
        assert v.items() == 0
        assert v.prog.running()
        # The stored location is kept for the next start.
        assert registry_value(session.home, "Config URL") == "REG_SZ:" + url
    finally:
        v.close()


def test_odd_lists_are_shown_faithfully(session, private_root, xserver, xdisplay, tmp_path, artifacts):
    apps = [("app%04d" % i, "Application %04d" % i, "Many", "yra30", "ABCDEFGHIJKLMNOP"[i % 16]) for i in range(1000)]
    apps += [("long", "A name far too long for the list's forty characters of text", "", "yra30", None),
             ("umlaut", "Bürokalender für Zürich", "", "yra30", "L"),
             ("viewer", "Viewer", "", "viewsoft", "E")]
    server = FakeServer(tmp_path, apps)
    try:
        v = start_view(session, private_root, xserver, xdisplay, server)
        try:
            v.wait_items(4)
            v.open_row(1)
            v.wait_items(1001, "a thousand applications")
            v.open_row(1)
            v.wait_items(4)
            # An application kind this program cannot start is refused plainly.
            v.open_row(4)
            box, shown = qztest.wait_message_box(v.dpy, "Published applications")
            qztest.press_single_button(v.display, box)
            _, x, y, w, h = v.editres.window_geometry(v.w("mainWindow"))
            out = artifacts / "odd-lists.png"
            subprocess.run([qztest.IMPORT, "-display", v.display, "-window", "root", "-crop",
                            "%dx%d+%d+%d" % (w, h, x, y), "+repage", str(out)], check=True, timeout=30,
                           stdin=subprocess.DEVNULL)
            assert not server.requests("launch.jsp")
        finally:
            v.close()
    finally:
        server.stop()


def test_screenshot_for_the_readme(view, artifacts):
    view.open_row(1)
    view.wait_items(len(OFFICE))
    view.editres.widgets(refresh=True)
    _, x, y, w, h = view.editres.window_geometry(view.w("mainWindow"))
    out = artifacts / "agent-view.png"
    subprocess.run([qztest.IMPORT, "-display", view.display, "-window", "root", "-crop",
                    "%dx%d+%d+%d" % (w, h, x, y), "+repage", str(out)], check=True, timeout=30,
                   stdin=subprocess.DEVNULL)
    assert out.stat().st_size > 1000
    if os.environ.get("QZ_UPDATE_DOCS") == "1":
        shutil.copy(out, SOURCE / "docs" / "agent-view.png")


PAGE_CONFIG = ('<?xml version="1.0" encoding="UTF-8"?><LMAgent_Configuration>'
               '<ConfigurationFile><Location replaceServerLocation="true">http://@SERVER@/Velmar/LMAgent/config.xml'
               '</Location></ConfigurationFile><Request><Enumeration><Location replaceServerLocation="true">'
               'http://@SERVER@/Velmar/LMAgent/enum.jsp</Location><Refresh><OnApplicationStart>true'
               '</OnApplicationStart><Poll><Enabled>true</Enabled><Period>6</Period></Poll></Refresh></Enumeration>'
               '<Resource><Location replaceServerLocation="true">http://@SERVER@/Velmar/LMAgent/launch.jsp'
               '</Location></Resource></Request><Logon><LogonMethod>anonymous</LogonMethod></Logon>'
               '<UserInterface><ServerSettings>true</ServerSettings><RefreshSettings>true</RefreshSettings>'
               '</UserInterface></LMAgent_Configuration>\n')


def open_agent_page(view):
    """The settings dialog on its agent page, showing the refresh frame, driven
    through the main window's own editres connection."""
    import qzprops
    app = qzprops.App.__new__(qzprops.App)
    app.session, app.xserver, app.dpy = view.session, None, view.dpy
    app.prog, app.main, app.editres = view.prog, view.window, view.editres
    app.run = lambda *args: qzui.xdo(view.display, *args, capture_errors=False)
    app.click("toolsMenu")
    app.click("settingsButton")
    app.wait_viewable("settingsOkButt")
    app.choose("settingsFormSelectMenu", "settingsLMAPushButton")
    app.wait_viewable("settingsLMA1Form")
    for _ in range(3):
        app.click("settingsLMA1Form", "lMAFrameSelectMenu", dx=-12)
        app.wait_widget("lMAOptionRefreshButton")
        time.sleep(0.2)
        app.click("lMAOptionRefreshButton")
        try:
            qztest.wait_for(lambda: not app.viewable("lMAOptionRefreshButton"), 2, what="the menu to close")
            break
        except qztest.Timeout:
            app.run("key", "Escape")
    app.wait_viewable("settLMARefreshFrame")
    return app


@pytest.mark.parametrize("button", ["settingsCancelButt", "settingsOkButt"])
def test_options_page_cancel_changes_nothing_and_ok_saves_the_change(session, private_root, xserver, xdisplay,
                                                                     tmp_path, artifacts, button):
    config = tmp_path / "page-config.xml"
    config.write_text(PAGE_CONFIG, encoding="utf-8")
    server = FakeServer(tmp_path, APPS, "--config", str(config))
    try:
        v = start_view(session, private_root, xserver, xdisplay, server)
        try:
            v.wait_items(len(TOP))
            reg = Path(session.home) / ".YRAClient" / "reg.ini"
            before = reg.read_bytes()
            assert registry_value(session.home, "Refresh Interval Hours") == "REG_DWORD:6"
            app = open_agent_page(v)
            assert app.editres.sensitive(app.widget("settingsRefreshButt"))
            # A new interval typed as a user would, committed on leaving the field.
            app.type_into("settingsLMARefreshIntervalText", "12")
            app.key("Tab")
            v.wait(lambda: app.editres.sensitive(app.widget("settingsApplyButt")), what="Apply offered")
            qztest.screenshot(v.display, str(artifacts / "agent-page.png"))
            app.click(button)
            v.wait(lambda: not qztest.find_windows(v.dpy, instance="settingstopLevelShell"), what="the dialog closed")
            if button == "settingsCancelButt":
                assert reg.read_bytes() == before
            else:
                v.wait(lambda: registry_value(session.home, "Refresh Interval Hours") == "REG_DWORD:12",
                       what="the new interval saved")
                old = [l for l in before.decode("latin-1").splitlines()]
                new = [l for l in reg.read_bytes().decode("latin-1").splitlines()]
                assert sorted(set(new) - set(old)) == ["Refresh Interval Hours=REG_DWORD:12"]
        finally:
            v.close()
    finally:
        server.stop()
