"""The connection properties dialog, driven through the real program under a
private X server: what OK, Apply and Cancel leave in appsrv.ini, the checks
made before a save, the password field, browsing and the pages as shown."""

import os
import subprocess
from pathlib import Path

import pytest

import qzprops
import qztest

SOURCE = Path(os.environ.get("QZ_SOURCE_DIR", Path(__file__).resolve().parents[2]))

SALES = [("ApplicationServers", [("Sales Desk", "")]),
         ("Sales Desk", [("Address", "sales.example"), ("Username", "bob"), ("Custom", "kept")])]


@pytest.fixture
def root(private_root):
    qzprops.write_ini(private_root / "config" / "appsrv.ini", SALES)
    return private_root


@pytest.fixture
def app(session, xserver, xdisplay, root):
    return qzprops.App(session, xserver, xdisplay, root)


def appsrv(root):
    return root / "config" / "appsrv.ini"


def decode_password(session, root, text):
    prog = session.qzctl(["password", "decode", text], root=root)
    assert prog.wait() == 0, prog.stderr()
    return prog.stdout().rstrip("\n")


def fill_new_entry(app, description="Sales Floor", address="floor.example"):
    app.open_new()
    app.type_into("netDescrpTxtFld", description)
    app.type_into("netServTxtFld", address)


# --------------------------------------------------------------------------
# Saving


def test_new_entry_writes_its_keys_and_starts_with_them(app, session, root):
    fill_new_entry(app)
    app.page("propertiesWindowPushButton")
    app.click("propWinDefaultSizeToggle")
    app.click("propWinFixedSizeToggle")
    app.type_into("propWindowWidthTextbox", "1024")
    app.type_into("propWindowHeightTextbox", "768")
    app.page("propertiesCredentialsPushButton")
    app.type_into("netUsernameTxtFld", "alice")
    app.type_into("netDomainTxtFld", "CORP")
    app.type_into("netPasswdTxtFld", "s3cret")
    app.page("propertiesCnxPushButton")
    app.click("enableCompressionToggle")
    app.choose("audioQualityMenu", "lowQuality")
    app.page("propertiesNetPushButton")
    app.click("propertiesOkButt")
    app.wait_dialog_gone()

    ini = qzprops.read_ini(appsrv(root))
    assert list(ini["ApplicationServers"]) == ["Sales Floor", "Sales Desk"] or \
        set(ini["ApplicationServers"]) == {"Sales Floor", "Sales Desk"}
    entry = ini["Sales Floor"]
    expected = {"Address": "floor.example", "Username": "alice", "Domain": "CORP", "DesiredHRES": "1024",
                "DesiredVRES": "768", "Compress": "Off", "AudioBandwidthLimit": "2", "ClientAudio": "On",
                "TransportDriver": "TCP/IP", "WinStationDriver": "YRA 3.0", "DisableCtrlAltDel": "On"}
    assert {k: entry.get(k) for k in expected} == expected
    assert entry["Password"] != "s3cret"
    assert decode_password(session, root, entry["Password"]) == "s3cret"
    for absent in ("ScreenPercent", "UseFullScreen", "TWIMode", "InitialProgram", "ProxyType"):
        assert absent not in entry
    # The other entry is untouched, its own key included.
    assert ini["Sales Desk"] == {"Address": "sales.example", "Username": "bob", "Custom": "kept"}

    # Starting the saved entry hands the engine its description; the engine
    # reads the keys above from the same file.
    app.click("listConnectionsDesc")
    app.choose_menu("entryConn2")
    records = qztest.wait_records(session.record)
    assert "Sales Floor" in records[-1].argv


