"""The settings dialog, driven through the real program under a private X
server: what OK, Apply and Cancel leave in qzclient.ini, the checks made
before a save, the server location groups, the disk cache against a
controlled file system, drive rows and COM ports, and keyboard.ini."""

import os
import subprocess
from pathlib import Path

import pytest

import qzprops
import qztest

BUILD = Path(os.environ.get("QZ_BUILD_DIR", Path(__file__).resolve().parents[2] / "build"))
SHIM = BUILD / "tests" / "peers" / "statvfs_shim.so"

PAGES = {
    "settingsPrefPushButton": "settingsPrefForm", "settingsWindowPushButton": "settingsWindowForm",
    "settingsBrowsePushButton": "settingsBrowseForm", "settingsHotkeyPushButton": "settingsHotKeysForm",
    "settingsCachePushButton": "settingsCacheForm", "settingsDriveMappingPushButton": "settingsDriveMappingForm",
    "settingsComPortPushButton": "settingsComPortForm", "settingsFirewallPushButton": "settingsFirewallForm",
    "settingsAutoRecnxPushButton": "settingsAutoRecnxForm",
}


class Settings(qzprops.App):
    def open(self):
        self.click("toolsMenu")
        self.click("settingsButton")
        qztest.wait_for(self.dialog_window, 10, what="the settings dialog")
        self.wait_viewable("settingsOkButt")

    def dialog_window(self):
        found = qztest.find_windows(self.dpy, wm_class_name="Qzcmgr", instance="settingstopLevelShell")
        return found[0] if found else None

    def page(self, button):
        self.choose("settingsFormSelectMenu", button)
        self.wait_viewable(PAGES[button])

    def sensitive(self, name):
        return self.editres.sensitive(self.widget(name))

    def list_items(self, name):
        return self.editres.int_value(self.widget(name), "itemCount")

    def ok(self):
        self.click("settingsOkButt")
        qztest.wait_for(lambda: not self.dialog_up(), 10, what="the dialog to close")


def qzclient(root):
    return Path(root) / "config" / "qzclient.ini"


def section(root, name="QZClient"):
    return qzprops.read_ini(qzclient(root)).get(name, {})


@pytest.fixture
def root(private_root):
    return private_root


def start(session, xserver, xdisplay, root, extra_env=None):
    app = Settings(session, xserver, xdisplay, root, extra_env=extra_env)
    app.open()
    return app


def test_cancel_leaves_the_file_and_the_next_opening_shows_it(session, xserver, xdisplay, root):
    before = qzclient(root).read_bytes()
    app = start(session, xserver, xdisplay, root)
    assert not app.sensitive("settingsOkButt") and not app.sensitive("settingsApplyButt")
    app.click("prefSoundToggle")
    assert app.sensitive("settingsOkButt") and app.sensitive("settingsApplyButt")
    app.click("settingsCancelButt")
    qztest.wait_for(lambda: not app.dialog_up(), 10, what="the dialog to close")
    assert qzclient(root).read_bytes() == before
    app.open()
    assert not app.sensitive("settingsApplyButt")
    # The cancelled change is gone: one click now turns the sound off.
    app.click("prefSoundToggle")
    app.ok()
    assert section(root)["DisableSound"] == "True"


def test_ok_writes_exactly_the_changed_keys(session, xserver, xdisplay, root):
    before = section(root)
    app = start(session, xserver, xdisplay, root)
    app.click("prefSoundToggle")
    app.click("prefMinimizeToggle")
    app.page("settingsAutoRecnxPushButton")
    app.type_into("settingsAutoRecnxRetries", "7")
    app.ok()
    after = section(root)
    changed = {k for k in set(before) | set(after) if before.get(k) != after.get(k)}
    assert changed == {"DisableSound", "MinimizeOnUse", "TransportReconnectRetries"}
    assert after["DisableSound"] == "True" and after["MinimizeOnUse"] == "True"
    assert after["TransportReconnectRetries"] == "7"


@pytest.mark.parametrize("mode, fields, error", [
    ("settWindowFixedSizeToggle", {"settWindowWidthTextbox": "100"}, "E_CSM_INVALID_WINDOW_SIZE"),
    ("settWindowFixedSizeToggle", {"settWindowHeightTextbox": "32768"}, "E_CSM_INVALID_WINDOW_SIZE"),
    ("settWindowPercentToggle", {"settWindowPercentTextbox": "101"}, "E_CSM_SCREENPERCENT_ERROR"),
])
def test_a_bad_window_size_is_refused_and_nothing_is_written(session, xserver, xdisplay, root, mode, fields, error):
    before = qzclient(root).read_bytes()
    app = start(session, xserver, xdisplay, root)
    app.page("settingsWindowPushButton")
    app.click(mode)
    for name, value in fields.items():
        app.type_into(name, value)
    # OK from another page still checks the window page, and shows it.
    app.page("settingsPrefPushButton")
    app.click("settingsOkButt")
    assert app.message() == error
    assert app.dialog_up()
    app.wait_viewable("settingsWindowForm")
    assert qzclient(root).read_bytes() == before


