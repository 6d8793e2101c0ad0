"""Titles, icons and decorations as real window managers see them: mwm,
openbox and none at all. Each case has an X server of its own, so that no
atom of an earlier window manager is left behind."""

import subprocess
import time

import pytest
from Xlib import X, Xutil

import qztest
import qzui

TITLE = "YRA Client Connection Manager"
SPLASH_SIZE = (314, 153)
SCREEN = (1280, 1024)


class WindowManager:
    def __init__(self, name, xserver, xdisplay, workdir):
        self.proc = None
        if name in (None, "kwm-atom"):
            if name == "kwm-atom":
                # No packaged window manager announces itself this way.
                xdisplay.intern_atom("KWM_RUNNING")
                xdisplay.sync()
            return
        argv = {"mwm": ["/usr/bin/mwm"], "openbox": ["/usr/bin/openbox", "--sm-disable"]}[name]
        log = open(workdir / ("%s.log" % name), "wb")
        self.proc = subprocess.Popen(argv, env=qztest.x_env(xserver.display, HOME=str(workdir)),
                                     stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        ready = "_MOTIF_WM_INFO" if name == "mwm" else "_NET_SUPPORTING_WM_CHECK"
        root = xdisplay.screen().root
        qztest.wait_for(lambda: qztest.get_property(root, ready), 30, what="%s running" % name)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


@pytest.fixture(params=[None, "mwm", "openbox", "kwm-atom"], ids=["no-wm", "mwm", "openbox", "kwm-atom"])
def wm(request, xserver, xdisplay, tmp_path):
    manager = WindowManager(request.param, xserver, xdisplay, tmp_path)
    manager.name = request.param
    yield manager
    manager.stop()


def frame_of(window):
    """The window manager's frame around a client: its top-level ancestor."""
    node = window
    while True:
        tree = node.query_tree()
        if tree.parent.id == tree.root.id:
            return node
        node = tree.parent


def root_geometry(window):
    g = window.get_geometry()
    t = g.root.translate_coords(window, 0, 0)
    return t.x, t.y, g.width, g.height


def test_splash_and_main_window_decorations(session, private_root, xserver, xdisplay, wm, artifacts):
    qzui.write_appsrv(private_root, [("Sales Desk", "sales.example")], encoding="utf-8")
    prog = session.qzcmgr(root=private_root, display=xserver.display)

    splash = qztest.wait_window(xdisplay, timeout=30, instance="qzcmgrSplash")
    qztest.screenshot(xserver.display, artifacts / "splash.png")
    assert qztest.get_property(splash, "_MOTIF_WM_HINTS") == [2, 0, 0, 0, 0]
    if wm.name == "kwm-atom":
        assert qztest.get_property(splash, "KWM_WIN_DECORATION") == [0]
    else:
        assert qztest.get_property(splash, "KWM_WIN_DECORATION") is None
    x, y, w, h = root_geometry(splash)
    assert (w, h) == SPLASH_SIZE
    assert (x, y) == ((SCREEN[0] - w) // 2, (SCREEN[1] - h) // 2)
    # No frame or title bar drawn around it.
    fx, fy, fw, fh = root_geometry(frame_of(splash))
    assert (fw, fh) == SPLASH_SIZE
    if wm.name == "openbox":
        extents = qztest.get_property(splash, "_NET_FRAME_EXTENTS")
        assert extents in (None, [0, 0, 0, 0])

    main = qztest.wait_window(xdisplay, timeout=60, **qzui.MAIN)
    qztest.wait_for(lambda: not qztest.find_windows(xdisplay, instance="qzcmgrSplash"), 30,
                    what="the splash gone")
    time.sleep(0.5)
    qztest.screenshot(xserver.display, artifacts / "main.png")
    assert main.get_wm_name() == TITLE
    hints = main.get_wm_hints()
    assert hints and hints.flags & Xutil.IconPixmapHint and hints.icon_pixmap.id != 0
    net_name = qztest.get_property(main, "_NET_WM_NAME")
    if wm.name == "openbox":
        # An EWMH window manager reads the UTF-8 name we set once mapped.
        assert qztest.wait_for(lambda: qztest.get_property(main, "_NET_WM_NAME"), 10) == TITLE.encode()
        assert qztest.get_property(main, "_NET_WM_ICON_NAME") == TITLE.encode()
    elif not qztest.atom_exists(xdisplay, "_NET_WM_NAME"):
        assert net_name is None
    # The main window is framed by a window manager, and only then.
    fx, fy, fw, fh = root_geometry(frame_of(main))
    x, y, w, h = root_geometry(main)
    if wm.name in ("mwm", "openbox"):
        assert fh > h
    else:
        assert (fw, fh) == (w, h)
    assert prog.running()


def test_title_in_the_locale_encoding_becomes_utf8(session, private_root, xserver, xdisplay, tmp_path):
    manager = WindowManager("openbox", xserver, xdisplay, tmp_path)
    try:
        qzcmgr = private_root / "Qzcmgr"
        title = "Büro – Verbindungen".replace("–", "-")   # Latin-1 has no dash
        qzcmgr.write_bytes(qzcmgr.read_bytes() + ("\nQzcmgr.title: %s\n" % title).encode("latin-1"))
        session.qzcmgr(root=private_root, display=xserver.display)
        main = qztest.wait_window(xdisplay, timeout=60, **qzui.MAIN)
        got = qztest.wait_for(lambda: qztest.get_property(main, "_NET_WM_NAME"), 10)
        assert got == title.encode("utf-8")
    finally:
        manager.stop()
