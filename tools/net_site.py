#!/usr/bin/env python3
"""The network a player may have, on loopback, for the tests of the client's
own requests: HTTPS servers with throw-away certificates, a proxy that
records what passes through it, proxies that fail, and an HTTP server that
redirects anywhere.

It makes its certificates with openssl in --folder at start: a throw-away
authority ("ca.der", "ca.pem"; the tests trust it for themselves alone), an
intermediate authority under it that issues the servers' certificates, and
a second authority that nobody trusts. Then it serves, each on a free port
of 127.0.0.1, the files of --files (with the operator site's modes under
/_m/MODES/, tools/operator_site.py) from:

  plain      HTTP; also /_to?ADDRESS (a 302 to ADDRESS), /ca.crl (the
             intermediate's revocation list) and /proxy.pac (a proxy script:
             DIRECT for direct.localhost, the recording proxy for the rest)
  good       HTTPS, a certificate for good.localhost and cdn.localhost
  untrusted  HTTPS, the same names, from the authority nobody trusts
  wronghost  HTTPS, a certificate for elsewhere.example only
  expired    HTTPS, the names of good, but valid only in January 2020
  revoked    HTTPS, the names of good, revoked in /ca.crl
  offline    HTTPS, the names of good, its revocation list on a port
             where nothing answers
  proxy      a proxy (absolute addresses and CONNECT) that forwards every
             request, a *.localhost name to 127.0.0.1
  refusing   a proxy that answers 403 to everything
  silent     a proxy that takes connections and never answers
  closed     a port that refuses every connection

and writes their ports to FOLDER/ports.txt ("name port" lines), then prints
"ready". Every request that a server or a proxy receives is one JSON line
in FOLDER/hits.log: {"via": NAME, "method", "target", "head"}, head being
the request line and the header lines as they arrived.
"""
import argparse
import json
import os
import select
import socket
import socketserver
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import operator_site  # noqa: E402

NAMES = "DNS:good.localhost,DNS:cdn.localhost"


class Recorder:
    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()

    def add(self, via, method, target, head):
        line = json.dumps({"via": via, "method": method, "target": target, "head": head})
        with self.lock, open(self.path, "a", encoding="utf-8") as log:
            log.write(line + "\n")


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def make_certificates(folder, crl_url, offline_crl_url):
    """The authorities, the servers' certificates and the revocation list."""
    run = lambda *args: openssl(*args, cwd=folder)  # noqa: E731
    authority = ["-addext", "basicConstraints=critical,CA:TRUE",
                 "-addext", "keyUsage=critical,keyCertSign,cRLSign"]
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
        "-days", "30", "-subj", "/CN=kts test authority", *authority)
    run("x509", "-in", "ca.pem", "-outform", "DER", "-out", "ca.der")
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "other.key", "-out",
        "other.pem", "-days", "30", "-subj", "/CN=kts untrusted authority", *authority)
    # The intermediate, signed by the root.
    run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "inter.key", "-out", "inter.csr",
        "-subj", "/CN=kts test intermediate")
    write(os.path.join(folder, "inter.ext"),
          "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n")
    run("x509", "-req", "-in", "inter.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
        "-CAcreateserial", "-days", "30", "-extfile", "inter.ext", "-out", "inter.pem")
    # One key for every server; the intermediate's little database for
    # dates in the past and for revocation.
    run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
        "-subj", "/CN=good.localhost")
    os.makedirs(os.path.join(folder, "issued"))
    write(os.path.join(folder, "index.txt"), "")
    write(os.path.join(folder, "index.txt.attr"), "unique_subject = no\n")
    write(os.path.join(folder, "serial"), "1000\n")
    write(os.path.join(folder, "crlnumber"), "1000\n")
    write(os.path.join(folder, "ca.cnf"), f"""[ca]
default_ca = inter
[inter]
dir = {folder}
database = $dir/index.txt
new_certs_dir = $dir/issued
serial = $dir/serial
crlnumber = $dir/crlnumber
certificate = $dir/inter.pem
private_key = $dir/inter.key
default_md = sha256
default_days = 30
default_crl_days = 7
policy = any
copy_extensions = none
[any]
commonName = supplied
""")

    def server(name, names=NAMES, crl=None, dates=(), issuer=None):
        ext = ("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n"
               f"extendedKeyUsage=serverAuth\nsubjectAltName={names}\n")
        if crl:
            ext += f"crlDistributionPoints=URI:{crl}\n"
        write(os.path.join(folder, name + ".ext"), ext)
        if issuer:
            run("x509", "-req", "-in", "server.csr", "-CA", issuer + ".pem", "-CAkey",
                issuer + ".key", "-CAcreateserial", "-days", "30", "-extfile", name + ".ext",
                "-out", name + ".pem")
            chain = [name + ".pem"]
        else:
            run("ca", "-batch", "-config", "ca.cnf", "-in", "server.csr", "-out", name + ".pem",
                "-notext", "-extfile", name + ".ext", *dates)
            chain = [name + ".pem", "inter.pem"]
        # What the server sends: its certificate and the intermediate.
        with open(os.path.join(folder, name + ".chain"), "w", encoding="utf-8") as out:
            for part in chain:
                with open(os.path.join(folder, part), encoding="utf-8") as f:
                    out.write(f.read())

    server("good")
    server("untrusted", issuer="other")
    server("wronghost", names="DNS:elsewhere.example")
    server("expired", dates=("-startdate", "20200101000000Z", "-enddate", "20200131000000Z"))
    server("revoked", crl=crl_url)
    server("offline", crl=offline_crl_url)
    run("ca", "-config", "ca.cnf", "-revoke", "revoked.pem", "-crl_reason", "keyCompromise")
    run("ca", "-config", "ca.cnf", "-gencrl", "-out", "crl.pem")
    run("crl", "-in", "crl.pem", "-outform", "DER", "-out", "ca.crl")