def add_server(app, address, port=None):
    """Types an address into the add box (and a port into the HTTP one)."""
    app.click("browserAddButton")
    box = "browseAddServerForm" if port is None else "browseAddServerPortBox"
    app.wait_viewable(box, "Text")
    app.click(box, "Text")
    app.run("type", "--delay", 20, address)
    if port is not None:
        app.type_into("browseAddServerPortAddressTxtBox", port)
    # Return activates the box's default button, its OK.
    app.key("Return")
    qztest.wait_for(lambda: not app.viewable(box, "Text"), 5, what="the add box to close")


def slots(s, base):
    return [s.get(base if n == 1 else "%s%d" % (base, n), "") for n in range(1, 16)]


def test_server_groups_hold_five_and_store_their_slots(session, xserver, xdisplay, root):
    app = start(session, xserver, xdisplay, root)
    app.page("settingsBrowsePushButton")
    assert not app.sensitive("browserDeleteButton")        # the auto-locate placeholder
    assert not app.sensitive("browserGroupBackup1")
    for i in range(5):
        add_server(app, "udp%d.example" % i)
    assert app.list_items("browserAddressList") == 5
    assert not app.sensitive("browserAddButton")
    app.choose("browserGroupOptionMenu", "browserGroupBackup2")
    add_server(app, "backup.example")
    app.choose("browserProtocolOptionMenu", "browserProtocolTCPHTTPButton")
    add_server(app, "web.example", "8080")
    add_server(app, "plain.example", "80")
    app.ok()
    s = section(root)
    tcp = slots(s, "TcpBrowserAddress")
    assert tcp[:5] == ["udp%d.example" % i for i in range(5)]
    assert tcp[5:10] == ["-----"] * 5
    assert tcp[10:] == ["backup.example", "", "", "", ""]
    assert slots(s, "HttpBrowserAddress")[:3] == ["web.example:8080", "plain.example", ""]
    assert s["BrowserProtocol"] == "HTTPonTCP"


def cache_env(home, total_mb, avail_mb):
    cache = home / "Cache"
    cache.mkdir(parents=True, exist_ok=True)
    return cache, {"LD_PRELOAD": str(SHIM), "QZ_FAKE_FS_DIR": str(cache),
                   "QZ_FAKE_FS_TOTAL_MB": str(total_mb), "QZ_FAKE_FS_AVAIL_MB": str(avail_mb)}


