"""The SSL layer against real TLS servers on loopback with certificates made
here: stunnel in front of the XML browse responder, stunnel in front of
microsocks as the relay, openssl s_server and nginx for the agent's https
fetches. A good chain browses and fetches; every bad certificate has its own
error; hostile TLS peers end in a clear error in bounded time."""
import os
import random
import shutil
import subprocess

import pytest

from browsepeers import ROOT, SOURCE, Processes, free_port, make_root, qzctl, requests, write_connections
from sslcerts import Certificates

NAMES = ["Sérveur-Ωmega-{:04d}".format(i) for i in range(40)]
RELAY_ADDRESS = "127.88.%d.%d" % (os.getpid() % 250 + 1, random.randint(1, 250))


@pytest.fixture(scope="module")
def certs(tmp_path_factory):
    if not shutil.which("openssl"):
        pytest.skip("openssl is not installed")
    return Certificates(tmp_path_factory.mktemp("certs"), addresses=("127.0.0.1", RELAY_ADDRESS))


@pytest.fixture
def peers(tmp_path):
    if not (ROOT / "qzctl").exists() or not (ROOT / "libvlmssl.so").exists():
        pytest.skip("no installed qzctl and libvlmssl.so under QZ_ROOT")
    p = Processes(tmp_path)
    yield p
    p.close()


@pytest.fixture
def root(tmp_path, certs):
    r = make_root(tmp_path)
    certs.install_trust(r)
    return r


def tls_farm(port, common_name="localhost", **more):
    keys = {"BrowserProtocol": "HTTPonTCP", "HttpBrowserAddress": "127.0.0.1:%d" % port, "SSLEnable": "On",
            "SSLProxyHost": "!", "SSLCommonName": common_name}
    keys.update(more)
    return keys


def stunnel_responder(peers, cert, *options):
    r = peers.responder("--servers", len(NAMES), "--server-template", "Sérveur-Ωmega-{:04d}", *options)
    port = free_port()
    peers.stunnel("127.0.0.1", port, "127.0.0.1:%d" % r.port, cert)
    return r, port


def test_good_chain_browses_servers_and_applications(peers, root, certs):
    r, port = stunnel_responder(peers, certs.good, "--apps", 2)
    write_connections(root, Farm=tls_farm(port))
    proc = qzctl(root, "browse", "servers", "Farm")
    assert proc.returncode == 0, proc.err
    assert proc.out.splitlines() == NAMES
    proc = qzctl(root, "browse", "apps", "Farm")
    assert proc.returncode == 0, proc.err
    assert proc.out.splitlines() == ["App 0000", "App 0001"]
    # The dotted address is a name of the certificate too.
    write_connections(root, Farm=tls_farm(port, common_name="127.0.0.1"))
    assert qzctl(root, "browse", "servers", "Farm").out.splitlines() == NAMES
    assert len(requests(r.log)) == 6


@pytest.mark.parametrize("which,error", [
    ("wrong_name", "E_SSLSDK_INVALID_COMMON_NAME"),
    ("expired", "E_SSLSDK_X509ERR_CERT_HAS_EXPIRED"),
    ("not_yet_valid", "E_SSLSDK_X509ERR_CERT_NOT_YET_VALID"),
    ("self_signed", "E_SSLSDK_X509ERR_DEPTH_ZERO_SELF_SIGNED_CERT"),
    ("missing_intermediate", "E_SSLSDK_X509ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY"),
])
def test_each_bad_certificate_has_its_own_error(peers, root, certs, which, error):
    r, port = stunnel_responder(peers, getattr(certs, which))
    write_connections(root, Farm=tls_farm(port))
    proc = qzctl(root, "browse", "servers", "Farm")
    assert proc.returncode != 0 and proc.out == ""
    assert "(%s)" % error in proc.err, proc.err
    # Nothing was posted to a server that was not verified.
    assert requests(r.log) == []


