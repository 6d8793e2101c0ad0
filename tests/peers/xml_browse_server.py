#!/usr/bin/python3
"""A browse server that speaks XML over HTTP, written from the wire format:
raw TCP (or TLS with --tls), keep-alive, Content-Length or chunked answers,
the protocol-information exchange with redirection and the version
fall-back, server and application lists, error elements and hostile answers.

Prints "READY <port>" when listening. Every request is logged as one JSON
line to --log: {"conn": n, "head": ..., "body": ...}.
"""
import argparse
import json
import socket
import ssl
import sys
import threading
import time

PROLOG = '<?xml version="1.0"?>\r\n<!DOCTYPE OrvexProtocol SYSTEM "Orvex.dtd">\r\n'


def esc(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;"))


class BytewiseTLS:
    """TLS whose ciphertext goes out one byte per send, handshake included."""

    def __init__(self, sock, ctx):
        self.sock = sock
        self.incoming = ssl.MemoryBIO()
        self.outgoing = ssl.MemoryBIO()
        self.obj = ctx.wrap_bio(self.incoming, self.outgoing, server_side=True)
        while True:
            try:
                self.obj.do_handshake()
                self.flush()
                return
            except ssl.SSLWantReadError:
                self.flush()
                if not self.pull():
                    raise OSError("closed during the handshake")

    def pull(self):
        data = self.sock.recv(65536)
        if data:
            self.incoming.write(data)
        return bool(data)

    def flush(self):
        data = self.outgoing.read()
        for i in range(len(data)):
            self.sock.sendall(data[i:i + 1])

    def recv(self, size):
        while True:
            try:
                return self.obj.read(size)
            except ssl.SSLWantReadError:
                if not self.pull():
                    return b""
            except ssl.SSLZeroReturnError:
                return b""

    def sendall(self, data):
        self.obj.write(data)
        self.flush()

    def close(self):
        self.sock.close()


class Server:
    def __init__(self, args):
        self.a = args
        self.conn_count = 0
        self.lock = threading.Lock()
        self.log = open(args.log, "a") if args.log else None

    def names(self, template, count):
        return [template.format(i) for i in range(count)]

    def record(self, conn, head, body):
        if self.log:
            with self.lock:
                self.log.write(json.dumps({"conn": conn, "head": head, "body": body}) + "\n")
                self.log.flush()

    def protocol_answer(self, version):
        a = self.a
        if a.v1_only and version != "1":
            return ('<OrvexProtocol version="%s"><ErrorId>version-mismatch</ErrorId></OrvexProtocol>\r\n'
                    % version)
        if a.redirect:
            kind, address = a.redirect.split("=", 1)
            inner = '<ServerAddress addresstype="%s">%s</ServerAddress>' % (kind, address)
        else:
            inner = '<ServerAddress addresstype="no-change" />'
        return ('<OrvexProtocol version="%s"><ResponseProtocolInfo>%s</ResponseProtocolInfo></OrvexProtocol>\r\n'
                % (version, inner))

    def list_answer(self, body, version):
        a = self.a
        if a.error_id:
            return '<OrvexProtocol version="%s"><ErrorId>%s</ErrorId></OrvexProtocol>\r\n' % (version, a.error_id)
        if a.browser_error:
            return ('<OrvexProtocol version="%s"><BrowserError>%s</BrowserError></OrvexProtocol>\r\n'
                    % (version, a.browser_error))
        if "<RequestAppData>" in body:
            items = "".join("<AppData><InName>%s</InName></AppData>" % self.item(n)
                            for n in self.names(a.app_template, a.apps))
            return '<OrvexProtocol version="%s"><ResponseAppData>%s</ResponseAppData></OrvexProtocol>\r\n' % (
                version, items)
        items = "".join("<ServerName>%s</ServerName>" % self.item(n)
                        for n in self.names(a.server_template, a.servers))
        return '<OrvexProtocol version="%s"><ResponseServerData>%s</ResponseServerData></OrvexProtocol>\r\n' % (
            version, items)

    def item(self, name):
        if self.a.markup:
            return name + "<b>x</b>"
        if self.a.char_refs:
            return "".join("&#%d;" % ord(c) if i % 2 == 0 else "&#x%x;" % ord(c) for i, c in enumerate(name))
        return esc(name)

    def send_answer(self, sock, text):
        a = self.a
        data = (PROLOG + text).encode("utf-8")
        head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n"
        if a.status != 200:
            head = "HTTP/1.1 %d Error\r\n" % a.status
        if a.continue_first:
            sock.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
        if a.endless_headers:
            sock.sendall(head.encode())
            line = b"X-Filler: " + b"y" * 100 + b"\r\n"
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                sock.sendall(line * 50)
            return False
        if a.huge_body:
            sock.sendall((head + "Content-Length: %d\r\n\r\n" % (100 << 20)).encode())
            sock.sendall(PROLOG.encode() + b"<OrvexProtocol><ResponseServerData>")
            chunk = b"<Filler>" + b"z" * 65536 + b"</Filler>"
            sent = 0
            while sent < (100 << 20):
                sock.sendall(chunk)
                sent += len(chunk)
            return False
        if a.chunked:
            out = (head + "Transfer-Encoding: chunked\r\n\r\n").encode()
            step = max(1, len(data) // 3)
            pieces = [data[i:i + step] for i in range(0, len(data), step)]
            for piece in pieces:
                out += b"%x\r\n" % len(piece) + piece + b"\r\n"
            out += b"0\r\n\r\n"
        elif a.to_close:
            out = (head + "\r\n").encode() + data
        else:
            out = (head + "Content-Length: %d\r\n\r\n" % len(data)).encode() + data
        if a.byte_at_a_time:
            for i in range(len(out)):
                sock.sendall(out[i:i + 1])
        elif a.chunked:
            # Split across writes, so the client sees the chunks in several reads.
            third = max(1, len(out) // 3)
            for i in range(0, len(out), third):
                sock.sendall(out[i:i + third])
                time.sleep(0.01)
        else:
            sock.sendall(out)
        return not a.to_close and not a.close_after

    def read_request(self, sock, buf):
        while b"\r\n\r\n" not in buf:
            data = sock.recv(65536)
            if not data:
                return None, None, buf
            buf += data
        head, rest = buf.split(b"\r\n\r\n", 1)
        length = 0
        for line in head.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value.strip())
        while len(rest) < length:
            data = sock.recv(65536)
            if not data:
                return None, None, b""
            rest += data
        return head.decode("latin-1"), rest[:length].decode("utf-8", "replace"), rest[length:]

    def serve(self, sock):
        with self.lock:
            self.conn_count += 1
            conn = self.conn_count
        try:
            if self.a.tls and self.a.wire_bytewise:
                sock = BytewiseTLS(sock, self.ctx)
            elif self.a.tls:
                sock = self.ctx.wrap_socket(sock, server_side=True)
            if self.a.silent:
                time.sleep(self.a.lifetime)
                return
            buf = b""
            while True:
                head, body, buf = self.read_request(sock, buf)
                if head is None:
                    return
                self.record(conn, head, body)
                version = "1"
                if 'version="1.1"' in body:
                    version = "1.1"
                if "<RequestProtocolInfo>" in body:
                    text = self.protocol_answer(version)
                    keep = True
                    data = (PROLOG + text).encode()
                    sock.sendall(("HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(data)).encode() + data)
                    if self.a.close_after:
                        return
                    continue
                keep = self.send_answer(sock, self.list_answer(body, version))
                if not keep:
                    return
        except (OSError, ssl.SSLError):
            return
        finally:
            try:
                sock.close()
            except OSError:
                pass

    def run(self):
        a = self.a
        if a.tls:
            self.ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self.ctx.load_cert_chain(a.tls[0], a.tls[1])
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((a.bind, a.port))
        listener.listen(64)
        print("READY %d" % listener.getsockname()[1], flush=True)
        listener.settimeout(1.0)
        deadline = time.monotonic() + a.lifetime
        while time.monotonic() < deadline:
            try:
                sock, _ = listener.accept()
            except socket.timeout:
                continue
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            threading.Thread(target=self.serve, args=(sock,), daemon=True).start()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--bind", default="127.0.0.1")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--lifetime", type=float, default=120)
    p.add_argument("--log")
    p.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    p.add_argument("--servers", type=int, default=0)
    p.add_argument("--apps", type=int, default=0)
    p.add_argument("--server-template", default="Server-{:04d}")
    p.add_argument("--app-template", default="App {:04d}")
    p.add_argument("--v1-only", action="store_true", help="answer version-mismatch to 1.1")
    p.add_argument("--redirect", help="dot=ADDR:PORT or dns=NAME:PORT")
    p.add_argument("--error-id")
    p.add_argument("--browser-error")
    p.add_argument("--status", type=int, default=200)
    p.add_argument("--chunked", action="store_true")
    p.add_argument("--to-close", action="store_true", help="no length: the body runs to the close")
    p.add_argument("--close-after", action="store_true")
    p.add_argument("--continue-first", action="store_true")
    p.add_argument("--char-refs", action="store_true")
    p.add_argument("--markup", action="store_true")
    p.add_argument("--byte-at-a-time", action="store_true")
    p.add_argument("--wire-bytewise", action="store_true", help="with --tls: one byte of ciphertext per send")
    p.add_argument("--endless-headers", action="store_true")
    p.add_argument("--huge-body", action="store_true")
    p.add_argument("--silent", action="store_true", help="accept, never read or answer")
    Server(p.parse_args()).run()


if __name__ == "__main__":
    sys.exit(main())
