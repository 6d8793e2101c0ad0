"""Seeing and driving a running Xt program from outside: the editres
protocol (version 5) for its widget tree, resources and geometry, and
xdotool for the pointer and keys.

A malformed editres request can crash the inspected program, so every
request is framed by one function.
"""

import struct
import subprocess
import time

import Xlib.X as X
from Xlib.protocol import event as xevent

import qztest

XDOTOOL = "/usr/bin/xdotool"

PROTOCOL_VERSION = 5

# Request opcodes.
SEND_WIDGET_TREE = 0
GET_GEOMETRY = 3
GET_VALUES = 5


def xdo(display, *args, capture_errors=True):
    """Runs xdotool on a display. capture_errors=False leaves its stderr to
    the test's own: the properties dialog's pull-down menus are only
    reliable at the pace that gives (a pipe shifts it enough to lose the
    item's click)."""
    result = subprocess.run([XDOTOOL] + [str(a) for a in args], timeout=30,
                            env=qztest.x_env(display),
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE if capture_errors else None)
    if result.returncode != 0:
        raise subprocess.CalledProcessError(result.returncode, result.args, stderr=result.stderr)


class EditresError(AssertionError):
    pass


class EditresTimeout(EditresError, qztest.Timeout):
    pass


class Widget:
    def __init__(self, ids, names, cls, window):
        self.ids = ids              # the chain of widget ids from the shell down
        self.names = tuple(names)   # their names
        self.cls = cls
        self.window = window        # 0 unrealized, 2 a gadget

    @property
    def name(self):
        return self.names[-1]

    @property
    def path(self):
        return "/".join(self.names)

    def __repr__(self):
        return "<%s %s 0x%x>" % (self.cls, self.path, self.window)


def _card16(data, at):
    return struct.unpack(">H", data[at:at + 2])[0], at + 2


def _string8(data, at):
    n, at = _card16(data, at)
    return data[at:at + n].decode("latin-1"), at + n


def _widget_ids(widget):
    ids = widget.ids
    return struct.pack(">H", len(ids)) + struct.pack(">%dI" % len(ids), *ids)


