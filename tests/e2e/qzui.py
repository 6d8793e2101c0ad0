"""Driving the program's Motif windows from outside: the editres protocol to
find widgets and read their resources, xdotool for the pointer and keys, and
a few fixtures for the main window.

The editres client speaks protocol version 5 exactly as the toolkit expects
it; a malformed request can crash the inspected program, so every request is
built by one function.
"""

import os
import struct
import subprocess
import time
from pathlib import Path

import Xlib.X as X
import Xlib.protocol.event as xevent

import qztest

XDOTOOL = "/usr/bin/xdotool"

MAIN = dict(wm_class_name="Qzcmgr", instance="qzcmgr")


def appsrv_ini(entries):
    """appsrv.ini text for [(description, address)] in the given key order."""
    lines = ["[ApplicationServers]"]
    lines += ["%s=" % d for d, _ in entries]
    lines.append("")
    for d, a in entries:
        lines += ["[%s]" % d, "Address=%s" % a, ""]
    return "\n".join(lines)


def write_appsrv(root, entries, encoding="latin-1"):
    path = Path(root) / "config" / "appsrv.ini"
    path.write_bytes(appsrv_ini(entries).encode(encoding))
    os.chmod(path, 0o600)
    return path


# --------------------------------------------------------------------------
# xdotool


def xdo(display, *args):
    subprocess.run([XDOTOOL] + [str(a) for a in args], check=True, timeout=30,
                   env={"DISPLAY": display, "PATH": "/usr/bin:/bin"},
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def click(display, x, y, repeat=1):
    if repeat > 1:
        xdo(display, "mousemove", "--sync", x, y, "click", "--repeat", repeat, "--delay", 80, 1)
    else:
        xdo(display, "mousemove", "--sync", x, y, "click", 1)


def key(display, *keys):
    xdo(display, "key", "--delay", 60, *keys)


# --------------------------------------------------------------------------
# editres


class EditresError(AssertionError):
    pass


class Widget:
    def __init__(self, ids, name, cls, window, path):
        self.ids = ids          # the chain of widget ids from the shell down
        self.name = name
        self.cls = cls
        self.window = window    # 0 unrealized, 2 a gadget
        self.path = path        # names from the shell down, "/"-joined

    def __repr__(self):
        return "<%s %s 0x%x>" % (self.cls, self.path, self.window)


class Editres:
    """An editres client talking to one toolkit shell window."""

    def __init__(self, dpy, shell_window):
        self.dpy = dpy
        self.shell = shell_window
        self.own = dpy.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent,
                                                   event_mask=X.PropertyChangeMask)
        self.selection = dpy.intern_atom("EditresComm_qzui")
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

    def _request(self, op, payload, timeout=10.0):
        self.ident = (self.ident + 1) % 250 + 1
        message = struct.pack(">BBI", self.ident, op, len(payload)) + payload
        self.own.set_selection_owner(self.selection, X.CurrentTime)
        ev = xevent.ClientMessage(window=self.shell, client_type=self.a_editres,
                                  data=(32, [0, self.selection, self.ident, 5, 0]))
        self.shell.send_event(ev)
        self.dpy.flush()
        deadline = time.monotonic() + timeout
        cleared = False
        while time.monotonic() < deadline:
            if not self.dpy.pending_events():
                time.sleep(0.01)
                continue
            e = self.dpy.next_event()
            if e.type == X.SelectionRequest and e.target == self.a_command:
                e.requestor.change_property(e.property, self.a_protocol, 8, message)
                reply = xevent.SelectionNotify(time=e.time, requestor=e.requestor, selection=e.selection,
                                               target=e.target, property=e.property)
                e.requestor.send_event(reply)
                self.dpy.flush()
            elif e.type == X.SelectionClear and not cleared:
                cleared = True
                self.own.convert_selection(self.selection, self.a_clientval, self.a_clientval, X.CurrentTime)
                self.dpy.flush()
            elif e.type == X.SelectionNotify and cleared:
                prop = self.own.get_full_property(self.a_clientval, X.AnyPropertyType)
                if prop is None:
                    raise EditresError("no editres reply")
                data = prop.value if isinstance(prop.value, bytes) else bytes(prop.value)
                ident, code, length = struct.unpack(">BBI", data[:6])
                if code != 0:
                    raise EditresError("editres error %d: %r" % (code, data[6:]))
                return data[6:6 + length]
        raise EditresError("editres request %d timed out" % op)

    @staticmethod
    def _string8(data, at):
        (n,) = struct.unpack(">H", data[at:at + 2])
        return data[at + 2:at + 2 + n].decode("latin-1"), at + 2 + n

    def widgets(self, refresh=False):
        if self.tree is not None and not refresh:
            return self.tree
        data = self._request(0, b"")
        (count,) = struct.unpack(">H", data[:2])
        at = 2
        tree = []
        names_by_id = {}
        for _ in range(count):
            (k,) = struct.unpack(">H", data[at:at + 2])
            at += 2
            ids = list(struct.unpack(">%dI" % k, data[at:at + 4 * k]))
            at += 4 * k
            name, at = self._string8(data, at)
            cls, at = self._string8(data, at)
            (window,) = struct.unpack(">I", data[at:at + 4])
            at += 4
            names_by_id[ids[-1]] = name
            path = "/".join(names_by_id.get(i, "?") for i in ids)
            tree.append(Widget(ids, name, cls, window, path))
        self.tree = tree
        return tree

    def find(self, name, under=None):
        """The one widget called name (under a widget called `under`)."""
        found = [w for w in self.widgets() if w.name == name
                 and (under is None or ("/" + under + "/") in ("/" + w.path))]
        if len(found) != 1:
            raise EditresError("%d widgets named %s" % (len(found), name))
        return found[0]

    def get_value(self, widget, resource):
        payload = (struct.pack(">H", len(resource)) + resource.encode() +
                   struct.pack(">HH", 1, len(widget.ids)) +
                   struct.pack(">%dI" % len(widget.ids), *widget.ids))
        data = self._request(5, payload)
        (count,) = struct.unpack(">H", data[:2])
        if count != 1:
            raise EditresError("GetValues answered %d items" % count)
        text, _ = self._string8(data, 2)
        if "no longer exists" in text or text.startswith("bad ") or "not found" in text:
            raise EditresError("GetValues %s of %s: %s" % (resource, widget.path, text))
        return text

    def geometry(self, widget):
        """(mapped, x, y, width, height) in root coordinates."""
        payload = struct.pack(">HH", 1, len(widget.ids)) + struct.pack(">%dI" % len(widget.ids), *widget.ids)
        data = self._request(3, payload)
        at = 2
        (k,) = struct.unpack(">H", data[at:at + 2])
        at += 2 + 4 * k
        error = data[at]
        at += 1
        if error:
            text, _ = self._string8(data, at)
            raise EditresError("GetGeometry of %s: %s" % (widget.path, text))
        mapped, x, y, w, h, bw = struct.unpack(">BhhHHH", data[at:at + 11])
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
        """Root position and size of a widget's own window (no editres
        GetGeometry needed)."""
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


