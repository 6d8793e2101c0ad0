"""Helpers for driving the connection properties dialog as a user would: the
widget tree comes from the program itself over editres (names and window
ids), and the pointer and keyboard are driven with xdotool at the windows'
real positions (both in qzeditres).
"""

import subprocess
import time
from pathlib import Path

import qztest
from qzeditres import Editres, xdo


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
# The dialog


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
        self.editres = Editres(dpy, self.main)

    def run(self, *args):
        xdo(self.xserver.display, *args, capture_errors=False)

    def tree(self, refresh=True):
        return self.editres.widgets(refresh)

    def widget(self, *names, refresh=True):
        """The widget whose path ends with names (each a name in order)."""
        return self.editres.find_path(*names, refresh=refresh)

    def geometry(self, widget):
        return self.editres.window_geometry(widget)[1:]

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
        return self.pick(menu, item, tries, dx=-12)

    def pick(self, poster, item, tries=3, dx=None):
        """Posts a menu with the button poster and picks item, again when the
        click came before the menu took its grab."""
        for _ in range(tries):
            self.click(poster, dx=dx)
            self.wait_widget(item)
            time.sleep(0.2)   # the menu takes its grab after it is mapped
            self.click(item)
            try:
                qztest.wait_for(lambda: not self.viewable(item), 2, what="the menu to close")
                return True
            except qztest.Timeout:
                self.run("key", "Escape")
        raise AssertionError("could not choose %s from %s" % (item, poster))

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
