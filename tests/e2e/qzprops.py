"""Helpers for driving the connection properties dialog as a user would: the
widget tree comes from the program itself over the editres protocol (names
and window ids), and the pointer and keyboard are driven with xdotool at the
windows' real positions.
"""

import struct
import subprocess
import time
from pathlib import Path

import Xlib.X as X
import Xlib.Xatom as Xatom
from Xlib.protocol import event as xevent

import qztest

XDOTOOL = "/usr/bin/xdotool"


def write_ini(path, sections):
    """sections: list of (name, [(key, value), ...]) written in order."""
    lines = []
    for name, keys in sections:
        lines.append("[%s]" % name)
        lines.extend("%s=%s" % kv for kv in keys)
        lines.append("")
    Path(path).write_bytes("\n".join(lines).encode("utf-8"))


def read_ini(path):
    """{section: {key: value}} in file order (values as text, UTF-8)."""
    sections, current = {}, None
    for line in Path(path).read_bytes().decode("utf-8").splitlines():
        if line.startswith("[") and line.endswith("]"):
            current = sections.setdefault(line[1:-1], {})
        elif current is not None and "=" in line:
            key, value = line.split("=", 1)
            current.setdefault(key, value)
    return sections


# --------------------------------------------------------------------------
# Editres: the widget tree of a running Xt program


class Widget:
    def __init__(self, path, cls, window):
        self.path = path          # names from the application shell down
        self.cls = cls
        self.window = window      # 0 while unrealized, 2 for a gadget

    @property
    def name(self):
        return self.path[-1]

    def __repr__(self):
        return "<%s %s 0x%x>" % (self.cls, "/".join(self.path), self.window)


class Editres:
    """The SendWidgetTree request of the editres protocol (version 5)."""

    def __init__(self, dpy):
        self.dpy = dpy
        self.window = dpy.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
        self.selection = dpy.intern_atom("QzEditresComm")
        self.editres = dpy.intern_atom("Editres")
        self.command = dpy.intern_atom("EditresCommand")
        self.protocol = dpy.intern_atom("EditresProtocol")
        self.client_value = dpy.intern_atom("EditresClientVal")
        self.prop = dpy.intern_atom("QZ_EDITRES_REPLY")
        self.ident = 0

    def _request(self, target, op, payload=b"", timeout=10.0):
        self.ident = (self.ident + 1) & 0xFF
        ident = self.ident
        self.window.set_selection_owner(self.selection, X.CurrentTime)
        message = xevent.ClientMessage(window=target, client_type=self.editres,
                                       data=(32, [X.CurrentTime, self.selection, ident, 5, 0]))
        target.send_event(message, event_mask=0)
        self.dpy.flush()
        request = bytes([ident, op]) + struct.pack(">I", len(payload)) + payload
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not self.dpy.pending_events():
                time.sleep(0.01)
                continue
            ev = self.dpy.next_event()
            if ev.type == X.SelectionRequest and ev.selection == self.selection:
                ev.requestor.change_property(ev.property, self.protocol, 8, request)
                notify = xevent.SelectionNotify(time=ev.time, requestor=ev.requestor, selection=ev.selection,
                                                target=ev.target, property=ev.property)
                ev.requestor.send_event(notify)
                self.dpy.flush()
            elif ev.type == X.SelectionClear and ev.atom == self.selection:
                self.window.convert_selection(self.selection, self.client_value, self.prop, X.CurrentTime)
                self.dpy.flush()
            elif ev.type == X.SelectionNotify and ev.selection == self.selection:
                if ev.property == X.NONE:
                    raise AssertionError("editres: no reply")
                reply = self.window.get_full_property(self.prop, X.AnyPropertyType)
                data = bytes(reply.value) if reply else b""
                if len(data) < 6 or data[0] != ident:
                    continue
                if data[1] != 0:
                    raise AssertionError("editres error %d: %r" % (data[1], data[6:]))
                return data[6:]
        raise qztest.Timeout("editres: no answer from window 0x%x" % target.id)

    def tree(self, shell_window):
        data = self._request(shell_window, 0)
        pos = 0

        def card16():
            nonlocal pos
            value = struct.unpack(">H", data[pos:pos + 2])[0]
            pos += 2
            return value

        def card32():
            nonlocal pos
            value = struct.unpack(">I", data[pos:pos + 4])[0]
            pos += 4
            return value

        def string8():
            nonlocal pos
            n = card16()
            value = data[pos:pos + n].decode("latin-1")
            pos += n
            return value

        count = card16()
        by_id, entries = {}, []
        for _ in range(count):
            ids = [card32() for _ in range(card16())]
            name, cls, window = string8(), string8(), card32()
            by_id[ids[-1]] = name
            entries.append((ids, name, cls, window))
        return [Widget([by_id.get(i, "?") for i in ids], cls, window) for ids, name, cls, window in entries]


