"""The main window as a user meets it: the saved connections listed in
order, starting one by Enter, double-click or Connect, Copy and Delete,
what the menus and toolbar allow, the About and diagnostics boxes, and
input that is odd or changes under the program's feet."""

import os
import shutil
from pathlib import Path

import pytest

import qztest
import qzui

# In the order of the file; the list shows them by description ignoring
# case, a duplicate (ignoring case) once.
ENTRIES = [
    ("Zeta Lab", "zeta.example"),
    ("accounts", "10.1.2.3"),
    ("Build Farm", "build.example"),
    ("ACCOUNTS", "dup.example"),
    ("Büro München", "muc.example"),
]
SHOWN = ["accounts", "Build Farm", "Büro München", "Zeta Lab"]

TOOLS = ["yracopyIcon", "yraDeleteIcon", "yraEditIcon", "yraConnectIcon"]
ENTRY_ITEMS = ["entryCopy", "entryDelete", "entryProp", "entryConn2"]


@pytest.fixture
def main(session, private_root, xserver, xdisplay, request):
    entries = getattr(request, "param", ENTRIES)
    m = qzui.MainWindow(session, private_root, xserver, xdisplay, entries)
    yield m
    m.close()


def test_list_in_order_and_every_way_of_starting_the_selected_entry(main):
    assert main.count("listConnectionsDesc") == len(SHOWN)
    assert main.count("listConnectionsServ") == len(SHOWN)
    # Enter on the first row.
    main.select(1)
    qzui.key(main.display, "Return")
    assert qzui.started_description(main.wait_started(1)[-1]) == SHOWN[0]
    # A double-click on the second.
    x, y = main.row_point(2)
    qzui.click(main.display, x, y, repeat=2)
    assert qzui.started_description(main.wait_started(2)[-1]) == SHOWN[1]
    # The toolbar's Connect on the third.
    main.select(3)
    main.click("yraConnectIcon")
    assert qzui.started_description(main.wait_started(3)[-1]) == SHOWN[2]
    # A row chosen in the server list selects the same row in both.
    viewable, sx, sy, sw, sh = main.editres.window_geometry(main.w("listConnectionsServ"))
    _, y1 = main.row_point(1)
    qzui.click(main.display, sx + 20, y1)
    qzui.key(main.display, "Down", "Down", "Down", "Return")
    assert qzui.started_description(main.wait_started(4)[-1]) == SHOWN[3]
    # Starting one that runs already starts no second engine: the running
    # one is told instead.
    main.select(1)
    qzui.key(main.display, "Return")
    signals = qztest.wait_records(main.session.record, 1, kind="signal")
    assert len(main.records()) == 4
    assert int(signals[0].fields["pid"]) == main.records()[0].pid
    assert main.prog.running()


def test_keyboard_alone_reaches_every_command(main):
    # Tab leaves the list for Connect; space presses it.
    main.select(3)
    qzui.key(main.display, "Tab", "space")
    assert qzui.started_description(main.wait_started(1)[-1]) == SHOWN[2]
    # Shift+Tab comes back to the list, the accelerator starts the selection.
    qzui.key(main.display, "shift+Tab", "Down", "ctrl+o")
    assert qzui.started_description(main.wait_started(2)[-1]) == SHOWN[3]
    # Ctrl+Q is Exit.
    qzui.key(main.display, "ctrl+q")
    assert main.prog.wait(30) == 0


@pytest.mark.parametrize("main, enabled", [([], False), ([("Only One", "one.example")], True)],
                         indirect=["main"], ids=["empty", "one entry"])
def test_sensitivity_follows_the_list(main, enabled):
    assert main.sensitive("yraNewIcon") and main.sensitive("entryNew")
    for name in TOOLS + ENTRY_ITEMS:
        assert main.sensitive(name) == enabled, name


