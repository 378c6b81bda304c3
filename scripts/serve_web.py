#!/usr/bin/env python3
"""Serves the built web page (build/web/site by default), on 127.0.0.1 unless told otherwise.

  serve_web.py [--port N] [--host ADDR] [--dir SITE]    prints the address, serves until stopped

Only files inside SITE are served: http.server maps each path inside the folder and
drops "..", and nothing but GET and HEAD is answered. Port 0 picks a free port. The
game's code and data go gzip-compressed to a browser that accepts it, as a real web
server would send them. --host 0.0.0.0 serves every network of this machine (to try the
page on a phone on the same network; see the README for what works over plain http).
"""
import argparse
import functools
import gzip
import http.server
import io
import os
import socket
import sys

COMPRESSED = (".html", ".js", ".wasm", ".data", ".webmanifest", ".json")


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".wasm": "application/wasm",
        ".js": "text/javascript",
        ".webmanifest": "application/manifest+json",
        ".data": "application/octet-stream",
    }
    # (path, size, mtime) -> gzipped bytes: each file is compressed once per build.
    packed = {}

    def end_headers(self):
        # The page is re-fetched after each build; the service worker does the caching.
        self.send_header("Cache-Control", "no-cache")
        self.send_header("X-Content-Type-Options", "nosniff")
        super().end_headers()

    def send_head(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path):
            path = os.path.join(path, "index.html")
        accepts = "gzip" in self.headers.get("Accept-Encoding", "")
        if not (accepts and path.endswith(COMPRESSED) and os.path.isfile(path)):
            return super().send_head()
        st = os.stat(path)
        key = (path, st.st_size, st.st_mtime_ns)
        body = self.packed.get(key)
        if body is None:
            with open(path, "rb") as f:
                body = gzip.compress(f.read(), 9)
            self.packed[key] = body
        self.send_response(200)
        self.send_header("Content-Type", self.guess_type(path))
        self.send_header("Content-Encoding", "gzip")
        self.send_header("Vary", "Accept-Encoding")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        return io.BytesIO(body)

    def list_directory(self, path):
        self.send_error(404)
        return None

    def log_message(self, fmt, *args):
        if os.environ.get("TARVION_SERVE_LOG"):
            super().log_message(fmt, *args)


def lan_address():
    # The address this machine reaches other hosts from (no packet is sent).
    try:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.connect(("192.0.2.1", 9))
            return s.getsockname()[0]
    except OSError:
        return None


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--port", type=int, default=8080)
    ap.add_argument("--host", default="127.0.0.1", help="address to listen on (default 127.0.0.1)")
    ap.add_argument("--dir", default=os.path.join(here, "..", "build", "web", "site"))
    a = ap.parse_args()
    site = os.path.realpath(a.dir)
    if not os.path.isfile(os.path.join(site, "index.html")):
        sys.exit("no built page in %s: build it with ./run.sh --web" % site)
    server = http.server.ThreadingHTTPServer((a.host, a.port), functools.partial(Handler, directory=site))
    port = server.server_address[1]
    shown = "127.0.0.1" if a.host in ("127.0.0.1", "0.0.0.0", "") else a.host
    print("Tarvion is served at http://%s:%d/ (Ctrl+C stops)" % (shown, port), flush=True)
    if a.host in ("0.0.0.0", ""):
        lan = lan_address()
        if lan:
            print("On this network: http://%s:%d/ (plain http: no offline start, no wake lock)" % (lan, port),
                  flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
