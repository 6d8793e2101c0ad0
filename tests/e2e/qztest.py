"""Helpers for the end-to-end tests: a private X server, a fresh home, the
installed root, the programs run with a controlled environment, and waits on
real state (windows, atoms, properties, processes) with deadlines.

Everything a helper starts it also stops, by process id.
"""

import atexit
import os
import secrets
import select
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
from dataclasses import dataclass, field
from pathlib import Path

import Xlib.display
import Xlib.error
from Xlib import X

XVFB = "/usr/bin/Xvfb"
IMPORT = "/usr/bin/import"

# What the program's name table says; the tests compare against these texts.
USAGE_LINES = [
    "-help                      Show this message.",
    "-yraroot <directory>       Set Location of Client Installation Files.",
    "-launch <lmagent file>     Launch a connection using LMAgent file.",
    "-drop <file>               Launch a connection on a dropped file.",
]

CC_ATOMS = [
    "_VLM_SESSION_LIST",
    "_VLM_PUBAPP_LIST",
    "_VLM_LOCK",
    "_VLM_ICC_COMMAND",
    "_VLM_ICC_COMMAND_RETURN",
    "_VLM_SESSION_STATUS",
]

X_ERRORS = (Xlib.error.XError, Xlib.error.ConnectionClosedError)


class Timeout(AssertionError):
    pass


def wait_for(predicate, timeout=30.0, interval=0.05, what="condition"):
    """Polls predicate until it returns a true value; returns that value."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Timeout("timed out after %.1f s waiting for %s" % (timeout, what))
        time.sleep(interval)


def usage_text(program):
    return ("Usage: %s [options] [Connection File]\n" % program
            + "".join("\t%s\n" % line for line in USAGE_LINES)
            + "\tConnection File is a .yra connection file.\n")


# --------------------------------------------------------------------------
# Processes


def stop_pid(pid, timeout=5.0):
    """SIGTERM, then SIGKILL after timeout; for processes we did not fork."""
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if not pid_alive(pid):
            return
        time.sleep(0.05)
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def pid_alive(pid):
    """True while pid exists and is not a zombie."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return False
    return state not in ("Z", "X")


def cpu_seconds(pid):
    """User plus system CPU time of pid so far, in seconds."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # fields[0] is the state (stat field 3): utime and stime are fields 14, 15.
    ticks = int(fields[11]) + int(fields[12])
    return ticks / os.sysconf("SC_CLK_TCK")


def idle_cpu_fraction(pid, seconds):
    """CPU time used by pid over `seconds` of wall time, as a fraction."""
    cpu0, t0 = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    cpu1, t1 = cpu_seconds(pid), time.monotonic()
    return (cpu1 - cpu0) / (t1 - t0)


class Program:
    """A started program with its output in files (no pipe can fill up)."""

    def __init__(self, argv, env, workdir, name):
        self.argv = [str(a) for a in argv]
        self.env = env
        workdir.mkdir(parents=True, exist_ok=True)
        self.stdout_path = workdir / ("%s.stdout" % name)
        self.stderr_path = workdir / ("%s.stderr" % name)
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.proc = subprocess.Popen(self.argv, env=env, stdin=subprocess.DEVNULL,
                                         stdout=out, stderr=err, close_fds=True,
                                         cwd=str(workdir))
        self.pid = self.proc.pid

    def wait(self, timeout=30.0):
        """The exit status (negative for a signal); fails on time-out."""
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Timeout("%s still running after %.1f s; stderr: %r"
                          % (self.argv[0], timeout, self.stderr()))

    def running(self):
        return self.proc.poll() is None

    def stop(self, timeout=5.0):
        """SIGTERM, then SIGKILL; returns the exit status."""
        if self.proc.poll() is None:
            os.kill(self.pid, signal.SIGTERM)
            try:
                return self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                os.kill(self.pid, signal.SIGKILL)
        return self.proc.wait()

    def stderr_bytes(self):
        return self.stderr_path.read_bytes()

    def stderr(self):
        return self.stderr_bytes().decode("latin-1")

    def stdout(self):
        return self.stdout_path.read_bytes().decode("latin-1")


# --------------------------------------------------------------------------
# X server


_AUTHORITY = None
FAMILY_LOCAL = 256


def authority():
    """This process's X authority file, made once: one random cookie for this
    host's local connections on any display number, so it serves every
    server the process starts. XAUTHORITY names it from then on, for this
    process's own connections and for what it starts."""
    global _AUTHORITY
    if _AUTHORITY is None:
        directory = tempfile.mkdtemp(prefix="qz-xauth-")
        path = os.path.join(directory, "Xauthority")

        def field(data):
            return struct.pack(">H", len(data)) + data
        entry = (struct.pack(">H", FAMILY_LOCAL) + field(socket.gethostname().encode()) + field(b"")
                 + field(b"MIT-MAGIC-COOKIE-1") + field(secrets.token_bytes(16)))
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(fd, "wb") as f:
            f.write(entry)
        owner = os.getpid()
        atexit.register(lambda: os.getpid() == owner and shutil.rmtree(directory, ignore_errors=True))
        os.environ["XAUTHORITY"] = path
        _AUTHORITY = path
    return _AUTHORITY