@pytest.mark.parametrize("total_mb, avail_mb, percent, stored, warned", [
    # 10 % of 10,000 MB is 1000 MB, more than the 900 MB free: warned.
    (10000, 900, "10", str(1000 << 20), True),
    (10000, 5000, "10", str(1000 << 20), False),
    # 3 % of 200 GiB does not fit the file's field: it is clamped, never negative.
    (200 * 1024, 100 * 1024, "3", str(2**31 - 1), False),
])
def test_cache_size_follows_the_disk_and_never_overflows(session, xserver, xdisplay, root, total_mb, avail_mb,
                                                         percent, stored, warned):
    cache, env = cache_env(session.home, total_mb, avail_mb)
    app = start(session, xserver, xdisplay, root, extra_env=env)
    app.page("settingsCachePushButton")
    assert not app.viewable("labelCacheDirWarning")
    # A size typed in megabytes sets the percentage; the scale's own moves do the same the other way.
    app.type_into("cacheDiskSpaceScaleTxtFld", str(total_mb * int(percent) // 100))
    # Leaving the field takes its value (Return would be the dialog's OK).
    app.key("Tab")
    assert app.viewable("labelCacheSpaceWarning") == warned
    app.ok()
    s = section(root, "Glaze3.0") if "PersistentCacheSize" in section(root, "Glaze3.0") else section(root)
    assert s["PersistentCachePercent"] == percent
    assert s["PersistentCacheSize"] == stored


def test_clear_cache_removes_exactly_the_cache_files(session, xserver, xdisplay, root):
    cache, env = cache_env(session.home, 10000, 5000)
    (cache / "zlcache").mkdir()
    keep = ["notes.txt", "ABCDEFG.DM1", "zlcache/ABCDEFGH.DM1"]
    gone = ["ABCDEFGH.DM1", "12345678.A01", "12345678.B02", "zlcache/ABCDEFGH.lid", "zlcache/ABCDEFGH.zlk"]
    for name in keep + gone:
        (cache / name).write_text("x")
    outside = session.workdir / "outside"
    outside.mkdir()
    (outside / "precious").write_text("x")
    os.symlink(outside / "precious", cache / "LINKLINK.DM1")
    app = start(session, xserver, xdisplay, root, extra_env=env)
    app.page("settingsCachePushButton")
    app.click("cacheClearNowButton")
    qztest.wait_for(lambda: not (cache / "ABCDEFGH.DM1").exists(), 10, what="the cache cleared")
    for name in keep:
        assert (cache / name).exists(), name
    for name in gone:
        assert not (cache / name).exists(), name
    assert (outside / "precious").exists() and (cache / "LINKLINK.DM1").is_symlink()


def test_drive_rows_and_com_ports(session, xserver, xdisplay, root):
    lines = qzclient(root).read_text().replace("LastComPortNum=0", "LastComPortNum=32")
    lines = lines.replace("[QZClient]\n", "[QZClient]\n" + "".join("ComPort%d=/dev/ttyS%d\n" % (i, i - 1)
                                                                 for i in range(1, 33)))
    qzclient(root).write_text(lines)
    app = start(session, xserver, xdisplay, root)
    app.page("settingsComPortPushButton")
    assert app.list_items("comPortList") == 32 and app.list_items("comPortIDList") == 32
    assert not app.sensitive("comPortListAddButton")         # no 33rd port
    app.list_row(["comPortList"], 0, 8, repeat=1)
    app.click("comPortListDownButton")
    app.click("comPortListDeleteButton")
    assert app.sensitive("comPortListAddButton")
    app.page("settingsDriveMappingPushButton")
    assert not app.sensitive("driveMapPathTxtFld3")
    app.click("enableTB3")
    app.type_into("driveMapPathTxtFld3", "/srv/share")
    for _ in range(3):
        app.click("readButton3")                             # 0, 1, 2 and back to 0
    app.click("writeButton3")
    app.ok()
    s = section(root)
    assert s["DriveEnabledD"] == "Yes" and s["DrivePathD"] == "/srv/share"
    assert s["DriveReadAccessD"] == "0" and s["DriveWriteAccessD"] == "1"
    assert s["LastComPortNum"] == "31"
    assert s["ComPort1"] == "/dev/ttyS0"                     # ttyS0 moved down, then deleted? no: the row below
    ports = [s.get("ComPort%d" % i) for i in range(1, 32)]
    assert "/dev/ttyS1" not in ports and ports[1] == "/dev/ttyS2"


def test_hotkey_modes_and_a_cyclic_keyboard_file(session, xserver, xdisplay, root):
    (root / "keyboard" / "keyboard.ini").write_text(
        "[Vendors]\nLoop=Loop\nTerm=Term\n\n[Loop]\nType=Cascade\nButtonLabel=Loop\nself=Loop\nt=Term\n\n"
        "[Term]\nLabel=VT220\nKeyboardMappingFile=vt.kbd\nKeyboardDescription=VT220 terminal\n")
    app = start(session, xserver, xdisplay, root)
    app.page("settingsHotkeyPushButton")
    app.choose("keyPassthruModeOptionMenu", "remote")
    assert not app.viewable("settingsHotKeysScrolledWindow")
    app.choose("keyPassthruModeOptionMenu", "local")
    assert app.viewable("settingsHotKeysScrolledWindow")
    assert not app.sensitive("keyPassthruEscCharOptionMenu")
    app.page("settingsPrefPushButton")
    app.pick("prefKeyboardSelButt", "prefKeybdEntry_1")
    app.ok()
    s = section(root)
    assert s["TransparentKeyPassthrough"] == "Local"
    assert s["KeyboardMappingFile"] == "vt.kbd" and s["KeyboardDescription"] == "VT220 terminal"


def test_every_page_as_shown(session, xserver, xdisplay, root, artifacts):
    app = start(session, xserver, xdisplay, root)
    update = os.environ.get("QZ_UPDATE_DOCS") == "1"
    docs = Path(os.environ.get("QZ_SOURCE_DIR", Path(__file__).resolve().parents[2])) / "docs"
    for button, form in PAGES.items():
        app.page(button)
        shot = app.screenshot(artifacts / ("settings-%s.png" % form[len("settings"):-len("Form")].lower()))
        assert shot.stat().st_size > 0
        if update:
            (docs / shot.name).write_bytes(shot.read_bytes())
