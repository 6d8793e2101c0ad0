"""Helpers for the Connection Center tests: the shared root-window
properties read and written with python-xlib, straight from their layouts,
and `qzctl sessions` output parsed."""

import struct

from Xlib import X, Xatom

import qztest

CARDINAL = Xatom.CARDINAL


def atom(dpy, name):
    return dpy.get_atom(name)


def put(dpy, name, data, type_=CARDINAL, fmt=8):
    """Writes in pieces: one request cannot carry more than 256 KiB."""
    root = dpy.screen().root
    step = 1 << 17
    root.change_property(atom(dpy, name), type_, fmt, data[:step])
    for at in range(step, len(data), step):
        root.change_property(atom(dpy, name), type_, fmt, data[at:at + step], mode=X.PropModeAppend)
    dpy.sync()


def delete(dpy, name):
    dpy.screen().root.delete_property(atom(dpy, name))
    dpy.sync()


def free_lock(dpy):
    """The state the program's Refresh leaves: a free lock, nothing else."""
    for name in qztest.CC_ATOMS:
        delete(dpy, name)
    put(dpy, "_VLM_LOCK", b"\x01")


def sessions_raw(dpy):
    return qztest.get_property(dpy.screen().root, "_VLM_SESSION_LIST") or b""


def session_entry(client, id1, id2, start, server, flags):
    return (bytes(client) + struct.pack("=HII", id1, id2, start) + bytes(server)
            + struct.pack("=H", 0) + bytes([flags]))


def app_entry(session, start, name):
    return session[:10] + struct.pack("=I", start) + name + b"\0"


def parse_sessions(text):
    """[{key, client, ..., apps: [{name, start}]}] from `qzctl sessions`."""
    sessions = []
    for line in text.splitlines():
        kind, _, rest = line.partition(" ")
        if kind == "session":
            fields = dict(item.split("=", 1) for item in rest.split(" "))
            fields["apps"] = []
            sessions.append(fields)
        elif kind == "app":
            head, _, name = rest.partition(" name=")
            fields = dict(item.split("=", 1) for item in head.split(" "))
            fields["name"] = name
            owner = [s for s in sessions if s["key"] == fields["session"]]
            assert owner, "application before its session: %r" % line
            owner[0]["apps"].append(fields)
    return sessions


def qzctl_sessions(session, display, check=True):
    prog = session.qzctl(["sessions"], display=display)
    status = prog.wait(30)
    if check:
        assert status == 0, prog.stderr()
    return parse_sessions(prog.stdout()), status, prog.stderr()


def by_pid(sessions):
    return {int(s["id2"]): s for s in sessions}


def wait_sessions(session, display, predicate, timeout=20.0, what="sessions"):
    def probe():
        listed, status, _ = qzctl_sessions(session, display, check=False)
        # Wrapped: an empty list can be the answer waited for.
        return [listed] if status == 0 and predicate(listed) else None
    return qztest.wait_for(probe, timeout, interval=0.2, what=what)[0]
