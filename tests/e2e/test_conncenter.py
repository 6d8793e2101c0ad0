"""The Connection Center's property protocol between the installed stand-in
engines and qzctl on a private X server: publishing, commands and their
answers, contention for the lock, damaged properties and peers that hang."""

import os
import signal
import time

import pytest
from Xlib import X, Xatom

import qzcc
import qztest


@pytest.fixture
def display(xserver, xdisplay):
    qzcc.free_lock(xdisplay)
    return xserver.display


def engines(session, display, wanted):
    """Starts one engine per (apps, mode) and waits until all are listed."""
    started = []
    for apps, mode in wanted:
        extra = {"QZYRA_APPS": apps}
        if mode:
            extra["QZYRA_CC"] = mode
        started.append(session.qzyra(["-desc", apps.split(";")[0]], display=display, extra=extra))
    pids = {e.pid for e in started}
    qzcc.wait_sessions(session, display, lambda s: pids <= set(qzcc.by_pid(s)),
                       what="%d engines listed" % len(pids))
    return started


def test_two_engines_listed_and_logoff_reaches_the_right_one(session, display, xdisplay):
    a, b = engines(session, display, [("Notepad;#Calc", None), ("Mail", None)])
    listed = qzcc.by_pid(qzcc.qzctl_sessions(session, display)[0])
    assert [x["name"] for x in listed[a.pid]["apps"]] == ["Notepad", "#Calc"]
    assert [x["name"] for x in listed[b.pid]["apps"]] == ["Mail"]
    assert listed[a.pid]["client"] == "127.0.0.1" and listed[a.pid]["flags"] == "2"
    # What qzctl printed is what the engine wrote, byte for byte.
    raw = qzcc.sessions_raw(xdisplay)
    assert len(raw) == 42
    assert listed[a.pid]["key"] in (raw[:10].hex(), raw[21:31].hex())

    prog = session.qzctl(["session", "logoff", listed[a.pid]["key"]], display=display)
    assert prog.wait(10) == 0, prog.stderr()
    assert prog.stdout().splitlines()[0] == "answer command=logoff result=done"
    assert a.wait(10) == 0
    left = qzcc.wait_sessions(session, display, lambda s: a.pid not in qzcc.by_pid(s))
    assert list(qzcc.by_pid(left)) == [b.pid]
    assert b.running()
    signals = [r for r in session.engine_records() if r.kind == "signal"]
    assert [(r.pid, r.fields["signal"]) for r in signals] == [(a.pid, "ICC_LOGOFF")]


def test_terminate_properties_iconify_and_disconnect(session, display):
    (e,) = engines(session, display, [("Edit;Paint", None)])
    key = qzcc.by_pid(qzcc.qzctl_sessions(session, display)[0])[e.pid]["key"]

    prog = session.qzctl(["session", "properties", key], display=display)
    assert prog.wait(10) == 0, prog.stderr()
    out = dict(line.split("=", 1) for line in prog.stdout().splitlines()[1:])
    assert out["server"] == "srv-Edit" and out["domain"] == "QZLAB"
    assert int(out["framesIn"]) > 0 and out["latencyReduction"] == "1"

    for verb, extra in (("iconify", []), ("restore", ["Paint"]), ("terminate", ["Paint"])):
        prog = session.qzctl(["session", verb, key] + extra, display=display)
        assert prog.wait(10) == 0, (verb, prog.stderr())
    listed = qzcc.wait_sessions(session, display,
                                lambda s: [x["name"] for x in qzcc.by_pid(s)[e.pid]["apps"]] == ["Edit"])
    assert e.running()
    # An application that is not there cannot be terminated.
    prog = session.qzctl(["session", "terminate", key, "Paint"], display=display)
    assert prog.wait(10) != 0 and "E_BAD_ARG" in prog.stderr()

    prog = session.qzctl(["session", "disconnect", key], display=display)
    assert prog.wait(10) == 0, prog.stderr()
    assert e.wait(10) == 0
    qzcc.wait_sessions(session, display, lambda s: not s)
    names = [r.fields["signal"] for r in session.engine_records() if r.kind == "signal"]
    assert names == ["ICC_SESSION_PROPERTIES", "ICC_SESSION_ICONIFY", "ICC_APP_RESTORE", "ICC_TERMINATE",
                     "ICC_DISCONNECT"]


def test_engines_starting_and_ending_together_lose_no_update(session, display, xdisplay):
    started = engines(session, display, [("App%d;Doc%d" % (i, i), None) for i in range(12)])
    gone = started[::2]
    for e in gone:
        os.kill(e.pid, signal.SIGTERM)
    # Others start while those end: every writer goes through the lock.
    more = [session.qzyra(["-desc", "late%d" % i], display=display, extra={"QZYRA_APPS": "Late%d" % i})
            for i in range(4)]
    alive = {e.pid for e in started[1::2]} | {e.pid for e in more}
    listed = qzcc.wait_sessions(session, display, lambda s: set(qzcc.by_pid(s)) == alive,
                                what="exactly the live engines")
    for s in listed:
        assert len(s["apps"]) in (1, 2)
    assert len(qzcc.sessions_raw(xdisplay)) == 21 * len(alive)
    assert qztest.get_property(xdisplay.screen().root, "_VLM_LOCK") == b"\x01"