def test_copy_adds_the_copy_under_its_copy_name(main):
    main.select(2)                      # Build Farm
    main.click("yracopyIcon")
    qzui.press_properties_button(main, "propertiesOkButt")
    main.wait(lambda: main.count() == len(SHOWN) + 1, what="the copy listed")
    assert "Copy of Build Farm" in main.appsrv_keys()
    # The original is untouched and the copy is saved under the new name.
    text = (main.root / "config" / "appsrv.ini").read_text(encoding="utf-8")
    assert "[Copy of Build Farm]" in text and "[Build Farm]" in text
    # A second copy of the same entry would not be unique: refused, reported.
    main.select(2)
    main.menu("entryMenu", "entryCopy")
    dialog = qzui.press_properties_button(main, "propertiesOkButt")
    box, shown = qztest.wait_message_box(main.dpy, "E_CSM_DESCRIPTION_NONUNIQUE")
    qzui.key_to(box, main.display, "Return")
    qztest.wait_for(lambda: not qztest.message_boxes(main.dpy), what="the box closed")
    if dialog:
        qzui.press_properties_button(main, "propertiesCancelButt")
    assert main.count() == len(SHOWN) + 1


def test_delete_asks_and_removes_only_that_entry(main):
    before = main.appsrv_keys()
    main.select(2)                      # Build Farm
    main.click("yraDeleteIcon")
    box, _ = qztest.wait_message_box(main.dpy, "DoYouWantToDeleteSection")
    qzui.key_to(box, main.display, "Escape")    # No
    qztest.wait_for(lambda: not qztest.message_boxes(main.dpy), what="the question closed")
    assert main.appsrv_keys() == before
    assert main.count() == len(SHOWN)

    main.select(2)
    main.menu("entryMenu", "entryDelete")
    box, _ = qztest.wait_message_box(main.dpy, "DoYouWantToDeleteSection")
    qzui.key_to(box, main.display, "Left", "space")    # Yes, chosen on purpose: No is the default
    main.wait(lambda: main.count() == len(SHOWN) - 1, what="the entry gone from the list")
    after = main.appsrv_keys()
    assert "Build Farm" not in after
    assert [k for k in before if k != "Build Farm"] == after
    text = (main.root / "config" / "appsrv.ini").read_text(encoding="utf-8")
    assert "[Build Farm]" not in text and "[Zeta Lab]" in text


@pytest.mark.parametrize("main", [[("Last One", "last.example")]], indirect=True)
def test_deleting_the_last_entry_leaves_only_new(main):
    main.select(1)
    main.click("yraDeleteIcon")
    box, _ = qztest.wait_message_box(main.dpy, "DoYouWantToDeleteSection")
    qzui.key_to(box, main.display, "Left", "space")    # Yes
    main.wait(lambda: main.count() == 0, what="an empty list")
    for name in TOOLS + ENTRY_ITEMS:
        assert not main.sensitive(name), name
    assert main.sensitive("yraNewIcon")


@pytest.mark.parametrize("item, shell, title", [
    ("helpAbout", "AboutFormDialog_popup", "About YRA Client"),
    ("helpDiag", "DiagFormDialog_popup", "Installation Details"),
])
def test_about_and_diagnostics_boxes_open_and_close(main, artifacts, item, shell, title):
    main.menu("helpMenu1", item)
    box = qztest.wait_window(main.dpy, instance=shell)
    assert title in (qztest.wm_name(box) or "")
    qztest.screenshot(main.display, artifacts / ("%s.png" % item))
    qzui.key_to(box, main.display, "Return")
    qztest.wait_for(lambda: not qztest.find_windows(main.dpy, instance=shell), what="the box closed")
    assert main.prog.running()
    assert main.records() == []


def test_exit_ends_with_status_0(main):
    main.menu("entryMenu", "entryExit")
    assert main.prog.wait(30) == 0


# --------------------------------------------------------------------------
# Odd input


def test_long_descriptions_and_a_thousand_entries(session, private_root, xserver, xdisplay, artifacts):
    long_name = "L" + "o" * 38 + "g"         # 40 characters, the most a name keeps
    entries = [("Entry %04d" % i, "host%04d.example" % i) for i in range(999)]
    entries.append((long_name, "a-very-long-address-of-sixty-four-characters-at-most.example"))
    main = qzui.MainWindow(session, private_root, xserver, xdisplay, entries)
    try:
        assert main.count() == 1000
        # The window stays on the screen whatever the list holds.
        _, x, y, w, h = main.editres.window_geometry(main.w("mainWindow"))
        assert h < 1024 and w < 1280
        qztest.screenshot(main.display, artifacts / "thousand.png")
        main.select(1)
        qzui.key(main.display, "ctrl+End", "Return")
        assert qzui.started_description(main.wait_started(1)[-1]) == long_name
        # The server list follows the description list's scrolling.
        desc_top = main.editres.int_value(main.w("listConnectionsDesc"), "topItemPosition")
        serv_top = main.editres.int_value(main.w("listConnectionsServ"), "topItemPosition")
        assert desc_top > 900 and desc_top == serv_top
    finally:
        main.close()


