#!/usr/bin/env python3
"""A small demo of the hosted web app, for trying Halvane desktop on one computer.

Listens on 127.0.0.1. The program is built with http://localhost:PORT as its
web app, so requests whose Host is "localhost" are the service; while the
demo service is switched offline they are dropped unanswered, as a lost
network would, except the release folder under /desktop/. Requests to
127.0.0.1 (the update manifest, the "outside" page that the system's browser
opens, the switch) are always answered.

Service pages (files in site/): /login, /admin, /admin/attendance,
/admin/present, /admin/windows, /popup, /present/<kind>, /files/<name>.
JSON: /api/offline-pass, /api/state, /api/checkins, /api/slide, /api/service,
/api/desktop/ping, /api/tour. Prints "ready PORT" once it listens.

Only this computer's own names reach it: a request whose Host is not
localhost:PORT or 127.0.0.1:PORT is refused (a web page that rebinds its own
name to 127.0.0.1 cannot read or drive it). Its control requests (every POST
under /api/ but the program's ping, and the tour's and the request log's GET)
must carry the token made for this run in an X-Demo-Token header, and a POST
must be application/json: no other web page in the user's browser can send
them. The token comes from HALVANE_DEMO_TOKEN (scripts/demo.sh makes one), or
is made here; the demo's pages get it in a meta element.
"""

import argparse
import hmac
import json
import os
import secrets
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
import sample  # noqa: E402
# The test stand-in of the web app: the demo answers and drops connections as it does.
import stand_in  # noqa: E402
from stand_in import drop  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SITE = os.path.join(HERE, "site")
# The program's own logo stands in for the web app's.
LOGO = os.path.join(HERE, "..", "pages", "logo.png")

# Service pages: address path -> file in site/.
PAGES = {
    "/login": "login.html",
    "/admin": "home.html",
    "/admin/attendance": "attendance.html",
    "/admin/present": "present.html",
    "/admin/windows": "windows.html",
    "/popup": "popup.html",
    "/present/audience": "output.html",
    "/present/stage": "output.html",
    "/outside": "outside.html",
}
TYPES = {".html": "text/html; charset=utf-8", ".css": "text/css; charset=utf-8",
         ".js": "text/javascript; charset=utf-8", ".png": "image/png", ".json": "application/json"}
SLIDES = 6