def test_apply_twice_after_a_rename_leaves_one_section(app, root):
    app.open_properties()
    app.type_into("netDescrpTxtFld", "Sales Counter")
    app.click("propertiesApplyButt")
    app.type_into("netServTxtFld", "counter.example")
    app.click("propertiesApplyButt")
    assert app.dialog_up()
    app.click("propertiesCancelButt")
    app.wait_dialog_gone()
    ini = qzprops.read_ini(appsrv(root))
    assert "Sales Desk" not in ini and "Sales Desk" not in ini["ApplicationServers"]
    assert list(ini["ApplicationServers"]) == ["Sales Counter"]
    assert ini["Sales Counter"]["Address"] == "counter.example"
    assert ini["Sales Counter"]["Custom"] == "kept"
    text = appsrv(root).read_text()
    assert text.count("[Sales Counter]") == 1


def test_cancel_leaves_the_file_byte_for_byte(app, root):
    before = appsrv(root).read_bytes()
    app.open_properties()
    app.type_into("netDescrpTxtFld", "Renamed")
    app.type_into("netServTxtFld", "other.example")
    app.page("propertiesProxyPushButton")
    app.click("propConnProxyDefaultToggleButton")
    app.click("propConnProxySocksToggle")
    app.type_into("propConnProxyAddr", "socks.example")
    app.page("propertiesWindowPushButton")
    app.click("propWinDefaultSizeToggle")
    app.click("propertiesCancelButt")
    app.wait_dialog_gone()
    assert appsrv(root).read_bytes() == before
    assert app.no_message()


def test_smart_card_logon_on_and_off_restores_the_credentials(app, session, root):
    app.open_properties()
    app.page("propertiesCredentialsPushButton")
    app.type_into("netPasswdTxtFld", "pw1")
    app.click("allowSClogon")
    app.click("allowSClogon")
    app.click("propertiesOkButt")
    app.wait_dialog_gone()
    entry = qzprops.read_ini(appsrv(root))["Sales Desk"]
    assert entry["Username"] == "bob"
    assert decode_password(session, root, entry["Password"]) == "pw1"
    assert entry["DisableCtrlAltDel"] == "On"


# --------------------------------------------------------------------------
# Checks before a save: each on its own page, reported while another page
# is shown, and nothing written.


def set_width(app, text):
    app.page("propertiesWindowPushButton")
    app.click("propWinDefaultSizeToggle")
    app.click("propWinFixedSizeToggle")
    app.type_into("propWindowWidthTextbox", text)


def set_height(app, text):
    app.page("propertiesWindowPushButton")
    app.click("propWinDefaultSizeToggle")
    app.click("propWinFixedSizeToggle")
    app.type_into("propWindowHeightTextbox", text)


def set_percent(app, text):
    app.page("propertiesWindowPushButton")
    app.click("propWinDefaultSizeToggle")
    app.click("propWinPercentToggle")
    app.type_into("propWindowPercentTextbox", text)


def secure_proxy_without_address(app, _):
    app.page("propertiesProxyPushButton")
    app.click("propConnProxyDefaultToggleButton")
    app.click("propConnProxySecureToggle")
    app.type_into("propConnProxyAddr", "")


def taken_description(app, _):
    app.type_into("netDescrpTxtFld", "SALES DESK")


@pytest.mark.parametrize("edit, value, error", [
    (set_width, "299", "E_CSM_INVALID_WINDOW_SIZE"),
    (set_height, "40000", "E_CSM_INVALID_WINDOW_SIZE"),
    (set_percent, "0", "E_CSM_SCREENPERCENT_ERROR"),
    (set_percent, "101", "E_CSM_SCREENPERCENT_ERROR"),
    (secure_proxy_without_address, None, "E_CSM_MUST_SPECIFY_PROXY"),
    (taken_description, None, "E_CSM_DESCRIPTION_NONUNIQUE"),
], ids=["width-299", "height-40000", "percent-0", "percent-101", "proxy", "nonunique"])
def test_invalid_values_are_refused_from_any_page(app, root, edit, value, error):
    before = appsrv(root).read_bytes()
    fill_new_entry(app)
    edit(app, value)
    app.page("propertiesNetPushButton")
    app.click("propertiesOkButt")
    assert app.message() == error
    assert app.dialog_up()
    assert appsrv(root).read_bytes() == before


