"""The connection properties dialog's browse button over HTTP with SSL, in
the program under Xvfb: a good chain fills the list; a bad certificate shows
its own message box."""
import shutil

import pytest

import qzprops
import qztest
from browsepeers import Processes, free_port
from sslcerts import Certificates


@pytest.fixture(scope="module")
def certs(tmp_path_factory):
    if not shutil.which("openssl") or not shutil.which("stunnel4"):
        pytest.skip("openssl and stunnel4 are needed")
    return Certificates(tmp_path_factory.mktemp("certs"))


@pytest.fixture
def peers(tmp_path):
    p = Processes(tmp_path)
    yield p
    p.close()


@pytest.fixture
def ssl_root(private_root, certs):
    certs.install_trust(private_root)
    client = private_root / "config" / "qzclient.ini"
    text = client.read_text().replace(
        "[QZClient]\n", "[QZClient]\nBrowserProtocol=HTTPonTCP\nSSLEnable=On\nSSLProxyHost=!\n"
        "SSLCommonName=localhost\n", 1)
    client.write_text(text)
    return private_root


def serve(peers, cert):
    r = peers.responder("--servers", 3, "--server-template", "Farm-{:02d}")
    port = free_port()
    peers.stunnel("127.0.0.1", port, "127.0.0.1:%d" % r.port, cert)
    return port


def browse_from(app, location):
    app.click("propServLocDefaultToggle")
    app.type_into("propServLocFld", location)
    app.key("Return")
    app.click("netServerSelButt")


def test_good_chain_fills_the_list(peers, certs, session, xserver, xdisplay, ssl_root):
    port = serve(peers, certs.good)
    app = qzprops.App(session, xserver, xdisplay, ssl_root)
    app.open_new()
    browse_from(app, "127.0.0.1:%d" % port)
    app.wait_viewable("networkServSelBox")
    app.list_row(("networkServSelBox", "ItemsListSW", "ItemsList"), 1, 10)
    qztest.wait_for(lambda: not app.viewable("networkServSelBox"), 10, what="the list to close")
    app.click("propertiesOkButt")
    app.wait_dialog_gone()
    assert "Farm-01" in qzprops.read_ini(ssl_root / "config" / "appsrv.ini")["ApplicationServers"]


@pytest.mark.parametrize("which,error", [
    ("expired", "E_SSLSDK_X509ERR_CERT_HAS_EXPIRED"),
    ("wrong_name", "E_SSLSDK_INVALID_COMMON_NAME"),
])
def test_bad_certificate_shows_its_message(peers, certs, session, xserver, xdisplay, ssl_root, which, error):
    port = serve(peers, getattr(certs, which))
    app = qzprops.App(session, xserver, xdisplay, ssl_root)
    app.open_new()
    browse_from(app, "127.0.0.1:%d" % port)
    assert app.message() == error
    assert not app.viewable("networkServSelBox")
