"""Starting sessions: the -desc start, the launch-only start of a file given
on the command line, qzctl launch, and the suite's urlrun and clipsnap."""

import os
import signal
import time
from pathlib import Path

import pytest

import qztest

APPSRV = """[ApplicationServers]
Sales Desk=

[Sales Desk]
Address=sales.example
FileType=txt
"""


def engine_argv(root, *tail):
    root = str(root)
    return [root + "/qzyra", "-yraroot", root, "-nosplash"] + list(tail)


def write_appsrv(root, text=APPSRV):
    (Path(root) / "config" / "appsrv.ini").write_text(text)


# --------------------------------------------------------------------------
# qzcmgr


def test_description_differing_in_case_starts_nothing_and_is_reported_once(
        session, private_root, xserver, xdisplay):
    write_appsrv(private_root)
    prog = session.qzcmgr(["-desc", "sales desk"], root=private_root, display=xserver.display)
    qztest.wait_message_box(xdisplay, "E_CSM_CONNECTION_NOTFOUND", timeout=60)
    time.sleep(1.5)   # a second report would be up by now
    shown = [name for _, name in qztest.message_boxes(xdisplay)]
    assert shown == ["E_CSM_CONNECTION_NOTFOUND"]
    assert prog.running()
    assert session.engine_records() == []


def test_launch_file_on_the_command_line_starts_the_engine_and_ends_with_0(session, xserver):
    launch = session.workdir / "desk.yra"
    launch.write_text("[Launch]\nAddress=x\n")
    t0 = time.monotonic()
    prog = session.qzcmgr([launch], display=xserver.display)
    assert prog.wait(60) == 0
    assert time.monotonic() - t0 >= 1.0    # the splash's floor
    rec = qztest.wait_records(session.record)[0]
    assert rec.argv == engine_argv(session.root, str(launch))
    assert rec.fds == [0, 1, 2]
    assert rec.fields["sid"] == str(rec.pid)


def test_connection_file_replaces_appsrv_ini_for_the_run(session, private_root, xserver):
    write_appsrv(private_root, "[ApplicationServers]\n")
    conn = session.workdir / "other.ini"
    conn.write_text("[ApplicationServers]\nOther Desk=\n\n[Other Desk]\nAddress=o\n")
    prog = session.qzcmgr([conn, "-desc", "Other Desk"], root=private_root, display=xserver.display)
    assert prog.wait(60) == 0
    rec = qztest.wait_records(session.record)[0]
    # The engine is not told about the file: it reads the entry by name.
    assert rec.argv == engine_argv(private_root, "-desc", "Other Desk")


@pytest.mark.parametrize("engine, error", [
    (None, "E_FIND_FAIL"),
    ("#!/nonexistent/interpreter\n", "E_EXEC_FAIL"),
])
def test_launch_only_start_without_a_usable_engine_is_a_fatal_error(
        session, private_root, xserver, xdisplay, engine, error):
    qzyra = private_root / "qzyra"
    qzyra.unlink()
    if engine:
        qzyra.write_text(engine)
        qzyra.chmod(0o755)
    launch = session.workdir / "desk.yra"
    launch.write_text("[Launch]\n")
    prog = session.qzcmgr([launch], root=private_root, display=xserver.display)
    qztest.wait_message_box(xdisplay, error, timeout=60)
    # Never a success: the box waits for Quit.
    assert prog.running()
    assert session.engine_records() == []


def test_a_file_outside_every_mapped_drive_is_fatal_in_launch_only_mode(
        session, private_root, xserver, xdisplay):
    write_appsrv(private_root)
    doc = session.workdir / "paper.pdf"
    doc.write_text("x")
    prog = session.qzcmgr(["-drop", doc], root=private_root, display=xserver.display)
    qztest.wait_message_box(xdisplay, "E_DROPPED_FILE_NOT_MAPPED", timeout=60)
    assert prog.running()
    assert session.engine_records() == []


# --------------------------------------------------------------------------
# qzctl launch: the same functions without a window


def test_qzctl_launch_by_name_and_by_file(session, private_root):
    write_appsrv(private_root)
    prog = session.qzctl(["launch", "Sales Desk"], root=private_root)
    assert prog.wait() == 0, prog.stderr()
    rec = qztest.wait_records(session.record)[0]
    assert prog.stdout() == "pid=%d\n" % rec.pid
    assert rec.argv == engine_argv(private_root, "-desc", "Sales Desk")
    assert rec.fds == [0, 1, 2]

    prog = session.qzctl(["launch", "SALES DESK"], root=private_root)
    assert prog.wait() == 1
    assert "(E_CSM_CONNECTION_NOTFOUND)" in prog.stderr()

    # A file of an associated type, inside a mapped drive, opens with its connection.
    drive = session.workdir / "drive"
    drive.mkdir()
    ini = private_root / "config" / "qzclient.ini"
    ini.write_text(ini.read_text().replace("[QZClient]\n", "[QZClient]\nDrivePathC=%s\nDriveEnabledC=True\n" % drive))
    note = drive / "note.txt"
    note.write_text("x")
    prog = session.qzctl(["launch", "--file", note], root=private_root)
    assert prog.wait() == 0, prog.stderr()
    records = qztest.wait_records(session.record, 2)
    assert records[1].argv == engine_argv(private_root, "-desc", "Sales Desk", "-fileparam", str(note))


