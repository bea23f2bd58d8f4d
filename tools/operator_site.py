#!/usr/bin/env python3
"""The local operator site: a stand-in for the operator's web service on
loopback, for the tests and the demo.

It answers every host name (the build points the operator's hosts at
*.localhost names on this port) and serves the start page, the servers page
and the game pages, the statistics endpoint /col_gg.aspx (answering after
--stats-delay seconds), and the files of a folder under /files/ with Range
support. Every request is recorded; GET /_hits
returns them as JSON lines so that tests can read what the client sent.

A path /_m/MODES/REST serves REST misbehaving in the ways MODES names, joined
by "+": stall (a GET gets no answer for --stall-seconds, then the connection
closes), delay (HEAD and GET alike are answered after --stall-seconds: a
slow host), drop (the first GET of an address ends its body in the middle),
norange (Range is ignored: 200 with the whole body), 416 (a ranged GET is
refused), 404, redirN (a chain of N redirects before the answer), nolength
(no Content-Length), lowerlength (the header name in lower case), xlength
(only an X-Content-Length header).
"""
import argparse
import hashlib
import html
import http.server
import json
import os
import re
import sys
import threading
import time
import urllib.parse

# The start page: a small game portal. Relative links stay on the main host
# ("/playgame" there enters a game); the quick-start link goes to the game
# servers' entry page; the forum lies outside the operator's sites. The
# hosts are the test and demo build's (cmake/local-site.cmake).
START_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Zorvo-Kantis</title></head>
<body><h1>Zorvo-Kantis: Realm of Grimholt</h1>
<p>Welcome back, adventurer. Choose a server and play.</p>
<ul>
<li><a href="/playgame?server=1">S1 Grimholt (new)</a></li>
<li><a href="/playgame?server=2">S2 Vexel Reach</a></li>
<li><a href="http://{game_entry_host}/redirect/quick.html?server=3">S3 Ashen Gate (quick start)</a></li>
<li><a href="/wd/servers">All servers</a></li>
</ul>
<p><a href="http://forum.outside.localhost:{port}/board.html">Player forum</a></p>
</body></html>
"""

# The servers page announces the update package in two META elements; its
# query picks what they say (see servers_meta).
SERVERS_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Servers</title>
{meta}</head><body><h1>Servers</h1>
<ul><li><a href="/playgame?server=1">S1 Grimholt</a></li>
<li><a href="/playgame?server=2">S2 Vexel Reach</a></li>
<li><a href="http://{game_entry_host}/redirect/quick.html?server=3">S3 Ashen Gate</a></li></ul>
</body></html>
"""

GAME_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Game</title></head>
<body><h1>Grimholt</h1><p>The game runs here.</p></body></html>
"""

FRAMES_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>News</title></head>
<body><h1>News</h1>
<iframe src="/wd/servers?pkg=framed.exe" width="400" height="120"></iframe>
<iframe src="http://forum.outside.localhost:{port}/board.html" width="400" height="120"></iframe>
</body></html>
"""

NEW_WINDOW_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Links</title></head>
<body><h1>Links</h1>
<p><a href="http://forum.outside.localhost:{port}/board.html" target="_blank">Player forum in a new window</a></p>
</body></html>
"""

OUTSIDE_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Player forum</title></head>
<body><h1>Player forum</h1><p>Not one of the operator's sites.</p></body></html>
"""

PAGES = {
    "/wd/kts.html": START_PAGE,
    "/wd/servers": SERVERS_PAGE,
    "/playgame": GAME_PAGE,
    "/redirect/quick.html": GAME_PAGE,
    "/board.html": OUTSIDE_PAGE,
    "/wd/frames.html": FRAMES_PAGE,
    "/wd/newwindow.html": NEW_WINDOW_PAGE,
}


def meta_element(name, content):
    return f'<meta name="{name}" content="{html.escape(content, quote=True)}">\n'


def servers_meta(query, host, files):
    """The servers page's META elements. Query: meta=both (default), none,
    md5, url, long (an address past its 511 characters) or twice (two of
    each, the later one right); pkg=NAME (default kts_update.exe), a file of
    --files; modes=MODES, the package served misbehaving; md5=wrong."""
    q = urllib.parse.parse_qs(query)
    meta = q.get("meta", ["both"])[0]
    pkg = q.get("pkg", ["kts_update.exe"])[0]
    modes = q.get("modes", [""])[0]
    url = f"http://{host}" + (f"/_m/{modes}" if modes else "") + f"/files/{pkg}"
    md5 = "0" * 32
    if files and "/" not in pkg:
        try:
            with open(os.path.join(files, pkg), "rb") as f:
                md5 = hashlib.md5(f.read()).hexdigest()
        except OSError:
            pass
    if q.get("md5", [""])[0] == "wrong":
        md5 = "f" * 32
    if meta == "long":
        url += "?" + "x" * 600
    parts = []
    if meta == "twice":
        parts += [meta_element("vezodev-md5", "e" * 32), meta_element("vezodev-updateurl", url + ".old")]
    if meta in ("both", "md5", "long", "twice"):
        parts.append(meta_element("vezodev-md5", md5))
    if meta in ("both", "url", "long", "twice"):
        parts.append(meta_element("vezodev-updateurl", url))
    return "".join(parts)


