#!/usr/bin/python3
"""The agent's web server, for tests: configuration document, icon,
application enumeration, launch and reconnect, written from the wire format
the agent speaks (HTTP/1.0, one request per connection, the server closes).

Start:  fake_agent_server.py [--port 0] [options]; prints "PORT <n>" once it
listens on 127.0.0.1, then serves until SIGTERM.

Endpoints (paths below /Velmar/LMAgent/ unless --file adds others):
  GET  config.xml     the configuration document (generated, or --config FILE;
                      "@SERVER@" in any served file becomes host:port)
  GET  icon.ico       the desktop icon (--icon FILE, else 1 KiB of bytes 0..255)
  POST enum.jsp       the application enumeration (form-decoded when the path
                      ends in .jsp, raw XML otherwise; also enum.xml)
  POST launch.jsp     the launch request: answers a session file
  POST reconnect.jsp  the reconnect request: answers the session list
  GET  /_log          the request log as JSON; GET /_reset clears it
  GET  /_control?path=P&mode=M   sets the behaviour of path P (mode "" clears)

Behaviour switches (--behave PATH=MODE, repeatable, or /_control; MODE is a
comma list; PATH "*" applies to every path):
  slow=MS        wait MS milliseconds before answering
  silent         read the request, answer nothing, hold the line open
  close-early    close without answering
  truncate=N     send only the first N bytes of the response, then close
  chunked        Transfer-Encoding: chunked (chunks of 1000 bytes)
  no-length      no Content-Length: the body ends with the close
  wrong-length=D announce a Content-Length of the real length plus D
  nospace        "Content-Length:N" without the blank
  lf             bare LF line ends
  split=N        write the response in pieces of N bytes
  keep-open      send everything, then hold the line open instead of closing
  redirect=URL   answer 302 with Location URL
  status=C[:ID[:TEXT]]  answer status C with DPErrorId ID and DPError TEXT
  body=FILE      answer FILE's bytes as the body

Agent documents:
  --apps N                enumeration answer with N applications (default 2)
  --enum-file FILE        enumeration answer served verbatim
  --enum-error ID         200 answer carrying the error ID: "unspecified" in a
                          ResponseError element, any other (failed-credentials,
                          expired-credentials, version-mismatch) inside
                          ResponseAppData
  --user U --password P   required credentials (anonymous refused then unless
                          --anonymous); a mismatch answers failed-credentials
  --sessions N            reconnect answer with N sessions
  --launch-error ID       launch answers 404 with DPErrorId ID
  --vlm1-mask M           the 8-bit mask of the "vlm1" password form (default:
                          kOrvexVlm1Mask of src/agent/orvex_password.h)
  --log FILE              also append each request to FILE as a JSON line
The log entry of a request: method, path, headers, body (latin-1), xml (the
decoded document of a POST), password (the decoded vlm1 password, if any).
"""

import argparse
import json
import os
import re
import select
import signal
import socket
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PREFIX = "/Velmar/LMAgent/"


# ---- The "vlm1" mask: one constant, read from the agent's own header.
def project_vlm1_mask():
    header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "agent",
                          "orvex_password.h")
    with open(header) as f:
        m = re.search(r"kOrvexVlm1Mask\s*=\s*(0[xX][0-9a-fA-F]+|\d+)\s*;", f.read())
    if not m:
        raise SystemExit("no kOrvexVlm1Mask in " + header)
    return int(m.group(1), 0)
# ----


def jsp_decode(body):
    """The agent's form encoding: xmlDocument= then %XX for space-escaped bytes."""
    if body.startswith(b"xmlDocument="):
        return urllib.parse.unquote_to_bytes(body[12:].replace(b"+", b" "))
    return body


def vlm1_decode(text, mask):
    """Letters A-P in pairs give bytes b_i; plain x_i = b_i ^ b_(i-1) ^ mask; UTF-16LE."""
    if len(text) % 2 or any(c < "A" or c > "P" for c in text):
        return None
    out = bytearray()
    prev = 0
    for i in range(0, len(text), 2):
        b = ((ord(text[i]) - 65) << 4) | (ord(text[i + 1]) - 65)
        out.append(b ^ prev ^ mask)
        prev = b
    try:
        return out.decode("utf-16-le")
    except UnicodeDecodeError:
        return None


