#!/usr/bin/env python3
"""Servers on 127.0.0.1 that misbehave on purpose, for the tests of the
updater's HTTP client.

Makes a throw-away certificate authority in the folder given with --folder
and listens on fresh ports:
  http         plain HTTP
  https        HTTPS, with the authority's certificate for 127.0.0.1
  other_host   HTTPS, with the authority's certificate for elsewhere.test
  self_signed  HTTPS, with a self-signed certificate for 127.0.0.1
  control      plain HTTP: GET /requests lists, as JSON, every request that
               the others have read ({"listener": ..., "path": ...})
Prints {"authority": <its certificate's path>, "ports": {<listener>: <port>}}
on one line of standard output, and serves until its standard input closes.

Paths, the same on every listener but control:
  /hops/N          a redirect to /hops/N-1, down to /hops/0, which answers "arrived"
  /redirect?to=U   a redirect to the address U
  /chunked/N       N bytes in chunks, then the end of the body
  /endless         chunks for as long as the client reads them
  /length/N        N bytes after a Content-Length of N
  /announce/N      a Content-Length of N, then nothing
  /stall           nothing at all: no status line, no headers
  /stall-body      the headers and 10 of 100 announced bytes, then nothing
A stalled connection is held until the client closes it.
"""

import argparse
import json
import os
import ssl
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

LOCK = threading.Lock()
REQUESTS = []
CHUNK = b"x" * 1024


def openssl(folder, *args):
    subprocess.run(["openssl", *args], cwd=folder, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates(folder):
    """The authority, and a TLS context per HTTPS listener."""
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "2"]
    openssl(folder, "req", "-x509", *ec, "-keyout", "authority.key", "-out", "authority.pem",
            "-subj", "/CN=Halvane test authority")

    def leaf(name, subject_alt_name, signed_by_authority):
        signer = ["-CA", "authority.pem", "-CAkey", "authority.key"] if signed_by_authority else []
        openssl(folder, "req", "-x509", *signer, *ec, "-keyout", name + ".key", "-out", name + ".pem",
                "-subj", "/CN=" + subject_alt_name.split(":", 1)[1],
                "-addext", "subjectAltName=" + subject_alt_name, "-addext", "basicConstraints=critical,CA:FALSE")
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(folder, name + ".pem"), os.path.join(folder, name + ".key"))
        return context

    return os.path.join(folder, "authority.pem"), {
        "https": leaf("host", "IP:127.0.0.1", True),
        "other_host": leaf("other_host", "DNS:elsewhere.test", True),
        "self_signed": leaf("self_signed", "IP:127.0.0.1", False),
    }


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, name, handler, tls=None):
        super().__init__(("127.0.0.1", 0), handler)
        self.name = name
        self.tls = tls

    def finish_request(self, request, client_address):
        # The handshake runs on the connection's own thread, so that a client
        # that refuses the certificate holds up no one else.
        if self.tls:
            try:
                request = self.tls.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError):
                return
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        pass  # clients that go away in the middle are what the tests are about


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        parts = urlsplit(self.path)
        if self.server.name == "control":
            with LOCK:
                return self.answer(200, json.dumps(REQUESTS).encode())
        with LOCK:
            REQUESTS.append({"listener": self.server.name, "path": self.path})
        segments = parts.path.strip("/").split("/")
        number = int(segments[1]) if len(segments) == 2 and segments[1].isdigit() else None
        if segments[0] == "hops" and number is not None:
            if number == 0:
                return self.answer(200, b"arrived")
            return self.redirect("/hops/%d" % (number - 1))
        if segments[0] == "redirect":
            return self.redirect(parse_qs(parts.query)["to"][0])
        if segments[0] == "chunked" and number is not None:
            self.start_chunked()
            for start in range(0, number, len(CHUNK)):
                self.chunk(CHUNK[:min(len(CHUNK), number - start)])
            return self.chunk(b"")
        if segments[0] == "endless":
            self.start_chunked()
            while True:
                self.chunk(CHUNK)
                time.sleep(0.005)
        if segments[0] == "length" and number is not None:
            return self.answer(200, b"x" * number)
        if segments[0] == "announce" and number is not None:
            self.headers_only(200, [("Content-Length", str(number))])
            return self.hold()
        if segments[0] == "stall":
            return self.hold()
        if segments[0] == "stall-body":
            self.headers_only(200, [("Content-Length", "100")])
            self.wfile.write(b"x" * 10)
            self.wfile.flush()
            return self.hold()
        self.answer(404, b"not here")

    def headers_only(self, status, headers):
        self.send_response(status)
        for name, value in headers + [("Connection", "close")]:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.flush()

    def answer(self, status, body):
        self.headers_only(status, [("Content-Length", str(len(body)))])
        self.wfile.write(body)

    def redirect(self, location):
        self.headers_only(302, [("Location", location), ("Content-Length", "0")])

    def start_chunked(self):
        self.headers_only(200, [("Transfer-Encoding", "chunked")])

    def chunk(self, data):
        self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
        self.wfile.flush()

    def hold(self):
        """Sends nothing more until the client closes the connection."""
        self.close_connection = True
        self.connection.settimeout(300)
        try:
            while self.connection.recv(1024):
                pass
        except (OSError, ValueError):
            pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True)
    authority, contexts = make_certificates(parser.parse_args().folder)
    servers = [Server("http", Handler), Server("control", Handler)]
    servers += [Server(name, Handler, context) for name, context in contexts.items()]
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    ports = {server.name: server.server_address[1] for server in servers}
    print(json.dumps({"authority": authority, "ports": ports}), flush=True)
    sys.stdin.read()  # the test closes it when it is done


if __name__ == "__main__":
    main()
