"""Files dropped on the main window: the XDND receiver against a scripted
source written from the protocol, and a GTK 3 source as an independent
implementation; the dropped file goes to file launch."""

import os
import subprocess
import sys
import time
from pathlib import Path

import pytest

import qztest

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "peers"))
from xdnd_source import DragResult, XdndSource  # noqa: E402

MAIN = dict(wm_class_name="Qzcmgr", instance="qzcmgr")


def engine_argv(root, *tail):
    root = str(root)
    return [root + "/qzyra", "-yraroot", root, "-nosplash"] + [as_recorded(t) for t in tail]


def as_recorded(path):
    """The record file holds the argument's bytes; the parser reads them as Latin-1."""
    return os.fsencode(str(path)).decode("latin-1")


def file_uri(path):
    from urllib.parse import quote
    return "file://" + quote(os.fsencode(str(path)), safe="/+")


@pytest.fixture
def target(session, xserver, xdisplay):
    """qzcmgr's main window, announced as a drop target."""
    session.qzcmgr(display=xserver.display)
    window = qztest.wait_window(xdisplay, timeout=60, **MAIN)
    aware = qztest.wait_property(window, "XdndAware")
    assert aware[0] == 3
    assert xdisplay.get_atom_name(aware[1]) == "text/plain"
    return window


def launch_file(session, name="desk.yra"):
    path = session.workdir / name
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text("[ApplicationServers]\nDesk=\n\n[Desk]\nAddress=desk.example\n")
    return path


def drag(xserver, window, payload, **source_args):
    src = XdndSource(xserver.display, **source_args)
    try:
        return src.drag(window.id, payload)
    finally:
        src.close()


@pytest.mark.parametrize("version, listed, types, action", [
    (5, False, ["text/plain"], "XdndActionCopy"),
    (2, True, ["x-special/whatever", "UTF8_STRING", "STRING", "text/plain"], "XdndActionCopy"),
    # Only a uri-list, as some file managers offer; a Move proposal is
    # answered with Copy so that the source keeps its file.
    (4, False, ["text/uri-list"], "XdndActionMove"),
])
def test_a_dropped_connection_file_starts_the_engine(session, xserver, target, version, listed, types, action):
    path = launch_file(session, "dir with space/désk+1.yra")
    result = drag(xserver, target, (file_uri(path) + "\r\n").encode(), version=version,
                  listed=listed, types=types, action=action)
    assert result.statuses and result.statuses[-1] == (True, "XdndActionCopy")
    assert result.requests == [types[-1] if "text/plain" not in types else "text/plain"]
    assert result.finished == [(True, "XdndActionCopy")]
    rec = qztest.wait_records(session.record)[0]
    assert rec.argv == engine_argv(session.root, str(path))


def test_a_drag_without_a_usable_type_is_refused_and_reads_nothing(session, xserver, target):
    result = drag(xserver, target, b"file:///etc/passwd", types=["image/png"])
    assert result.statuses == [(False, None)]
    assert result.requests == []
    assert result.finished == [(False, None)]


def test_a_version_1_source_is_never_told_finished(session, xserver, target):
    path = launch_file(session)
    result = drag(xserver, target, ("file://" + str(path)).encode(), version=1)
    assert result.statuses and result.statuses[-1][0]
    assert result.requests == ["text/plain"]
    assert result.finished == []
    assert qztest.wait_records(session.record)[0].argv == engine_argv(session.root, str(path))


@pytest.mark.parametrize("first", ["refuse", "die", "silent"])
def test_a_failed_drop_does_not_block_the_next_one(session, xserver, target, first):
    stale = launch_file(session, "stale.yra")
    src = XdndSource(xserver.display, conversion=first)
    try:
        bad = src.drag(target.id, ("file://" + str(stale)).encode(), finish_wait=2.0)
    finally:
        src.close()
    if first == "refuse":
        assert bad.finished == [(False, None)]
    path = launch_file(session)
    good = drag(xserver, target, ("file://" + str(path) + "\n").encode())
    assert good.finished == [(True, "XdndActionCopy")]
    records = qztest.wait_records(session.record)
    assert [r.argv for r in records] == [engine_argv(session.root, str(path))]