def test_a_name_the_certificate_does_not_carry_and_no_trust_anchor(peers, root, certs, tmp_path):
    r, port = stunnel_responder(peers, certs.good)
    write_connections(root, Farm=tls_farm(port, common_name="other.test"))
    assert "(E_SSLSDK_INVALID_COMMON_NAME)" in qzctl(root, "browse", "servers", "Farm").err
    bare = make_root(tmp_path / "bare")
    write_connections(bare, Farm=tls_farm(port))
    proc = qzctl(bare, "browse", "servers", "Farm")
    assert "(E_SSLSDK_FAILED_TO_LOAD_ANY_CERTIFICATES)" in proc.err, proc.err
    # Without the SSL library the browse fails; it never goes out in the clear.
    (bare / "libvlmssl.so").unlink()
    proc = qzctl(bare, "browse", "servers", "Farm")
    assert "(E_SSLSDK_LIBRARY_NOT_AVAILABLE)" in proc.err, proc.err
    assert requests(r.log) == []


def test_distinct_relay_through_stunnel_and_microsocks(peers, root, certs):
    r = peers.responder("--servers", 3)
    socks = free_port()
    peers.microsocks(socks)
    relay = free_port()
    peers.stunnel("127.0.0.1", relay, "127.0.0.1:%d" % socks, certs.good)
    write_connections(root, Farm={"BrowserProtocol": "HTTPonTCP", "HttpBrowserAddress": "127.0.0.1:%d" % r.port,
                                  "SSLEnable": "On", "SSLProxyHost": "localhost:%d" % relay})
    proc = qzctl(root, "browse", "servers", "Farm")
    assert proc.returncode == 0, proc.err
    assert proc.out.splitlines() == ["Server-0000", "Server-0001", "Server-0002"]


@pytest.mark.skipif(os.geteuid() != 0, reason="port 443 needs root")
def test_destination_runs_the_relay_on_443(peers, root, certs):
    # Gateway "*": the TLS connection goes to the browse address on 443, and
    # the relay there reaches the address's own port.
    r = peers.responder("--servers", 2, bind=RELAY_ADDRESS)
    socks = free_port()
    peers.microsocks(socks)
    peers.stunnel(RELAY_ADDRESS, 443, "127.0.0.1:%d" % socks, certs.good)
    write_connections(root, Farm={"BrowserProtocol": "HTTPonTCP",
                                  "HttpBrowserAddress": "%s:%d" % (RELAY_ADDRESS, r.port), "SSLEnable": "On"})
    proc = qzctl(root, "browse", "servers", "Farm")
    assert proc.returncode == 0, proc.err
    assert proc.out.splitlines() == ["Server-0000", "Server-0001"]
    assert "dns-port" in requests(r.log)[0]["body"]


def test_relay_that_cannot_reach_the_server(peers, root, certs):
    socks = free_port()
    peers.microsocks(socks)
    relay = free_port()
    peers.stunnel("127.0.0.1", relay, "127.0.0.1:%d" % socks, certs.good)
    write_connections(root, Farm={"BrowserProtocol": "HTTPonTCP", "HttpBrowserAddress": "127.0.0.1:%d" % free_port(),
                                  "SSLEnable": "On", "SSLProxyHost": "localhost:%d" % relay})
    proc = qzctl(root, "browse", "servers", "Farm")
    assert proc.returncode != 0
    assert "(E_SSLSDK_SOCKS5_" in proc.err, proc.err


@pytest.mark.parametrize("options,error,bound", [
    (["--byte-at-a-time"], None, 20),
    (["--wire-bytewise"], None, 20),
    (["--to-close"], "E_SSLSDK_NETWORK_ERROR", 20),
])
def test_hostile_tls_peers(peers, root, certs, options, error, bound):
    r = peers.responder("--servers", 4, *options, tls=certs.good)
    write_connections(root, Farm=tls_farm(r.port))
    proc = qzctl(root, "browse", "servers", "Farm", timeout=90)
    assert proc.elapsed < bound
    if error is None:
        assert proc.returncode == 0, proc.err
        assert proc.out.splitlines() == ["Server-%04d" % i for i in range(4)]
    else:
        assert "(%s)" % error in proc.err, proc.err


