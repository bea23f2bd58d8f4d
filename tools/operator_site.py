#!/usr/bin/env python3
"""The local operator site: a stand-in for the operator's web service on
loopback, for the tests and the demo.

It answers every host name (the build points the operator's hosts at
*.localhost names on this port) and serves the start page, the servers page
and the game pages. Every request is recorded; GET /_hits returns them as JSON
lines so that tests can read what the client sent.
"""
import argparse
import http.server
import json
import threading

START_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Zorvo-Kantis</title></head>
<body><h1>Zorvo-Kantis</h1>
<p>Choose a server to play.</p>
<ul><li><a href="/wd/servers">Server list</a></li></ul>
</body></html>
"""

SERVERS_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Servers</title>
<meta name="vezodev-md5" content="">
<meta name="vezodev-updateurl" content="">
</head><body><h1>Servers</h1>
<ul><li><a href="/playgame?server=1">Server 1</a></li></ul>
</body></html>
"""

GAME_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Game</title></head>
<body><h1>Game</h1></body></html>
"""

PAGES = {
    "/wd/kts.html": START_PAGE,
    "/wd/servers": SERVERS_PAGE,
    "/playgame": GAME_PAGE,
}


class Site(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address):
        super().__init__(address, Handler)
        self.hits = []
        self.lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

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
            self.server.hits.append({"host": self.headers.get("Host", ""), "path": self.path})
        page = PAGES.get(path)
        if page is None:
            self.send_text(404, "<h1>Not found</h1>")
        else:
            self.send_text(200, page)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=18080)
    args = parser.parse_args()
    site = Site(("127.0.0.1", args.port))
    try:
        site.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
