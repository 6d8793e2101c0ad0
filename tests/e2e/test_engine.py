"""The stand-in session engine: its start records and its window."""

import os
import signal
import subprocess

import pytest

import qztest


def test_record_of_a_start_and_sigterm_ends_with_status_zero(session, qz_root):
    args = ["-yraroot", str(qz_root), "-nosplash", "-desc", "Sales Desk", "-fileparam", "/tmp/a b.txt"]
    engine = session.qzyra(args, lang="de_DE.ISO8859-1",
                           extra={"NLSPATH": "/n/%N", "XAPPLRESDIR": None})
    rec = qztest.wait_records(session.record)[0]
    assert engine.running()

    assert rec.argv == [str(qz_root / "qzyra")] + args
    assert rec.fields["argc"] == str(len(args) + 1)
    assert rec.env("YRAROOT") == str(qz_root)
    assert rec.env("LANG") == "de_DE.ISO8859-1"
    assert rec.env("NLSPATH") == "/n/%N"
    for unset in ("DISPLAY", "XUSERFILESEARCHPATH", "XAPPLRESDIR"):
        assert rec.env(unset) is None
    assert rec.pid == engine.pid
    assert rec.fds == [0, 1, 2]

    assert engine.stop() == 0


def test_record_lists_inherited_descriptors_and_keeps_odd_text_intact(session, qz_root, tmp_path):
    # A descriptor leaked by the starter must show in the record.
    leaked = os.open(str(tmp_path), os.O_RDONLY)
    odd = "line1\nline2 \\ back=slash"
    try:
        proc = subprocess.Popen([str(qz_root / "qzyra"), "-desc", odd], pass_fds=(leaked,),
                                env=session.env(), stdin=subprocess.DEVNULL)
    finally:
        os.close(leaked)
    try:
        rec = qztest.wait_records(session.record)[0]
        assert rec.fds == sorted([0, 1, 2, leaked])
        assert rec.argv[1:] == ["-desc", odd]
        assert rec.pid == proc.pid
    finally:
        proc.send_signal(signal.SIGTERM)
        assert proc.wait(10) == 0


def test_concurrent_starts_do_not_interleave(session, qz_root):
    long_text = "x" * 3000
    engines = [session.qzyra(["-desc", "conn %d %s" % (i, long_text)]) for i in range(24)]
    records = qztest.wait_records(session.record, count=len(engines))
    assert sorted(r.pid for r in records) == sorted(e.pid for e in engines)
    for rec in records:
        assert len(rec.argv) == 3 and rec.argv[2].endswith(long_text)
    for engine in engines:
        assert engine.stop() == 0


def test_sigusr2_is_recorded_and_the_engine_runs_on(session):
    engine = session.qzyra(["-desc", "again"])
    qztest.wait_records(session.record)
    os.kill(engine.pid, signal.SIGUSR2)
    sig = qztest.wait_records(session.record, kind="signal")[0]
    assert sig.fields["signal"] == "SIGUSR2" and sig.pid == engine.pid
    assert engine.running()
    assert engine.stop() == 0


def test_no_record_without_the_variable(session, tmp_path):
    engine = session.qzyra(["-desc", "quiet"], extra={"QZYRA_RECORD": None})
    # Its window-less loop is up once it waits in poll; then nothing was written.
    qztest.wait_for(lambda: open("/proc/%d/wchan" % engine.pid).read() != "0"
                    and "poll" in open("/proc/%d/wchan" % engine.pid).read(),
                    what="the engine waiting for signals")
    assert not session.record.exists()
    assert engine.stop() == 0


def _resource(root, name):
    for line in (root / "Qzyra").read_text().splitlines():
        if line.startswith("qzyra.%s:" % name):
            return line.split(":", 1)[1].strip()
    raise KeyError(name)


@pytest.mark.parametrize("args, label", [
    (["-nosplash", "-desc", "Sales Desk"], "Sales Desk"),
    (["-nosplash", "-TQ", "http://cfg.example/x", "/tmp/app.lmagent"], "/tmp/app.lmagent"),
])
def test_window_names_the_connection(session, qz_root, xserver, xdisplay, artifacts, args, label):
    engine = session.qzyra(["-yraroot", str(qz_root)] + args, display=xserver.display)
    window = qztest.wait_window(xdisplay, wm_class_name="Qzyra", instance="qzyra")
    assert label in qztest.wm_name(window)
    assert qztest.get_property(window, "_NET_WM_PID") == [engine.pid]
    # The window's size comes from the installed resource file.
    width, height = (int(v) for v in _resource(qz_root, "geometry").split("+")[0].split("x"))
    geometry = window.get_geometry()
    assert (geometry.width, geometry.height) == (width, height)
    qztest.screenshot(xserver.display, artifacts / "engine.png")

    assert engine.stop() == 0
    qztest.wait_for(lambda: not qztest.find_windows(xdisplay, wm_class_name="Qzyra"),
                    what="the session window to go")


def test_engine_runs_on_when_the_display_cannot_be_opened(session):
    engine = session.qzyra(["-desc", "nowhere"], display=":999")
    qztest.wait_records(session.record)
    assert engine.running()
    assert engine.stop() == 0