# --------------------------------------------------------------------------
# The dialog


def xdotool(display, *args):
    subprocess.run([XDOTOOL] + [str(a) for a in args], check=True, timeout=30,
                   env={"DISPLAY": display, "PATH": "/usr/bin:/bin"},
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)


class App:
    """qzcmgr under a private X server, seen through its widget tree."""

    def __init__(self, session, xserver, dpy, root, extra_env=None, prefix=()):
        """prefix: a command the program runs under (a network namespace)."""
        self.session, self.xserver, self.dpy = session, xserver, dpy
        if prefix:
            env = session.env(root=root, display=xserver.display, extra=extra_env)
            self.prog = qztest.Program(list(prefix) + [Path(root) / "qzcmgr"], env, session.workdir, "qzcmgr-ns")
            session.programs.append(self.prog)
        else:
            self.prog = session.qzcmgr(root=root, display=xserver.display, extra=extra_env)
        self.main = qztest.wait_window(dpy, wm_class_name="Qzcmgr", instance="qzcmgr", timeout=30)
        self.editres = Editres(dpy)
        self._tree = None

    def run(self, *args):
        xdotool(self.xserver.display, *args)

    def tree(self, refresh=True):
        if refresh or self._tree is None:
            self._tree = self.editres.tree(self.main)
        return self._tree

    def widget(self, *names, refresh=True):
        """The widget whose path ends with names (each a name in order)."""
        for w in self.tree(refresh):
            if tuple(w.path[-len(names):]) == names:
                return w
        raise AssertionError("no widget %s" % "/".join(names))

    def geometry(self, widget):
        win = self.dpy.create_resource_object("window", widget.window)
        geo = win.get_geometry()
        pos = win.translate_coords(self.dpy.screen().root, 0, 0)
        return -pos.x, -pos.y, geo.width, geo.height

    def viewable(self, *names):
        w = self.widget(*names)
        if w.window in (0, 2):
            return False
        return qztest.is_viewable(self.dpy.create_resource_object("window", w.window))

    def wait_viewable(self, *names, timeout=10.0):
        return qztest.wait_for(lambda: self.viewable(*names), timeout, what="%s viewable" % "/".join(names))

    def click(self, *names, dx=None, repeat=1):
        x, y, w, h = self.geometry(self.wait_widget(*names))
        px = x + (dx if dx is not None else w // 2)
        if dx is not None and dx < 0:
            px = x + w + dx
        # Two moves, so that the widget sees the pointer enter it (menus
        # arm their items on entry).
        self.run("mousemove", "--sync", x + 2, y + 2)
        self.run("mousemove", "--sync", px, y + h // 2)
        self.run("click", "--repeat", repeat, "--delay", 80, 1)
        self.sync()

    def wait_widget(self, *names, timeout=10.0):
        def ready():
            try:
                w = self.widget(*names)
            except AssertionError:
                return None
            if w.window in (0, 2):
                return None
            win = self.dpy.create_resource_object("window", w.window)
            return w if qztest.is_viewable(win) else None
        return qztest.wait_for(ready, timeout, what="%s on screen" % "/".join(names))

    def sync(self):
        # A round trip through the program: its editres answer comes after
        # every event queued before it.
        self.tree()

    def type_into(self, field, text, replace=True):
        """Clicks the field, selects what it holds, and types text."""
        self.click(field, repeat=3 if replace else 1)
        if replace:
            self.run("key", "--delay", 30, "BackSpace")
        if text:
            self.run("type", "--delay", 30, text)
        self.sync()

    def key(self, *keys):
        self.run("key", "--delay", 40, *keys)
        self.sync()

    def choose(self, menu, item, tries=3):
        """Picks item of the option menu called menu; true once the menu
        has closed again."""
        for _ in range(tries):
            self.click(menu, dx=-12)
            self.wait_widget(item)
            time.sleep(0.2)   # the menu takes its grab after it is mapped
            self.click(item)
            try:
                qztest.wait_for(lambda: not self.viewable(item), 2, what="the menu to close")
                return True
            except qztest.Timeout:
                self.run("key", "Escape")
        raise AssertionError("could not choose %s in %s" % (item, menu))

    def page(self, button):
        form = {"propertiesNetPushButton": "propertiesNetworkForm", "propertiesCnxPushButton": "propertiesConnectionForm",
                "propertiesProxyPushButton": "propertiesProxyForm", "propertiesWindowPushButton": "propertiesWindowForm",
                "propertiesAppPushButton": "propertiesApplicationForm",
                "propertiesCredentialsPushButton": "propertiesCredentialsForm",
                "propertiesAutoRecnxPushButton": "propertiesAutoRecnxForm",
                "propertiesAssociatePushButton": "propertiesAssociateForm"}[button]
        self.choose("propertiesFormSelectMenu", button)
        self.wait_viewable(form)

    # ---------------------------------------------------------- the dialog

    def open_new(self):
        self.choose_menu("entryNew")
        self.wait_dialog()

    def open_properties(self):
        self.choose_menu("entryProp")
        self.wait_dialog()

    def open_copy(self):
        self.choose_menu("entryCopy")
        self.wait_dialog()

    def choose_menu(self, entry):
        self.click("entryMenu")
        self.click(entry)

    def dialog_window(self):
        found = qztest.find_windows(self.dpy, wm_class_name="Qzcmgr", instance="propertiestopLevelShell")
        return found[0] if found else None

    def wait_dialog(self, timeout=10.0):
        win = qztest.wait_for(self.dialog_window, timeout, what="the properties dialog")
        self.wait_viewable("propertiesOkButt")
        return win

    def dialog_up(self):
        return self.dialog_window() is not None

    def wait_dialog_gone(self, timeout=10.0):
        qztest.wait_for(lambda: not self.dialog_up(), timeout, what="the dialog to close")

    def message(self, name=None, timeout=10.0):
        """Waits for a message box (its error name) and closes it with OK."""
        window, shown = qztest.wait_message_box(self.dpy, name, timeout)
        self.close_message(window)
        return shown

    def close_message(self, window):
        """Return in the box: its buttons are gadgets, OK is the default."""
        geo = window.get_geometry()
        pos = window.translate_coords(self.dpy.screen().root, 0, 0)
        x, y = -pos.x, -pos.y
        self.run("mousemove", "--sync", x + 4, y + 4)
        self.run("mousemove", "--sync", x + geo.width // 2, y + geo.height // 3)
        self.run("key", "Return")
        qztest.wait_for(lambda: not qztest.is_viewable(window), 10, what="the message box to close")
        self.sync()

    def list_row(self, list_names, row, visible, repeat=2):
        """Clicks (by default double-clicks) the 0-based row of a list that
        shows `visible` rows from its top."""
        w = self.wait_widget(*list_names)
        x, y, wd, ht = self.geometry(w)
        step = ht / visible
        self.run("mousemove", "--sync", x + 4, y + 4)
        self.run("mousemove", "--sync", x + wd // 2, int(y + step * (row + 0.5)))
        self.run("click", "--repeat", repeat, "--delay", 80, 1)
        self.sync()

    def no_message(self):
        return qztest.message_boxes(self.dpy) == []

    def screenshot(self, path):
        """The dialog's window alone, as an image file."""
        path = Path(path)
        path.parent.mkdir(parents=True, exist_ok=True)
        window = self.dialog_window()
        subprocess.run([qztest.IMPORT, "-display", self.xserver.display, "-window", "0x%x" % window.id, str(path)],
                       check=True, stdin=subprocess.DEVNULL, timeout=30, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE)
        return path
