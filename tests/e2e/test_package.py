"""Installation and packaging: the man pages, the bash completion, the
desktop entry with the MIME type of connection files, and the Debian
package, checked with the distribution's own validators."""

import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

import qztest

SOURCE = Path(os.environ.get("QZ_SOURCE_DIR", Path(__file__).resolve().parents[2]))
BUILD = Path(os.environ.get("QZ_BUILD_DIR", SOURCE / "build"))
MIME_TYPE = "application/x-qzcmgr-connection"


def run(args, **kw):
    kw.setdefault("timeout", 120)
    return subprocess.run([str(a) for a in args], capture_output=True, text=True, stdin=subprocess.DEVNULL, **kw)


def man_warnings(page):
    result = run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", page],
                 env={"PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8", "MANWIDTH": "80"})
    assert result.returncode == 0, result.stderr
    return result.stderr


def man_text(page):
    result = run(["man", "-l", page], env={"PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8", "MANWIDTH": "200",
                                           "MAN_KEEP_FORMATTING": ""})
    assert result.returncode == 0, result.stderr
    return re.sub(r".\x08", "", result.stdout)


@pytest.fixture(scope="module")
def package(tmp_path_factory):
    out = tmp_path_factory.mktemp("package")
    result = run(["bash", SOURCE / "scripts/package", BUILD, out], timeout=600)
    assert result.returncode == 0, result.stderr
    deb = Path(result.stdout.strip().splitlines()[-1])
    assert deb.is_file()
    return deb


def test_man_pages_are_clean_and_name_every_option_and_command(qz_root, tmp_path):
    for page in ("qzcmgr.1", "qzctl.1"):
        assert man_warnings(SOURCE / "installation/man" / page) == "", page
    # A page with a fault is caught: the check can fail.
    (tmp_path / "bad.1").write_text(".TH BAD 1\n.SH NAME\nbad \\- bad\n.NOSUCHMACRO x\n")
    assert "NOSUCHMACRO" in man_warnings(tmp_path / "bad.1")

    qzcmgr = man_text(SOURCE / "installation/man/qzcmgr.1")
    usage = run([qz_root / "qzcmgr", "-help"], env={"PATH": "/usr/bin:/bin", "HOME": str(tmp_path)})
    options = re.findall(r"^\t(-\w+)", usage.stderr, re.M)
    assert options == ["-help", "-yraroot", "-launch", "-drop"], usage.stderr
    for option in options + ["-desc", "-description", "-h", "-?"]:
        assert re.search(r"(^|\s|,)%s(\s|,|$)" % re.escape(option), qzcmgr, re.M), option
    assert "QZCMGR_OPTS" in qzcmgr and "/opt/qzcmgr" in qzcmgr

    qzctl = man_text(SOURCE / "installation/man/qzctl.1")
    listed = run([qz_root / "qzctl", "--help"], env={"PATH": "/usr/bin:/bin", "HOME": str(tmp_path)})
    commands = re.findall(r"^  (\S+)", listed.stdout, re.M)
    assert "conn" in commands and "sessions" in commands, listed.stdout
    for command in commands + ["proxy", "connect", "agent"]:
        assert re.search(r"^ {7}%s\b" % re.escape(command), qzctl, re.M), command


def complete(words, root, path):
    """What the completion offers for the last of words (the one being typed)."""
    script = ("source %s\nCOMP_WORDS=(%s)\nCOMP_CWORD=%d\n_qzctl\nprintf '%%s\\n' \"${COMPREPLY[@]}\"\n"
              % (SOURCE / "installation/completion/qzctl",
                 " ".join("'%s'" % w.replace("'", "'\\''") for w in words), len(words) - 1))
    result = run(["bash", "-c", script], env={"PATH": "%s:/usr/bin:/bin" % path, "HOME": str(root.parent),
                                              "YRAROOT": str(root)})
    assert result.returncode == 0, result.stderr
    return [line for line in result.stdout.splitlines() if line]


def test_completion_offers_commands_and_saved_connection_names(private_root, tmp_path):
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    (bin_dir / "qzctl").symlink_to(private_root / "qzctl")
    for name in ("Sales desk", "Stock", "Other"):
        assert run([private_root / "qzctl", "conn", "new", name], env={"PATH": "/usr/bin:/bin"}).returncode == 0
    assert complete(["qzctl", "co"], private_root, bin_dir) == ["conn", "connect"]
    assert complete(["qzctl", "conn", "sh"], private_root, bin_dir) == ["show"]
    assert sorted(complete(["qzctl", "conn", "show", "S"], private_root, bin_dir)) == ["Sales\\ desk", "Stock"]
    assert complete(["qzctl", "launch", "Sales\\ "], private_root, bin_dir) == ["Sales\\ desk"]
    assert complete(["qzctl", "-yraroot", str(private_root), "browse", "apps", "O"], private_root,
                    bin_dir) == ["Other"]
    assert complete(["qzctl", "connect", "host", "80", "--conn", "Ot"], private_root, bin_dir) == ["Other"]
    assert complete(["qzctl", "agent", ""], private_root, bin_dir) == ["config"]


