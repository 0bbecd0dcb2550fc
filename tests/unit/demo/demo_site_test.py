#!/usr/bin/env python3
"""The demo service (demo/serve.py): its pages are served, its offline switch
drops the service's requests but not the release folder's or the switch's,
and the scripts of its pages parse (with Node.js, when it is installed)."""

import http.client
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

DEMO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "demo")
sys.path.insert(0, DEMO)
import serve  # noqa: E402


class DemoServiceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.releases = tempfile.mkdtemp(prefix="halvane-demo-releases-")
        with open(os.path.join(cls.releases, "latest.json"), "w") as f:
            f.write('{"version": "9.9.9"}')
        cls.server = serve.make_server(0, cls.releases)
        cls.port = cls.server.server_address[1]
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.server.server_close()
        shutil.rmtree(cls.releases)

    def token(self):
        return getattr(self.server, "token", "")

    def request(self, path, host="localhost", body=None, headers=None):
        """(status, body) of one request; status None when the connection was dropped.
        Sent as the demo's own pages and scripts send it, unless `headers` says otherwise."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=5)
        try:
            sent = {"Host": "%s:%d" % (host, self.port), "X-Demo-Token": self.token()}
            if body is not None:
                sent["Content-Type"] = "application/json"
            for name, value in (headers or {}).items():
                if value is None:
                    sent.pop(name, None)
                else:
                    sent[name] = value
            if body is not None:
                connection.request("POST", path, body if isinstance(body, str) else json.dumps(body), sent)
            else:
                connection.request("GET", path, headers=sent)
            response = connection.getresponse()
            return response.status, response.read()
        except (http.client.RemoteDisconnected, ConnectionError):
            return None, b""
        finally:
            connection.close()

    def test_every_page_and_file_is_served(self):
        for path in list(serve.PAGES) + ["/favicon.ico", "/static/demo.js", "/static/demo.css", "/static/logo.png"]:
            with self.subTest(path=path):
                status, body = self.request(path)
                self.assertEqual(status, 200)
                self.assertTrue(body)
        status, body = self.request("/files/attendance.csv")
        self.assertEqual(status, 200)
        self.assertIn(b"first_name,last_name", body)

    def test_the_sign_in_data_is_a_complete_pass_and_a_snapshot(self):
        status, body = self.request("/api/offline-pass")
        self.assertEqual(status, 200)
        data = json.loads(body)
        for key in ("business_id", "expires_at", "sig"):
            self.assertIsInstance(data["pass"][key], str)
        self.assertRegex(data["pass"]["expires_at"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        self.assertEqual(len(data["snapshot"]["people"]), 500)

    def test_offline_drops_the_service_but_not_the_releases_or_the_switch(self):
        self.request("/api/service", body={"online": False})
        try:
            self.assertEqual(self.request("/favicon.ico")[0], None)
            self.assertEqual(self.request("/login")[0], None)
            self.assertEqual(self.request("/desktop/latest.json", host="127.0.0.1")[0], 200)
            self.assertEqual(self.request("/desktop/latest.json")[0], 200)
            status, body = self.request("/api/state", host="127.0.0.1")
            self.assertEqual(status, 200)
            self.assertFalse(json.loads(body)["online"])
        finally:
            self.request("/api/service", host="127.0.0.1", body={"online": True})
        self.assertEqual(self.request("/favicon.ico")[0], 200)

    def test_a_timed_offline_ends_by_itself(self):
        self.request("/api/service", body={"online": False, "seconds": 2})
        self.assertEqual(self.request("/favicon.ico")[0], None)
        # Back by itself once the two seconds are over, with no switch.
        deadline = time.monotonic() + 30
        while self.request("/favicon.ico")[0] != 200:
            self.assertLess(time.monotonic(), deadline, "the service did not come back")
            threading.Event().wait(0.2)

    def test_check_ins_sent_twice_are_received_once(self):
        entries = [{"id": "a" * 32, "label": "José Núñez"}, {"id": "b" * 32, "label": "Zoë"}]
        status, body = self.request("/api/checkins", body=entries)
        self.assertEqual(json.loads(body)["accepted"], ["a" * 32, "b" * 32])
        self.request("/api/checkins", body=entries[:1])
        received = json.loads(self.request("/api/checkins")[1])
        self.assertEqual([e["id"] for e in received].count("a" * 32), 1)
        self.assertEqual(self.request("/api/checkins", body={"not": "a list"})[0], 400)

    def test_the_install_ping_is_remembered(self):
        self.request("/api/desktop/ping", body={"version": "1.2.3", "install_id": "x"})
        state = json.loads(self.request("/api/state")[1])
        self.assertEqual(state["last_ping"]["version"], "1.2.3")


    def online(self):
        return json.loads(self.request("/api/state")[1])["online"]

    def test_a_web_page_in_the_browser_cannot_drive_the_demo(self):
        # What a page of another origin can send without the browser asking
        # the demo first: a form-like POST, with no header of its own.
        cases = [
            ("a simple cross-origin POST", {"Content-Type": "text/plain", "X-Demo-Token": None}),
            ("JSON without the token", {"X-Demo-Token": None}),
            ("a wrong token", {"X-Demo-Token": "guessed"}),
            ("the token on a form post", {"Content-Type": "application/x-www-form-urlencoded"}),
        ]
        for name, headers in cases:
            with self.subTest(name):
                for path, body in (("/api/service", '{"online": false}'), ("/api/slide", '{"slide": 3}'),
                                   ("/api/tour", '{"do": "click", "selector": "#signin"}')):
                    self.assertEqual(self.request(path, body=body, headers=headers)[0], 403, path)
                self.assertTrue(self.online())
                self.assertEqual(json.loads(self.request("/api/state")[1])["slide"], 0)
        for path in ("/api/requests", "/api/tour"):
            self.assertEqual(self.request(path, headers={"X-Demo-Token": None})[0], 403, path)
        # The demo's own way still works, and so does the program's ping.
        self.assertEqual(self.request("/api/slide", body={"slide": 0})[0], 200)
        self.assertEqual(self.request("/api/desktop/ping", body={"version": "1.2.3"},
                                      headers={"X-Demo-Token": None})[0], 204)

    def test_a_name_rebound_to_this_computer_is_refused(self):
        for host in ("evil.example:%d" % self.port, "localhost", "127.0.0.1:1", "localhost.evil.example:%d" % self.port):
            with self.subTest(host):
                connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=5)
                try:
                    connection.request("GET", "/api/state", headers={"Host": host, "X-Demo-Token": self.token()})
                    self.assertEqual(connection.getresponse().status, 421)
                finally:
                    connection.close()
        self.assertEqual(self.request("/api/state", host="127.0.0.1")[0], 200)

    def test_the_tour_goes_only_to_the_demos_own_pages(self):
        for to in ("https://evil.example/", "//evil.example/admin", "/\\evil.example/", "javascript:alert(1)",
                   "http:evil.example", "/admin\n", 5, None):
            with self.subTest(to=to):
                self.assertEqual(self.request("/api/tour", body={"do": "go", "to": to})[0], 400)
        self.assertEqual(self.request("/api/tour", body={"do": "go", "to": "/admin/present"})[0], 200)

    def test_the_pages_carry_this_runs_token(self):
        status, body = self.request("/admin")
        self.assertEqual(status, 200)
        self.assertIn(('<meta name="demo-token" content="%s">' % self.token()).encode(), body)


class PageScriptsTest(unittest.TestCase):
    def test_page_scripts_parse(self):
        node = os.environ.get("HALVANE_NODE") or shutil.which("node") or shutil.which("nodejs")
        if not node:
            self.skipTest("no Node.js")
        site = os.path.join(DEMO, "site")
        scripts = {"demo.js": open(os.path.join(site, "demo.js"), encoding="utf-8").read()}
        for name in sorted(os.listdir(site)):
            if name.endswith(".html"):
                html = open(os.path.join(site, name), encoding="utf-8").read()
                for n, body in enumerate(re.findall(r"<script>(.*?)</script>", html, re.S)):
                    scripts["%s #%d" % (name, n + 1)] = body
        self.assertGreater(len(scripts), 8)
        with tempfile.TemporaryDirectory() as folder:
            for name, body in scripts.items():
                with self.subTest(script=name):
                    file = os.path.join(folder, "script.js")
                    with open(file, "w", encoding="utf-8") as f:
                        f.write(body)
                    result = subprocess.run([node, "--check", file], capture_output=True, text=True)
                    self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