@pytest.mark.parametrize("width, height, saved", [
    ("300", "300", ("300", "300")),
    ("32767", "32767", ("32767", "32767")),
    # Too large for the field: the field takes its previous value back
    # rather than keep 70000 wrapped to 4464.
    ("70000", "480", ("640", "480")),
])
def test_window_size_bounds_are_accepted(app, root, width, height, saved):
    fill_new_entry(app)
    set_width(app, width)
    app.type_into("propWindowHeightTextbox", height)
    app.click("propertiesOkButt")
    app.wait_dialog_gone()
    entry = qzprops.read_ini(appsrv(root))["Sales Floor"]
    assert (entry["DesiredHRES"], entry["DesiredVRES"]) == saved


def test_secure_proxy_without_port_gets_8080(app, root):
    fill_new_entry(app)
    app.page("propertiesProxyPushButton")
    app.click("propConnProxyDefaultToggleButton")
    app.click("propConnProxySecureToggle")
    app.type_into("propConnProxyAddr", "proxy.example")
    app.type_into("propConnProxyPort", "")
    app.click("propertiesOkButt")
    app.wait_dialog_gone()
    entry = qzprops.read_ini(appsrv(root))["Sales Floor"]
    assert entry["ProxyType"] == "Secure"
    assert entry["ProxyHost"] == "proxy.example:8080"


def test_failed_write_keeps_the_dialog_and_the_entry(app, root):
    path = appsrv(root)
    # Directories at every temporary name: leftover files would be swept.
    blockers = [Path("%s%x" % (path, i)) for i in range(0x100)]
    for b in blockers:
        b.mkdir()
    before = path.read_bytes()
    fill_new_entry(app, "Kept Entry", "kept.example")
    app.click("propertiesOkButt")
    assert app.message() == "E_CANNOT_WRITE_INI_FILE"
    assert app.dialog_up()
    assert path.read_bytes() == before
    for b in blockers:
        b.rmdir()
    app.click("propertiesOkButt")
    app.wait_dialog_gone()
    assert qzprops.read_ini(path)["Kept Entry"]["Address"] == "kept.example"


# --------------------------------------------------------------------------
# Descriptions and other text that could break the file


@pytest.mark.parametrize("typed, stored", [
    ("Office]", "Office"),
    ("a=b desk", "ab desk"),
    ("[Lab", "Lab"),
    (";Note", "Note"),
    ("D" * 50, "D" * 40),
])
def test_descriptions_are_stored_faithfully_or_cleaned(app, root, typed, stored):
    fill_new_entry(app, typed)
    app.click("propertiesOkButt")
    app.wait_dialog_gone()
    ini = qzprops.read_ini(appsrv(root))
    assert stored in ini["ApplicationServers"]
    assert ini[stored]["Address"] == "floor.example"
    # The file still lists every entry.
    assert "Sales Desk" in ini["ApplicationServers"]


def test_non_ascii_entry_is_kept_as_it_was(session, xserver, xdisplay, root):
    name = "Büro Größe ✓"
    qzprops.write_ini(appsrv(root), [("ApplicationServers", [(name, "")]),
                                     (name, [("Address", "büro.example")])])
    app = qzprops.App(session, xserver, xdisplay, root, extra_env={"LANG": "en_US.UTF-8"})
    app.open_properties()
    app.type_into("netServTxtFld", "office.example")
    app.click("propertiesOkButt")
    app.wait_dialog_gone()
    ini = qzprops.read_ini(appsrv(root))
    assert list(ini["ApplicationServers"]) == [name]
    assert ini[name]["Address"] == "office.example"


def test_oversized_address_is_cut_to_its_field(app, root):
    fill_new_entry(app, "Long", "h" * 80)
    app.click("propertiesOkButt")
    app.wait_dialog_gone()
    assert qzprops.read_ini(appsrv(root))["Long"]["Address"] == "h" * 64


# --------------------------------------------------------------------------
# The password field