# --------------------------------------------------------------------------
# The main window as a test drives it


class MainWindow:
    """qzcmgr started on a root with the given saved connections, its main
    window found and its widgets known through editres."""

    def __init__(self, session, root, xserver, xdisplay, entries=None, extra=None, timeout=60):
        # Engine windows go to the far corner, away from the list.
        qzyra = Path(root) / "Qzyra"
        import re
        qzyra.write_text(re.sub(r"(?m)^qzyra\.geometry:.*$", "qzyra.geometry: 300x60+960+940",
                                qzyra.read_text(encoding="latin-1")), encoding="latin-1")
        if entries is not None:
            write_appsrv(root, entries, encoding="utf-8")
        self.session = session
        self.root = Path(root)
        self.display = xserver.display
        self.dpy = xdisplay
        self.prog = session.qzcmgr(root=root, display=xserver.display, extra=extra)
        self.window = qztest.wait_window(xdisplay, timeout=timeout, **MAIN)
        self.editres = Editres(xdisplay, self.window)
        # The list is filled once the saved connections are read.
        self.editres.widgets()
        if not self.editres.value_works():
            raise EditresError("qzcmgr does not answer editres GetValues: link it with -no-pie")
        self.wait(lambda: self.count() == (len({d.lower() for d, _ in entries}) if entries else 0)
                  or entries is None, what="the list filled")

    def w(self, name):
        return self.editres.find(name)

    def count(self, name="listConnectionsDesc"):
        return self.editres.int_value(self.w(name), "itemCount")

    def sensitive(self, name):
        return self.editres.sensitive(self.w(name))

    def wait(self, predicate, timeout=30.0, what="condition"):
        return qztest.wait_for(predicate, timeout, what=what)

    def click(self, name, repeat=1):
        x, y = self.editres.center(self.w(name))
        click(self.display, x, y, repeat)

    def menu(self, cascade, item):
        """Posts a pull-down by its cascade button and activates an entry."""
        self.click(cascade)
        target = self.w(item)
        self.wait(lambda: self.editres.window_geometry(target)[0], what="%s posted" % item)
        self.click(item)

    def row_point(self, row):
        """Root coordinates of a row (1-based, from the list's top row)."""
        desc = self.w("listConnectionsDesc")
        viewable, x, y, w, h = self.editres.window_geometry(desc)
        visible = self.editres.int_value(desc, "visibleItemCount")
        top = self.editres.int_value(desc, "topItemPosition")
        pitch = h / float(visible)
        return x + 20, int(y + (row - top + 0.5) * pitch)

    def select(self, row):
        """Selects a row with the keyboard, as a user would."""
        x, y = self.row_point(1)
        click(self.display, x, y)
        key(self.display, "ctrl+Home")
        for _ in range(row - 1):
            key(self.display, "Down")

    def records(self):
        return [r for r in self.session.engine_records() if r.kind == "start"]

    def wait_started(self, count):
        return qztest.wait_records(self.session.record, count)[:count]

    def appsrv_keys(self):
        text = (self.root / "config" / "appsrv.ini").read_text(encoding="utf-8", errors="replace")
        keys, inside = [], False
        for line in text.splitlines():
            s = line.strip()
            if s.startswith("["):
                inside = s == "[ApplicationServers]"
            elif inside and "=" in s:
                keys.append(s.split("=", 1)[0])
        return keys

    def close(self):
        self.editres.close()


def started_description(record):
    """The -desc argument of an engine start, as text."""
    argv = record.argv
    value = argv[argv.index("-desc") + 1]
    try:
        return value.encode("latin-1").decode("utf-8")
    except UnicodeError:
        return value


def key_to(window, display, *keys):
    """Keys for a window: with no window manager the focus follows the
    pointer, so the pointer goes there first."""
    g = window.get_geometry()
    t = g.root.translate_coords(window, 0, 0)
    xdo(display, "mousemove", "--sync", t.x + g.width // 2, t.y + 8)
    key(display, *keys)


PROPERTIES = dict(instance="propertiestopLevelShell")


def press_properties_button(main, button, wait=3.0):
    """When the properties dialog came up (it takes over New, Copy and
    Properties once it is built in), presses one of its buttons; False when
    no dialog showed."""
    try:
        qztest.wait_window(main.dpy, timeout=wait, **PROPERTIES)
    except qztest.Timeout:
        return False
    main.editres.widgets(refresh=True)
    main.click(button)
    return True