def test_appsrv_ini_vanishing_while_open_is_reported(main):
    (main.root / "config" / "appsrv.ini").unlink()
    main.select(1)
    qzui.key(main.display, "Return")
    box, _ = qztest.wait_message_box(main.dpy, "E_CSM_CONNECTION_NOTFOUND")
    qzui.key_to(box, main.display, "Return")
    # The list shows what is saved now: nothing.
    main.wait(lambda: main.count() == 0, what="the emptied list")
    assert not main.sensitive("yraConnectIcon")
    assert main.records() == []
    assert main.prog.running()


def test_screenshot_for_the_readme(session, private_root, xserver, xdisplay, artifacts):
    entries = [("Sales Desk", "sales.example"), ("Build Farm", "build.example"),
               ("Accounts (Paris)", "10.20.1.7"), ("Munich Office", "muc.example"),
               ("Support Desktop", "support.example")]
    main = qzui.MainWindow(session, private_root, xserver, xdisplay, entries)
    try:
        _, x, y, w, h = main.editres.window_geometry(main.w("mainWindow"))
        out = artifacts / "main-window.png"
        qztest.subprocess.run([qztest.IMPORT, "-display", main.display, "-window", "root",
                               "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", str(out)],
                              check=True, timeout=30, stdin=qztest.subprocess.DEVNULL)
        assert out.stat().st_size > 1000
        if os.environ.get("QZ_UPDATE_DOCS") == "1":
            docs = Path(os.environ.get("QZ_SOURCE_DIR", Path(__file__).resolve().parents[2])) / "docs"
            shutil.copy(out, docs / "main-window.png")
    finally:
        main.close()


def test_the_two_lists_move_as_one(session, private_root, xserver, xdisplay):
    entries = [("Entry %03d" % i, "host%03d.example" % i) for i in range(100)]
    main = qzui.MainWindow(session, private_root, xserver, xdisplay, entries)
    try:
        desc, serv = main.w("listConnectionsDesc"), main.w("listConnectionsServ")
        _, dx, dy, dw, dh = main.editres.window_geometry(desc)
        _, sx, sy, sw, sh = main.editres.window_geometry(serv)
        # Same top, same height, same rows shown.
        assert (dy, dh) == (sy, sh)
        vis = main.editres.int_value(desc, "visibleItemCount")
        assert vis == main.editres.int_value(serv, "visibleItemCount") and vis > 3

        def tops():
            return (main.editres.int_value(desc, "topItemPosition"),
                    main.editres.int_value(serv, "topItemPosition"))

        # The wheel over either list scrolls both.
        for x in (sx + sw // 2, dx + dw // 2):
            before = tops()[0]
            qzui.xdo(main.display, "mousemove", "--sync", x, sy + sh // 2, "click", "--repeat", 2, 5)
            main.wait(lambda: tops()[0] > before, what="the lists scrolled down")
            assert tops()[0] == tops()[1]
        qzui.xdo(main.display, "click", "--repeat", 10, 4)
        main.wait(lambda: tops() == (1, 1), what="the lists back at the top")
        # The one vertical scroll bar, right of the server list, moves both:
        # a click in its trough below the slider pages down.
        bar = main.editres.find("VertScrollBar", under="scrolledWindowServ")
        _, bx, by, bw, bh = main.editres.window_geometry(bar)
        assert bx >= sx + sw
        qzui.click(main.display, bx + bw // 2, by + bh - 25)
        main.wait(lambda: tops()[0] > 1, what="a page down")
        assert tops()[0] == tops()[1]
        # The description list's own bar is not shown.
        assert not main.editres.window_geometry(main.editres.find("VertScrollBar", under="scrolledWindow"))[0]
    finally:
        main.close()
