"""Fixtures of the end-to-end tests. The installed root comes from QZ_ROOT
(ctest sets it; by hand: QZ_ROOT=build/root after `cmake --install`)."""

import os
import re
import sys
from pathlib import Path

import pytest

sys.path.insert(0, os.path.dirname(__file__))
import qztest  # noqa: E402


@pytest.fixture(scope="session")
def qz_root():
    root = os.environ.get("QZ_ROOT")
    if not root and os.environ.get("QZ_BUILD_DIR"):
        root = os.path.join(os.environ["QZ_BUILD_DIR"], "root")
    if not root or not Path(root, "qzyra").exists():
        pytest.fail("QZ_ROOT must name an installed root (cmake --install BUILD --prefix BUILD/root)")
    return Path(root)


@pytest.fixture
def artifacts(request):
    """Where a test leaves screenshots and logs worth keeping."""
    base = Path(os.environ.get("QZ_BUILD_DIR", "/tmp")) / "e2e-artifacts"
    name = re.sub(r"[^A-Za-z0-9_.-]+", "_", request.node.nodeid.split("::", 1)[-1])
    path = base / Path(request.node.fspath).stem / name
    path.mkdir(parents=True, exist_ok=True)
    return path


@pytest.fixture
def session(qz_root, tmp_path):
    """A fresh home and record file; stops every program it started."""
    s = qztest.Session(qz_root, tmp_path)
    yield s
    s.close()


@pytest.fixture
def private_root(qz_root, tmp_path):
    """A copy of the installed root that the test may change."""
    return qztest.copy_root(qz_root, tmp_path / "root")


@pytest.fixture
def xserver(tmp_path):
    server = qztest.XServer(tmp_path / "xvfb").start()
    yield server
    server.stop()


@pytest.fixture
def xdisplay(xserver):
    """Our own connection. Holding it open also keeps the server from
    resetting (and forgetting its atoms) when the program disconnects."""
    dpy = xserver.connect()
    yield dpy
    try:
        dpy.close()
    except qztest.X_ERRORS:
        pass
