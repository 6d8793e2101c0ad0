"""A scripted XDND drag source, written from the protocol's messages (not
from the program's receiver), for exact control over what a source does.

    src = XdndSource(display_name, version=5, types=["text/plain"], listed=False)
    result = src.drag(target_window_id, b"file:///tmp/a.yra\r\n")

`drag` sends XdndEnter, XdndPosition, waits for XdndStatus, sends XdndDrop,
answers the conversion as `conversion` says and waits for XdndFinished.
Everything the target sent back is in the result. Modes of `conversion`:
"answer" (the data), "refuse" (SelectionNotify with property None),
"silent" (never answer), "die" (the source window and its connection go
away at the drop).
"""

import select
import time
from dataclasses import dataclass, field

import Xlib.display
import Xlib.error
from Xlib import X, Xatom
from Xlib.protocol import event as xevent


@dataclass
class DragResult:
    statuses: list = field(default_factory=list)    # [(accepted, action atom name)]
    finished: list = field(default_factory=list)    # [(accepted flag, action atom name)]
    requests: list = field(default_factory=list)    # conversion targets asked for
    other: list = field(default_factory=list)       # any other client message type


class XdndSource:
    def __init__(self, display_name, version=5, types=("text/plain",), listed=False,
                 action="XdndActionCopy", conversion="answer"):
        self.dpy = Xlib.display.Display(display_name)
        self.version = version
        self.types = list(types)
        self.listed = listed or len(self.types) > 3
        self.action = action
        self.conversion = conversion
        root = self.dpy.screen().root
        self.window = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent,
                                         event_mask=X.PropertyChangeMask)
        self.atom = self.dpy.intern_atom

    def close(self):
        try:
            self.dpy.close()
        except (Xlib.error.XError, Xlib.error.ConnectionClosedError):
            pass

    def _send(self, target, name, data):
        ev = xevent.ClientMessage(window=target, client_type=self.atom(name),
                                  data=(32, (list(data) + [0] * 5)[:5]))
        target.send_event(ev, event_mask=0)
        self.dpy.flush()

    def _name(self, atom):
        if not atom:
            return None
        try:
            return self.dpy.get_atom_name(atom)
        except Xlib.error.XError:
            return None

    def _events(self, until, deadline):
        """Handles events until until() is true or the deadline passes."""
        fd = self.dpy.fileno()
        while not until():
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            if not self.dpy.pending_events():
                select.select([fd], [], [], min(left, 0.05))
                if not self.dpy.pending_events():
                    continue
            self._handle(self.dpy.next_event())
        return True

    def _handle(self, ev):
        if ev.type == X.ClientMessage:
            kind = self._name(ev.client_type)
            fmt, data = ev.data
            if kind == "XdndStatus":
                self.result.statuses.append((bool(data[1] & 1), self._name(data[4])))
            elif kind == "XdndFinished":
                self.result.finished.append((bool(data[1] & 1), self._name(data[2])))
            else:
                self.result.other.append(kind)
        elif ev.type == X.SelectionRequest:
            self.result.requests.append(self._name(ev.target))
            if self.conversion == "silent":
                return
            prop = ev.property
            if self.conversion == "refuse" or ev.target not in [self.atom(t) for t in self.types]:
                prop = X.NONE
            else:
                ev.requestor.change_property(ev.property, ev.target, 8, self.payload)
            notify = xevent.SelectionNotify(time=ev.time, requestor=ev.requestor, selection=ev.selection,
                                            target=ev.target, property=prop)
            ev.requestor.send_event(notify, event_mask=0)
            self.dpy.flush()

    def enter(self, target):
        types = [self.atom(t) for t in self.types]
        if self.listed:
            self.window.change_property(self.atom("XdndTypeList"), Xatom.ATOM, 32, types)
        head = (self.version << 24) | (1 if self.listed else 0)
        inline = [] if self.listed else types[:3]
        self._send(target, "XdndEnter", [self.window.id, head] + inline)

    def position(self, target, x=10, y=10):
        action = self.atom(self.action) if self.version >= 2 else 0
        self._send(target, "XdndPosition", [self.window.id, 0, (x << 16) | y, X.CurrentTime, action])

    def drag(self, target_id, payload, timeout=10.0, finish_wait=None):
        """One whole drag onto target_id; returns the DragResult."""
        self.payload = payload
        self.result = DragResult()
        target = self.dpy.create_resource_object("window", target_id)
        self.window.set_selection_owner(self.atom("XdndSelection"), X.CurrentTime)
        self.dpy.flush()
        deadline = time.monotonic() + timeout
        self.enter(target)
        self.position(target)
        self._events(lambda: self.result.statuses, deadline)
        self._send(target, "XdndDrop", [self.window.id, 0, X.CurrentTime])
        if self.conversion == "die":
            self.close()
            return self.result
        wait = timeout if finish_wait is None else finish_wait
        if self.version >= 2:
            self._events(lambda: self.result.finished, time.monotonic() + wait)
        else:
            # Old sources are never told; wait for the conversion, then a
            # little for anything that should not come.
            self._events(lambda: self.result.requests, time.monotonic() + wait)
            self._events(lambda: False, time.monotonic() + 0.5)
        return self.result

    def leave(self, target_id):
        target = self.dpy.create_resource_object("window", target_id)
        self._send(target, "XdndLeave", [self.window.id])
