#!/usr/bin/env python3
"""A local stand-in of the hosted web app, for integration tests.

It listens on 127.0.0.1 and is used by the program under test as its web
proxy, so every host (the service's subdomains, outside sites) lands here;
CONNECT requests are answered with TLS using a throw-away self-signed
certificate. Plain requests to the port itself reach it as well.

Control requests, made directly (not through the proxy):
  GET /__control/requests        JSON list of every request seen so far
  GET /__control/clear           forget the requests
  GET /__control/reachable?on=0  drop every proxied connection unanswered (no network)
  GET /__control/reachable?on=1  serve them again
  GET /__control/delay?ms=N      answer proxied requests only after N ms
  GET /__control/login?to=PATH   /login redirects to PATH from then on (a real
                                 program shown a test page as its sign-in)

Pages: /login, /admin and /favicon.ico on every host; /pages/<file> from the
folder given with --pages; /download/<name> as an attachment (a name with
percent escapes as UTF-8), /slow-download/<name> the same a second later;
/media/<file> from the folder given with --media, in ranges as a media
player asks for them; /present/<kind> a white page titled "Output <kind>"; /redirect?to=<address> a 302 there; /auth/<any> a 401 that asks
for a user name and password; /stall/<any> nothing for 30
seconds; anything else 404. Any of them with ?after_ms=N in its query is
answered N ms after the request. Prints the port on the first line of standard output.
"""

import argparse
import json
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

LOCK = threading.Lock()
REQUESTS = []
STATE = {"reachable": True, "delay_ms": 0, "login_to": ""}
TUNNELS = set()  # open TLS connections, cut when the network goes away
MEDIA_TYPES = {".mp4": "video/mp4", ".webm": "video/webm", ".mp3": "audio/mpeg", ".wav": "audio/wav"}


def drop(connection):
    """Closes a connection without a word, as a lost network would."""
    try:
        connection.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass


