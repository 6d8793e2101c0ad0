"""Certificates made at test time with the openssl command: a root, an
intermediate under it, and server certificates that are good, for a wrong
name, expired, not yet valid, self-signed, or sent without their
intermediate. Nothing here is ever committed: certificates expire."""
import subprocess
from pathlib import Path

CA_CONF = """
[ca]
default_ca = local
[local]
dir = {dir}
database = {dir}/index.txt
new_certs_dir = {dir}/new
serial = {dir}/serial
default_md = sha256
policy = anything
copy_extensions = none
unique_subject = no
[anything]
commonName = supplied
[v3_ca]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
[v3_srv]
basicConstraints = CA:FALSE
keyUsage = digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = {san}
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
"""


def _run(*args):
    subprocess.run(args, check=True, capture_output=True, timeout=60)


class Certificates:
    """All the certificates of one test module, under one directory."""

    def __init__(self, directory, names=("localhost", "srv.test", "relay.test"), addresses=("127.0.0.1",)):
        self.dir = Path(directory)
        self.dir.mkdir(parents=True, exist_ok=True)
        (self.dir / "new").mkdir(exist_ok=True)
        (self.dir / "index.txt").write_text("")
        (self.dir / "serial").write_text("1000\n")
        self.san = ",".join(["DNS:" + n for n in names] + ["IP:" + a for a in addresses])
        self._conf(self.san)
        self.root = self._self_signed("root", "Test Root", ca=True)
        self.intermediate = self._signed("inter", "Test Intermediate", self.root, ext="v3_ca")
        self.good = self.server("good")
        self.wrong_name = self.server("wrong", san="DNS:wrong.test")
        self.expired = self.server("expired", start="20200101000000Z", end="20210101000000Z")
        self.not_yet_valid = self.server("future", start="20990101000000Z", end="21000101000000Z")
        self.self_signed = self._self_signed("selfsigned", "localhost", ca=False)
        self.missing_intermediate = {"cert": self.good["leaf"], "key": self.good["key"]}

    def _conf(self, san):
        path = self.dir / "ca.cnf"
        path.write_text(CA_CONF.format(dir=self.dir, san=san))
        return path

    def _key(self, name):
        key = self.dir / (name + ".key")
        _run("openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", str(key))
        return key

    def _self_signed(self, name, cn, ca):
        key = self._key(name)
        cert = self.dir / (name + ".pem")
        conf = self._conf(self.san)
        _run("openssl", "req", "-x509", "-new", "-key", str(key), "-out", str(cert), "-days", "3", "-subj",
             "/CN=" + cn, "-config", str(conf), "-extensions", "v3_ca" if ca else "v3_srv")
        return {"cert": cert, "key": key, "leaf": cert}

    def _signed(self, name, cn, issuer, ext, san=None, start=None, end=None):
        key = self._key(name)
        csr = self.dir / (name + ".csr")
        cert = self.dir / (name + ".pem")
        conf = self._conf(san or self.san)
        _run("openssl", "req", "-new", "-key", str(key), "-out", str(csr), "-subj", "/CN=" + cn, "-config",
             str(conf))
        dates = ["-startdate", start, "-enddate", end] if start else ["-days", "3"]
        _run("openssl", "ca", "-batch", "-notext", "-config", str(conf), "-extensions", ext, "-cert",
             str(issuer["leaf"]), "-keyfile", str(issuer["key"]), "-in", str(csr), "-out", str(cert), *dates)
        return {"cert": cert, "key": key, "leaf": cert}

    def server(self, name, san=None, start=None, end=None):
        """A leaf under the intermediate; "cert" is the chain the server sends."""
        leaf = self._signed(name, "localhost", self.intermediate, "v3_srv", san=san, start=start, end=end)
        chain = self.dir / (name + "-chain.pem")
        chain.write_bytes(leaf["leaf"].read_bytes() + self.intermediate["leaf"].read_bytes())
        return {"cert": chain, "key": leaf["key"], "leaf": leaf["leaf"]}

    def install_trust(self, root):
        """The root as the only trust anchor of an installation's key store."""
        store = Path(root) / "keystore" / "cacerts"
        store.mkdir(parents=True, exist_ok=True)
        (store / "testroot.pem").write_bytes(self.root["leaf"].read_bytes())
        return store