def test_server_that_never_answers_the_hello(peers, root):
    # Accepts and never reads or writes: the handshake's own time-out ends it.
    r = peers.responder("--silent")
    write_connections(root, Farm=tls_farm(r.port))
    proc = qzctl(root, "browse", "servers", "Farm", timeout=90)
    assert proc.returncode != 0
    assert "(E_SSL" in proc.err, proc.err
    assert 25 < proc.elapsed < 60


def agent_document(server):
    return subprocess.run(["/usr/bin/python3", "-c",
                           "import sys; sys.path.insert(0, %r); import fake_agent_server as f; "
                           "print(f.default_config(%r), end='')" % (str(SOURCE / "tests" / "peers"), server)],
                          capture_output=True, text=True, check=True).stdout


def s_server(peers, tmp_path, cert, chain=True):
    www = tmp_path / "www"
    (www / "Velmar" / "LMAgent").mkdir(parents=True, exist_ok=True)
    port = free_port()
    (www / "Velmar" / "LMAgent" / "config.xml").write_text(agent_document("localhost:%d" % port))
    argv = ["openssl", "s_server", "-accept", "127.0.0.1:%d" % port, "-cert", cert["leaf"], "-key", cert["key"],
            "-WWW"]
    if chain and cert["cert"] != cert["leaf"]:
        argv += ["-cert_chain", cert["cert"]]
    peers.start(argv, port=port, cwd=str(www), stdin=subprocess.PIPE)
    return port


def test_agent_configuration_over_https(peers, root, certs, tmp_path):
    port = s_server(peers, tmp_path, certs.good)
    proc = qzctl(root, "agent", "config", "https://localhost:%d/Velmar/LMAgent/config.xml" % port)
    assert proc.returncode == 0, proc.err
    config = dict(line.split("=", 1) for line in proc.out.splitlines() if "=" in line)
    assert config["startMenuRoot"] == "Velmar"


def test_agent_refuses_a_bad_certificate(peers, root, certs, tmp_path):
    port = s_server(peers, tmp_path, certs.expired)
    proc = qzctl(root, "agent", "config", "https://localhost:%d/Velmar/LMAgent/config.xml" % port)
    assert "E_SSL_GENERIC" in proc.err, proc.err
    assert "startMenuRoot" not in proc.out


def test_agent_over_nginx_with_tls(peers, root, certs, tmp_path):
    exe = shutil.which("nginx") or "/usr/sbin/nginx"
    if not os.path.exists(exe):
        pytest.skip("nginx is not installed")
    port = free_port()
    d = tmp_path / "nginx"
    www = d / "www" / "Velmar" / "LMAgent"
    www.mkdir(parents=True)
    (www / "config.xml").write_text(agent_document("localhost:%d" % port))
    (d / "nginx.conf").write_text(
        "%(user)sdaemon off; worker_processes 1; pid %(d)s/nginx.pid; error_log %(d)s/error.log;\n"
        "events { worker_connections 64; }\n"
        "http { access_log off; client_body_temp_path %(d)s/cb; proxy_temp_path %(d)s/px;\n"
        " fastcgi_temp_path %(d)s/fc; uwsgi_temp_path %(d)s/uw; scgi_temp_path %(d)s/sc;\n"
        " server { listen 127.0.0.1:%(p)d ssl; ssl_certificate %(c)s; ssl_certificate_key %(k)s;\n"
        "  root %(d)s/www; } }\n"
        % {"d": d, "p": port, "c": certs.good["cert"], "k": certs.good["key"],
           "user": "user root root; " if os.geteuid() == 0 else ""})
    peers.start([exe, "-p", d, "-c", d / "nginx.conf", "-e", d / "error.log"], port=port)
    proc = qzctl(root, "agent", "config", "https://localhost:%d/Velmar/LMAgent/config.xml" % port)
    assert proc.returncode == 0, proc.err
    assert "startMenuRoot=Velmar" in proc.out.splitlines()
