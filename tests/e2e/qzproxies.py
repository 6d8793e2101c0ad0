"""Real proxies for the tests, each with a private config in a temporary
directory, listening on a free loopback port, stopped by its pid: dante
(SOCKS 4 and 5, UDP associate), microsocks (SOCKS 5 with a password),
squid (HTTP CONNECT with Basic or NTLM) and tinyproxy (HTTP CONNECT).
An echo server is the destination."""
import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time
from pathlib import Path


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_listening(port, proc, what, timeout=30.0, host="127.0.0.1", prefix=()):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise AssertionError("%s ended at start (status %s)" % (what, proc.returncode))
        if prefix:
            # Inside a namespace: ask ss there whether the port listens.
            out = subprocess.run(list(prefix) + ["ss", "-Htln", "sport = :%d" % port], capture_output=True,
                                 text=True).stdout
            if out.strip():
                return
        else:
            with socket.socket() as s:
                s.settimeout(0.2)
                if s.connect_ex((host, port)) == 0:
                    return
        time.sleep(0.05)
    raise AssertionError("%s does not listen on %d" % (what, port))


class Peer:
    def __init__(self, argv, port, what, workdir, prefix=(), remove_dir=False):
        self.remove_dir = remove_dir
        self.port = port
        self.what = what
        self.workdir = Path(workdir)
        self.log = open(self.workdir / (what + ".out"), "wb")
        self.proc = subprocess.Popen(list(prefix) + argv, stdout=self.log, stderr=subprocess.STDOUT,
                                     start_new_session=True)
        try:
            wait_listening(port, self.proc, what, prefix=prefix)
        except AssertionError:
            self.stop()
            raise

    def stop(self):
        self._stop()
        if self.remove_dir:
            shutil.rmtree(self.workdir, ignore_errors=True)

    def _stop(self):
        if self.proc.poll() is None:
            # The group: dante and squid run helpers of their own.
            try:
                os.killpg(self.proc.pid, 15)
            except ProcessLookupError:
                pass
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, 9)
                self.proc.wait()
        self.log.close()

    def output(self):
        return (self.workdir / (self.what + ".out")).read_text(errors="replace")


def dante(workdir, methods="none", prefix=(), port=None, block_port=None):
    """danted on loopback; block_port: destinations on that port refused."""
    port = port or free_port()
    workdir = Path(workdir)
    conf = workdir / "danted.conf"
    conf.write_text(f"""logoutput: {workdir}/danted.log
internal: 127.0.0.1 port = {port}
external: 127.0.0.1
socksmethod: {methods}
clientmethod: none
user.privileged: root
user.unprivileged: nobody
client pass {{ from: 127.0.0.0/8 to: 0.0.0.0/0 }}
{"socks block { from: 0.0.0.0/0 to: 0.0.0.0/0 port = %d }" % block_port if block_port else ""}
socks pass {{
  from: 0.0.0.0/0 to: 0.0.0.0/0
  log: connect disconnect error
}}
""")
    os.chmod(workdir, 0o755)
    return Peer(["/usr/sbin/danted", "-f", str(conf), "-p", str(workdir / "danted.pid"), "-N", "1"], port, "danted",
                workdir, prefix)


def microsocks(workdir, user=None, password=None):
    port = free_port()
    argv = ["/usr/bin/microsocks", "-i", "127.0.0.1", "-p", str(port)]
    if user:
        argv += ["-u", user, "-P", password]
    return Peer(argv, port, "microsocks", workdir)


def squid(workdir, scheme, users=None):
    """squid with "basic" (basic_ncsa_auth over a password file), "ntlm"
    (the fake NTLM helper, which takes any user) or "both"."""
    port = free_port()
    # squid's helpers run as the proxy user, who cannot enter pytest's
    # private directories: a directory of its own that it may read.
    workdir = Path(tempfile.mkdtemp(prefix="qzsquid-", dir=workdir if os.access(workdir, os.W_OK) else None))
    os.chmod(workdir, 0o777)
    parent = workdir.parent
    while str(parent) != "/":
        if not os.stat(parent).st_mode & 0o001:
            workdir = Path(tempfile.mkdtemp(prefix="qzsquid-"))
            os.chmod(workdir, 0o777)
            break
        parent = parent.parent
    passwd = workdir / "passwd"
    lines = []
    for user, password in (users or {}).items():
        hashed = subprocess.run(["openssl", "passwd", "-1", password], capture_output=True, text=True,
                                check=True).stdout.strip()
        lines.append("%s:%s\n" % (user, hashed))
    passwd.write_text("".join(lines))
    os.chmod(passwd, 0o644)
    auth = ""
    if scheme in ("ntlm", "both"):
        auth += "auth_param ntlm program /usr/lib/squid/ntlm_fake_auth\nauth_param ntlm children 2\n"
    if scheme in ("basic", "both"):
        auth += (f"auth_param basic program /usr/lib/squid/basic_ncsa_auth {passwd}\n"
                 "auth_param basic children 2\nauth_param basic realm QZ test proxy\n")
    conf = workdir / "squid.conf"
    conf.write_text(f"""http_port 127.0.0.1:{port}
pid_filename {workdir}/squid.pid
cache_log {workdir}/cache.log
access_log none
cache deny all
cache_mem 4 MB
coredump_dir {workdir}
shutdown_lifetime 0 seconds
dns_nameservers 127.0.0.1
{auth}acl authed proxy_auth REQUIRED
http_access allow authed
http_access deny all
""")
    name = "qzsq%d%d" % (os.getpid(), port)
    return Peer(["/usr/sbin/squid", "-N", "-f", str(conf), "-n", name], port, "squid", workdir,
                remove_dir=str(workdir).startswith(tempfile.gettempdir() + "/qzsquid-"))


def tinyproxy(workdir):
    port = free_port()
    workdir = Path(workdir)
    os.chmod(workdir, 0o777)
    conf = workdir / "tinyproxy.conf"
    conf.write_text(f"""Port {port}
Listen 127.0.0.1
Timeout 30
MaxClients 20
Allow 127.0.0.1
LogFile "{workdir}/tinyproxy.log"
PidFile "{workdir}/tinyproxy.pid"
User nobody
Group nogroup
""")
    return Peer(["/usr/bin/tinyproxy", "-d", "-c", str(conf)], port, "tinyproxy", workdir)


class Echo:
    """A TCP echo server on loopback, in this process."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.accepted = 0
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.accepted += 1
            threading.Thread(target=self._echo, args=(conn,), daemon=True).start()

    @staticmethod
    def _echo(conn):
        with conn:
            while True:
                try:
                    data = conn.recv(65536)
                except OSError:
                    return
                if not data:
                    return
                conn.sendall(data)

    def stop(self):
        self.sock.close()


def have(*programs):
    return all(shutil.which(p) or os.path.exists(p) for p in programs)
