#!/usr/bin/python3
"""A master browser for tests, written from the datagram format of the browser
protocol on UDP: answers master requests, pings and enumerations, and can be
told to stay silent, answer late, answer with error packets or with malformed
packets. Prints "READY <port>" on standard output once it listens.

Every datagram received is logged as one JSON line (when --log is given):
{"t": seconds, "src": "ip:port", "dst": "ip:port", "cmd": n, "len": n, "version": n, "flags": n}
"""
import argparse
import json
import os
import select
import signal
import socket
import struct
import sys
import time

SIGNATURE = bytes([0x02, 0xFD, 0xA8, 0xE3])
HEADER = 28
MAX_PACKET = 512

FORCE_ELECTION = 0x01
REQUEST_MASTER = 0x30
MASTER_REPLY = 0x31
ENUMERATE = 0x32
ENUMERATE_REPLY = 0x33
DATA_REQUEST = 0x34
DATA_REPLY = 0x35
PING = 0x36
PING_REPLY = 0x37
ERROR = 0x3A

MALFORMED_KINDS = (
    "short-master",      # a master reply of 28 bytes whose length field says 28
    "bad-length",        # length field differs from the bytes sent
    "bad-signature",
    "oversized",         # a 600-byte enumerate reply that says 600
    "bad-offset",        # data offset inside the header
    "wrong-sequence",    # enumeration starts at sequence 1
    "repeat-first",      # packet 0 again and again, never the last one
    "odd-unicode",       # a Unicode list with an odd number of bytes
    "unterminated",      # the last name has no terminator
    "offset-past-end",   # data offset at the end of the datagram
    "error-zero",        # an error packet carrying 0
    "wrong-source",      # enumerate replies sent from another port
    "stop-after-first",  # packet 0 of several, then silence
    "flood",             # stray datagrams of other commands before every reply
)


def address_record(ip, port):
    """20 bytes: family 2 little-endian, port and address in network order."""
    return struct.pack("<H", 2) + struct.pack("!H", port) + socket.inet_aton(ip) + bytes(12)


def header(length, version, command, reply_address=bytes(20)):
    return struct.pack("<HBB", length, version, command) + SIGNATURE + reply_address


def packet(version, command, body, reply_address=bytes(20)):
    length = HEADER + len(body)
    return header(length, version, command, reply_address) + body


def encode_list(names, unicode):
    """Names each terminated, then the empty name that ends the list."""
    codec = "utf-16-le" if unicode else "utf-8"
    unit = b"\0\0" if unicode else b"\0"
    return b"".join(n.encode(codec) + unit for n in names) + unit


def make_names(template, count):
    return [template.format(i) for i in range(count)]


