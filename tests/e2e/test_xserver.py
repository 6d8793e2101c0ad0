"""The private X servers of the tests and scripts admit only clients that
hold their cookie, and listen on no TCP port."""

import os
import socket
import stat
import subprocess
from pathlib import Path

import Xlib.display
import Xlib.error
import pytest

import qztest

SOURCE = Path(os.environ.get("QZ_SOURCE_DIR", Path(__file__).resolve().parents[2]))


def admitted(display, authority):
    """Whether a fresh client process with this authority file gets in."""
    env = {"DISPLAY": display, "XAUTHORITY": str(authority), "PATH": "/usr/bin:/bin"}
    return subprocess.run(["xdpyinfo"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=30).returncode == 0


def other_cookie(path):
    qztest.authority()
    data = bytearray(Path(os.environ["XAUTHORITY"]).read_bytes())
    data[-16:] = bytes(16)  # same host and display, another cookie
    path.write_bytes(bytes(data))
    return path


def test_harness_server_refuses_clients_without_the_cookie(xserver, tmp_path):
    auth = Path(qztest.authority())
    assert os.environ["XAUTHORITY"] == str(auth)
    assert stat.S_IMODE(auth.stat().st_mode) == 0o600
    assert qztest.x_env(xserver.display)["XAUTHORITY"] == str(auth)
    assert admitted(xserver.display, auth)
    assert not admitted(xserver.display, "/dev/null")
    assert not admitted(xserver.display, other_cookie(tmp_path / "other"))
    old = os.environ["XAUTHORITY"]
    os.environ["XAUTHORITY"] = "/dev/null"
    try:
        with pytest.raises(Xlib.error.DisplayConnectionError):
            Xlib.display.Display(xserver.display)
    finally:
        os.environ["XAUTHORITY"] = old
    xserver.connect().close()
    number = int(xserver.display.lstrip(":"))
    with pytest.raises(OSError):
        socket.create_connection(("127.0.0.1", 6000 + number), timeout=5).close()


def test_script_server_refuses_clients_without_the_cookie(tmp_path):
    """scripts/run and the benchmarks start theirs through scripts/lib/xvfb.sh."""
    script = tmp_path / "probe.sh"
    script.write_text(
        ". '%s'\n"
        "trap xvfb_stop EXIT\n"
        "xvfb_start 320x240x24 || exit 3\n"
        "echo \"$DISPLAY $XAUTHORITY $XVFB_PID\"\n"
        "read -r _\n" % (SOURCE / "scripts/lib/xvfb.sh"))
    proc = subprocess.Popen(["/bin/bash", str(script)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            env={"PATH": "/usr/bin:/bin", "TMPDIR": str(tmp_path)}, text=True)
    try:
        display, auth, pid = proc.stdout.readline().split()
        assert stat.S_IMODE(os.stat(auth).st_mode) == 0o600
        assert admitted(display, auth)
        assert not admitted(display, "/dev/null")
        assert not admitted(display, other_cookie(tmp_path / "other"))
    finally:
        proc.communicate("\n", timeout=30)
    assert proc.returncode == 0
    assert not Path(auth).exists()
    assert not qztest.pid_alive(int(pid))
