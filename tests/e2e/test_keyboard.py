"""Every window driven by the keyboard alone: the delete question answers No
to Enter, the properties and settings dialogs take Enter as OK and Escape
as Cancel, and the Connection Center closes with Escape. The pointer only
rests over the window that should get the keys (with no window manager the
focus follows it); no click is made after the main window is up."""

import pytest

import qztest
import qzui

ENTRIES = [("Alpha Desk", "alpha.example"), ("Build Farm", "build.example"),
           ("Zeta Lab", "zeta.example")]


@pytest.fixture
def main(session, private_root, xserver, xdisplay):
    m = qzui.MainWindow(session, private_root, xserver, xdisplay, ENTRIES)
    yield m
    m.close()


def keys_to(main, window, *keys):
    qzui.key_to(window, main.display, *keys)


def main_keys(main, *keys):
    keys_to(main, main.window, *keys)


def wait_gone(main, **match):
    qztest.wait_for(lambda: not qztest.find_windows(main.dpy, **match), 15, what="%s closed" % match)


def focus_list(main):
    # The list takes the keys: Home then the arrows choose the row.
    main_keys(main, "Tab")
    for _ in range(3):
        main_keys(main, "shift+Tab")


def test_delete_question_defaults_to_no(main):
    before = main.appsrv_keys()
    main.select(2)
    # Delete asks; Enter takes the default, which is No.
    main_keys(main, "Delete")
    box, _ = qztest.wait_message_box(main.dpy, "DoYouWantToDeleteSection")
    keys_to(main, box, "Return")
    qztest.wait_for(lambda: not qztest.message_boxes(main.dpy), what="the question closed")
    assert main.appsrv_keys() == before
    # Escape is No as well.
    main_keys(main, "Delete")
    box, _ = qztest.wait_message_box(main.dpy, "DoYouWantToDeleteSection")
    keys_to(main, box, "Escape")
    qztest.wait_for(lambda: not qztest.message_boxes(main.dpy), what="the question closed")
    assert main.appsrv_keys() == before
    # Yes must be chosen on purpose: the arrow to it, then space.
    main_keys(main, "Delete")
    box, _ = qztest.wait_message_box(main.dpy, "DoYouWantToDeleteSection")
    keys_to(main, box, "Left", "space")
    qztest.wait_for(lambda: not qztest.message_boxes(main.dpy), what="the question closed")
    main.wait(lambda: main.appsrv_keys() == [k for k in before if k != "Build Farm"], what="Build Farm deleted")


PROPS = dict(instance="propertiestopLevelShell")
SETTINGS = dict(instance="settingstopLevelShell")


def test_properties_dialog_enter_is_ok_and_escape_is_cancel(main):
    main.select(2)
    # Alt+Enter opens the selected entry's properties; the description field
    # has the focus.
    main_keys(main, "alt+Return")
    dialog = qztest.wait_window(main.dpy, **PROPS)
    keys_to(main, dialog, "End", "space", "T", "w", "o", "Escape")
    wait_gone(main, **PROPS)
    assert "Build Farm Two" not in main.appsrv_keys()
    assert main.sensitive("mainWindow")
    # Again, and Enter saves the edit under its new name.
    main_keys(main, "alt+Return")
    dialog = qztest.wait_window(main.dpy, **PROPS)
    keys_to(main, dialog, "End", "space", "T", "w", "o", "Return")
    wait_gone(main, **PROPS)
    main.wait(lambda: "Build Farm Two" in main.appsrv_keys(), what="the edit saved")
    assert "Build Farm" not in main.appsrv_keys()
    # The buttons' underlined letters: Alt+C is Cancel, on any page.
    main_keys(main, "alt+Return")
    dialog = qztest.wait_window(main.dpy, **PROPS)
    keys_to(main, dialog, "End", "x", "alt+c")
    wait_gone(main, **PROPS)
    assert "Build Farm Twox" not in main.appsrv_keys()


def test_settings_dialog_by_menu_mnemonics(main):
    ini = main.root / "config" / "qzclient.ini"
    before = ini.read_bytes()
    # Alt+T posts Tools, S is Settings.
    main_keys(main, "F10", "t")
    main.wait(lambda: main.editres.window_geometry(main.w("settingsButton"))[0], what="Tools posted")
    main_keys(main, "s")
    dialog = qztest.wait_window(main.dpy, **SETTINGS)
    keys_to(main, dialog, "Escape")
    wait_gone(main, **SETTINGS)
    assert ini.read_bytes() == before
    main_keys(main, "F10", "t")
    main.wait(lambda: main.editres.window_geometry(main.w("settingsButton"))[0], what="Tools posted")
    main_keys(main, "s")
    dialog = qztest.wait_window(main.dpy, **SETTINGS)
    # Space toggles the first control (OK waits for a change), Enter is OK.
    keys_to(main, dialog, "space", "Return")
    wait_gone(main, **SETTINGS)
    assert ini.read_bytes() != before
    assert main.sensitive("mainWindow")


def test_connection_center_closes_with_escape(main):
    main_keys(main, "F10", "t")
    main.wait(lambda: main.editres.window_geometry(main.w("toolsCCbutton"))[0], what="Tools posted")
    main_keys(main, "c")
    cc = qztest.wait_window(main.dpy, instance="ccTopLevelShell")
    keys_to(main, cc, "Escape")
    wait_gone(main, instance="ccTopLevelShell")
    assert main.prog.running()


def test_session_properties_close_with_escape(session, private_root, xserver, xdisplay):
    import qzcc
    qzcc.free_lock(xdisplay)
    engine = session.qzyra(["-desc", "Edit"], display=xserver.display, extra={"QZYRA_APPS": "Edit"})
    qzcc.wait_sessions(session, xserver.display, lambda s: engine.pid in qzcc.by_pid(s), what="the engine listed")
    main = qzui.MainWindow(session, private_root, xserver, xdisplay, ENTRIES)
    try:
        main_keys(main, "F10", "t")
        main.wait(lambda: main.editres.window_geometry(main.w("toolsCCbutton"))[0], what="Tools posted")
        main_keys(main, "c")
        cc = qztest.wait_window(main.dpy, instance="ccTopLevelShell")
        # The session's row is chosen with the pointer (this test is about
        # the window it opens); Properties by its button's key.
        er = qzui.Editres(main.dpy, cc)
        lst = er.find("ccClientList")
        _, x, y, w, h = er.window_geometry(lst)
        qzui.click(main.display, x + 10, y + 8)
        qzui.key(main.display, "alt+p")
        props = qztest.wait_window(main.dpy, instance="ccPropTopLevelShell")
        keys_to(main, props, "Escape")
        wait_gone(main, instance="ccPropTopLevelShell")
        assert qztest.find_windows(main.dpy, instance="ccTopLevelShell")
        keys_to(main, cc, "Escape")
        wait_gone(main, instance="ccTopLevelShell")
        assert engine.running()
        er.close()
    finally:
        main.close()
