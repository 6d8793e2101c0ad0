"""qzctl on saved connections and sessions, as a user at a shell meets it:
names past what the list shows, file-type ownership, the files' encoding
against the terminal's, secrets from standard input, files handed to the
engine, and text from outside input printed harmlessly."""

import subprocess

import pytest

import qzcc
import qztest


def run(session, root, args, stdin=b"", lang=None, display=None):
    """qzctl with bytes in and out: (status, stdout, stderr)."""
    env = session.env(root=root, lang=lang, display=display)
    proc = subprocess.run([str(root / "qzctl")] + list(args), input=stdin, env=env, capture_output=True,
                          cwd=str(session.workdir), timeout=60)
    return proc.returncode, proc.stdout, proc.stderr


def appsrv(root):
    return root / "config" / "appsrv.ini"


def write_entries(root, entries):
    """entries: [(name, body lines)] written by hand, as a user or an admin would."""
    text = "[ApplicationServers]\n" + "".join("%s=\n" % n for n, _ in entries)
    for name, body in entries:
        text += "\n[%s]\n%s" % (name, "".join(line + "\n" for line in body))
    appsrv(root).write_bytes(text.encode("latin-1"))


def keys(root, section):
    """The section's key=value lines as the file holds them."""
    out, inside = {}, False
    for line in appsrv(root).read_bytes().decode("latin-1").splitlines():
        if line.startswith("["):
            inside = line == "[%s]" % section
        elif inside and "=" in line:
            k, _, v = line.partition("=")
            out.setdefault(k, v)
    return out


LONG = "Accounts receivable terminal server in the north wing"   # 53 characters


def test_names_longer_than_the_list_shows_are_edited_and_the_limit_is_said(session, private_root):
    assert len(LONG) == 53
    write_entries(private_root, [(LONG, ["Address=ar1"])])
    status, out, err = run(session, private_root, ["conn", "set", LONG, "Address=ar2"])
    assert status == 0, err
    assert keys(private_root, LONG)["Address"] == "ar2"
    # The list gives whole names, so that each can be handed back.
    status, out, _ = run(session, private_root, ["conn", "list"])
    assert out.decode().splitlines() == [LONG]

    before = appsrv(private_root).read_bytes()
    status, _, err = run(session, private_root, ["conn", "new", "x" * 268])
    assert status != 0
    assert b"too long (at most 267 characters)" in err and b"E_INI_KEY_SYNTAX" in err
    assert appsrv(private_root).read_bytes() == before
    status, _, err = run(session, private_root, ["conn", "new", "y" * 267])
    assert status == 0, err


def test_set_file_type_goes_through_the_ownership_check(session, private_root):
    write_entries(private_root, [("Alpha", ["Address=a", "FileType=doc"]), ("Beta", ["Address=b", "FileType=txt"])])
    before = appsrv(private_root).read_bytes()
    status, _, err = run(session, private_root, ["conn", "set", "Beta", "FileType=txt,doc"])
    assert status != 0
    assert err.decode() == ('qzctl: The connection "Alpha" already opens files of the type "doc". '
                            'A file type can be associated with one connection only. (E_DUPLICATE_ASSOCIATION)\n')
    assert appsrv(private_root).read_bytes() == before
    # Its own types and free ones are fine, as in the dialog.
    status, _, err = run(session, private_root, ["conn", "set", "Beta", "FileType=txt,pdf"])
    assert status == 0, err
    assert keys(private_root, "Beta")["FileType"] == "txt,pdf"