def x_env(display, **more):
    """The environment a client of one of our servers needs, and no more."""
    env = {"DISPLAY": display, "XAUTHORITY": authority(), "PATH": "/usr/bin:/bin"}
    env.update(more)
    return env


class XServer:
    """Xvfb on a display it picks itself (-displayfd): unix socket only, and
    only for clients holding the cookie of authority()."""

    def __init__(self, logdir, depth=24, size="1280x1024", extra=()):
        self.logdir = Path(logdir)
        self.depth = depth
        self.size = size
        self.extra = list(extra)
        self.proc = None
        self.display = None

    def start(self, timeout=15.0):
        self.logdir.mkdir(parents=True, exist_ok=True)
        rfd, wfd = os.pipe()
        argv = [XVFB, "-displayfd", str(wfd), "-auth", authority(), "-nolisten", "tcp",
                "-screen", "0", "%sx%d" % (self.size, self.depth)] + self.extra
        with open(self.logdir / "xvfb.log", "wb") as log:
            self.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                         pass_fds=(wfd,), env={"PATH": "/usr/bin:/bin"})
        os.close(wfd)
        number = b""
        deadline = time.monotonic() + timeout
        try:
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or self.proc.poll() is not None:
                    raise RuntimeError("Xvfb did not start: %s"
                                       % (self.logdir / "xvfb.log").read_text(errors="replace"))
                ready, _, _ = select.select([rfd], [], [], left)
                if ready:
                    chunk = os.read(rfd, 64)
                    if not chunk:
                        continue
                    number += chunk
        finally:
            os.close(rfd)
        self.display = ":" + number.decode().strip()
        return self

    def stop(self):
        if self.proc and self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                os.kill(self.proc.pid, signal.SIGKILL)
                self.proc.wait()

    def connect(self):
        return Xlib.display.Display(self.display)


def screenshot(display, path):
    """The whole screen as an image file (format from the file name)."""
    path = Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run([IMPORT, "-display", display, "-window", "root", str(path)],
                   check=True, stdin=subprocess.DEVNULL, timeout=30,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return path


# --------------------------------------------------------------------------
# Windows, atoms, properties


def all_windows(dpy):
    """Every window below the root, depth first (reparented clients too)."""
    result = []
    stack = [dpy.screen().root]
    while stack:
        window = stack.pop()
        try:
            children = window.query_tree().children
        except X_ERRORS:
            continue
        result.extend(children)
        stack.extend(children)
    return result


def wm_class(window):
    try:
        return window.get_wm_class()
    except X_ERRORS:
        return None


def wm_name(window):
    try:
        name = window.get_full_property(window.display.get_atom("_NET_WM_NAME"), X.AnyPropertyType)
        if name and name.value:
            value = name.value
            return value.decode("utf-8", "replace") if isinstance(value, bytes) else str(value)
        name = window.get_wm_name()
        if isinstance(name, bytes):
            return name.decode("latin-1")
        return name
    except X_ERRORS:
        return None


def is_viewable(window):
    try:
        return window.get_attributes().map_state == X.IsViewable
    except X_ERRORS:
        return False


def find_windows(dpy, wm_class_name=None, instance=None, name=None, viewable=True):
    """Windows matching a WM_CLASS class / instance and a title substring."""
    found = []
    for window in all_windows(dpy):
        if wm_class_name is not None or instance is not None:
            cls = wm_class(window)
            if not cls:
                continue
            if instance is not None and cls[0] != instance:
                continue
            if wm_class_name is not None and cls[1] != wm_class_name:
                continue
        if name is not None:
            title = wm_name(window)
            if not title or name not in title:
                continue
        if viewable and not is_viewable(window):
            continue
        found.append(window)
    return found


def wait_window(dpy, timeout=30.0, **match):
    """The first viewable window matching find_windows' arguments."""
    return wait_for(lambda: (find_windows(dpy, **match) or [None])[0], timeout,
                    what="a window %r" % (match,))


def atom_exists(dpy, name):
    return dpy.get_atom(name, only_if_exists=True) != X.NONE


def get_property(window, name):
    """The property's value (bytes for format 8, a list otherwise), or None."""
    try:
        atom = window.display.get_atom(name, only_if_exists=True)
        if atom == X.NONE:
            return None
        prop = window.get_full_property(atom, X.AnyPropertyType)
    except X_ERRORS:
        return None
    if prop is None:
        return None
    value = prop.value
    if prop.format == 8:
        return value if isinstance(value, bytes) else str(value).encode("latin-1")
    return list(value)


def wait_property(window, name, timeout=30.0):
    return wait_for(lambda: get_property(window, name), timeout,
                    what="property %s on window 0x%x" % (name, window.id))


def message_boxes(dpy):
    """(window, error name) for every message box the program shows."""
    boxes = []
    for window in all_windows(dpy):
        value = get_property(window, "_QZCMGR_MESSAGE")
        if value is not None and is_viewable(window):
            boxes.append((window, value.rstrip(b"\0").decode("latin-1")))
    return boxes


def wait_message_box(dpy, name=None, timeout=30.0):
    def match():
        for window, shown in message_boxes(dpy):
            if name is None or shown == name:
                return window, shown
        return None
    return wait_for(match, timeout, what="a message box %s" % (name or ""))


def press_single_button(display_name, box):
    """Clicks the one button a message box shows (the buttons are gadgets
    without windows of their own, centred in the bottom row)."""
    geometry = box.get_geometry()
    origin = box.translate_coords(box.query_tree().root, 0, 0)
    x = -origin.x + geometry.width // 2
    y = -origin.y + geometry.height - 30
    env = x_env(display_name)
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], env=env,
                   check=True, timeout=30, stdin=subprocess.DEVNULL)


