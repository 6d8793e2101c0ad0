"""Starting qzcmgr: the command line without a display, then the startup
sequence under a private X server with a new home."""

import os

import pytest

import qztest

MAIN = dict(wm_class_name="Qzcmgr", instance="qzcmgr")
SPLASH_SIZE = (314, 153)   # the 310 x 149 picture and a 2-pixel frame

APPSRV_TWO_ENTRIES = """[ApplicationServers]
Sales Desk=
Other Desk=

[Sales Desk]
Address=sales.example

[Other Desk]
Address=other.example
"""


def english(code, name):
    return "Error: %d (%s)\nPlease refer to the documentation.\nExiting.\n" % (code, name)


def german(code, name):
    return ("Fehler: %d (%s)\nWeitere Informationen finden Sie in der Dokumentation.\nExiting.\n"
            % (code, name))


# --------------------------------------------------------------------------
# No display at all: these must all happen before the toolkit starts.


@pytest.mark.parametrize("option", ["-help", "-h", "-?"])
def test_usage_text_and_status_zero(session, option):
    prog = session.qzcmgr([option])
    assert prog.wait() == 0
    assert prog.stderr() == qztest.usage_text(prog.argv[0])
    assert prog.stdout() == ""


OPTION_ERRORS = [
    (["-yraroot"], 4, "E_MISSING_ARG"),
    (["-launch", "-x"], 4, "E_MISSING_ARG"),
    (["-launch", "app_00.lmagent"], 5, "E_BAD_ARG"),   # would decode to a NUL
    (["-desc", "x", "-yraroot"], 4, "E_MISSING_ARG"),  # the first table runs first
]


@pytest.mark.parametrize("args, code, name", OPTION_ERRORS)
@pytest.mark.parametrize("lang, form", [(None, english), ("de_DE.ISO8859-1", german)])
def test_option_errors_on_the_console(session, args, code, name, lang, form):
    prog = session.qzcmgr(args, lang=lang)
    assert prog.wait() == code
    assert prog.stderr() == form(code, name)


@pytest.mark.parametrize("args, code, name", OPTION_ERRORS[:3])
def test_option_errors_in_japanese_are_euc_jp(session, args, code, name):
    prog = session.qzcmgr(args, lang="ja_JP.eucJP")
    assert prog.wait() == code
    lines = prog.stderr_bytes().split(b"\n")
    assert lines[3:] == [b""] and lines[2] == b"Exiting."
    label, _, rest = lines[0].partition(b": ")
    assert rest == b"%d (%s)" % (code, name.encode())
    for text in (label, lines[1]):
        assert any(b >= 0x80 for b in text), text
        text.decode("euc_jp")            # well-formed EUC-JP
        with pytest.raises(UnicodeDecodeError):
            text.decode("utf-8")         # and not UTF-8 by mistake


@pytest.mark.parametrize("opts, args, status, expected", [
    # The environment's words come first, so its -help wins over a bad command line ...
    ("-help", ["-yraroot"], 0, "usage"),
    # ... and its dangling -yraroot takes the command line's -help as a missing value.
    ("-yraroot", ["-help"], 4, english(4, "E_MISSING_ARG")),
    # A quoted word keeps its space: "x y_00" is one value, and it decodes to a NUL.
    ('-launch "x y_00"', [], 5, english(5, "E_BAD_ARG")),
    ("  -launch   'a b_00'  ", ["-help"], 5, english(5, "E_BAD_ARG")),
])
def test_options_from_the_environment_come_first(session, opts, args, status, expected):
    prog = session.qzcmgr(args, extra={"QZCMGR_OPTS": opts})
    assert prog.wait() == status
    if expected == "usage":
        expected = qztest.usage_text(prog.argv[0])
    assert prog.stderr() == expected


# --------------------------------------------------------------------------
# Under a private X server with a new home.


def test_splash_then_main_window_with_the_connection_center_atoms(
        session, xserver, xdisplay, artifacts):
    for atom in qztest.CC_ATOMS:
        assert not qztest.atom_exists(xdisplay, atom)    # a fresh server
    watcher = qztest.MapWatcher(xserver.display)
    try:
        prog = session.qzcmgr(display=xserver.display)
        main = qztest.wait_window(xdisplay, timeout=60, **MAIN)
        lives = watcher.snapshot()
    finally:
        watcher.close()
    qztest.screenshot(xserver.display, artifacts / "main.png")

    splashes = [life for life in lives if (life.width, life.height) == SPLASH_SIZE]
    assert len(splashes) == 1, lives
    splash = splashes[0]
    shown = splash.shown_for()
    assert shown is not None, splash
    # At least 2000 ms; the margin covers only the jitter of event delivery.
    assert shown >= 1.95, "splash shown for %.3f s" % shown
    main_life = next(life for life in lives if life.mapped is not None
                     and life.window in (main.id, main.query_tree().parent.id))
    assert main_life.mapped >= splash.unmapped

    for atom in qztest.CC_ATOMS:
        assert qztest.atom_exists(xdisplay, atom), atom
    assert prog.running()
    # A single-user installation: the installation's files are used in place.
    for name in ("qzclient.ini", "appsrv.ini"):
        assert not (session.home / ".YRAClient" / name).exists()


