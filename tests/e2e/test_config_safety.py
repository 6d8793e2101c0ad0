"""Saved connections and settings survive what users and systems do to
them: parallel saves, a save killed at any moment, leftovers of earlier
deaths, a damaged byte, a FIFO in a file's place, a careless umask."""

import fcntl
import os
import re
import shutil
import stat
import subprocess
import time

import pytest

import qztest

COUNT = 20


def appsrv_text(names, address="old"):
    lines = ["[ApplicationServers]"] + ["%s=" % n for n in names] + [""]
    for n in names:
        lines += ["[%s]" % n, "Address=%s" % address, "Username=u", ""]
    return "\n".join(lines)


def sections(text):
    """{section: {key: value}} of an INI text, first occurrence counting."""
    found, current = {}, None
    for line in text.splitlines():
        m = re.match(r"\s*\[\s*([^\]]*?)\s*\]", line)
        if m:
            current = found.setdefault(m.group(1), {})
        elif current is not None and "=" in line:
            key, value = line.split("=", 1)
            current.setdefault(key.strip(), value.strip())
    return found


@pytest.fixture
def appsrv(private_root):
    path = private_root / "config" / "appsrv.ini"
    names = ["C%d" % i for i in range(COUNT)]
    path.write_text(appsrv_text(names))
    return path, names


def test_twenty_parallel_saves_keep_every_change(session, private_root, appsrv):
    path, names = appsrv
    progs = [session.qzctl(["conn", "set", n, "Address=host%d" % i], root=private_root)
             for i, n in enumerate(names)]
    statuses = [p.wait(60) for p in progs]
    assert statuses == [0] * COUNT, [p.stderr() for p in progs]
    saved = sections(path.read_text())
    assert {n: saved[n].get("Address") for n in names} == \
        {n: "host%d" % i for i, n in enumerate(names)}
    listing = session.qzctl(["conn", "list"], root=private_root)
    assert listing.wait(30) == 0
    assert sorted(listing.stdout().split()) == sorted(names)


def test_twenty_parallel_new_entries_are_all_listed(session, private_root, appsrv):
    # Each save reads the list of entries, adds its own and writes the list
    # back: the whole span must hold the lock, not only the rewrite.
    path, names = appsrv
    fresh = ["New%d" % i for i in range(COUNT)]
    progs = [session.qzctl(["conn", "new", n], root=private_root) for n in fresh]
    assert [p.wait(60) for p in progs] == [0] * COUNT, [p.stderr() for p in progs]
    listing = session.qzctl(["conn", "list"], root=private_root)
    assert listing.wait(30) == 0
    assert sorted(listing.stdout().split()) == sorted(names + fresh)
    assert set(fresh) <= set(sections(path.read_text()))


def test_parallel_changes_of_one_entry_and_of_the_settings_all_stay(session, private_root, appsrv):
    # Each of these reads the entry (or the settings) before it writes it
    # back: the read must be under the lock too.
    path, names = appsrv
    keys = ["Username", "Domain", "InitialProgram", "WorkDirectory", "Address"]
    entry = [session.qzctl(["conn", "set", names[0], "%s=v%d" % (k, i)], root=private_root)
             for i, k in enumerate(keys)]
    ini = [session.qzctl(["ini", "set", str(path), "Extra", "K%d" % i, "v%d" % i], root=private_root)
           for i in range(5)]
    settings = [session.qzctl(["settings", "set", "%s=%s" % kv], root=private_root)
                for kv in [("ClientPrinter", "On"), ("MinimizeOnUse", "True"), ("PopupOnExit", "True")]]
    progs = entry + ini + settings
    assert [p.wait(60) for p in progs] == [0] * len(progs), [p.stderr() for p in progs]
    saved = sections(path.read_text())
    assert {k: saved[names[0]].get(k) for k in keys} == {k: "v%d" % i for i, k in enumerate(keys)}
    assert {k: saved["Extra"].get(k) for k in ["K%d" % i for i in range(5)]} == \
        {"K%d" % i: "v%d" % i for i in range(5)}
    client = sections((private_root / "config" / "qzclient.ini").read_text())["QZClient"]
    assert (client["ClientPrinter"], client["MinimizeOnUse"], client["PopupOnExit"]) == ("On", "True", "True")


def hold_lock(path):
    fd = os.open(str(path) + ".lock", os.O_RDWR | os.O_CREAT, 0o600)
    fcntl.flock(fd, fcntl.LOCK_EX)
    return fd


def test_a_save_waits_for_the_lock_then_fails_without_changing_anything(
        session, private_root, appsrv):
    path, _ = appsrv
    before = path.read_bytes()
    fd = hold_lock(path)
    try:
        # Released within a moment: the save waits and goes through.
        prog = session.qzctl(["conn", "set", "C1", "Address=patient"], root=private_root)
        time.sleep(0.5)   # the save must be waiting while we hold the lock
        assert prog.running()
        assert path.read_bytes() == before
        fcntl.flock(fd, fcntl.LOCK_UN)
        assert prog.wait(30) == 0
        assert sections(path.read_text())["C1"]["Address"] == "patient"

        # Held for good: it gives up after a few seconds and changes nothing.
        fcntl.flock(fd, fcntl.LOCK_EX)
        before = path.read_bytes()
        started = time.monotonic()
        prog = session.qzctl(["conn", "set", "C2", "Address=given-up"], root=private_root)
        assert prog.wait(30) != 0
        assert time.monotonic() - started < 20
        assert "E_CANNOT_LOCK_INI_FILE" in prog.stderr()
        assert path.read_bytes() == before
    finally:
        os.close(fd)


# --------------------------------------------------------------------------
# A save killed at every system call it makes