def make_certificate(folder):
    key = os.path.join(folder, "key.pem")
    cert = os.path.join(folder, "cert.pem")
    subprocess.run(
        # A P-256 key: made in a few milliseconds, where an RSA key takes up
        # to a second of a processor for every test that starts a stand-in.
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
         "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=stand-in",
         "-addext", "subjectAltName=DNS:*.halvane.test,DNS:halvane.test,DNS:localhost,IP:127.0.0.1"],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    tls_host = None  # set on connections that came in through CONNECT

    def log_message(self, *args):
        pass

    # --- request parsing -------------------------------------------------
    def target(self):
        """(scheme, host, path-with-query, proxied) of this request."""
        if self.tls_host:
            return "https", self.tls_host, self.path, True
        if self.path.startswith("http://") or self.path.startswith("https://"):
            parts = urlsplit(self.path)
            path = parts.path + ("?" + parts.query if parts.query else "")
            return parts.scheme, parts.netloc, path or "/", True
        return "http", self.headers.get("Host", ""), self.path, False

    def body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length).decode("utf-8", "replace") if length else ""

    def record(self, scheme, host, path, body):
        with LOCK:
            REQUESTS.append({
                "method": self.command, "scheme": scheme, "host": host, "path": path,
                "body": body, "cookie": self.headers.get("Cookie", ""),
                "content_type": self.headers.get("Content-Type", ""),
            })

    def send(self, status, body=b"", content_type="text/html; charset=utf-8", extra=None):
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in (extra or {}).items():
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def send_media(self, file):
        """A media file, whole or the one range asked for (a player seeks
        with ranges and may refuse a file that it cannot seek in)."""
        with open(file, "rb") as f:
            data = f.read()
        kind = MEDIA_TYPES.get(os.path.splitext(file)[1], "application/octet-stream")
        asked = self.headers.get("Range", "")
        if not asked.startswith("bytes=") or "," in asked:
            return self.send(200, data, kind, {"Accept-Ranges": "bytes"})
        first, _, last = asked[len("bytes="):].partition("-")
        if first:
            start, end = int(first), int(last) if last else len(data) - 1
        else:
            start, end = max(len(data) - int(last), 0), len(data) - 1
        end = min(end, len(data) - 1)
        if start > end:
            return self.send(416, b"", kind, {"Content-Range": "bytes */%d" % len(data)})
        return self.send(206, data[start:end + 1], kind,
                         {"Accept-Ranges": "bytes", "Content-Range": "bytes %d-%d/%d" % (start, end, len(data))})

    # --- methods ---------------------------------------------------------
    def do_CONNECT(self):
        host = self.path.rsplit(":", 1)[0]
        if not STATE["reachable"]:
            drop(self.connection)
            self.close_connection = True
            return
        self.send_response(200, "Connection Established")
        self.end_headers()
        try:
            tls = self.server.tls.wrap_socket(self.connection, server_side=True)
        except (ssl.SSLError, OSError):
            self.close_connection = True
            return
        handler = type("TlsHandler", (Handler,), {"tls_host": host})
        with LOCK:
            TUNNELS.add(tls)
        try:
            handler(tls, self.client_address, self.server)
        except (ssl.SSLError, OSError, ValueError):
            pass
        finally:
            with LOCK:
                TUNNELS.discard(tls)
        self.close_connection = True

    def do_GET(self):
        self.handle_any("")

    def do_HEAD(self):
        self.handle_any("")

    def do_POST(self):
        self.handle_any(self.body())

    def handle_any(self, body):
        scheme, host, path, proxied = self.target()
        if not proxied and path.startswith("/__control/"):
            return self.control(path)
        if proxied and not STATE["reachable"]:
            drop(self.connection)
            self.close_connection = True
            return
        self.record(scheme, host, path, body)
        if STATE["delay_ms"] and proxied:
            time.sleep(STATE["delay_ms"] / 1000)
        parts = urlsplit(path)
        after_ms = parse_qs(parts.query).get("after_ms")
        if after_ms:
            time.sleep(int(after_ms[0]) / 1000)
        if parts.path == "/redirect":
            # A server redirect to the address in ?to=.
            target = parse_qs(parts.query).get("to", ["/"])[0]
            return self.send(302, b"", "text/html", {"Location": target})
        self.route(host, parts.path)

    def control(self, path):
        parts = urlsplit(path)
        if parts.path == "/__control/requests":
            with LOCK:
                data = json.dumps(REQUESTS)
            return self.send(200, data, "application/json")
        if parts.path == "/__control/clear":
            with LOCK:
                REQUESTS.clear()
            return self.send(200, "{}", "application/json")
        if parts.path == "/__control/login":
            STATE["login_to"] = parse_qs(parts.query).get("to", [""])[0]
            return self.send(200, "{}", "application/json")
        if parts.path == "/__control/delay":
            STATE["delay_ms"] = int(parse_qs(parts.query).get("ms", ["0"])[0])
            return self.send(200, "{}", "application/json")
        if parts.path == "/__control/reachable":
            STATE["reachable"] = parse_qs(parts.query).get("on", ["1"])[0] == "1"
            if not STATE["reachable"]:
                with LOCK:
                    for tunnel in list(TUNNELS):
                        drop(tunnel)
            return self.send(200, "{}", "application/json")
        return self.send(404, "unknown control")

    def route(self, host, path):
        if path == "/favicon.ico":
            return self.send(200, b"\x00\x00\x01\x00", "image/x-icon")
        if path == "/login" and STATE["login_to"]:
            return self.send(302, b"", "text/html", {"Location": STATE["login_to"]})
        if path == "/login":
            return self.send(200, "<!doctype html><title>Sign in</title><h1>Sign in</h1>")
        if path == "/admin":
            return self.send(200, "<!doctype html><title>Admin</title><h1>Admin</h1>")
        if path.startswith("/download/") or path.startswith("/slow-download/"):
            name = path.split("/", 2)[2]
            if path.startswith("/slow-download/"):
                time.sleep(1)
            # A percent-encoded name is sent in the form that carries UTF-8.
            disposition = ("attachment; filename*=UTF-8''%s" % name if "%" in name
                           else 'attachment; filename="%s"' % name)
            return self.send(200, "content of " + name, "application/octet-stream",
                             {"Content-Disposition": disposition})
        if path.startswith("/present/"):
            kind = path.split("/")[2]
            return self.send(200, "<!doctype html><title>Output %s</title>"
                                  "<body style='background:#fff'><h1>%s</h1>" % (kind, kind))
        if path.startswith("/auth/"):
            # A server that asks for a user name and password, with a realm
            # text of its own choosing.
            return self.send(401, "<!doctype html><title>Sign in</title>", "text/html",
                             {"WWW-Authenticate": 'Basic realm="Halvane: your session ended. Sign in again"'})
        if path.startswith("/stall/"):
            # A server that accepts the request and then says nothing.
            time.sleep(30)
            return self.send(504, "")
        if path.startswith("/media/") and self.server.media:
            file = os.path.join(self.server.media, os.path.basename(path))
            if os.path.isfile(file):
                return self.send_media(file)
        if path.startswith("/pages/") and self.server.pages:
            name = os.path.basename(path)
            file = os.path.join(self.server.pages, name)
            if os.path.isfile(file):
                with open(file, "rb") as f:
                    data = f.read()
                kind = "text/html; charset=utf-8" if name.endswith(".html") else "application/octet-stream"
                return self.send(200, data, kind)
        if self.command == "POST":
            return self.send(204, b"")
        return self.send(404, "<!doctype html><title>Not found</title>")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pages", default="")
    parser.add_argument("--media", default="")
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="stand-in-")
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.tls = make_certificate(folder)
    server.pages = args.pages
    server.media = args.media
    print(server.server_address[1], flush=True)
    # End with the test that started us: it holds our standard input open.
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
