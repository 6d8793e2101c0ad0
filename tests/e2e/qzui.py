"""Driving the program's main window from outside: its widgets found and
their resources read over editres, the pointer and keys driven with xdotool
(both in qzeditres), and a few fixtures for the window.
"""

import os
from pathlib import Path

import qztest
from qzeditres import Editres, EditresError, xdo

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
# Pointer and keys


def click(display, x, y, repeat=1):
    if repeat > 1:
        xdo(display, "mousemove", "--sync", x, y, "click", "--repeat", repeat, "--delay", 80, 1)
    else:
        xdo(display, "mousemove", "--sync", x, y, "click", 1)


def key(display, *keys):
    xdo(display, "key", "--delay", 60, *keys)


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