def syscalls_of_save(trace):
    """(name, how many times that call was made up to here) for each call
    from the first file the save creates beside appsrv.ini to the end of
    the process."""
    counts, calls, saving = {}, [], False
    for line in trace.splitlines():
        m = re.match(r"(\w+)\(", line)
        if not m:
            continue
        name = m.group(1)
        counts[name] = counts.get(name, 0) + 1
        if not saving and "appsrv.ini" in line and "O_CREAT" in line:
            saving = True
        if saving and name not in ("exit_group", "exit"):
            calls.append((name, counts[name]))
    return calls


@pytest.mark.skipif(not shutil.which("strace"), reason="strace is not installed")
def test_a_save_killed_at_any_call_leaves_the_old_or_the_new_file(session, private_root, appsrv, tmp_path):
    path, names = appsrv
    old = appsrv_text(names).encode()
    env = session.env(root=private_root)
    argv = [str(private_root / "qzctl"), "conn", "set", "C3", "Address=after", "Username=v"]
    trace = tmp_path / "trace"
    subprocess.run(["strace", "-o", str(trace), "-qq"] + argv, env=env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    new = path.read_bytes()
    assert new != old and b"Address=after" in new
    calls = syscalls_of_save(trace.read_text())
    assert len(calls) > 10, "the save's calls were not found in the trace"
    killed = 0
    for name, nth in calls:
        path.write_bytes(old)
        run = subprocess.run(["strace", "-o", "/dev/null", "-qq",
                              "-e", "inject=%s:signal=KILL:when=%d" % (name, nth)] + argv,
                             env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        killed += run.returncode != 0
        now = path.read_bytes()
        assert now in (old, new), "killed at %s #%d, the file holds %r" % (name, nth, now[:200])
        # Everything left behind is cleared by the next save.
        if now == old:
            again = subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
            assert again.returncode == 0, (name, nth, again.stderr)
            assert path.read_bytes() == new
        left = {p.name for p in path.parent.iterdir() if p.name.startswith("appsrv.ini")}
        assert left <= {"appsrv.ini", "appsrv.ini.lock"}, (name, nth, sorted(left))
    assert killed > len(calls) // 2, "the injected kills did not hit"


def test_leftovers_of_dead_saves_are_removed(session, private_root, appsrv):
    path, _ = appsrv
    for i in range(100):
        leftover = path.parent / ("appsrv.ini%x" % i)
        leftover.write_text("[C0]\nPassword=secret\n")
        leftover.chmod(0o600)
    prog = session.qzctl(["conn", "set", "C0", "Address=fresh"], root=private_root)
    assert prog.wait(30) == 0, prog.stderr()
    assert sections(path.read_text())["C0"]["Address"] == "fresh"
    assert sorted(p.name for p in path.parent.iterdir() if p.name.startswith("appsrv.ini")) == \
        ["appsrv.ini", "appsrv.ini.lock"]


# --------------------------------------------------------------------------
# Damaged and strange files


def test_a_nul_byte_hides_nothing_and_blocks_only_the_save(session, private_root, appsrv):
    path, names = appsrv
    text = appsrv_text(names).replace("[C5]\nAddress=old", "[C5]\nAddress=o\0ld")
    path.write_bytes(text.encode())
    listing = session.qzctl(["conn", "list"], root=private_root)
    assert listing.wait(30) == 0
    assert sorted(listing.stdout().split()) == sorted(names)
    show = session.qzctl(["conn", "show", "C5"], root=private_root)
    assert show.wait(30) == 0
    assert "Address=o\n" in show.stdout()
    save = session.qzctl(["conn", "set", "C6", "Address=new"], root=private_root)
    assert save.wait(30) != 0
    assert "E_CANNOT_WRITE_INI_FILE" in save.stderr()
    assert path.read_bytes() == text.encode()


@pytest.mark.parametrize("name", ["appsrv.ini", "qzclient.ini"])
def test_a_fifo_in_place_of_a_file_is_refused_at_once(session, private_root, name):
    path = private_root / "config" / name
    path.unlink()
    os.mkfifo(path)
    for args in (["conn", "list"], ["conn", "new", "Fresh"], ["settings"], ["settings", "set", "compress=1"]):
        prog = session.qzctl(args, root=private_root)
        prog.wait(10)     # fails with Timeout if it hangs
    assert stat.S_ISFIFO(os.lstat(path).st_mode)


def test_qzcmgr_refuses_a_fifo_for_qzclient_ini(session, private_root, xserver, xdisplay):
    ini = private_root / "config" / "qzclient.ini"
    ini.unlink()
    os.mkfifo(ini)
    prog = session.qzcmgr(root=private_root, display=xserver.display)
    box, shown = qztest.wait_message_box(xdisplay, timeout=60)
    assert shown == "E_CANNOT_READ_INI_FILE"
    qztest.press_single_button(xserver.display, box)
    assert prog.wait(30) == 1


def test_with_umask_000_the_user_files_stay_private(session, private_root):
    (private_root / "config" / ".server").write_text("")
    (private_root / "config" / "appsrv.ini").write_text(appsrv_text(["Mine"]))
    env = session.env(root=private_root)
    argv = [str(private_root / "qzctl"), "conn", "set", "Mine", "Password=s3cret"]
    run = subprocess.run(argv, env=env, preexec_fn=lambda: os.umask(0), capture_output=True, timeout=60)
    assert run.returncode == 0, run.stderr
    user_dir = session.home / ".YRAClient"
    assert stat.S_IMODE(os.stat(user_dir).st_mode) == 0o700
    for p in user_dir.iterdir():
        assert stat.S_IMODE(os.lstat(p).st_mode) & 0o077 == 0, p
    assert "Password=" in (user_dir / "appsrv.ini").read_text()