def test_password_field_keeps_the_typed_text_in_step(app, session, root):
    app.open_properties()
    # Something to paste: the description, selected with a triple click.
    app.type_into("netDescrpTxtFld", "Sales Desk")
    app.click("netDescrpTxtFld", repeat=3)
    app.page("propertiesCredentialsPushButton")
    app.type_into("netPasswdTxtFld", "abcd")
    app.key("BackSpace", "BackSpace")        # "ab"
    app.key("Home")
    app.run("type", "--delay", 30, "X")      # "Xab"
    app.key("End")
    app.run("click", 2)                      # paste at the pointer: middle button
    app.sync()
    app.click("propertiesOkButt")
    app.wait_dialog_gone()
    stored = qzprops.read_ini(appsrv(root))["Sales Desk"]["Password"]
    typed = decode_password(session, root, stored)
    assert typed.startswith("X") and "ab" in typed
    assert typed.replace("Sales Desk", "") == "Xab"


# --------------------------------------------------------------------------
# Pages as shown


PAGES = ["propertiesNetPushButton", "propertiesCnxPushButton", "propertiesProxyPushButton",
         "propertiesWindowPushButton", "propertiesAppPushButton", "propertiesCredentialsPushButton",
         "propertiesAutoRecnxPushButton"]


def test_screenshots_of_every_page(app, artifacts, root):
    docs = SOURCE / "docs"
    app.open_properties()
    # The window and proxy pages with their own choices, so that the
    # controls show in their usable state.
    shown = {"propertiesWindowPushButton": ["propWinDefaultSizeToggle"],
             "propertiesProxyPushButton": ["propConnProxyDefaultToggleButton", "propConnProxySecureToggle"]}
    for button in PAGES:
        app.page(button)
        for toggle in shown.get(button, []):
            app.click(toggle)
        name = button.replace("properties", "").replace("PushButton", "").lower()
        app.screenshot(artifacts / ("props-%s.png" % name))
        if os.environ.get("QZ_WRITE_DOCS"):
            app.screenshot(docs / ("props-%s.png" % name))
    # The file-type page belongs to published applications.
    app.page("propertiesNetPushButton")
    app.click("netPubAppTB")
    app.page("propertiesAssociatePushButton")
    app.screenshot(artifacts / "props-associate.png")
    if os.environ.get("QZ_WRITE_DOCS"):
        app.screenshot(docs / "props-associate.png")
    app.click("propertiesCancelButt")
    app.wait_dialog_gone()


# --------------------------------------------------------------------------
# Browsing, against the fake master browser inside a network namespace of
# the test's own (the program runs there too; X is reached by its socket file).

FAKE = SOURCE / "tests" / "peers" / "fake_master_browser.py"


def ip(*args, check=True):
    return subprocess.run(["ip"] + list(args), check=check, capture_output=True, text=True, timeout=30)


@pytest.fixture
def netns():
    if os.geteuid() != 0:
        pytest.skip("network namespaces need root")
    name = "qzpd-%d" % os.getpid()
    ip("netns", "add", name)
    try:
        ip("-n", name, "link", "set", "lo", "up")
        yield name
    finally:
        ip("netns", "del", name, check=False)