def xml_escape(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def default_config(server):
    base = "http://%s/Velmar/LMAgent/" % server
    return (
        '<?xml version="1.0" encoding="UTF-8"?><LMAgent_Configuration>\n'
        '<FolderDisplay><StartMenuDisplay><Enabled>true</Enabled><RootFolder root="programs">Velmar</RootFolder>'
        "</StartMenuDisplay><DesktopDisplay><Enabled>false</Enabled><Icon><Name>Velmar Apps</Name>"
        '<Location replaceServerLocation="true">%sicon.ico</Location></Icon></DesktopDisplay>'
        "<SystemTrayMenuDisplay><Enabled>true</Enabled></SystemTrayMenuDisplay></FolderDisplay>\n"
        '<ConfigurationFile><Location replaceServerLocation="true">%sconfig.xml</Location>'
        "<Refresh><Poll><Enabled>false</Enabled><Period>6</Period></Poll></Refresh></ConfigurationFile>\n"
        '<Request><Enumeration><Location replaceServerLocation="true">%senum.jsp</Location>'
        "<Refresh><OnApplicationStart>true</OnApplicationStart><OnResourceRequest>true</OnResourceRequest>"
        "<Poll><Enabled>false</Enabled><Period>6</Period></Poll></Refresh></Enumeration>\n"
        '<Resource><Location replaceServerLocation="true">%slaunch.jsp</Location></Resource>\n'
        '<Reconnect><Location replaceServerLocation="true">%sreconnect.jsp</Location></Reconnect></Request>\n'
        "<Logon><LogonMethod>anonymous</LogonMethod><LogonMethod>prompt</LogonMethod>"
        "<EnableSavePassword>false</EnableSavePassword></Logon></LMAgent_Configuration>\n"
    ) % (base, base, base, base, base)


def enum_answer(count):
    parts = ['<?xml version="1.0" encoding="UTF-8"?><OrvexProtocol version="4.1"><ResponseAppData><AppDataSet>',
             '<ClientCookie name="ServerPreferenceInfo">farm=F1</ClientCookie>']
    icon = "A" * 1280
    for i in range(count):
        name = "App%d" % i
        parts.append(
            "<AppData><InName>%s</InName><FName>%s</FName><ClientType>yra30</ClientType><Details>"
            '<Settings appisdisabled="false"><Folder>Tools</Folder><Description>Application %d</Description>'
            '<AppInStartmenu value="true" root="programs">Editors</AppInStartmenu><AppOnDesktop value="true"/>'
            "<PublisherName>F1</PublisherName></Settings>"
            '<FileType name="Text"><FileExtension>.txt</FileExtension></FileType><Icon>%s</Icon></Details></AppData>'
            % (name, name, i, icon))
    parts.append("</AppDataSet></ResponseAppData></OrvexProtocol>")
    return "".join(parts)


def enum_error(ident):
    if ident == "unspecified":
        return "<OrvexProtocol><ResponseError><ErrorId>%s</ErrorId></ResponseError></OrvexProtocol>" % ident
    return "<OrvexProtocol><ResponseAppData><ErrorId>%s</ErrorId></ResponseAppData></OrvexProtocol>" % ident


def reconnect_answer(count):
    parts = ['<OrvexProtocol version="4.1"><ResponseReconnectSessionData><AppDataSet>']
    for i in range(count):
        parts.append('<AppData><InName>App%d</InName><ClientType>yra30</ClientType>'
                     '<HostId type="omx-host-id">%d</HostId><SessionId>%d</SessionId></AppData>' % (i, 10 + i, i + 1))
    parts.append("<ErrorId>workspace-reconnect-incomplete</ErrorId></AppDataSet></ResponseReconnectSessionData>"
                 "</OrvexProtocol>")
    return "".join(parts)


def parse_modes(text):
    modes = {}
    for item in filter(None, (text or "").split(",")):
        key, _, value = item.partition("=")
        modes[key.strip()] = value
    return modes


class State:
    def __init__(self, args):
        self.args = args
        self.lock = threading.Lock()
        self.log = []
        self.behave = {}
        self.files = {}
        self.stop = threading.Event()
        for item in args.behave or []:
            path, _, mode = item.partition("=")
            self.behave[path] = parse_modes(mode)
        for item in args.file or []:
            path, _, name = item.partition("=")
            with open(name, "rb") as f:
                self.files[path] = f.read()

    def modes_for(self, path):
        with self.lock:
            m = dict(self.behave.get("*", {}))
            m.update(self.behave.get(path, {}))
            return m


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    server_version = "FakeAgent/1"

    def log_message(self, *a):
        pass

    @property
    def st(self):
        return self.server.state

    def server_name(self):
        host, port = self.server.server_address[:2]
        return "%s:%d" % (host, port)

    def substitute(self, data):
        return data.replace(b"@SERVER@", self.server_name().encode())

    def do_GET(self):
        self.handle_request(b"")

    def do_POST(self):
        length = self.headers.get("Content-Length")
        body = b""
        if length is not None and length.strip().isdigit():
            want = int(length)
            while len(body) < want:
                chunk = self.rfile.read(want - len(body))
                if not chunk:
                    break
                body += chunk
        self.handle_request(body)

    def record(self, body):
        path = self.path
        entry = {"method": self.command, "path": path, "headers": [list(h) for h in self.headers.items()],
                 "body": body.decode("latin-1"), "time": time.time()}
        if self.command == "POST":
            raw = jsp_decode(body) if urllib.parse.urlsplit(path).path.lower().endswith(".jsp") else body
            entry["xml"] = raw.decode("utf-8", "replace")
            m = re.search(r'<Password encoding="vlm1">([^<]*)</Password>', entry["xml"])
            if m:
                entry["password"] = vlm1_decode(m.group(1), self.st.args.vlm1_mask)
        with self.st.lock:
            self.st.log.append(entry)
        if self.st.args.log:
            with open(self.st.args.log, "a") as f:
                f.write(json.dumps(entry) + "\n")
        return entry

    def answer_for(self, entry):
        """(status, headers, body) of the endpoint."""
        a = self.st.args
        path = urllib.parse.urlsplit(self.path).path
        if path in self.st.files:
            return 200, [], self.substitute(self.st.files[path])
        name = path[len(PREFIX):] if path.startswith(PREFIX) else None
        if name == "config.xml":
            if a.config:
                with open(a.config, "rb") as f:
                    return 200, [], self.substitute(f.read())
            return 200, [], default_config(self.server_name()).encode()
        if name == "icon.ico":
            if a.icon:
                with open(a.icon, "rb") as f:
                    return 200, [], f.read()
            return 200, [], bytes(range(256)) * 4
        if name in ("enum.jsp", "enum.xml"):
            xml = entry.get("xml", "")
            if a.enum_error:
                return 200, [], enum_error(a.enum_error).encode()
            if not self.credentials_ok(entry):
                return 200, [], enum_error("failed-credentials").encode()
            if a.enum_file:
                with open(a.enum_file, "rb") as f:
                    return 200, [], f.read()
            if "<RequestAppData>" not in xml:
                return 200, [], enum_error("unspecified").encode()
            return 200, [], enum_answer(a.apps).encode()
        if name in ("launch.jsp", "launch.xml"):
            if a.launch_error:
                return 404, [("DPErrorId", a.launch_error), ("DPError", "launch refused")], b""
            m = re.search(r"<Resource>([^<]*)</Resource>", entry.get("xml", ""))
            app = m.group(1) if m else "unknown"
            return 200, [], ("[ApplicationServers]\n%s=\n[%s]\nAddress=%s\n" % (app, app, self.server_name())).encode()
        if name in ("reconnect.jsp", "reconnect.xml"):
            if not self.credentials_ok(entry):
                return 200, [], enum_error("failed-credentials").encode()
            return 200, [], reconnect_answer(a.sessions).encode()
        return 404, [("DPErrorId", "NotFound"), ("DPError", "no such page")], b""

    def credentials_ok(self, entry):
        a = self.st.args
        xml = entry.get("xml", "")
        if "<AnonymousUser/>" in xml:
            return a.user is None or a.anonymous
        if a.user is None:
            return True
        m = re.search(r"<UserName>([^<]*)</UserName>", xml)
        return bool(m) and m.group(1) == xml_escape(a.user) and entry.get("password") == a.password

    def handle_request(self, body):
        path = urllib.parse.urlsplit(self.path).path
        if path == "/_log":
            with self.st.lock:
                data = json.dumps(self.st.log).encode()
            return self.send_raw(200, [("Content-Type", "application/json")], data, {})
        if path == "/_reset":
            with self.st.lock:
                self.st.log.clear()
            return self.send_raw(200, [], b"ok", {})
        if path == "/_control":
            q = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query, keep_blank_values=True)
            with self.st.lock:
                p = q.get("path", ["*"])[0]
                mode = q.get("mode", [""])[0]
                if mode:
                    self.st.behave[p] = parse_modes(mode)
                else:
                    self.st.behave.pop(p, None)
            return self.send_raw(200, [], b"ok", {})
        entry = self.record(body)
        modes = self.st.modes_for(path)
        if "slow" in modes:
            if self.st.stop.wait(int(modes["slow"] or "0") / 1000.0):
                return
        if "silent" in modes:
            self.st.stop.wait(600)
            return
        if "close-early" in modes:
            return
        if "redirect" in modes:
            return self.send_raw(302, [("Location", modes["redirect"])], b"", modes)
        if "status" in modes:
            code, _, rest = modes["status"].partition(":")
            ident, _, text = rest.partition(":")
            headers = []
            if ident:
                headers.append(("DPErrorId", ident))
            if text:
                headers.append(("DPError", text))
            return self.send_raw(int(code), headers, b"", modes)
        status, headers, data = self.answer_for(entry)
        if "body" in modes:
            with open(modes["body"], "rb") as f:
                data = f.read()
        self.send_raw(status, headers, data, modes)

    def send_raw(self, status, headers, data, modes):
        eol = b"\n" if "lf" in modes else b"\r\n"
        reasons = {200: "OK", 302: "Found", 404: "Not Found", 500: "Internal Server Error"}
        out = b"HTTP/1.0 %d %s" % (status, reasons.get(status, "Status").encode()) + eol
        for k, v in headers:
            out += ("%s: %s" % (k, v)).encode("utf-8") + eol
        if "chunked" in modes:
            out += b"Transfer-Encoding: chunked" + eol + eol
            for i in range(0, len(data), 1000):
                piece = data[i:i + 1000]
                out += b"%x" % len(piece) + b"\r\n" + piece + b"\r\n"
            out += b"0\r\n\r\n"
        else:
            if "no-length" not in modes:
                length = len(data) + int(modes.get("wrong-length") or 0)
                sep = b":" if "nospace" in modes else b": "
                out += b"Content-Length" + sep + str(length).encode() + eol
            out += eol + data
        if "truncate" in modes:
            out = out[:int(modes["truncate"])]
        step = int(modes.get("split") or 0) or len(out) or 1
        try:
            for i in range(0, len(out), step):
                self.wfile.write(out[i:i + step])
                self.wfile.flush()
        except OSError:
            return
        if "keep-open" in modes:
            self.st.stop.wait(600)

    def finish(self):
        # Drain what the client sent after its request (the GET's extra CR LF)
        # so that the close is a FIN, not a reset that could drop the answer.
        try:
            self.wfile.flush()
        except OSError:
            pass
        sock = self.connection
        try:
            sock.setblocking(False)
            while select.select([sock], [], [], 0)[0]:
                if not sock.recv(65536):
                    break
        except OSError:
            pass
        try:
            sock.shutdown(socket.SHUT_WR)
        except OSError:
            pass
        super().finish()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--config")
    ap.add_argument("--icon")
    ap.add_argument("--file", action="append", help="PATH=FILE served for GET and POST")
    ap.add_argument("--behave", action="append", help="PATH=MODE[,MODE...]")
    ap.add_argument("--apps", type=int, default=2)
    ap.add_argument("--enum-file")
    ap.add_argument("--enum-error")
    ap.add_argument("--user")
    ap.add_argument("--password")
    ap.add_argument("--anonymous", action="store_true")
    ap.add_argument("--sessions", type=int, default=1)
    ap.add_argument("--launch-error")
    ap.add_argument("--vlm1-mask", type=lambda s: int(s, 0), default=None)
    ap.add_argument("--log")
    args = ap.parse_args()
    if args.vlm1_mask is None:
        args.vlm1_mask = project_vlm1_mask()

    state = State(args)
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    server.state = state

    def stop(*_):
        state.stop.set()
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever(poll_interval=0.2)
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