def test_names_typed_in_a_utf8_terminal_are_stored_as_the_program_reads_them(session, private_root):
    write_entries(private_root, [("Alpha", ["Address=a"])])
    lang = "de_DE.UTF-8"          # qzcmgr runs its files in de_DE: ISO-8859-1
    status, _, err = run(session, private_root, ["conn", "new", "Büro"], lang=lang)
    assert status == 0, err
    raw = appsrv(private_root).read_bytes()
    assert b"[B\xfcro]" in raw and b"B\xfcro=" in raw and "Büro".encode() not in raw
    status, out, _ = run(session, private_root, ["conn", "list"], lang=lang)
    assert out.decode("utf-8").splitlines() == ["Alpha", "Büro"]
    status, out, err = run(session, private_root, ["conn", "set", "Büro", "Domain=Straße"], lang=lang)
    assert status == 0, err
    assert keys(private_root, "B\xfcro")["Domain"] == "Stra\xdfe"

    # A character Latin-1 cannot hold is refused by name, and nothing is written.
    before = appsrv(private_root).read_bytes()
    status, _, err = run(session, private_root, ["conn", "new", "Kasse €"], lang=lang)
    assert status != 0
    assert "€".encode() in err and b"U+20AC" in err and b"ISO-8859-1" in err
    assert appsrv(private_root).read_bytes() == before


def test_secrets_come_from_standard_input(session, private_root):
    write_entries(private_root, [("Alpha", ["Address=a", "ProxyUseDefault=Off", "ProxyType=Secure",
                                            "ProxyHost=px:8080"])])
    status, _, err = run(session, private_root, ["conn", "set", "Alpha", "Password=-"], stdin=b"s3 cr=t\n")
    assert status == 0, err
    stored = keys(private_root, "Alpha")["Password"]
    assert "s3" not in stored
    status, out, _ = run(session, private_root, ["password", "decode", stored])
    assert out == b"s3 cr=t\n"
    # Every secret key takes "-"; nothing on standard input is an error.
    status, _, err = run(session, private_root, ["conn", "set", "Alpha", "ProxyPassword=-"], stdin=b"")
    assert status != 0 and b"E_MISSING_ARG" in err


def test_launch_hands_the_engine_an_absolute_path(session, private_root):
    launch = session.workdir / "-desc.yra"
    launch.write_text("[Launch]\nAddress=x\n")
    # The engine outlives qzctl: its output goes to files, not to pipes.
    prog = session.qzctl(["launch", "--file", "-desc.yra"], root=private_root)
    assert prog.wait() == 0, prog.stderr()
    rec = qztest.wait_records(session.record)[0]
    assert rec.argv[-1] == str(launch)
    assert "-desc" not in rec.argv[:-1]


@pytest.fixture
def display(xserver, xdisplay):
    qzcc.free_lock(xdisplay)
    return xserver.display


def test_sessions_escape_what_any_x_client_can_write(session, private_root, display, xdisplay):
    s1 = qzcc.session_entry([127, 0, 0, 1], 1, 7, 1000, [127, 0, 0, 1], 2)
    evil = b"Paint\nsession key=evil client=6.6.6.6\x1b[31m\x9b2J"
    qzcc.put(xdisplay, "_VLM_PUBAPP_LIST", qzcc.app_entry(s1, 5, evil))
    qzcc.put(xdisplay, "_VLM_SESSION_LIST", s1)
    status, out, err = run(session, private_root, ["sessions"], display=display, lang="C.UTF-8")
    assert status == 0, err
    lines = out.splitlines()
    assert len(lines) == 2 and lines[0].startswith(b"session ")
    assert b" start=1970-01-01T00:16:40Z " in lines[0] and b" start=1970-01-01T00:00:05Z name=" in lines[1]
    assert b"\x1b" not in out and b"\x9b" not in out and b"key=evil" not in lines[0]
    assert b"\\x0a" in lines[1] and b"\\x1b[31m" in lines[1]


# --------------------------------------------------------------------------
# Messages, statuses, help, and output in the file's own words