def test_desktop_entry_and_mime_type_validate(tmp_path):
    desktop = SOURCE / "installation/desktop"
    result = run(["desktop-file-validate", desktop / "qzcmgr.desktop"])
    assert result.returncode == 0 and result.stdout == "", result.stdout + result.stderr
    schema = desktop / "shared-mime-info.rng"
    result = run(["xmllint", "--noout", "--relaxng", schema, desktop / "qzcmgr-connection.xml"])
    assert result.returncode == 0, result.stderr
    # The schema itself: it takes the distribution's own database and
    # refuses a faulty match.
    assert run(["xmllint", "--noout", "--relaxng", schema, "/usr/share/mime/packages/freedesktop.org.xml"]
               ).returncode == 0
    bad = tmp_path / "bad.xml"
    bad.write_text((desktop / "qzcmgr-connection.xml").read_text().replace('offset="0:4980"', 'offset="here"'))
    assert run(["xmllint", "--noout", "--relaxng", schema, bad]).returncode != 0
    assert run(["xmllint", "--noout", desktop / "qzcmgr.svg"]).returncode == 0


def test_package_contents_dependencies_and_lintian(package):
    contents = run(["dpkg-deb", "--contents", package])
    assert contents.returncode == 0, contents.stderr
    paths = {line.split()[-1].lstrip(".") for line in contents.stdout.splitlines()}
    for path in ["/opt/qzcmgr/qzcmgr", "/opt/qzcmgr/qzctl", "/opt/qzcmgr/qzyra", "/opt/qzcmgr/Qzyra",
                 "/opt/qzcmgr/Qzcmgr", "/opt/qzcmgr/GLYPHCONV.DLL", "/opt/qzcmgr/config/.server",
                 "/opt/qzcmgr/config/appsrv.ini", "/opt/qzcmgr/config/qzclient.ini",
                 "/usr/bin/qzcmgr", "/usr/bin/qzctl",
                 "/usr/share/man/man1/qzcmgr.1.gz", "/usr/share/man/man1/qzctl.1.gz",
                 "/usr/share/bash-completion/completions/qzctl",
                 "/usr/share/applications/qzcmgr.desktop", "/usr/share/mime/packages/qzcmgr.xml",
                 "/usr/share/icons/hicolor/scalable/apps/qzcmgr.svg",
                 "/usr/share/doc/qzcmgr/copyright"]:
        assert path in paths, path
    depends = run(["dpkg-deb", "--field", package, "Depends"]).stdout
    for lib in ("libxm4", "libxt6", "libx11-6", "libc6"):
        assert re.search(r"\b%s\b" % lib, depends), depends
    lint = run(["lintian", "--fail-on", "error", "--no-tag-display-limit", package], timeout=300)
    assert lint.returncode == 0 and not re.search(r"^E: ", lint.stdout, re.M), lint.stdout + lint.stderr


def test_package_installs_into_a_scratch_root(package, tmp_path):
    root = tmp_path / "root"
    for d in ("var/lib/dpkg/info", "var/lib/dpkg/updates"):
        (root / d).mkdir(parents=True)
    (root / "var/lib/dpkg/status").touch()
    # The libraries it depends on are on this machine, not in the scratch root.
    installed = run(["dpkg", "--root", root, "--force-depends", "--force-script-chrootless", "-i", package])
    assert installed.returncode == 0, installed.stdout + installed.stderr
    assert run(["dpkg", "--root", root, "-s", "qzcmgr"]).returncode == 0
    launcher = (root / "usr/bin/qzcmgr").read_text()
    assert "exec /opt/qzcmgr/qzcmgr " in launcher
    assert os.access(root / "usr/bin/qzctl", os.X_OK)

    # The installed root finds itself, and is shared: each user gets copies.
    home = tmp_path / "home"
    home.mkdir()
    paths = run([root / "opt/qzcmgr/qzctl", "paths"], env={"PATH": "/usr/bin:/bin", "HOME": str(home)})
    assert paths.returncode == 0, paths.stderr
    assert "root=%s\n" % (root / "opt/qzcmgr") in paths.stdout
    assert "config=%s\n" % (home / ".YRAClient/qzclient.ini") in paths.stdout
    assert (home / ".YRAClient/appsrv.ini").stat().st_mode & 0o777 == 0o600

    # A file manager opens connection files with qzcmgr: by name and by content.
    share = root / "usr/share"
    assert run(["update-mime-database", share / "mime"]).returncode == 0
    assert run(["update-desktop-database", share / "applications"]).returncode == 0
    env = {"PATH": "%s:/usr/bin:/bin" % (root / "usr/bin"), "HOME": str(home),
           "XDG_DATA_HOME": str(home / ".local/share"), "XDG_DATA_DIRS": "%s:/usr/share" % share}
    files = {"desk.yra": "[ApplicationServers]\n", "office.conn": "[ApplicationServers]\nDesk=\n\n[Desk]\n",
             "plain.ini": "[Other]\nkey=1\n"}
    for name, text in files.items():
        (tmp_path / name).write_text(text)
    for name, expected in (("desk.yra", MIME_TYPE), ("office.conn", MIME_TYPE), ("plain.ini", "text/plain")):
        info = run(["gio", "info", "-a", "standard::content-type", tmp_path / name], env=env)
        assert "standard::content-type: %s\n" % expected in info.stdout, (name, info.stdout, info.stderr)
    default = run(["gio", "mime", MIME_TYPE], env=env)
    assert re.search(r"^Default application for .*: qzcmgr\.desktop$", default.stdout, re.M), default.stdout

    removed = run(["dpkg", "--root", root, "--force-script-chrootless", "-r", "qzcmgr"])
    assert removed.returncode == 0, removed.stderr
    assert not (root / "opt/qzcmgr/qzcmgr").exists()
