"""The proxy credentials dialog under Xvfb: squid's 407 brings it up, the
credentials typed into it carry the tunnel and are kept for that proxy
only. The driver is a small Motif program with the dialog wired to the
proxy layer as qzcmgr wires it (no browse of the program reaches an HTTP
proxy over TCP yet)."""
import os
import select
import subprocess
import time
from pathlib import Path

import pytest

import qzproxies
import qztest
from qzeditres import Editres
from qzui import click

BUILD = Path(os.environ.get("QZ_BUILD_DIR", ""))
PROBE = BUILD / "tests" / "unit" / "net" / "proxy_auth_probe"

pytestmark = [
    pytest.mark.skipif(not PROBE.exists(), reason="the dialog's driver is not built"),
    pytest.mark.skipif(not qzproxies.have("/usr/sbin/squid"), reason="squid not installed (scripts/deps)"),
]

DIALOG = dict(instance="ProxyAuthDialog_popup")


def read_line(proc, timeout=30.0):
    """One line of the driver's output, read unbuffered so that a second
    line already written is not hidden from select."""
    line = b""
    deadline = time.monotonic() + timeout
    while not line.endswith(b"\n"):
        ready, _, _ = select.select([proc.stdout], [], [], max(0, deadline - time.monotonic()))
        assert ready, "the driver said nothing after %r" % line
        chunk = os.read(proc.stdout.fileno(), 1)
        assert chunk, "the driver ended after %r" % line
        line += chunk
    return line.decode().strip()


def xdo(display, *args):
    subprocess.run(["xdotool"] + [str(a) for a in args], env=qztest.x_env(display),
                   check=True, timeout=30)


def answer(dpy, display, user=None, password=None, ok=True):
    """Answers the dialog once it is up, as a person would: a click into
    each field, the text typed, then a button. Each step waits for the
    driver to have handled the one before (an editres round trip is
    answered only once the events before it are processed)."""
    window = qztest.wait_window(dpy, timeout=30, **DIALOG)
    editres = Editres(dpy, window)
    try:
        sync = lambda: editres.widgets(refresh=True)
        sync()
        if ok:
            for name, text in (("usernameFld", user), ("passwordFld", password)):
                click(display, *editres.center(editres.find(name)))
                sync()
                xdo(display, "type", "--delay", "20", text)
                sync()
        click(display, *editres.center(editres.find("OKButton" if ok else "cancelButton")))
    finally:
        editres.close()


def test_a_407_brings_up_the_dialog_and_the_typed_pair_is_kept_for_that_proxy(qz_root, tmp_path, xserver, xdisplay):
    echo = qzproxies.Echo()
    first = qzproxies.squid(tmp_path / "a", "basic", {"carol": "typed-pw"})
    second = qzproxies.squid(tmp_path / "b", "basic", {"carol": "typed-pw"})
    env = {"PATH": "/usr/bin:/bin", "DISPLAY": xserver.display, "XAUTHORITY": qztest.authority(),
           "HOME": str(tmp_path), "LANG": "C.UTF-8",
           "LC_ALL": "C.UTF-8", "XAPPLRESDIR": str(qz_root)}
    proc = subprocess.Popen([str(PROBE), "%d:%d" % (first.port, echo.port), "%d:%d" % (first.port, echo.port),
                             "%d:%d" % (second.port, echo.port)], stdout=subprocess.PIPE,
                            stderr=open(tmp_path / "probe.err", "wb"), env=env)
    try:
        # Nothing in the settings: the empty pair is refused, then the dialog asks.
        assert read_line(proc) == "prompt 127.0.0.1:%d" % first.port
        answer(xdisplay, xserver.display, "carol", "typed-pw")
        assert read_line(proc) == "connected 1"
        # The same proxy again: no prompt, the kept pair answers its challenge.
        assert read_line(proc) == "connected 2"
        # Another proxy is never offered it: it is asked for anew.
        assert read_line(proc) == "prompt 127.0.0.1:%d" % second.port
        answer(xdisplay, xserver.display, ok=False)
        assert read_line(proc) == "failed 3 E_PROXY_CONNERR_AUTH_FAILED"
        assert proc.wait(timeout=30) == 0
        assert echo.accepted == 2
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        first.stop()
        second.stop()
        echo.stop()
