"""The filter above the main window's lists: Ctrl+F or / take the keys
there, typing narrows both lists to the entries whose description or server
holds the text (any letter case), Enter starts the selected one, Escape
empties the field, and the saved file and its order never change."""

import pytest

import qztest
import qzui

ENTRIES = [("Sales Desk", "sales.example"), ("Build Farm", "10.1.2.3"),
           ("Büro München", "muc.example"), ("accounts", "ACC.example"),
           ("Farm Gate", "gate.example")]
SHOWN = ["accounts", "Build Farm", "Büro München", "Farm Gate", "Sales Desk"]


@pytest.fixture
def main(session, private_root, xserver, xdisplay):
    m = qzui.MainWindow(session, private_root, xserver, xdisplay, ENTRIES)
    yield m
    m.close()


def keys(main, *k):
    qzui.key_to(main.window, main.display, *k)


def type_text(main, text):
    qzui.xdo(main.display, "type", "--delay", 40, text)


def counts(main):
    return main.count("listConnectionsDesc"), main.count("listConnectionsServ")


def test_typing_narrows_both_lists_and_enter_starts_the_selection(main):
    appsrv = main.root / "config" / "appsrv.ini"
    saved = appsrv.read_bytes()
    main.select(1)
    keys(main, "ctrl+f")
    type_text(main, "FARM")
    main.wait(lambda: counts(main) == (2, 2), what="two rows left")
    # The first row shown is selected: Enter starts it.
    keys(main, "Return")
    assert qzui.started_description(main.wait_started(1)[-1]) == "Build Farm"
    # Down moves to the next row shown while the field keeps the keys.
    keys(main, "Down", "Return")
    assert qzui.started_description(main.wait_started(2)[-1]) == "Farm Gate"
    # Escape empties the field: every entry again, in the file's order.
    keys(main, "Escape")
    main.wait(lambda: counts(main) == (len(SHOWN), len(SHOWN)), what="every row back")
    assert appsrv.read_bytes() == saved


def test_slash_searches_servers_and_letters_of_any_case(main):
    main.select(1)
    keys(main, "slash")
    type_text(main, "acc.EX")
    main.wait(lambda: counts(main) == (1, 1), what="the server matched")
    keys(main, "Return")
    assert qzui.started_description(main.wait_started(1)[-1]) == "accounts"
    # A new text, not an extension of the last, widens first.
    keys(main, "Escape")
    main.wait(lambda: counts(main) == (len(SHOWN), len(SHOWN)), what="every row back")
    type_text(main, "MUC")
    main.wait(lambda: counts(main) == (1, 1), what="the server matched")
    keys(main, "Return")
    assert qzui.started_description(main.wait_started(2)[-1]) == "Büro München"


def test_a_filter_that_matches_nothing_leaves_nothing_to_act_on(main):
    before = main.appsrv_keys()
    main.select(2)
    keys(main, "ctrl+f")
    type_text(main, "zzz")
    main.wait(lambda: counts(main) == (0, 0), what="no row left")
    for name in ["yraConnectIcon", "yraDeleteIcon", "yraEditIcon", "yracopyIcon", "entryDelete"]:
        assert not main.sensitive(name), name
    assert main.sensitive("yraNewIcon")
    keys(main, "Return")
    # Escape twice: the field empties, then the list has the keys again and
    # Delete asks about the entry selected there.
    keys(main, "Escape")
    main.wait(lambda: counts(main) == (len(SHOWN), len(SHOWN)), what="every row back")
    keys(main, "Escape", "Delete")
    box, _ = qztest.wait_message_box(main.dpy, "DoYouWantToDeleteSection")
    qzui.key_to(box, main.display, "Escape")
    qztest.wait_for(lambda: not qztest.message_boxes(main.dpy), what="the question closed")
    assert main.appsrv_keys() == before
    assert main.records() == []
