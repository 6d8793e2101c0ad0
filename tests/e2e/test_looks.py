"""Every window as a person sees it, at 96 and at 192 dots per inch: drawn
with anti-aliased text that grows with Xft.dpi, whole on the screen, and the
dialogs beside the main window rather than over it. Each window's picture
is kept with the test's artifacts (and copied to docs/ with QZ_UPDATE_DOCS=1).
"""

import os
import subprocess
from pathlib import Path

import pytest

import qztest
import qzui

ENTRIES = [("Sales Desk", "sales.example"), ("Build Farm", "build.example"),
           ("Accounts (Paris)", "10.20.1.7"), ("Büro München", "muc.example"),
           ("Support Desktop", "support.example")]
DOCS = Path(os.environ.get("QZ_SOURCE_DIR", Path(__file__).resolve().parents[2])) / "docs"


def grab(display, window, path):
    g = window.get_geometry()
    t = g.root.translate_coords(window, 0, 0)
    subprocess.run([qztest.IMPORT, "-display", display, "-window", "root", "-crop",
                    "%dx%d+%d+%d" % (g.width, g.height, t.x, t.y), "+repage", str(path)],
                   check=True, timeout=30, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    return (t.x, t.y, g.width, g.height)


def grey_levels(path):
    """How many different shades the picture holds: bitmap text on flat
    colours gives a handful, anti-aliased text dozens."""
    out = subprocess.run([qztest.IMPORT.replace("import", "convert"), str(path), "-colorspace", "Gray",
                          "-format", "%k", "info:"], check=True, capture_output=True, timeout=30)
    return int(out.stdout.decode().strip() or 0)


def overlap(a, b):
    ax, ay, aw, ah = a
    bx, by, bw, bh = b
    return ax < bx + bw and bx < ax + aw and ay < by + bh and by < ay + ah


# A high-density screen has the pixels to match.
SCREENS = {96: (1280, 1024), 192: (2560, 2048)}


@pytest.fixture
def screen(request, tmp_path):
    dpi = request.param
    size = SCREENS[dpi]
    server = qztest.XServer(tmp_path / "xvfb", size="%dx%d" % size).start()
    # Connected first: the server would reset, forgetting the resources,
    # when xrdb's connection closed as the last one.
    dpy = server.connect()
    subprocess.run(["xrdb", "-display", server.display, "-merge"], input=b"Xft.dpi: %d\n" % dpi,
                   check=True, timeout=30)
    yield dpi, size, server, dpy
    try:
        dpy.close()
    except qztest.X_ERRORS:
        pass
    server.stop()


@pytest.mark.parametrize("screen", [96, 192], indirect=True, ids=["96dpi", "192dpi"])
def test_every_window_at_each_density(session, private_root, screen, artifacts):
    dpi, (sx, sy), xserver, xdisplay = screen
    main = qzui.MainWindow(session, private_root, xserver, xdisplay, ENTRIES)
    shots = {}
    try:
        def shot(name, window):
            path = artifacts / ("%s-%d.png" % (name, dpi))
            area = grab(main.display, window, path)
            shots[name] = (path, area)
            x, y, w, h = area
            assert x >= 0 and y >= 0 and x + w <= sx and y + h <= sy, (name, area)
            assert grey_levels(path) > 40, name
            return area

        main_area = shot("main-window", main.window)

        for item, shell, name in [("helpAbout", "AboutFormDialog_popup", "about"),
                                  ("helpDiag", "DiagFormDialog_popup", "details")]:
            main.menu("helpMenu1", item)
            box = qztest.wait_window(main.dpy, instance=shell)
            shot(name, box)
            qzui.key_to(box, main.display, "Return")
            qztest.wait_for(lambda: not qztest.find_windows(main.dpy, instance=shell), what="closed")

        main.select(2)
        main.click("yraDeleteIcon")
        box, _ = qztest.wait_message_box(main.dpy, "DoYouWantToDeleteSection")
        shot("delete-question", box)
        qzui.key_to(box, main.display, "Escape")
        qztest.wait_for(lambda: not qztest.message_boxes(main.dpy), what="closed")

        for open_keys, instance, name in [(("alt+Return",), "propertiestopLevelShell", "properties"),
                                          (("F10", "t", "s"), "settingstopLevelShell", "settings"),
                                          (("F10", "t", "c"), "ccTopLevelShell", "connection-center")]:
            qzui.key_to(main.window, main.display, *open_keys)
            window = qztest.wait_window(main.dpy, instance=instance)
            area = shot(name, window)
            # Beside the main window, never over it (the Connection Center
            # places itself).
            if name != "connection-center":
                assert not overlap(area, main_area), (name, area, main_area)
            qzui.key_to(window, main.display, "Escape")
            qztest.wait_for(lambda: not qztest.find_windows(main.dpy, instance=instance), what="closed")
    finally:
        main.close()
    if dpi == 192:
        # The text, and the windows with it, grow with the density.
        assert shots["main-window"][1][2] > 560 * 1.5
    if os.environ.get("QZ_UPDATE_DOCS") == "1":
        shots_dir = DOCS / "screenshots"
        shots_dir.mkdir(parents=True, exist_ok=True)
        for path, _ in shots.values():
            (shots_dir / path.name).write_bytes(path.read_bytes())
        if dpi == 96:
            (DOCS / "main-window.png").write_bytes(shots["main-window"][0].read_bytes())