def test_shared_installation_gives_the_user_private_copies(session, private_root, xserver, xdisplay):
    (private_root / "config" / ".server").write_text("")
    old = os.umask(0o022)
    try:
        prog = session.qzcmgr(root=private_root, display=xserver.display)
    finally:
        os.umask(old)
    qztest.wait_window(xdisplay, timeout=60, **MAIN)
    for name in ("qzclient.ini", "appsrv.ini"):
        copy = session.home / ".YRAClient" / name
        # appsrv.ini is located when the saved connections are read, just
        # after the window is up.
        qztest.wait_for(copy.exists, timeout=10, what="the user's " + name)
        assert oct(copy.stat().st_mode & 0o777) == oct(0o600), name
        assert copy.read_bytes() == (private_root / "config" / name).read_bytes()
    assert prog.running()


def test_idle_program_does_not_spin(session, xserver, xdisplay):
    prog = session.qzcmgr(display=xserver.display)
    qztest.wait_window(xdisplay, timeout=60, **MAIN)
    qztest.idle_cpu_fraction(prog.pid, 1.0)          # let startup finish
    fraction = qztest.idle_cpu_fraction(prog.pid, 10.0)
    assert fraction < 0.05, "idle CPU %.1f %%" % (fraction * 100)
    assert prog.running()


APPS_DEFAULTS_MESSAGE = "The apps-defaults file for qzcmgr was not found, or is out of date.\n"


@pytest.mark.parametrize("damage", ["error text", "language text", "whole file"])
def test_missing_or_stale_app_defaults_file_ends_startup(session, private_root, xserver, damage):
    resources = private_root / "Qzcmgr"
    if damage == "whole file":
        if resources.exists():
            resources.unlink()
    else:
        if not resources.exists():
            pytest.fail("the installed root has no app-defaults file Qzcmgr")
        pattern = r"(^|[*.])E_MEMORY\s*:" if damage == "error text" else r"(^|[*.])L_COPY_OF\s*:"
        qztest.remove_resource_line(resources, pattern)
    prog = session.qzcmgr(root=private_root, display=xserver.display)
    assert prog.wait(60) == 1
    assert APPS_DEFAULTS_MESSAGE in prog.stderr()


@pytest.mark.parametrize("content, error", [
    (None, "E_CANNOT_READ_INI_FILE"),
    ("[Glaze3.0]\nDesiredHRES=640\n", "E_MISSING_INI_SECTION"),
])
def test_unusable_qzclient_ini_is_a_fatal_error_box(session, private_root, xserver, xdisplay,
                                                     artifacts, content, error):
    ini = private_root / "config" / "qzclient.ini"
    if content is None:
        ini.unlink()
    else:
        ini.write_text(content)
    prog = session.qzcmgr(root=private_root, display=xserver.display)
    box, shown = qztest.wait_message_box(xdisplay, timeout=60)
    qztest.screenshot(xserver.display, artifacts / "box.png")
    assert shown == error
    assert not qztest.find_windows(xdisplay, **MAIN)
    assert prog.running()        # the box waits for the user
    qztest.press_single_button(xserver.display, box)    # its only way out
    assert prog.wait(30) == 1


def test_unknown_description_is_reported_once_and_the_window_comes_up(
        session, xserver, xdisplay):
    watcher = qztest.MapWatcher(xserver.display)
    try:
        prog = session.qzcmgr(["-desc", "Nowhere"], display=xserver.display)
        box, shown = qztest.wait_message_box(xdisplay, timeout=60)
        assert shown == "E_CSM_CONNECTION_NOTFOUND"
        qztest.press_single_button(xserver.display, box)
        # Either the box goes, or it is shown a second time.
        qztest.wait_for(lambda: not qztest.message_boxes(xdisplay) or watcher.maps_of(box.id) > 1,
                        timeout=10, what="the box to close")
        assert watcher.maps_of(box.id) == 1, "the report was shown again"
        qztest.wait_window(xdisplay, timeout=30, **MAIN)
        # A later second report would follow at once; give it a generous moment.
        with pytest.raises(qztest.Timeout):
            qztest.wait_message_box(xdisplay, timeout=3)
    finally:
        watcher.close()
    assert prog.running()
    assert session.engine_records() == []


@pytest.mark.parametrize("opts, args, chosen", [
    ('-desc "Sales Desk"', [], "Sales Desk"),
    ('-desc "Sales Desk"', ["-desc", "Other Desk"], "Other Desk"),
])
def test_description_starts_the_saved_connection(session, private_root, xserver, opts, args, chosen):
    (private_root / "config" / "appsrv.ini").write_text(APPSRV_TWO_ENTRIES)
    prog = session.qzcmgr(args, root=private_root, display=xserver.display,
                          extra={"QZCMGR_OPTS": opts})
    assert prog.wait(60) == 0
    records = qztest.wait_records(session.record)
    assert len(records) == 1
    rec = records[0]
    root = str(private_root)
    assert rec.argv == [root + "/qzyra", "-yraroot", root, "-nosplash", "-desc", chosen]
    # What the program exports for its children.
    assert rec.env("YRAROOT") == root
    assert rec.env("DISPLAY") == xserver.display
    assert rec.env("LANG") == "en_US.ISO8859-1"
    assert rec.env("XUSERFILESEARCHPATH") == root + "/%N:"
    assert rec.env("XAPPLRESDIR") == root + "/:"
    assert rec.env("NLSPATH") == root + "/nls/%l/%N:"
    # A clean child: its own session, no inherited descriptors, SIGPIPE not ignored.
    assert rec.fields["sid"] == str(rec.pid)
    assert rec.fds == [0, 1, 2]
    assert int(rec.fields["sigign"], 16) & (1 << (13 - 1)) == 0