def test_messages_are_the_programs_texts_and_statuses_are_documented(session, private_root):
    write_entries(private_root, [("Alpha", ["Address=a"])])
    status, out, err = run(session, private_root, ["conn", "show", "Nope"])
    assert (status, out) == (1, b"")
    assert err == b'qzctl: There is no saved connection called "Nope". (E_CSM_CONNECTION_NOTFOUND)\n'
    status, _, err = run(session, private_root, ["conn", "new", "a=b"])
    assert status == 1 and err.startswith(b"qzctl: A key in the configuration file ") and \
        err.endswith(b'"a=b" cannot hold "=" (E_INI_KEY_SYNTAX)\n')
    for words in (["conn"], ["conn", "show"], ["nosuch"], ["settings", "get"], []):
        status, out, err = run(session, private_root, words)
        assert status == 2 and out == b"" and b"sage" in err, words

    status, out, err = run(session, private_root, ["--help"])
    assert (status, err) == (0, b"")
    text = out.decode()
    assert text.startswith("Usage: qzctl") and "conn list | show NAME" in text and "Exit status: 0 success" in text
    status, out, _ = run(session, private_root, ["help", "conn"])
    assert status == 0 and b"secrets show as ********" in out
    status, out, _ = run(session, private_root, ["--version"])
    assert status == 0 and out.startswith(b"qzctl ") and out.strip() != b"qzctl"


def test_show_and_settings_speak_the_files_keys_and_words(session, private_root):
    write_entries(private_root, [("Alpha", ["Address=host1", "Password=ignored", "ScreenPercent=50",
                                            "ProxyUseDefault=Off", "ProxyType=socks", "ProxyHost=px:1080",
                                            "Custom=kept"])])
    status, _, err = run(session, private_root, ["conn", "set", "Alpha", "Password=-"], stdin=b"pw\n")
    assert status == 0, err
    status, out, err = run(session, private_root, ["conn", "show", "Alpha"])
    assert status == 0, err
    lines = out.decode().splitlines()
    assert lines[0] == "[Alpha]"
    shown = dict(line.split("=", 1) for line in lines[1:])
    assert shown["Address"] == "host1" and shown["ScreenPercent"] == "50" and shown["Password"] == "********"
    assert shown["ProxyType"] == "Socks" and shown["ProxyHost"] == "px:1080" and shown["Custom"] == "kept"
    assert shown["DisableCtrlAltDel"] == "On" and "windowSizeMode" not in shown and "address" not in shown

    status, out, err = run(session, private_root, ["settings"])
    assert status == 0, err
    text = out.decode()
    assert text.startswith("[Glaze3.0]\n") and "\n[QZClient]\n" in text and "\nProxyType=None\n" in text
    assert "\nClientDrive=On\n" in text and "\nUseAlternateAddress=0\n" in text
    status, _, err = run(session, private_root, ["settings", "set", "proxytype=Secure", "ProxyHost=px:8080",
                                                 "UseFullScreen=Yes", "NoWindowManager=True"])
    assert status == 0, err
    for key, value in (("ProxyType", "Secure"), ("ProxyHost", "px:8080"), ("UseFullScreen", "Yes"),
                       ("DesiredHRES", None)):
        status, out, err = run(session, private_root, ["settings", "get", key])
        if value is None:
            assert status == 1 and b"(E_MISSING_INI_ENTRY)" in err
        else:
            assert (status, out) == (0, (value + "\n").encode()), (key, err)
    status, _, err = run(session, private_root, ["settings", "set", "NoSuchKey=1"])
    assert status == 1 and b"NoSuchKey" in err


def test_qzcmgr_console_options_need_no_display(session, tmp_path):
    env = session.env()
    env.pop("DISPLAY", None)

    def qzcmgr(*words):
        proc = subprocess.run([str(session.root / "qzcmgr")] + list(words), env=env, capture_output=True,
                              cwd=str(tmp_path), timeout=30)
        return proc.returncode, proc.stdout.decode(), proc.stderr.decode()

    status, out, err = qzcmgr("--help")
    assert (status, err) == (0, "") and out.startswith("Usage: ") and "-yraroot" in out
    status, out, err = qzcmgr("--version")
    assert (status, err) == (0, "") and out.startswith("qzcmgr ")
    status, out, err = qzcmgr("-nosuch")
    assert status != 0 and out == ""
    assert "(E_BAD_OPTION)" in err and "Usage: " in err and "display" not in err.lower()
    # A file whose name begins with "-" is a file: the program goes on to its display.
    (tmp_path / "-desk.yra").write_text("[Launch]\nAddress=x\n")
    status, out, err = qzcmgr("-desk.yra")
    assert status != 0 and "E_BAD_OPTION" not in err and "display" in err.lower()