class Demo:
    """What the demo service remembers while it runs."""

    def __init__(self, tour=False, first_probe_delay=0.0):
        self.lock = threading.Lock()
        self.offline_until = None       # None: online; float('inf'): until switched back
        self.pings = []                 # install information the start page sent
        self.received = []              # check-ins and visitors "sent" to the service
        self.slide = 0
        self.tour = tour
        self.tour_steps = []            # instructions for the pages, in tour mode only
        self.requests = []              # (host, path) of every answered service request
        self.first_probe_delay = first_probe_delay

    def online(self):
        with self.lock:
            if self.offline_until is not None and time.time() >= self.offline_until:
                self.offline_until = None
            return self.offline_until is None

    def set_online(self, on, seconds=None):
        with self.lock:
            if on:
                self.offline_until = None
            else:
                self.offline_until = time.time() + seconds if seconds else float("inf")

    def state(self):
        online = self.online()
        with self.lock:
            left = None
            if self.offline_until is not None and self.offline_until != float("inf"):
                left = max(0, round(self.offline_until - time.time()))
            return {
                "online": online,
                "offline_seconds_left": left,
                "last_ping": self.pings[-1] if self.pings else None,
                "pings": len(self.pings),
                "received": len(self.received),
                "slide": self.slide,
                "slides": SLIDES,
                "tour": self.tour,
            }


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "HalvaneDemo/1"

    def log_message(self, *args):
        pass

    @property
    def demo(self):
        return self.server.demo

    # Answers as the test stand-in does: a body with its length, never cached.
    send = stand_in.Handler.send

    def send_json(self, value, status=200):
        self.send(status, json.dumps(value, ensure_ascii=False), "application/json; charset=utf-8")

    def read_json(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        try:
            return json.loads(raw.decode("utf-8")) if raw else {}
        except ValueError:
            return None

    def do_GET(self):
        self.handle_any()

    def do_HEAD(self):
        self.handle_any()

    def do_POST(self):
        self.handle_any()

    def handle_any(self):
        port = self.server.server_address[1]
        if self.headers.get("Host", "") not in ("localhost:%d" % port, "127.0.0.1:%d" % port):
            return self.send(421, "This demo answers only to localhost:%d and 127.0.0.1:%d." % (port, port),
                             "text/plain; charset=utf-8")
        host = self.headers.get("Host", "").rsplit(":", 1)[0]
        parts = urlsplit(self.path)
        path = parts.path
        if self.is_control(path) and not self.from_the_demo():
            return self.send_json({"error": "Control requests need the demo's token and JSON."}, 403)
        is_service = host == "localhost"
        if is_service and not path.startswith("/desktop/") and not self.demo.online():
            drop(self.connection)
            self.close_connection = True
            return
        if is_service:
            with self.demo.lock:
                self.demo.requests.append(path)
        try:
            self.route(path, parse_qs(parts.query), is_service)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def is_control(self, path):
        """Requests that change or drive the demo, or read its request log."""
        if self.command == "POST":
            return path.startswith("/api/") and path != "/api/desktop/ping"
        return path in ("/api/tour", "/api/requests")

    def from_the_demo(self):
        token = self.headers.get("X-Demo-Token", "")
        if not hmac.compare_digest(token.encode("utf-8", "replace"), self.server.token.encode("utf-8")):
            return False
        if self.command != "POST":
            return True
        kind = self.headers.get("Content-Type", "").split(";", 1)[0].strip().lower()
        return kind == "application/json"

    def route(self, path, query, is_service):
        if path == "/favicon.ico":
            if self.demo.first_probe_delay:
                # Tour mode: the very first probe answers late, so that the
                # start page's "Opening Halvane…" can be seen.
                delay, self.demo.first_probe_delay = self.demo.first_probe_delay, 0
                time.sleep(delay)
            return self.file(LOGO, "image/png")
        if path == "/":
            return self.send(302, "", extra={"Location": "/admin"})
        if path in PAGES:
            return self.static(PAGES[path])
        if path.startswith("/static/"):
            return self.static(os.path.basename(path))
        if path.startswith("/files/"):
            return self.download(os.path.basename(path))
        if path.startswith("/desktop/"):
            return self.release(os.path.basename(path))
        if path.startswith("/api/"):
            return self.api(path, query)
        return self.send(404, "<!doctype html><title>Not found</title><p>Nothing here in the demo.")

    def static(self, name, content_type=None):
        if name == "logo.png":
            return self.file(LOGO, "image/png")
        return self.file(os.path.join(SITE, name),
                         content_type or TYPES.get(os.path.splitext(name)[1], "application/octet-stream"))

    def file(self, file, content_type):
        if not os.path.isfile(file):
            return self.send(404, "not found", "text/plain")
        with open(file, "rb") as f:
            data = f.read()
        if content_type.startswith("text/html"):
            # The page's own requests to the demo carry this run's token.
            meta = '<meta name="demo-token" content="%s">' % self.server.token
            data = data.replace(b"<head>", b"<head>\n" + meta.encode("ascii"), 1)
        return self.send(200, data, content_type)

    def download(self, name):
        lines = ["first_name,last_name,service,checked_in_at"]
        lines += ["%s,%s,Prayer and Praise,%s" % (p["first_name"], p["last_name"], "2026-01-04T18:3%dZ" % i)
                  for i, p in enumerate(sample.people()[:8])]
        body = ("\n".join(lines) + "\n").encode("utf-8")
        return self.send(200, body, "text/csv; charset=utf-8",
                         {"Content-Disposition": 'attachment; filename="%s"' % name})

    def release(self, name):
        folder = self.server.releases
        file = os.path.join(folder, name) if folder else ""
        if not file or not os.path.isfile(file):
            return self.send(404, "no such release", "text/plain")
        with open(file, "rb") as f:
            data = f.read()
        kind = "application/json" if name.endswith(".json") else "application/gzip"
        return self.send(200, data, kind)

    def api(self, path, query):
        demo = self.demo
        if path == "/api/state":
            return self.send_json(demo.state())
        if path == "/api/offline-pass":
            return self.send_json(sample.pass_and_snapshot())
        if path == "/api/desktop/ping" and self.command == "POST":
            info = self.read_json()
            with demo.lock:
                demo.pings.append(info if isinstance(info, dict) else {"unreadable": True})
            return self.send(204)
        if path == "/api/checkins" and self.command == "POST":
            entries = self.read_json()
            if not isinstance(entries, list):
                return self.send_json({"error": "Send an array of entries."}, 400)
            accepted = [e for e in entries if isinstance(e, dict) and isinstance(e.get("id"), str)]
            with demo.lock:
                known = {e["id"] for e in demo.received}
                # An entry sent twice is one check-in: the service keys them by id.
                demo.received += [e for e in accepted if e["id"] not in known]
            return self.send_json({"accepted": [e["id"] for e in accepted]})
        if path == "/api/checkins":
            with demo.lock:
                return self.send_json(demo.received[-50:])
        if path == "/api/slide" and self.command == "POST":
            body = self.read_json() or {}
            with demo.lock:
                demo.slide = int(body.get("slide", 0)) % SLIDES
            return self.send_json(demo.state())
        if path == "/api/service" and self.command == "POST":
            body = self.read_json() or {}
            demo.set_online(bool(body.get("online")), body.get("seconds"))
            return self.send_json(demo.state())
        if path == "/api/tour":
            if self.command == "POST":
                step = self.read_json()
                if not is_tour_step(step):
                    return self.send_json({"error": "A step clicks a selector or goes to a path of this demo."}, 400)
                with demo.lock:
                    demo.tour_steps.append(step)
                return self.send_json({"queued": len(demo.tour_steps)})
            with demo.lock:
                step = demo.tour_steps.pop(0) if demo.tour and demo.tour_steps else None
            return self.send_json(step)
        if path == "/api/requests":
            with demo.lock:
                return self.send_json(demo.requests)
        return self.send_json({"error": "unknown"}, 404)


def is_tour_step(step):
    """A step that a page may take: "go" only to a path of the demo's own origin."""
    if not isinstance(step, dict):
        return False
    if step.get("do") != "go":
        return True
    to = step.get("to")
    if not isinstance(to, str) or not to.startswith("/") or to.startswith("//") or "\\" in to:
        return False
    parts = urlsplit(to)
    return not parts.scheme and not parts.netloc and all(c.isprintable() and c != " " for c in to)


def make_server(port, releases="", tour=False, token=None):
    server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    server.token = token or secrets.token_urlsafe(24)
    server.demo = Demo(tour=tour, first_probe_delay=2.5 if tour else 0)
    server.releases = releases
    return server


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=48620)
    parser.add_argument("--releases", default="", help="folder served under /desktop/")
    parser.add_argument("--tour", action="store_true", help="let a script drive the pages (screenshots)")
    args = parser.parse_args()
    try:
        server = make_server(args.port, args.releases, args.tour, os.environ.get("HALVANE_DEMO_TOKEN"))
    except OSError as error:
        sys.exit("The demo server cannot listen on 127.0.0.1:%d: %s" % (args.port, error.strerror))
    print("ready", server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