class Site(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, files=None, stall_seconds=10.0,
                 game_entry_host="s1.zorvogame.localhost:18080", stats_delay=0.0):
        super().__init__(address, Handler)
        self.stats_delay = stats_delay
        self.game_entry_host = game_entry_host
        self.hits = []
        self.lock = threading.Lock()
        self.files = files
        self.stall_seconds = stall_seconds
        self.dropped = set()

    def handle_error(self, request, client_address):
        # A client that gives up in the middle is one of the cases under test.
        if not isinstance(sys.exc_info()[1], OSError):
            super().handle_error(request, client_address)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # A peer that connects and goes silent holds its thread no longer than
    # this; a kept-alive connection left idle is closed after it.
    timeout = 30

    def log_message(self, fmt, *args):
        pass

    def send_text(self, status, body, content_type="text/html; charset=utf-8"):
        data = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        if path == "/_hits":
            with self.server.lock:
                lines = [json.dumps(h) for h in self.server.hits]
            self.send_text(200, "\n".join(lines) + "\n", "application/json")
            return
        with self.server.lock:
            self.server.hits.append({"method": self.command, "host": self.headers.get("Host", ""),
                                     "path": self.path, "range": self.headers.get("Range")})
        modes = []
        match = re.match(r"^/_m/([^/]*)(/.*)$", path)
        if match:
            modes = [m for m in match.group(1).split("+") if m]
            path = match.group(2)
        if self.misbehave(modes, path):
            return
        if path == "/col_gg.aspx":
            # A slow statistics host: the answer comes after --stats-delay.
            if self.server.stats_delay > 0:
                time.sleep(self.server.stats_delay)
            self.send_text(200, "ok", "text/plain")
            return
        if path.startswith("/files/"):
            self.send_file(urllib.parse.unquote(path[len("/files/"):]), modes)
            return
        page = PAGES.get(path)
        if page is None:
            self.send_text(404, "<h1>Not found</h1>")
            return
        query = self.path.split("?", 1)[1] if "?" in self.path else ""
        meta = servers_meta(query, self.headers.get("Host", ""), self.server.files)
        self.send_text(200, page.format(game_entry_host=self.server.game_entry_host,
                                        port=self.server.server_address[1], meta=meta))

    def misbehave(self, modes, rest):
        """Answers for the modes that replace the whole answer; True if done."""
        for mode in modes:
            if mode == "delay":
                time.sleep(self.server.stall_seconds)
            if mode == "stall" and self.command == "GET":
                time.sleep(self.server.stall_seconds)
                self.close_connection = True
                return True
            if mode == "404":
                self.send_text(404, "<h1>Not found</h1>")
                return True
            redirect = re.match(r"^redir(\d+)$", mode)
            if redirect and int(redirect.group(1)) > 0:
                left = int(redirect.group(1)) - 1
                others = [m for m in modes if m != mode] + ([f"redir{left}"] if left else [])
                target = (f"/_m/{'+'.join(others)}" if others else "") + rest
                body = b"redirecting\n"
                self.send_response(302)
                self.send_header("Location", target)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                if self.command != "HEAD":
                    self.wfile.write(body)
                return True
        return False

    def send_file(self, name, modes):
        if self.server.files is None or "/" in name or name in ("", ".", ".."):
            self.send_text(404, "<h1>Not found</h1>")
            return
        full = os.path.join(self.server.files, name)
        try:
            size = os.path.getsize(full)
        except OSError:
            self.send_text(404, "<h1>Not found</h1>")
            return
        start, end = 0, size - 1
        ranged = False
        header = self.headers.get("Range")
        match = re.match(r"^bytes=(\d+)-(\d*)$", header or "")
        if header and "norange" not in modes and self.command == "GET":
            if "416" in modes or not match or int(match.group(1)) >= size:
                self.send_response(416)
                self.send_header("Content-Range", f"bytes */{size}")
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            start = int(match.group(1))
            if match.group(2):
                end = min(end, int(match.group(2)))
            ranged = True
        length = end - start + 1
        self.send_response(206 if ranged else 200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Accept-Ranges", "bytes")
        if ranged:
            self.send_header("Content-Range", f"bytes {start}-{end}/{size}")
        if "nolength" in modes:
            self.close_connection = True
        elif "xlength" in modes:
            self.send_header("X-Content-Length", str(length))
            self.close_connection = True
        elif "lowerlength" in modes:
            self.send_header("content-length", str(length))
        else:
            self.send_header("Content-Length", str(length))
        if self.close_connection:
            self.send_header("Connection", "close")
        self.end_headers()
        if self.command == "HEAD":
            return
        if "drop" in modes:
            key = self.path
            with self.server.lock:
                first = key not in self.server.dropped
                self.server.dropped.add(key)
            if first:
                length = length // 2
                self.close_connection = True
        with open(full, "rb") as f:
            if length > 0:
                self.connection.sendfile(f, start, length)
        if self.close_connection:
            self.connection.shutdown(2)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=18080,
                        help="0 picks a free port and prints it as 'port N'")
    parser.add_argument("--files", help="the folder served under /files/")
    parser.add_argument("--stall-seconds", type=float, default=10.0)
    parser.add_argument("--stats-delay", type=float, default=0.0,
                        help="seconds before the statistics endpoint answers")
    parser.add_argument("--game-entry-host", default="s1.zorvogame.localhost:18080",
                        help="the host of /redirect/quick.html in the pages' links")
    args = parser.parse_args()
    site = Site(("127.0.0.1", args.port), args.files, args.stall_seconds, args.game_entry_host,
                args.stats_delay)
    print(f"port {site.server_address[1]}", flush=True)
    sys.stdout.flush()
    try:
        site.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