class Browser:
    def __init__(self, args):
        self.args = args
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        self.sock.bind((args.bind, args.port))
        self.port = self.sock.getsockname()[1]
        self.other = None
        if args.malformed == "wrong-source":
            self.other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            self.other.bind((args.bind, 0))
        self.log = open(args.log, "a", buffering=1) if args.log else None
        self.servers = self.load_names(args.server_names, args.servers, args.server_template)
        self.apps = self.load_names(args.app_names, args.apps, args.app_template)

    @staticmethod
    def load_names(path, count, template):
        if path:
            with open(path, encoding="utf-8") as f:
                return [line.rstrip("\n") for line in f if line.rstrip("\n")]
        return make_names(template, count)

    def own_address(self, client):
        """The address the client reaches us at: the bind address, or the one the
        kernel would use towards the client when bound to every address."""
        if self.args.advertise:
            return self.args.advertise
        if self.args.bind != "0.0.0.0":
            return self.args.bind
        probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            probe.connect(client)
            return probe.getsockname()[0]
        finally:
            probe.close()

    def send(self, data, to, sock=None):
        if self.args.delay_ms:
            time.sleep(self.args.delay_ms / 1000.0)
        if self.args.malformed == "flood":
            for _ in range(20):
                self.sock.sendto(packet(1, PING_REPLY, b""), to)
        (sock or self.sock).sendto(data, to)

    def record(self, data, src):
        if not self.log:
            return
        cmd = data[3] if len(data) > 3 else -1
        version = data[2] if len(data) > 2 else -1
        flags = struct.unpack_from("<I", data, 28)[0] if len(data) >= 32 else -1
        self.log.write(json.dumps({
            "t": time.time(), "src": "%s:%d" % src, "dst": "%s:%d" % (self.args.bind, self.port),
            "cmd": cmd, "len": len(data), "version": version, "flags": flags}) + "\n")

    def silent_for(self, command):
        return self.args.silent or command in self.args.silent_on

    def error_reply(self, src):
        return packet(1, ERROR, struct.pack("<I", self.args.error_code))

    def handle(self, data, src):
        self.record(data, src)
        if len(data) < HEADER or data[4:8] != SIGNATURE:
            return
        if struct.unpack_from("<H", data, 0)[0] != len(data):
            return
        command = data[3]
        if self.silent_for(command):
            return
        if command in self.args.error_on:
            self.send(self.error_reply(src), src)
            return
        if command == REQUEST_MASTER:
            self.master_reply(src)
        elif command == PING:
            self.send(packet(1, PING_REPLY, b""), src)
        elif command == ENUMERATE:
            self.enumerate_reply(data, src)
        elif command == DATA_REQUEST:
            body = struct.pack("<HHH", 0, 0, 0) + bytes(2)
            self.send(packet(2, DATA_REPLY, body), src)

    def master_reply(self, src):
        kind = self.args.malformed
        if self.args.master:
            ip, port = self.args.master.rsplit(":", 1)
            record = address_record(ip, int(port))
        else:
            record = address_record(self.own_address(src), self.port)
        reply_address = bytes(20)
        if self.args.reply_address:
            ip, port = self.args.reply_address.rsplit(":", 1)
            reply_address = address_record(ip, int(port))
        if kind == "short-master":
            self.send(header(HEADER, 1, MASTER_REPLY), src)
            return
        reply = packet(1, MASTER_REPLY, record, reply_address)
        if kind == "bad-length":
            reply = struct.pack("<H", len(reply) + 4) + reply[2:]
        elif kind == "bad-signature":
            reply = reply[:4] + b"\x02\xfd\xa8\xe4" + reply[8:]
        self.send(reply, src)

    def enumerate_reply(self, data, src):
        if len(data) < 34:
            return
        flags, _type, v2 = struct.unpack_from("<HHH", data, 28)
        version = 1 if self.args.v1 else (2 if data[2] >= 2 else 1)
        unicode = version >= 2
        names = self.apps if flags & 32 else self.servers
        blob = encode_list(names, unicode)
        kind = self.args.malformed
        if kind == "odd-unicode" and unicode:
            blob = blob[:-1]
        if kind == "unterminated":
            blob = blob[:-(4 if unicode else 2)]
        room = MAX_PACKET - 40
        chunks = [blob[i:i + room] for i in range(0, len(blob), room)] or [b""]
        first = 1 if kind == "wrong-sequence" else 0
        sock = self.other if kind == "wrong-source" else None
        count = len(chunks)
        if kind == "repeat-first":
            count = 10000
        for i in range(count):
            chunk = chunks[0] if kind == "repeat-first" else chunks[i]
            last = (i == len(chunks) - 1) and kind != "repeat-first"
            offset = 40 if chunk else 0
            if kind == "bad-offset":
                offset = 10
            body = struct.pack("<HHHH", first + (0 if kind == "repeat-first" else i), 1 if last else 0, 0, offset)
            body += bytes([1 if unicode else 0]) + bytes(3) + chunk
            reply = packet(version, ENUMERATE_REPLY, body)
            if kind == "offset-past-end":
                reply = reply[:34] + struct.pack("<H", len(reply)) + reply[36:]
            if kind == "oversized":
                reply = reply + bytes(600 - len(reply)) if len(reply) < 600 else reply
                reply = struct.pack("<H", len(reply)) + reply[2:]
            self.send(reply, src, sock)
            if kind == "stop-after-first" and len(chunks) > 1:
                return
            if kind == "repeat-first" and not self.still_wanted():
                return

    def still_wanted(self):
        """While repeating packet 0: go on only until a new request arrives or
        the client has stopped listening for a while."""
        ready, _, _ = select.select([self.sock], [], [], 0.05)
        return not ready

    def serve(self):
        sys.stdout.write("READY %d\n" % self.port)
        sys.stdout.flush()
        deadline = time.time() + self.args.lifetime
        while time.time() < deadline:
            ready, _, _ = select.select([self.sock], [], [], 0.5)
            if not ready:
                continue
            data, src = self.sock.recvfrom(4096)
            self.handle(data, src)


def command_list(text):
    return [int(x, 0) for x in text.split(",") if x]


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--bind", default="127.0.0.1")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--log")
    p.add_argument("--servers", type=int, default=3)
    p.add_argument("--apps", type=int, default=2)
    p.add_argument("--server-names", help="file of UTF-8 names, one a line")
    p.add_argument("--app-names", help="file of UTF-8 names, one a line")
    p.add_argument("--server-template", default="Sérveur-Ωmega-{:04d}")
    p.add_argument("--app-template", default="Büro Größe ✓ {:04d}")
    p.add_argument("--master", help="ip:port named as master instead of this browser")
    p.add_argument("--advertise", help="address to name as ours when bound to 0.0.0.0")
    p.add_argument("--reply-address", help="ip:port put in the reply address of master replies")
    p.add_argument("--silent", action="store_true", help="answer nothing")
    p.add_argument("--silent-on", type=command_list, default=[], help="commands not to answer, e.g. 0x32,0x36")
    p.add_argument("--error-on", type=command_list, default=[], help="commands answered by an error packet")
    p.add_argument("--error-code", type=int, default=26)
    p.add_argument("--delay-ms", type=int, default=0, help="wait before every reply")
    p.add_argument("--malformed", choices=MALFORMED_KINDS)
    p.add_argument("--v1", action="store_true", help="answer enumerations as a version-1 master")
    p.add_argument("--lifetime", type=float, default=120.0, help="seconds before exiting by itself")
    args = p.parse_args()
    if args.malformed == "error-zero":
        args.error_code = 0
        args.error_on = args.error_on or [ENUMERATE]
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    Browser(args).serve()


if __name__ == "__main__":
    main()