class Editres:
    """An editres client talking to one toolkit shell window."""

    def __init__(self, dpy, shell_window):
        self.dpy = dpy
        self.shell = shell_window
        self.own = dpy.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
        # A selection of our own, so that two clients on one display never
        # take each other's replies.
        self.selection = dpy.intern_atom("QzEditresComm_%x" % self.own.id)
        self.a_editres = dpy.intern_atom("Editres")
        self.a_command = dpy.intern_atom("EditresCommand")
        self.a_protocol = dpy.intern_atom("EditresProtocol")
        self.a_clientval = dpy.intern_atom("EditresClientVal")
        self.ident = 0
        self.tree = None

    def close(self):
        try:
            self.own.destroy()
            self.dpy.flush()
        except qztest.X_ERRORS:
            pass

    def _request(self, op, payload=b"", timeout=10.0):
        self.ident = self.ident % 255 + 1
        ident = self.ident
        message = struct.pack(">BBI", ident, op, len(payload)) + payload
        self.own.set_selection_owner(self.selection, X.CurrentTime)
        ev = xevent.ClientMessage(window=self.shell, client_type=self.a_editres,
                                  data=(32, [X.CurrentTime, self.selection, ident, PROTOCOL_VERSION, 0]))
        self.shell.send_event(ev, event_mask=0)
        self.dpy.flush()
        deadline = time.monotonic() + timeout
        cleared = False
        while time.monotonic() < deadline:
            if not self.dpy.pending_events():
                time.sleep(0.01)
                continue
            e = self.dpy.next_event()
            if e.type == X.SelectionRequest and e.selection == self.selection and e.target == self.a_command:
                e.requestor.change_property(e.property, self.a_protocol, 8, message)
                reply = xevent.SelectionNotify(time=e.time, requestor=e.requestor, selection=e.selection,
                                               target=e.target, property=e.property)
                e.requestor.send_event(reply)
                self.dpy.flush()
            elif e.type == X.SelectionClear and e.atom == self.selection and not cleared:
                # The program took the selection back: its answer is ready.
                cleared = True
                self.own.convert_selection(self.selection, self.a_clientval, self.a_clientval, X.CurrentTime)
                self.dpy.flush()
            elif e.type == X.SelectionNotify and e.selection == self.selection and cleared:
                if e.property == X.NONE:
                    raise EditresError("no editres reply")
                prop = self.own.get_full_property(self.a_clientval, X.AnyPropertyType)
                if prop is None:
                    raise EditresError("no editres reply")
                data = prop.value if isinstance(prop.value, bytes) else bytes(prop.value)
                if len(data) < 6 or data[0] != ident:
                    continue    # a late answer to an earlier request
                _, code, length = struct.unpack(">BBI", data[:6])
                if code != 0:
                    raise EditresError("editres error %d: %r" % (code, data[6:]))
                return data[6:6 + length]
        raise EditresTimeout("editres request %d: no answer from window 0x%x" % (op, self.shell.id))

    def widgets(self, refresh=False):
        """The whole widget tree, shell first; kept until refreshed."""
        if self.tree is not None and not refresh:
            return self.tree
        data = self._request(SEND_WIDGET_TREE)
        count, at = _card16(data, 0)
        entries, names_by_id = [], {}
        for _ in range(count):
            k, at = _card16(data, at)
            ids = list(struct.unpack(">%dI" % k, data[at:at + 4 * k]))
            at += 4 * k
            name, at = _string8(data, at)
            cls, at = _string8(data, at)
            (window,) = struct.unpack(">I", data[at:at + 4])
            at += 4
            names_by_id[ids[-1]] = name
            entries.append((ids, cls, window))
        self.tree = [Widget(ids, [names_by_id.get(i, "?") for i in ids], cls, window)
                     for ids, cls, window in entries]
        return self.tree

    def find(self, name, under=None):
        """The one widget called name (under a widget called `under`)."""
        found = [w for w in self.widgets() if w.name == name
                 and (under is None or ("/" + under + "/") in ("/" + w.path))]
        if len(found) != 1:
            raise EditresError("%d widgets named %s" % (len(found), name))
        return found[0]

    def find_path(self, *names, refresh=True):
        """The first widget whose path ends with names, in order."""
        for w in self.widgets(refresh):
            if w.names[-len(names):] == names:
                return w
        raise EditresError("no widget %s" % "/".join(names))

    def get_value(self, widget, resource):
        payload = struct.pack(">H", len(resource)) + resource.encode() + struct.pack(">H", 1) + _widget_ids(widget)
        data = self._request(GET_VALUES, payload)
        count, at = _card16(data, 0)
        if count != 1:
            raise EditresError("GetValues answered %d items" % count)
        text, _ = _string8(data, at)
        if "no longer exists" in text or text.startswith("bad ") or "not found" in text:
            raise EditresError("GetValues %s of %s: %s" % (resource, widget.path, text))
        return text

    def geometry(self, widget):
        """(mapped, x, y, width, height) in root coordinates, as the
        toolkit sees them."""
        data = self._request(GET_GEOMETRY, struct.pack(">H", 1) + _widget_ids(widget))
        k, at = _card16(data, 2)
        at += 4 * k
        error = data[at]
        at += 1
        if error:
            text, _ = _string8(data, at)
            raise EditresError("GetGeometry of %s: %s" % (widget.path, text))
        mapped, x, y, w, h, _ = struct.unpack(">BhhHHH", data[at:at + 11])
        return bool(mapped), x, y, w, h

    def value_works(self):
        """False when the program cannot answer GetValues (a position-
        independent build cuts its widget ids to 32 bits)."""
        try:
            self.get_value(self.widgets()[0], "width")
            return True
        except EditresError:
            return False

    def sensitive(self, widget):
        return self.get_value(widget, "sensitive").startswith("1")

    def int_value(self, widget, resource):
        return int(self.get_value(widget, resource).split()[0])

    def window_geometry(self, widget):
        """(viewable, x, y, width, height) of a widget's own window in root
        coordinates, read from the server."""
        if widget.window in (0, 2):
            raise EditresError("%s has no window" % widget.path)
        win = self.dpy.create_resource_object("window", widget.window)
        g = win.get_geometry()
        t = self.dpy.screen().root.translate_coords(win, 0, 0)
        attrs = win.get_attributes()
        return attrs.map_state == X.IsViewable, t.x, t.y, g.width, g.height

    def center(self, widget):
        viewable, x, y, w, h = self.window_geometry(widget)
        if not viewable:
            raise EditresError("%s is not viewable" % widget.path)
        return x + w // 2, y + h // 2
