#!/usr/bin/env python3
"""Serves the built web page (build/web/site by default) on 127.0.0.1 only.

  serve_web.py [--port N] [--dir SITE]     prints the address, serves until stopped

Only files inside SITE are served: http.server maps each path inside the folder and
drops "..", and nothing but GET and HEAD is answered. Port 0 picks a free port.
"""
import argparse
import functools
import http.server
import os
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".wasm": "application/wasm",
        ".js": "text/javascript",
        ".webmanifest": "application/manifest+json",
        ".data": "application/octet-stream",
    }

    def end_headers(self):
        # The page is re-fetched after each build; the service worker does the caching.
        self.send_header("Cache-Control", "no-cache")
        self.send_header("X-Content-Type-Options", "nosniff")
        super().end_headers()

    def list_directory(self, path):
        self.send_error(404)
        return None

    def log_message(self, fmt, *args):
        if os.environ.get("TARVION_SERVE_LOG"):
            super().log_message(fmt, *args)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--port", type=int, default=8080)
    ap.add_argument("--dir", default=os.path.join(here, "..", "build", "web", "site"))
    a = ap.parse_args()
    site = os.path.realpath(a.dir)
    if not os.path.isfile(os.path.join(site, "index.html")):
        sys.exit("no built page in %s: build it with ./run.sh --web" % site)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", a.port), functools.partial(Handler, directory=site))
    print("Tarvion is served at http://127.0.0.1:%d/ (Ctrl+C stops)" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