@pytest.fixture
def fake_browser(netns):
    started = []

    def start(*options):
        proc = subprocess.Popen(["ip", "netns", "exec", netns, "/usr/bin/python3", str(FAKE), "--bind", "127.0.0.1",
                                 "--port", "1604", "--lifetime", "120"] + list(options),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        started.append(proc)
        assert proc.stdout.readline().startswith("READY"), proc.stderr.read()
        return proc

    yield start
    for proc in started:
        proc.terminate()
        proc.wait(10)


@pytest.fixture
def browse_root(root):
    client = root / "config" / "qzclient.ini"
    text = client.read_text().replace("[QZClient]\n", "[QZClient]\nBrowserProtocol=UDP\nBrowserRetry=2\n", 1)
    client.write_text(text)
    return root


def start_in(netns, session, xserver, xdisplay, root):
    return qzprops.App(session, xserver, xdisplay, root, prefix=["ip", "netns", "exec", netns])


def browse_from(app, location):
    app.click("propServLocDefaultToggle")
    app.type_into("propServLocFld", location)
    app.key("Return")
    app.click("netServerSelButt")


@pytest.mark.parametrize("kind", ["server", "app"])
def test_list_from_the_master_browser_fills_address_and_description(netns, fake_browser, session, xserver,
                                                                    xdisplay, browse_root, kind):
    fake_browser("--servers", "3", "--server-template", "farm-{:02d}", "--apps", "2",
                 "--app-template", "Office {:02d}")
    app = start_in(netns, session, xserver, xdisplay, browse_root)
    app.open_new()
    if kind == "app":
        app.click("netPubAppTB")
    browse_from(app, "127.0.0.1")
    app.wait_viewable("networkServSelBox")
    app.list_row(("networkServSelBox", "ItemsListSW", "ItemsList"), 1, 10)   # the second name, sorted
    qztest.wait_for(lambda: not app.viewable("networkServSelBox"), 10, what="the list to close")
    app.click("propertiesOkButt")
    app.wait_dialog_gone()
    ini = qzprops.read_ini(appsrv(browse_root))
    name = "farm-01" if kind == "server" else "Office 01"
    assert name in ini["ApplicationServers"]
    entry = ini[name]
    assert entry["Address"] == name
    assert entry["LocTcpBrowserAddress"] == "127.0.0.1"
    assert entry["DoNotUseDefaultCSL"] == "On"
    if kind == "app":
        assert entry["InitialProgram"] == "#" + name
        assert entry["TWIMode"] == "On"


def test_failed_browse_shows_its_error_and_the_dialog_stays_usable(netns, fake_browser, session, xserver,
                                                                   xdisplay, browse_root):
    fake_browser("--error-on", "0x32", "--error-code", "26")
    app = start_in(netns, session, xserver, xdisplay, browse_root)
    fill_new_entry(app, "Licensed", "")
    browse_from(app, "127.0.0.1")
    assert app.message() == "E_BR_ERROR_OUT_OF_LICENSES"
    assert not app.viewable("networkServSelBox")
    app.type_into("netServTxtFld", "typed.example")
    app.click("propertiesOkButt")
    app.wait_dialog_gone()
    assert qzprops.read_ini(appsrv(browse_root))["Licensed"]["Address"] == "typed.example"


# --------------------------------------------------------------------------
# File types of a published application


def add_file_type(app, row):
    app.page("propertiesAssociatePushButton")
    app.click("propAssocAddButton")
    app.wait_viewable("FileAssocSelBox")
    app.list_row(("FileAssocSelBox", "ItemsListSW", "ItemsList"), row, 10)
    qztest.wait_for(lambda: not app.viewable("FileAssocSelBox"), 10, what="the file types to close")


@pytest.fixture
def types_root(root):
    """module.ini lists two types; Sales Desk already opens pdf files."""
    module = root / "config" / "module.ini"
    lines, out, skipping = module.read_text().splitlines(), [], False
    for line in lines:
        if line.startswith("["):
            skipping = line == "[File Type Associations]"
        if not skipping:
            out.append(line)
    out += ["", "[File Type Associations]", "Text Document=txt", "Portable Document=pdf", ""]
    module.write_text("\n".join(out))
    text = appsrv(root).read_text().replace("Custom=kept", "Custom=kept\nFileType=pdf")
    appsrv(root).write_text(text)
    return root


def test_file_types_are_added_and_one_entry_owns_each(session, xserver, xdisplay, types_root):
    root = types_root
    app = qzprops.App(session, xserver, xdisplay, root)
    app.open_new()
    app.click("netPubAppTB")
    app.type_into("netDescrpTxtFld", "Writer")
    app.type_into("netServTxtFld", "Writer")
    add_file_type(app, 0)     # "Text Document (txt)"
    add_file_type(app, 0)     # again: only selected, not added twice
    app.click("propertiesOkButt")
    app.wait_dialog_gone()
    assert qzprops.read_ini(appsrv(root))["Writer"]["FileType"] == "txt"

    app.open_new()
    app.click("netPubAppTB")
    app.type_into("netDescrpTxtFld", "Reader")
    app.type_into("netServTxtFld", "Reader")
    add_file_type(app, 1)     # "Portable Document (pdf)", owned by Sales Desk
    assert app.message() == "E_DUPLICATE_ASSOCIATION"
    app.click("propertiesOkButt")
    app.wait_dialog_gone()
    assert "FileType" not in qzprops.read_ini(appsrv(root))["Reader"]


def test_copy_is_saved_under_its_new_name_once(app, root):
    app.open_copy()
    app.click("propertiesOkButt")
    app.wait_dialog_gone()
    ini = qzprops.read_ini(appsrv(root))
    copy = [name for name in ini["ApplicationServers"] if name != "Sales Desk"]
    assert len(copy) == 1 and "Sales Desk" in copy[0] and len(copy[0]) <= 40
    assert ini[copy[0]]["Address"] == "sales.example"
    # The same copy again would take that name: refused.
    app.click("listConnectionsDesc")
    before = appsrv(root).read_bytes()
    app.open_copy()
    app.type_into("netDescrpTxtFld", copy[0])
    app.click("propertiesOkButt")
    assert app.message() == "E_CSM_DESCRIPTION_NONUNIQUE"
    assert app.dialog_up()
    assert appsrv(root).read_bytes() == before


def test_encryption_level_none_is_kept_until_another_is_chosen(session, xserver, xdisplay, root):
    qzprops.write_ini(appsrv(root), [("ApplicationServers", [("Plain", "")]),
                                     ("Plain", [("Address", "plain.example"), ("EncryptionLevelSession", "None")])])
    app = qzprops.App(session, xserver, xdisplay, root)
    app.open_properties()
    app.type_into("netServTxtFld", "plain2.example")
    app.click("propertiesApplyButt")
    assert qzprops.read_ini(appsrv(root))["Plain"]["EncryptionLevelSession"] == "None"
    app.page("propertiesCnxPushButton")
    app.choose("encryptLevelMenu", "encryptLevel4")
    app.click("propertiesOkButt")
    app.wait_dialog_gone()
    assert qzprops.read_ini(appsrv(root))["Plain"]["EncryptionLevelSession"] == "RC5 (128 bit)"


@pytest.mark.parametrize("mode, button, item, keys", [
    ("propWinFixedSizeToggle", "propWindowSizePushbutton", "propWindow1280x1024button",
     {"DesiredHRES": "1280", "DesiredVRES": "1024"}),
    ("propWinPercentToggle", "propWindowPercentPushbutton", "propWindow50percentButton", {"ScreenPercent": "50"}),
])
def test_size_menus_set_the_window_size(app, root, mode, button, item, keys):
    fill_new_entry(app)
    app.page("propertiesWindowPushButton")
    app.click("propWinDefaultSizeToggle")
    app.click(mode)
    app.pick(button, item)
    app.click("propertiesOkButt")
    app.wait_dialog_gone()
    entry = qzprops.read_ini(appsrv(root))["Sales Floor"]
    assert {k: entry.get(k) for k in keys} == keys


def test_an_emptied_number_holds_apply_back_until_it_is_filled(app, root):
    before = appsrv(root).read_bytes()
    app.open_properties()
    set_width(app, "")
    app.click("propertiesApplyButt")          # insensitive: nothing happens
    assert app.no_message()
    assert appsrv(root).read_bytes() == before
    app.type_into("propWindowWidthTextbox", "800")
    app.click("propertiesApplyButt")
    qztest.wait_for(lambda: appsrv(root).read_bytes() != before, 10, what="the entry to be saved")
    assert qzprops.read_ini(appsrv(root))["Sales Desk"]["DesiredHRES"] == "800"
    assert app.dialog_up()