@dataclass
class WindowLife:
    window: int
    created: float = None
    mapped: float = None
    unmapped: float = None
    width: int = 0
    height: int = 0
    override_redirect: bool = False
    maps: int = 0

    def shown_for(self):
        if self.mapped is None or self.unmapped is None:
            return None
        return self.unmapped - self.mapped


class MapWatcher:
    """Records when top-level windows are created, mapped and unmapped.

    It has its own connection and thread, and selects SubstructureNotify on
    the root before the program starts, so no map or unmap is missed. Times
    are this process's monotonic clock on receipt of the events.
    """

    def __init__(self, display_name):
        self.dpy = Xlib.display.Display(display_name)
        self.dpy.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.dpy.sync()
        self.lives = {}
        self.order = []
        self.lock = threading.Lock()
        self.stopping = False
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _life(self, window_id):
        life = self.lives.get(window_id)
        if life is None:
            life = self.lives[window_id] = WindowLife(window_id)
            self.order.append(window_id)
        return life

    def _run(self):
        fd = self.dpy.fileno()
        while not self.stopping:
            try:
                while self.dpy.pending_events():
                    self._handle(self.dpy.next_event(), time.monotonic())
                select.select([fd], [], [], 0.02)
            except X_ERRORS:
                return

    def _handle(self, event, now):
        with self.lock:
            if event.type == X.CreateNotify:
                life = self._life(event.window.id)
                life.created = now
                life.width, life.height = event.width, event.height
                life.override_redirect = bool(event.override)
            elif event.type == X.ConfigureNotify:
                life = self._life(event.window.id)
                life.width, life.height = event.width, event.height
            elif event.type == X.MapNotify:
                life = self._life(event.window.id)
                life.maps += 1
                if life.mapped is None:
                    life.mapped = now
            elif event.type in (X.UnmapNotify, X.DestroyNotify):
                life = self._life(event.window.id)
                if life.mapped is not None and life.unmapped is None:
                    life.unmapped = now

    def snapshot(self):
        with self.lock:
            return [WindowLife(**vars(self.lives[w])) for w in self.order]

    def maps_of(self, window_id):
        with self.lock:
            life = self.lives.get(window_id)
            return life.maps if life else 0

    def close(self):
        self.stopping = True
        self.thread.join(2)
        try:
            self.dpy.close()
        except X_ERRORS:
            pass


# --------------------------------------------------------------------------
# The engine's record file


@dataclass
class EngineRecord:
    """One block of the record file: a start, or a signal the engine got."""
    kind: str                      # "start" or "signal"
    fields: dict = field(default_factory=dict)
    argv: list = field(default_factory=list)

    @property
    def pid(self):
        return int(self.fields["pid"])

    @property
    def fds(self):
        text = self.fields.get("fds", "")
        return [int(x) for x in text.split(",") if x]

    def env(self, name):
        return self.fields.get(name)


