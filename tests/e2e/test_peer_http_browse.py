"""qzctl browse over XML posted on HTTP, against the XML browse responder:
server and application lists in every framing, the protocol exchange and its
version fall-back, redirection, error answers, a SOCKS proxy on the way, and
hostile answers that must end in a clear error in bounded time."""
import pytest

from browsepeers import ROOT, Processes, free_port, make_root, qzctl, requests, write_connections

SERVER_TEMPLATE = "Sérveur-Ωmega-{:04d}"
APP_TEMPLATE = "Büro & Größe <✓> {:04d}"


@pytest.fixture
def peers(tmp_path):
    if not (ROOT / "qzctl").exists():
        pytest.skip("no installed qzctl under QZ_ROOT")
    p = Processes(tmp_path)
    yield p
    p.close()


@pytest.fixture
def root(tmp_path):
    return make_root(tmp_path)


def http_farm(port, **more):
    keys = {"BrowserProtocol": "HTTPonTCP", "HttpBrowserAddress": "127.0.0.1:%d" % port}
    keys.update(more)
    return keys


def names(template, count):
    return [template.format(i) for i in range(count)]


@pytest.mark.parametrize("framing,count", [
    ([], 1000), (["--chunked"], 300), (["--to-close"], 50), (["--continue-first"], 3),
    (["--char-refs"], 20), (["--byte-at-a-time"], 5), ([], 0)])
def test_lists_in_every_framing(peers, root, framing, count):
    r = peers.responder("--servers", count, "--apps", count, "--server-template", SERVER_TEMPLATE,
                        "--app-template", APP_TEMPLATE, *framing)
    write_connections(root, Farm=http_farm(r.port))
    for kind, template, empty in (("servers", SERVER_TEMPLATE, "E_CSM_NO_SERVERS"),
                                  ("apps", APP_TEMPLATE, "E_CSM_NO_APPLICATIONS")):
        proc = qzctl(root, "browse", kind, "Farm")
        if count == 0:
            assert proc.returncode != 0 and "(%s)" % empty in proc.err, proc.err
        else:
            assert proc.returncode == 0, proc.err
            assert proc.out.splitlines() == names(template, count)
    sent = requests(r.log)
    assert sent[0]["head"].splitlines() == [
        "POST /scripts/WLmBr.dll HTTP/1.1", "Content-type: text/xml", "Host: 127.0.0.1:%d" % r.port,
        "Content-Length: %d" % len(sent[0]["body"].encode()), "Connection: Keep-Alive"]
    assert sent[0]["body"] == ('<?xml version="1.0"?>\r\n<!DOCTYPE OrvexProtocol SYSTEM "Orvex.dtd">\r\n'
                               '<OrvexProtocol version="1.1"><RequestProtocolInfo><ServerAddress '
                               'addresstype="dot-port" /></RequestProtocolInfo></OrvexProtocol>\r\n')


def test_keep_alive_carries_the_list_request_on_the_same_connection(peers, root):
    r = peers.responder("--servers", 2)
    write_connections(root, Farm=http_farm(r.port))
    assert qzctl(root, "browse", "servers", "Farm").returncode == 0
    sent = requests(r.log)
    assert [s["conn"] for s in sent] == [1, 1]
    assert "<RequestServerData>" in sent[1]["body"]


def test_version_mismatch_falls_back_to_version_1(peers, root):
    r = peers.responder("--servers", 3, "--v1-only")
    write_connections(root, Farm=http_farm(r.port))
    proc = qzctl(root, "browse", "servers", "Farm")
    assert proc.returncode == 0, proc.err
    assert proc.out.splitlines() == names("Server-{:04d}", 3)
    versions = [s["body"].split('version="')[2].split('"')[0] for s in requests(r.log)]
    assert versions == ["1.1", "1", "1"]


def test_redirection_to_another_browse_server(peers, root):
    second = peers.responder("--servers", 2, "--server-template", "Second-{:02d}")
    first = peers.responder("--redirect", "dot=127.0.0.1:%d" % second.port, "--servers", 5)
    write_connections(root, Farm=http_farm(first.port))
    proc = qzctl(root, "browse", "servers", "Farm")
    assert proc.returncode == 0, proc.err
    assert proc.out.splitlines() == ["Second-00", "Second-01"]
    assert all("<RequestProtocolInfo>" in s["body"] for s in requests(first.log))


def test_port_of_the_address_and_the_next_entry(peers, root):
    r = peers.responder("--servers", 1)
    # The first entry has nothing listening; the second is asked on its own port.
    write_connections(root, Farm=http_farm(free_port(), HttpBrowserAddress2="localhost:%d" % r.port))
    proc = qzctl(root, "browse", "servers", "Farm")
    assert proc.returncode == 0, proc.err
    assert proc.out.splitlines() == ["Server-0000"]


@pytest.mark.parametrize("options,error", [
    (["--error-id", "failed-credentials"], "E_BR_ERROR_XML_BAD_REQUEST"),
    (["--error-id", "TRSERVER-OVERLOADED"], "E_BR_ERROR_SERVERS_OVERLOADED"),
    (["--error-id", "no-such-thing"], "E_BR_ERROR_XML_INVALID_RESPONSE"),
    (["--browser-error", "1a"], "E_BR_ERROR_OUT_OF_LICENSES"),
    (["--status", "500"], "E_BR_ERROR_IO_ERROR"),
])
def test_error_answers_map_to_their_codes(peers, root, options, error):
    r = peers.responder("--servers", 1, *options)
    write_connections(root, Farm=http_farm(r.port))
    proc = qzctl(root, "browse", "servers", "Farm")
    assert proc.returncode != 0
    assert "(%s)" % error in proc.err, proc.err


def test_nothing_listening_and_no_usable_address(root):
    if not (ROOT / "qzctl").exists():
        pytest.skip("no installed qzctl under QZ_ROOT")
    write_connections(root, Down=http_farm(free_port()), Nowhere=http_farm(0, HttpBrowserAddress="-----"))
    proc = qzctl(root, "browse", "servers", "Down")
    assert "(E_SERVER_CONNECTION_FAILURE)" in proc.err, proc.err
    proc = qzctl(root, "browse", "servers", "Nowhere")
    assert "(E_SERVER_NAMELOOKUP_FAILURE)" in proc.err, proc.err


def test_through_a_socks_proxy(peers, root):
    r = peers.responder("--servers", 2, "--apps", 1, "--app-template", APP_TEMPLATE)
    port = free_port()
    peers.microsocks(port)
    write_connections(root, Farm=http_farm(r.port, ProxyType="SocksV5", ProxyHost="127.0.0.1:%d" % port))
    proc = qzctl(root, "browse", "apps", "Farm")
    assert proc.returncode == 0, proc.err
    assert proc.out.splitlines() == names(APP_TEMPLATE, 1)


@pytest.mark.parametrize("options,error,bound", [
    (["--endless-headers"], "E_BR_ERROR_IO_ERROR", 15),
    (["--huge-body"], "E_BR_ERROR_IO_ERROR", 15),
    (["--markup"], "E_BR_ERROR_IO_ERROR", 15),
    (["--silent"], "E_BR_ERROR_READ_TIMEOUT", 15),
])
def test_hostile_answers_end_in_bounded_time(peers, root, options, error, bound):
    r = peers.responder("--servers", 3, *options)
    write_connections(root, Farm=http_farm(r.port))
    proc = qzctl(root, "browse", "servers", "Farm", timeout=60)
    assert proc.returncode != 0
    assert "(%s)" % error in proc.err, proc.err
    assert proc.elapsed < bound