DAMAGED = {
    "truncated": (b"\x01" * 40, Xatom.CARDINAL, 8),
    "wrong type": (b"\x01" * 21, Xatom.STRING, 8),
    "wrong format": ([1] * 21, Xatom.CARDINAL, 32),
    # More than the program ever reads: 200,000 sessions.
    "oversized": (b"\x00" * (21 * 200000), Xatom.CARDINAL, 8),
}


@pytest.mark.parametrize("name", sorted(DAMAGED))
def test_damaged_session_list_is_reported(session, display, xdisplay, name):
    data, type_, fmt = DAMAGED[name]
    qzcc.put(xdisplay, "_VLM_SESSION_LIST", data, type_, fmt)
    listed, status, err = qzcc.qzctl_sessions(session, display, check=False)
    assert status != 0 and listed == []
    assert "E_CC_VLM_SESSION_LIST_CORRUPTED" in err


def test_application_name_without_terminator_keeps_what_came_before(session, display, xdisplay):
    s1 = qzcc.session_entry([127, 0, 0, 1], 1, 1, 1000, [127, 0, 0, 1], 2)
    qzcc.put(xdisplay, "_VLM_PUBAPP_LIST", qzcc.app_entry(s1, 5, b"Whole") + s1[:10] + b"\x06\0\0\0Cut")
    qzcc.put(xdisplay, "_VLM_SESSION_LIST", s1)
    listed, status, err = qzcc.qzctl_sessions(session, display, check=False)
    assert status != 0 and "E_CC_VLM_SESSION_LIST_CORRUPTED" in err
    assert [a["name"] for a in listed[0]["apps"]] == ["Whole"]


def test_an_engine_repairs_a_damaged_list(session, display, xdisplay):
    (e,) = engines(session, display, [("Keep", None)])
    qzcc.put(xdisplay, "_VLM_SESSION_LIST", b"\x07" * 30)
    listed = qzcc.wait_sessions(session, display, lambda s: e.pid in qzcc.by_pid(s))
    assert len(listed) == 1


def test_lock_never_released_is_reset_within_bounds(session, display, xdisplay):
    (e,) = engines(session, display, [("Held", None)])
    key = qzcc.by_pid(qzcc.qzctl_sessions(session, display)[0])[e.pid]["key"]
    qzcc.delete(xdisplay, "_VLM_LOCK")  # taken by someone who never gives it back
    t0 = time.monotonic()
    prog = session.qzctl(["session", "remove", key], display=display)
    assert prog.wait(15) == 0, prog.stderr()
    took = time.monotonic() - t0
    assert 2.0 <= took < 8.0
    assert "E_CC_VLM_LOCK_CORRUPTED" in prog.stderr()
    assert qztest.get_property(xdisplay.screen().root, "_VLM_LOCK") == b"\x01"
    # The reset cleared the lists: the engine, alive, publishes itself again.
    qzcc.wait_sessions(session, display, lambda s: e.pid in qzcc.by_pid(s))


def test_a_lock_always_taken_again_ends_the_wait(session, display, xdisplay):
    # A greedy peer: takes the lock whenever it appears.
    peer = xdisplay
    root = peer.screen().root
    lock = peer.get_atom("_VLM_LOCK")
    root.change_attributes(event_mask=X.PropertyChangeMask)
    qzcc.delete(peer, "_VLM_LOCK")
    prog = session.qzctl(["session", "remove", "00" * 10], display=display)
    t0 = time.monotonic()
    while prog.running() and time.monotonic() - t0 < 20:
        while peer.pending_events():
            ev = peer.next_event()
            if getattr(ev, "atom", None) == lock and ev.state == X.PropertyNewValue:
                root.get_full_property(lock, 0)
                root.delete_property(lock)
                peer.sync()
        time.sleep(0.01)
    assert prog.wait(1) != 0
    assert "E_CC_VLM_LOCK_READ_ERROR" in prog.stderr()
    assert time.monotonic() - t0 < 12


def test_an_engine_that_never_answers(session, display):
    (e,) = engines(session, display, [("Hung", "silent")])
    key = qzcc.by_pid(qzcc.qzctl_sessions(session, display)[0])[e.pid]["key"]
    t0 = time.monotonic()
    prog = session.qzctl(["session", "logoff", key], display=display)
    assert prog.wait(10) != 0
    assert 2.9 <= time.monotonic() - t0 < 6
    assert "E_CC_ALIVE" in prog.stderr()
    assert e.running()


def test_failed_logoff_is_reported(session, display):
    (e,) = engines(session, display, [("Stubborn", "fail")])
    key = qzcc.by_pid(qzcc.qzctl_sessions(session, display)[0])[e.pid]["key"]
    prog = session.qzctl(["session", "logoff", key], display=display)
    assert prog.wait(10) != 0
    assert "E_CC_TERMINATION_FAILED" in prog.stderr()
    assert e.running()