class NetHandler(operator_site.Handler):
    """The operator site's answers, each request recorded with its head, and
    the redirect, revocation list and proxy script of this network."""

    def do_GET(self):
        head = self.raw_requestline.decode("latin-1") + "".join(
            f"{name}: {value}\r\n" for name, value in self.headers.items())
        self.server.recorder.add(self.server.name, self.command, self.path, head)
        path, _, query = self.path.partition("?")
        if path == "/_to":
            self.send_response(302)
            self.send_header("Location", urllib.parse.unquote(query))
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path == "/ca.crl":
            self.send_bytes(self.server.crl, "application/pkix-crl")
        elif path == "/proxy.pac":
            self.send_bytes(self.server.pac.encode(), "application/x-ns-proxy-autoconfig")
        else:
            super().do_GET()

    def send_bytes(self, data, content_type):
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)


class BulkTlsSocket(ssl.SSLSocket):
    """Sends a file in large blocks: the standard TLS socket sends one of
    8 KiB at a time, which would make the server, not the client, the
    measure of a download over TLS."""

    def sendfile(self, file, offset=0, count=None):
        file.seek(offset)
        sent = 0
        while count is None or sent < count:
            block = file.read(1 << 20 if count is None else min(1 << 20, count - sent))
            if not block:
                break
            self.sendall(block)
            sent += len(block)
        return sent


class NetSite(operator_site.Site):
    def __init__(self, name, files, stall_seconds, recorder, context=None):
        super().__init__(("127.0.0.1", 0), files, stall_seconds)
        self.RequestHandlerClass = NetHandler
        self.name = name
        self.recorder = recorder
        self.context = context
        self.crl = b""
        self.pac = ""

    def get_request(self):
        connection, address = super().get_request()
        if self.context is None:
            return connection, address
        # The handshake happens on the request's own thread, at its first read.
        return self.context.wrap_socket(connection, server_side=True,
                                        do_handshake_on_connect=False), address


def resolve(host):
    """A *.localhost name is this machine, as the client's libcurl takes it."""
    host = host.strip("[]")
    if host == "localhost" or host.endswith(".localhost"):
        return "127.0.0.1"
    return host


def relay(a, b, idle_seconds):
    """Copies bytes both ways until one side closes or both stay silent."""
    sockets = [a, b]
    while True:
        ready, _, _ = select.select(sockets, [], [], idle_seconds)
        if not ready:
            return
        for s in ready:
            try:
                data = s.recv(65536)
            except OSError:
                return
            if not data:
                return
            (b if s is a else a).sendall(data)


def read_head(stream):
    """The request or status line and the header lines, or None at the end."""
    first = stream.readline(65537)
    if not first:
        return None
    lines = [first.decode("latin-1")]
    while True:
        line = stream.readline(65537)
        if not line:
            return None
        if line in (b"\r\n", b"\n"):
            return lines
        lines.append(line.decode("latin-1"))


HOP_BY_HOP = ("proxy-connection", "proxy-authorization")