def test_a_long_name_arrives_whole_across_property_pieces(session, xserver, target):
    deep = session.workdir
    for i in range(8):
        deep = deep / ("d%d_" % i + "x" * 120)
    path = launch_file(session, str(deep.relative_to(session.workdir) / "long.yra"))
    assert len(str(path)) > 1000
    result = drag(xserver, target, (file_uri(path) + "\r\n").encode())
    assert result.finished == [(True, "XdndActionCopy")]
    assert qztest.wait_records(session.record)[0].argv == engine_argv(session.root, str(path))


def test_a_dropped_desktop_entry_runs_its_command(session, xserver, target):
    entry = session.workdir / "Pay roll.desktop"
    # The command's words are split at blanks, as the launcher always has.
    entry.write_text("[Desktop Entry]\nComment=Velmar published application\n"
                     "Exec=%s -yraroot %s -desc Payroll\n" % (session.root / "qzyra", session.root))
    result = drag(xserver, target, (file_uri(entry) + "\r\n").encode())
    assert result.finished == [(True, "XdndActionCopy")]
    rec = qztest.wait_records(session.record)[0]
    assert rec.argv == [str(session.root / "qzyra"), "-yraroot", str(session.root), "-desc", "Payroll"]


def test_messages_from_another_window_are_left_alone(session, xserver, target):
    """A position from a window that did not start the drag gets no answer."""
    owner = XdndSource(xserver.display)
    other = XdndSource(xserver.display)
    try:
        owner.enter(owner.dpy.create_resource_object("window", target.id))
        other.result = DragResult()
        other.position(other.dpy.create_resource_object("window", target.id))
        other._events(lambda: other.result.statuses, time.monotonic() + 1.5)
        assert other.result.statuses == []
    finally:
        owner.close()
        other.close()


def window_rect(window):
    geometry = window.get_geometry()
    origin = window.translate_coords(window.query_tree().root, 0, 0)
    return -origin.x, -origin.y, geometry.width, geometry.height


def test_a_file_dragged_from_a_gtk_window_starts_the_engine(session, xserver, xdisplay, target):
    path = launch_file(session, "from gtk/désk.yra")
    peer = Path(__file__).resolve().parent.parent / "peers" / "gtk_drag_source.py"
    source = qztest.Program(["/usr/bin/python3", peer, file_uri(path), "700", "400"],
                            session.env(display=xserver.display), session.workdir, "gtk-source")
    session.programs.append(source)
    qztest.wait_for(lambda: "ready" in source.stdout(), 30, what="the GTK window")
    gtk_window = qztest.wait_window(xdisplay, name="drag source")
    sx, sy, sw, sh = window_rect(gtk_window)
    tx, ty, tw, th = window_rect(target)
    env = {"DISPLAY": xserver.display, "PATH": "/usr/bin:/bin", "XAUTHORITY": session.env()["XAUTHORITY"]}
    cx, cy = sx + sw // 2, sy + sh // 2
    dx, dy = tx + tw // 2, ty + th // 2
    # A person's drag: press, move a little to start it, cross to the target, release.
    subprocess.run(["xdotool", "mousemove", str(cx), str(cy), "mousedown", "1",
                    "mousemove", str(cx + 8), str(cy + 8), "sleep", "0.2",
                    "mousemove", str(cx + 40), str(cy + 40), "sleep", "0.2",
                    "mousemove", str(dx), str(dy), "sleep", "0.3",
                    "mousemove", str(dx + 4), str(dy + 4), "sleep", "0.3", "mouseup", "1"],
                   env=env, check=True, timeout=30, stdin=subprocess.DEVNULL)
    rec = qztest.wait_records(session.record)[0]
    assert rec.argv == engine_argv(session.root, str(path))
    qztest.wait_for(lambda: "end" in source.stdout(), 10, what="the GTK drag's end")