# qzctl fails with status 1 and names the error.
UNREADABLE, NO_ASSOCIATION = "E_DROPPED_FILE_UNREADABLE", "E_NO_ASSOCIATION_FOR_FILE"
BAD_FILES = [
    ("missing.desktop", None, UNREADABLE),
    ("empty.desktop", b"", UNREADABLE),
    ("binary.desktop", b"\x7fELF\0\0Velmar published data\0Exec=/bin/sh -c id\n", NO_ASSOCIATION),
    ("huge.desktop", b"x" * (20 << 20), NO_ASSOCIATION),
    ("exec-past-the-head.desktop", b"[Desktop Entry]\nComment=Velmar published data\n" + b"x" * (1 << 20)
     + b"\nExec=/bin/touch %(marker)s\n", None),
    ("comment.desktop", b"[Desktop Entry]\nComment=Velmar published application Exec=/bin/touch %(marker)s\n", None),
    ("name.desktop", b"[Desktop Entry]\nName=Exec=/bin/touch %(marker)s\nComment=Velmar published data\n", None),
    ("long.desktop", b"[Desktop Entry]\nComment=Velmar published data\nExec=/bin/touch %(marker)s " + b"a" * 8000 + b"\n",
     NO_ASSOCIATION),
    ("relative.desktop", b"[Desktop Entry]\nComment=Velmar published data\nExec=touch %(marker)s\n", NO_ASSOCIATION),
    ("twice.desktop", b"[Desktop Entry]\nComment=Velmar published data\nExec=/bin/true\nExec=/bin/touch %(marker)s\n",
     NO_ASSOCIATION),
    ("unmarked.desktop", b"[Desktop Entry]\nExec=/bin/touch %(marker)s\n", NO_ASSOCIATION),
]


@pytest.mark.parametrize("name, content, error", BAD_FILES, ids=[b[0] for b in BAD_FILES])
def test_bad_files_give_a_clear_error_and_run_nothing(session, name, content, error):
    marker = session.workdir / "ran"
    path = session.workdir / name
    if content is not None:
        path.write_bytes(content.replace(b"%(marker)s", str(marker).encode()))
    prog = session.qzctl(["launch", "--file", path])
    code = prog.wait(60)
    if error is None:
        assert code == 0          # the marker and no command: nothing to do
    else:
        assert code == 1, prog.stderr()
        assert "(%s)" % error in prog.stderr()
    assert not marker.exists()
    assert session.engine_records() == []


def test_desktop_entry_command_runs_with_its_words(session):
    out = session.workdir / "args"
    rec = session.workdir / "rec"
    rec.write_text('#!/bin/sh\nprintf "%%s\\n" "$@" > %s\n' % out)
    rec.chmod(0o755)
    entry = session.workdir / "app.desktop"
    entry.write_text("[Desktop Entry]\nComment=Velmar published application\n"
                     "Exec=%s 'a b' -drop %%f $(id) `id`;x\n" % rec)
    prog = session.qzctl(["launch", "--file", entry])
    assert prog.wait() == 0, prog.stderr()
    qztest.wait_for(lambda: out.exists() and out.read_text(), 10, what="the command's output")
    assert out.read_text().split("\n")[:-1] == ["'a", "b'", "$(id)", "`id`;x"]


# --------------------------------------------------------------------------
# The suite's helper programs


def recorder(path, log, status=0):
    path.write_text('#!/bin/sh\nfor a in "$@"; do printf "[%%s]\\n" "$a"; done >> %s\nexit %d\n' % (log, status))
    path.chmod(0o755)


HOSTILE_URL = "http://h/a'b\"c;touch MARK;$(touch MARK)`touch MARK`&|>x $HOME"


@pytest.mark.parametrize("via", ["BROWSER", "xdg-open"])
def test_urlrun_hands_the_url_over_as_one_argument(session, via):
    bindir = session.workdir / "bin"
    bindir.mkdir()
    log = session.workdir / "log"
    marker = session.workdir / "MARK"
    url = HOSTILE_URL.replace("MARK", str(marker))
    extra = {"PATH": "%s:/usr/bin:/bin" % bindir}
    if via == "BROWSER":
        recorder(bindir / "mybrowser", log)
        extra["BROWSER"] = "mybrowser --new-window %s"
        expected = "[--new-window]\n[%s]\n" % url
    else:
        recorder(bindir / "xdg-open", log)
        expected = "[%s]\n" % url
    prog = session.start("util/urlrun", [url], extra=extra)
    assert prog.wait() == 0, prog.stderr()
    assert log.read_text() == expected
    assert not marker.exists()


def test_urlrun_passes_the_browsers_failure_on(session):
    bindir = session.workdir / "bin"
    bindir.mkdir()
    recorder(bindir / "xdg-open", session.workdir / "log", status=4)
    prog = session.start("util/urlrun", ["http://x/"], extra={"PATH": "%s:/usr/bin:/bin" % bindir})
    assert prog.wait() == 4
    for args in ([], ["-x"], ["a", "b"]):
        assert session.start("util/urlrun", args).wait() == 2


def test_clipsnap_shows_a_window_and_answers_sigusr2(session, xserver, xdisplay):
    log = session.workdir / "clipsnap.log"
    prog = session.start("util/clipsnap", display=xserver.display, extra={"CLIPSNAP_RECORD": str(log)})
    qztest.wait_window(xdisplay, wm_class_name="Clipsnap", timeout=30)
    os.kill(prog.pid, signal.SIGUSR2)
    qztest.wait_for(lambda: "signal=SIGUSR2" in log.read_text(), 10, what="the SIGUSR2 record")
    assert prog.running()
    os.kill(prog.pid, signal.SIGTERM)
    assert prog.wait() == 0
    assert log.read_text().splitlines()[0] == "start pid=%d argc=1" % prog.pid