class ProxyHandler(socketserver.StreamRequestHandler):
    timeout = 30

    def handle(self):
        while True:
            lines = read_head(self.rfile)
            if lines is None:
                return
            parts = lines[0].split()
            if len(parts) != 3:
                return
            method, target, version = parts
            self.server.recorder.add(self.server.name, method, target, "".join(lines))
            mode = self.server.mode
            if mode == "silent":
                time.sleep(self.server.stall_seconds)
                return
            if mode == "refuse":
                self.wfile.write(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n"
                                 b"Connection: close\r\n\r\n")
                return
            if method == "CONNECT":
                self.tunnel(target)
                return
            if not self.forward(method, target, version, lines[1:]):
                return

    def tunnel(self, target):
        host, _, port = target.rpartition(":")
        try:
            upstream = socket.create_connection((resolve(host), int(port)), timeout=10)
        except (OSError, ValueError):
            self.wfile.write(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            return
        with upstream:
            self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
            relay(self.connection, upstream, 30)

    def forward(self, method, target, version, header_lines):
        """Sends one request on to its server in origin form and its answer
        back; true when the client's connection stays open."""
        address = urllib.parse.urlsplit(target)
        if address.scheme != "http" or not address.hostname:
            self.wfile.write(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")
            return False
        path = address.path or "/"
        if address.query:
            path += "?" + address.query
        kept = [line for line in header_lines
                if line.split(":", 1)[0].strip().lower() not in HOP_BY_HOP]
        request = f"{method} {path} {version}\r\n" + "".join(kept) + "\r\n"
        try:
            upstream = socket.create_connection((resolve(address.hostname), address.port or 80),
                                                timeout=30)
        except OSError:
            self.wfile.write(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            return False
        with upstream:
            upstream.sendall(request.encode("latin-1"))
            answer = upstream.makefile("rb")
            status = read_head(answer)
            if status is None:
                return False
            self.wfile.write("".join(status).encode("latin-1") + b"\r\n")
            code = status[0].split()[1] if len(status[0].split()) > 1 else ""
            length = None
            for line in status[1:]:
                name, _, value = line.partition(":")
                if name.strip().lower() == "content-length":
                    length = int(value.strip())
            if method == "HEAD" or code in ("204", "304") or code.startswith("1"):
                return True
            if length is None:
                while True:
                    data = answer.read1(65536)
                    if not data:
                        return False
                    self.wfile.write(data)
            while length > 0:
                data = answer.read1(min(length, 65536))
                if not data:
                    return False
                self.wfile.write(data)
                length -= len(data)
        return True


class Proxy(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, name, mode, stall_seconds, recorder):
        super().__init__(("127.0.0.1", 0), ProxyHandler)
        self.name = name
        self.mode = mode
        self.stall_seconds = stall_seconds
        self.recorder = recorder

    def handle_error(self, request, client_address):
        if not isinstance(sys.exc_info()[1], OSError):
            super().handle_error(request, client_address)


def serve(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--folder", required=True, help="an empty folder for certificates and logs")
    parser.add_argument("--files", required=True, help="the folder served under /files/")
    parser.add_argument("--stall-seconds", type=float, default=10.0)
    args = parser.parse_args()
    folder = os.path.abspath(args.folder)
    recorder = Recorder(os.path.join(folder, "hits.log"))
    write(recorder.path, "")

    # A port bound but never listening refuses connections, and stays ours.
    closed = socket.socket()
    closed.bind(("127.0.0.1", 0))
    plain = NetSite("plain", args.files, args.stall_seconds, recorder)
    plain_port = plain.server_address[1]
    closed_port = closed.getsockname()[1]
    make_certificates(folder, f"http://127.0.0.1:{plain_port}/ca.crl",
                      f"http://127.0.0.1:{closed_port}/ca.crl")
    with open(os.path.join(folder, "ca.crl"), "rb") as f:
        plain.crl = f.read()

    servers = {"plain": plain}
    for name in ("good", "untrusted", "wronghost", "expired", "revoked", "offline"):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.sslsocket_class = BulkTlsSocket
        context.load_cert_chain(os.path.join(folder, name + ".chain"),
                                os.path.join(folder, "server.key"))
        servers[name] = NetSite(name, args.files, args.stall_seconds, recorder, context)
    servers["proxy"] = Proxy("proxy", "forward", args.stall_seconds, recorder)
    servers["refusing"] = Proxy("refusing", "refuse", args.stall_seconds, recorder)
    servers["silent"] = Proxy("silent", "silent", args.stall_seconds, recorder)
    plain.pac = ("function FindProxyForURL(url, host) {\n"
                 '  if (host == "direct.localhost") return "DIRECT";\n'
                 f'  return "PROXY 127.0.0.1:{servers["proxy"].server_address[1]}; DIRECT";\n'
                 "}\n")
    ports = {name: server.server_address[1] for name, server in servers.items()}
    ports["closed"] = closed_port
    for server in servers.values():
        serve(server)
    write(os.path.join(folder, "ports.txt"),
          "".join(f"{name} {port}\n" for name, port in ports.items()))
    print("ready", flush=True)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