def _unescape(text):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            nxt = text[i + 1]
            out.append("\n" if nxt == "n" else nxt)
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out)


def parse_records(text):
    records = []
    for block in text.split("\n\n"):
        lines = [line for line in block.split("\n") if line]
        if not lines:
            continue
        fields = {}
        for line in lines:
            name, sep, value = line.partition("=")
            if not sep:
                raise ValueError("malformed record line %r" % line)
            fields[name] = _unescape(value)
        if "argc" in fields:
            argc = int(fields["argc"])
            argv = [fields["argv[%d]" % i] for i in range(argc)]
            records.append(EngineRecord("start", fields, argv))
        elif "signal" in fields:
            records.append(EngineRecord("signal", fields))
        else:
            raise ValueError("record of unknown kind: %r" % block)
    return records


def read_records(path):
    path = Path(path)
    if not path.exists():
        return []
    return parse_records(path.read_text(encoding="latin-1"))


def wait_records(path, count=1, timeout=30.0, kind="start"):
    return wait_for(lambda: (lambda r: r if len(r) >= count else None)(
        [x for x in read_records(path) if x.kind == kind]), timeout,
        what="%d %s record(s) in %s" % (count, kind, path))


# --------------------------------------------------------------------------
# Installation root and the programs


def copy_root(src, dst):
    """A private copy of the installed root, for tests that change it."""
    shutil.copytree(src, dst, symlinks=True)
    return Path(dst)


def remove_resource_line(path, pattern):
    """Drops the first resource of an X resource file whose line matches the
    regular expression (with its continuation lines); returns its name."""
    import re
    lines = Path(path).read_text(encoding="latin-1").split("\n")
    rx = re.compile(pattern)
    for i, line in enumerate(lines):
        if rx.search(line) and not line.lstrip().startswith("!"):
            end = i
            while lines[end].endswith("\\") and end + 1 < len(lines):
                end += 1
            del lines[i:end + 1]
            Path(path).write_text("\n".join(lines), encoding="latin-1")
            return line.split(":", 1)[0].strip()
    raise ValueError("no resource line matches %r in %s" % (pattern, path))


class Session:
    """One test's world: a home, a record file and the programs it runs."""

    def __init__(self, root, workdir):
        self.root = Path(root)
        self.workdir = Path(workdir)
        self.home = self.workdir / "home"
        self.home.mkdir(parents=True, exist_ok=True)
        self.record = self.workdir / "qzyra.record"
        self.programs = []
        self.count = 0

    def env(self, display=None, lang=None, yraroot=True, root=None, extra=None):
        """A controlled environment: nothing is inherited from the caller."""
        root = Path(root) if root else self.root
        env = {
            "PATH": "/usr/bin:/bin",
            "HOME": str(self.home),
            "USER": os.environ.get("USER", "tester"),
            "QZCMGR_TEST_HOOKS": "1",
            "QZYRA_RECORD": str(self.record),
            "XAUTHORITY": authority(),
        }
        if display:
            env["DISPLAY"] = display
        if lang:
            env["LANG"] = lang
        if yraroot:
            env["YRAROOT"] = str(root)
        if extra:
            for key, value in extra.items():
                if value is None:
                    env.pop(key, None)
                else:
                    env[key] = value
        return env

    def start(self, program, args=(), root=None, **env_args):
        root = Path(root) if root else self.root
        path = root / program
        self.count += 1
        argv = [path] + list(args)
        env = self.env(root=root, **env_args)
        prog = Program(argv, env, self.workdir, "%s-%d" % (program.replace("/", "_"), self.count))
        self.programs.append(prog)
        return prog

    def qzcmgr(self, args=(), **kw):
        return self.start("qzcmgr", args, **kw)

    def qzctl(self, args=(), **kw):
        return self.start("qzctl", args, **kw)

    def qzyra(self, args=(), **kw):
        return self.start("qzyra", args, **kw)

    def engine_records(self):
        return read_records(self.record)

    def close(self):
        for prog in self.programs:
            prog.stop()
        # Engines that a program started run in their own session: stop the
        # ones this test caused, by the pids they recorded.
        for rec in self.engine_records():
            if rec.kind == "start" and pid_alive(rec.pid):
                stop_pid(rec.pid)


def qzctl_error(stderr):
    """The error name of qzctl's message line ("qzctl: TEXT (NAME)"), or None."""
    import re
    lines = [line for line in stderr.splitlines() if line.startswith("qzctl: ")]
    match = re.search(r"\(([A-Z][A-Z0-9_]+)\)$", lines[-1]) if lines else None
    return match.group(1) if match else None
