#!/usr/bin/env python3
"""Runs the command netro as a user does: in a pipe and on a terminal, with good and bad input.

Usage: command_test.py PATH_OF_NETRO [unittest arguments]
"""

import base64
import gzip
import http.server
import json
import os
import signal
import socket
import ssl
import subprocess
import tempfile
import threading
import unittest

from netro_command import LIMIT, NETRO, CommandTestCase, Terminal, nobody, run

PNG = b"\x89PNG\r\n\x1a\n\x00\x01\x02\xff"


class Handler(http.server.BaseHTTPRequestHandler):
    """A few pages that put the command to the test."""

    pages = {
        "/text": ("text/plain", b"one\r\ntwo\n"),
        "/json": ("application/json", b'{"a": 1}'),
        "/picture": ("image/png", PNG),
        "/escape": ("text/plain", b"red: \x1b[31m, beep: \x07, C1: \xc2\x9b, broken: \xff\n"),
        "/big": ("application/octet-stream", bytes(range(256)) * 4096),
    }

    def log_message(self, *_):
        pass

    def do_GET(self):
        if self.path.startswith("/to?"):
            return self.answer(302, "text/plain", b"gone", {"Location": self.path[4:]})
        if self.path == "/cut" and "Range" not in self.headers:
            return self.answer(200, "text/plain", b"first", {"ETag": '"1"'})
        if self.path == "/cut":
            return self.answer(206, "text/plain", b" second",
                               {"ETag": '"1"', "Content-Range": "bytes 5-11/12"})
        if self.path == "/busy":
            self.server.tries += 1
            if self.server.tries < 3:
                return self.answer(503, "text/plain", b"later", {"Retry-After": "0"})
        if self.path == "/zipped" and "gzip" in self.headers.get("Accept-Encoding", ""):
            return self.answer(200, "text/plain", gzip.compress(b"flat"), {"Content-Encoding": "gzip"})
        if self.path == "/cookie":
            return self.answer(200, "text/plain", self.headers.get("Cookie", "none").encode(),
                               {"Set-Cookie": "sid=s3cret; Max-Age=99"})
        if self.path == "/silent":
            self.server.asked.set()
            self.server.finish.wait(LIMIT)
            return
        if self.path == "/headers":
            return self.answer(200, "text/plain", str(self.headers).encode())
        if self.path == "/private" and "Authorization" not in self.headers:
            return self.answer(401, "text/plain", b"who?", {"WWW-Authenticate": "Basic realm=x"})
        if self.path == "/empty":
            self.send_response(204)
            return self.end_headers()
        if self.path == "/slow":
            return self.drip()
        if self.path in self.pages:
            return self.answer(200, *self.pages[self.path])
        self.answer(404 if self.path == "/missing" else 200, "text/plain", b"nothing here\n")

    do_HEAD = do_GET

    do_BREW = do_GET

    def do_POST(self):
        body = b""
        if "Content-Length" in self.headers:
            body = self.rfile.read(int(self.headers["Content-Length"]))
        else:
            while size := int(self.rfile.readline(), 16):
                body += self.rfile.read(size)
                self.rfile.readline()
        self.answer(200, "text/plain", b"got " + body)

    do_PUT = do_POST

    def answer(self, status, content_type, body, headers={}):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        if self.path != "/cut":
            self.send_header("Content-Length", str(len(body)))
        elif status == 200:
            self.send_header("Content-Length", "12")
        for name, value in headers.items():
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def drip(self):
        """Half the body, then the rest once the test has seen a progress bar."""
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", "2000000")
        self.end_headers()
        self.wfile.write(b"x" * 1000000)
        self.server.finish.wait(LIMIT)
        self.wfile.write(b"x" * 1000000)


class CommandTest(CommandTestCase):
    def setUp(self):
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.server.finish = threading.Event()
        self.server.asked = threading.Event()
        self.server.tries = 0
        self.url = f"http://127.0.0.1:{self.server.server_port}"
        threading.Thread(target=self.server.serve_forever, args=(0.01,)).start()
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name
        # Temporary files of the library are made here, so that one left behind is seen.
        os.makedirs(self.folder + "/tmp")
        os.environ["TMPDIR"] = self.folder + "/tmp"

    def tearDown(self):
        self.server.finish.set()
        self.server.shutdown()
        self.server.server_close()
        self.assertEqual(os.listdir(self.folder + "/tmp"), [], "a temporary file was left behind")

    def check(self, arguments, status, stdout=None, stderr=None):
        done = run(*arguments)
        self.assertEqual(done.returncode, status, (arguments, done))
        if stdout is not None:
            self.assertEqual(done.stdout, stdout, arguments)
        if stderr is not None:
            self.assertIn(stderr, done.stderr, arguments)
        return done

    def test_help_and_version(self):
        for arguments in (["--help"], ["get", "--help"], ["tour", "--help"], ["--version"], ["-V"],
                          ["help"], ["help", "get"]):
            done = self.check(arguments, 0)
            self.assertIn(b"netro", done.stdout)
            self.assertEqual(done.stderr, b"")

    def test_wrong_usage(self):
        url = self.url + "/text"
        self.check_usage(
            ([], b"COMMAND"),
            (["frobnicate"], b'no command "frobnicate". The commands are: tour, get,'),
            (["pign"], b'no command "pign"; did you mean ping?'),
            (["get", "--jsno"], b"no option --jsno; did you mean --json?\n"),
            (["get", "--json", "--haed", url], b"no option --haed; did you mean --head?"),
            (["get"], b"URL"),
            (["--frobnicate"], b"netro help"),
            (["get", "--frobnicate=3", url, "-j"], b"no option --frobnicate\n"),
            (["mac", "one.test", "two.test", "--frobnicate", "three"], b"no option --frobnicate\n"),
            (["whois", "--frobnicate"], b"no option --frobnicate\n"),
            (["get", "--proxy-password-file", "/dev/null", url], b"--proxy USER@HOST"),
            (["get", "-o", "f", url, url], b"2 URLs"),
            (["get", "-o", "f", "--output-dir", ".", url], b"excludes"),
            (["get", "--output-dir", "/nonexistent", url], b"no folder"),
            (["get", "--output-dir", "/", self.url + "/tmp"], b"/tmp is a folder"),
            (["get", "--output-dir", ".", "-I", url], b"no body"),
            (["get", "-H", "no colon", url], b"no colon"),
            (["get", "-X", "GET", "-d", "x", url], b"no body"),
            (["get", "--data-file", "/nonexistent", url], b"/nonexistent"),
            (["get", "-F", "a=@/nonexistent", url], b"/nonexistent"),
            (["get", "-F", "a", url], b"NAME=VALUE"),
            (["get", "-T", "-", "--retry", "1", url], b"only once"),
            (["get", "-C", url], b"--output"),
            (["get", "--limit-rate", "5x", url], b"5x"),
            (["get", "--resolve", "a:1", url], b"HOST:PORT:ADDRESS"),
            (["get", "--tls-min", "1.1", url], b"1.1"),
            (["get", "--cacert", "/nonexistent", url], b"/nonexistent"),
            (["get", "--key", "f", url], b"--cert"),
            (["get", "--netrc-file", "/nonexistent", url], b"/nonexistent"),
            (["get", "-u", "a", "--password-file", "/nonexistent", url], b"/nonexistent"),
            (["get", "-o", "/", url], b"folder"),
            (["get", "--proxy", "gopher://x", url], b"gopher"),
            (["get", "--proxy", "http://x:99999", url], b"99999"),
            (["get", "--proxy", "http://[::1:1", url], b"IPv6"),
            (["get", "--proxy-type", "basic", url], b"--proxy"),
            (["get", "--proxy-type", "magic", "--proxy", "x:1", url], b"magic"))
        self.check_options("get --timeout 0 a", "get --timeout soon a", "get --parallel 0 a")

    def test_failures(self):
        with nobody() as dead:
            for arguments, text in (
                ([f"http://{dead}/"], b"10061"),
                (["--proxy", f"socks5://{dead}", self.url], b"through the proxy"),
                (["https://127.0.0.1:1/"], b"10061"),
                (["http://127.0.0.1:1:2/"], b"10022"),
                (["-H", "A: b\r\nC: d", self.url], b"10022"),
                (["-o", "/nonexistent/file", self.url], b"/nonexistent/file"),
            ):
                with self.subTest(arguments):
                    self.check(["get", *arguments], 1, stdout=b"", stderr=text)

    def test_timeout_names_the_option(self):
        done = self.check(["get", "--timeout", "1", self.url + "/silent"], 1, stderr=b"--timeout")
        self.assertEqual(done.stdout, b"")

    def test_bodies_come_as_they_are(self):
        for path, (_, body) in Handler.pages.items():
            with self.subTest(path):
                self.check(["get", self.url + path], 0, stdout=body)
                file = self.folder + "/body"
                self.check(["get", "-o", file, self.url + path], 0, stdout=b"")
                with open(file, "rb") as saved:
                    self.assertEqual(saved.read(), body)

    def test_empty_files_and_devices(self):
        """An answer without a body makes an empty file; a device stays one."""
        file, pipe = self.folder + "/empty", self.folder + "/pipe"
        self.check(["get", "-o", file, self.url + "/empty"], 0, stdout=b"")
        self.assertEqual(os.path.getsize(file), 0)
        os.symlink("/dev/stdout", pipe)
        self.check(["get", "-o", pipe, self.url + "/picture"], 0, stdout=PNG)
        self.assertTrue(os.path.islink(pipe))

    def test_refused_status_prints_the_body(self):
        self.check(["get", self.url + "/missing"], 1, b"nothing here\n", b"404 Not Found")
        self.check(["get", self.url + "/private"], 1, b"who?", b"--user")
        done = self.check(["get", "-u", "a:b", self.url + "/private"], 0, stdout=b"nothing here\n")
        self.assertEqual(done.stderr, b"")
        self.check(["get", self.url.replace("://", "://a:b@") + "/private"], 0)

    def test_families(self):
        """A host has one of each; what is asked for with -4 and -6 is what is used."""
        with socket.create_server(("127.0.0.1", 0)) as listener:
            url = f"http://localhost:{listener.getsockname()[1]}/"
            self.check(["get", "-6", url], 1, stdout=b"", stderr=b"10061")
            self.check(["get", "-t", "1", "-4", url], 1, stdout=b"", stderr=b"--timeout")
        self.check(["get", "-4", "-6", url], 2, stdout=b"")
        self.check(["get", "-4", "http://[::1]:1/"], 1, stdout=b"", stderr=b"11004")

    def test_requests(self):
        done = self.check(["get", "-H", "X-One: 1", "-H", "X-Two:2", self.url + "/headers"], 0)
        self.assertIn(b"X-One: 1\n", done.stdout)
        self.assertIn(b"X-Two: 2\n", done.stdout)
        self.check(["get", "-d", "a=1", self.url], 0, stdout=b"got a=1")
        self.check(["get", "-X", "POST", self.url], 0, stdout=b"got ")
        with open(self.folder + "/data", "wb") as data:
            data.write(PNG)
        self.check(["get", "--data-file", data.name, self.url], 0, stdout=b"got " + PNG)
        head = self.check(["get", "--head", self.url + "/picture"], 0).stdout
        self.assertTrue(head.startswith(b"HTTP/1.0 200 OK\r\n"), head)
        self.assertTrue(head.endswith(b"\r\n\r\n"), head)
        both = self.check(["get", "-i", self.url + "/picture"], 0).stdout
        self.assertTrue(both.endswith(b"\r\n\r\n" + PNG), both)

    def test_more_requests(self):
        file = self.folder + "/data"
        with open(file, "wb") as data:
            data.write(PNG)
        jar, secret, netrc = (self.folder + name for name in ("/jar", "/secret", "/netrc"))
        for name, text in (secret, "b\n"), (netrc, "machine 127.0.0.1 login a password b\n"):
            with open(name, "w", opener=lambda path, flags: os.open(path, flags, 0o600)) as made:
                made.write(text)
        basic = b"Basic " + base64.b64encode(b"a:b")
        text = self.url + "/text"
        for arguments, expected in (
            (["-X", "BREW", text], b"one\r\ntwo\n"),
            (["-T", file, self.url], b"got " + PNG),
            (["-F", "a=1", "-F", f"f=@{file};type=x/y;filename=n", self.url], b"type: x/y\r\n\r\n" + PNG),
            (["-F", "a=1", self.url], b'name="a"\r\n\r\n1\r\n'),
            ([self.url + "/to?/text"], b"one\r\ntwo\n"),
            (["--max-redirects", "0", self.url + "/to?/text"], b"gone"),
            (["--retry", "2", self.url + "/busy"], b"nothing here\n"),
            (["--compressed", self.url + "/zipped"], b"flat"),
            (["--cookie-jar", jar, self.url + "/cookie"], b"none"),
            (["--cookie-jar", jar, self.url + "/cookie"], b"sid=s3cret"),
            (["-u", "a", "--password-file", secret, self.url + "/headers"], basic),
            (["--netrc-file", netrc, self.url + "/headers"], basic),
            (["--max-time", "9", "--limit-rate", "9M", text], b"one\r\ntwo\n"),
            (["--resolve", f"a.test:{self.server.server_port}:127.0.0.1",
              text.replace("127.0.0.1", "a.test")], b"one\r\ntwo\n"),
        ):
            with self.subTest(arguments):
                self.assertIn(expected.lower(), self.check(["get", *arguments], 0).stdout.lower())
        self.assertEqual(run("get", "-T", "-", self.url, input=PNG).stdout, b"got " + PNG)
        self.check(["get", "--max-redirects", "2", self.url + "/to?/to?/to?/to"], 1, b"", b"--max-redirects")
        self.check(["get", "--fail", self.url + "/missing"], 1, b"", b"404")
        self.check(["get", "--max-time", "0.3", self.url + "/silent"], 1, b"", b"0.3 s, --max-time")

    def test_files_are_touched_when_the_body_is_whole(self):
        file = self.folder + "/f"
        with open(file, "w") as before:
            before.write("before")
        for arguments, status, text, part in (
            ([self.url + "/missing"], 1, b"before", False),
            ([self.url + "/cut"], 1, b"before", False),
            (["-C", self.url + "/cut"], 1, b"before", True),
            (["-C", self.url + "/cut"], 0, b"first second", False),
        ):
            self.check(["get", "-o", file, *arguments], status, stdout=b"")
            with open(file, "rb") as saved:
                self.assertEqual((saved.read(), os.path.exists(file + ".part")), (text, part))

    def test_environment_proxies(self):
        with nobody() as dead:
            os.environ["http_proxy"] = f"http://u:s3cret@{dead}"
        self.addCleanup(os.environ.pop, "http_proxy")
        done = self.check(["get", self.url + "/text"], 1, b"", b"through the proxy")
        self.assertNotIn(b"s3cret", done.stderr)
        for way in ["--proxy", ""], ["--noproxy", "*"], ["--noproxy", "127.0.0.1"]:
            self.check(["get", *way, self.url + "/text"], 0)

    def test_https(self):
        key, certificate = self.folder + "/key", self.folder + "/certificate"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                        "/CN=localhost", "-addext", "subjectAltName=DNS:localhost", "-keyout", key,
                        "-out", certificate], check=True, capture_output=True)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate, key)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        server.socket = context.wrap_socket(server.socket, server_side=True)
        threading.Thread(target=server.serve_forever, args=(0.01,)).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        url = f"https://localhost:{server.server_port}"
        trust = ["--cacert", certificate]
        self.check(["get", "-4", url + "/text"], 1, b"", b"--cacert")
        self.check(["get", "-4", "--insecure", url + "/text"], 0, b"one\r\ntwo\n")
        self.check(["get", "-4", *trust, url.replace("localhost", "127.0.0.1")], 1, b"", b"10162")
        self.check(["get", "-4", *trust, "--pin", "sha256//" + "A" * 43 + "=", url], 1, b"", b"10168")
        told = self.check(["get", "-4", "-v", *trust, "-u", "me:s3cret", url + "/cookie"], 0, b"none").stderr
        for text in rb"\* .* ms tls TLSv1", rb"> GET https://localhost:\d+/cookie", rb"< HTTP/1.. 200 OK":
            self.assertRegex(told, text)
        self.assertNotIn(b"s3cret", told)
        shown = json.loads(self.check(["get", "--json", "-4", *trust, url.replace("//", "//me:s3cret@")
                                       + "/to?/text"], 0).stdout)
        self.assertNotIn("s3cret", json.dumps(shown))
        self.assertEqual((shown["final_url"], shown["attempts"], shown["tls"]["names"]),
                         (url + "/text", 1, ["localhost"]))
        self.assertEqual(shown["redirects"], [{"status": 302, "url": url + "/text"}])
        self.assertEqual([shown["timeline"][i]["what"] for i in (0, -1)], ["request", "end"])

    def test_secrets_in_the_command_line_are_blanked(self):
        line = ["get", "-u", "me:s3cret", "-HAuthorization: s3cret", "-fH", "Cookie: s3cret",
                "--proxy=socks5://u:s3cret@127.0.0.1:1",
                "--noproxy", "*", self.url.replace("//", "//u:s3cret@") + "/silent"]
        with subprocess.Popen([NETRO, *line], stderr=subprocess.PIPE) as process:
            self.assertTrue(self.server.asked.wait(LIMIT))
            with open(f"/proc/{process.pid}/cmdline", "rb") as shown:
                self.assertNotIn(b"s3cret", shown.read())
            process.send_signal(signal.SIGINT)
            process.communicate(timeout=LIMIT)

    def test_ctrl_c_ends_a_loop_of_the_shell(self):
        loop = f"for i in 1 2 3; do echo round $i; {NETRO} get {self.url}/silent; done"
        terminal = Terminal("-c", loop, program="/bin/bash")
        self.assertTrue(self.server.asked.wait(LIMIT))
        os.write(terminal.descriptor, b"\x03")
        self.assertNotIn(b"round 2", terminal.finish()[1])

    def test_bad_urls_keep_their_passwords(self):
        for url in "http://me:s3cret/x@127.0.0.1:1/", "http://me:@s3cret[/x@a.test", "me:s3cret://x@a.test/":
            done = run("get", "--json", url)
            self.assertEqual(done.returncode, 1)
            self.assertNotIn(b"s3cret", done.stdout + done.stderr)

    def test_passwords_come_line_by_line_from_standard_input(self):
        request = self.bytes_for_proxy("http://u@", "get", "http://a.test/", "--user", "me",
                                       "--password-file", "-", "--proxy-password-file", "-",
                                       stdin=b"proxy's\ns3cret\n")
        for login in b"me:s3cret", b"u:proxy's":
            self.assertIn(b": Basic " + base64.b64encode(login), request)

    def test_a_password_is_asked_for_on_a_terminal(self):
        terminal = Terminal("get", "-u", "a", self.url + "/headers")
        terminal.read_until(b"Password of a: ")
        os.write(terminal.descriptor, b"b\n")
        status, text = terminal.finish()
        self.assertEqual((status, base64.b64encode(b"a:b") in text), (0, True))
        terminal = Terminal("get", "-u", "a", self.url + "/headers")
        terminal.read_until(b"Password of a: ")
        os.write(terminal.descriptor, b"\x03")
        self.assertEqual(terminal.finish()[0], -signal.SIGINT)

    def test_ctrl_c_ends_a_pause(self):
        with subprocess.Popen([NETRO, "get", "--retry", "9", "http://127.0.0.1:1/"],
                              stderr=subprocess.PIPE) as process:
            process.stderr.readline()
            process.stderr.readline()
            process.send_signal(signal.SIGINT)
            self.assertIn(b"9999", process.communicate(timeout=LIMIT)[1])

    def test_proxies(self):
        """The first bytes that each kind of proxy gets."""
        basic = b"Proxy-Authorization: Basic " + base64.b64encode(b"u:p@")
        for proxy, kind, begin, credentials in (
            ("http://u:p%40@", None, b"GET http://a.test:81/ HTTP/1.1\r\n", True),
            ("", None, b"GET http://a.test:81/ HTTP/1.1\r\n", False),
            ("u:p%40@", "basic", b"GET http://a.test:81/ HTTP/1.1\r\n", True),
            ("u:p%40@", "msisa", b"GET http://a.test:81/ HTTP/1.1\r\n", True),
            ("u:p%40@", "pipe", b"GET http://a.test:81/ HTTP/1.1\r\n", False),
            ("socks4a://u@", None, b"\4\1\0\x51\0\0\0\1u\0a.test\0", False),
            ("u@", "socks4a", b"\4\1\0\x51\0\0\0\1u\0a.test\0", False),
            ("socks5h://", None, b"\5\1\0", False),
            ("socks5h://u:p@", None, b"\5\2\0\2", False),
            ("socks4://u@", None, b"\4\1\0\x51\x7f\0\0\1u\0", False),
            ("", "socks5", b"\5\1\0", False),
            ("socks5h://", "socks5-auth", b"\5\2\0\2", False),
        ):
            # A name that does not exist gets through where the proxy looks it up.
            local = proxy.startswith("socks4://") or kind == "socks5"
            url = f"http://{'127.0.0.1' if local else 'a.test'}:81/"
            options = ["--proxy-type", kind] if kind else []
            received = self.bytes_for_proxy(proxy, "get", url, *options)
            self.assertTrue(received.startswith(begin), (proxy, kind, received))
            self.assertEqual(basic in received, credentials, (proxy, kind, received))

    def test_json(self):
        def fetch(status, *arguments):
            return json.loads(self.check(["get", "--json", *arguments], status).stdout)

        text = fetch(0, self.url + "/text")
        self.assertEqual((text["ok"], text["status"], text["body"]), (True, 200, "one\r\ntwo\n"))
        self.assertIn({"name": "Content-Type", "value": "text/plain"}, text["headers"])
        self.assertEqual(fetch(0, self.url + "/json")["body"], '{"a": 1}')
        self.assertEqual(base64.b64decode(fetch(0, self.url + "/picture")["body_base64"]), PNG)
        file = self.folder + "/f"
        self.assertEqual(fetch(0, "-o", file, self.url + "/picture")["file"], file)
        missing = fetch(1, self.url + "/missing")
        self.assertEqual((missing["ok"], missing["status"]), (False, 404))
        failed = fetch(1, "ftp://127.0.0.1/")
        self.assertEqual((failed["ok"], failed["error"]["number"]), (False, 10043))
        late = fetch(1, "--timeout", "1", self.url + "/silent")
        self.assertEqual((late["timeout"], late["error"]["number"]), (True, 10002))

    def test_several_urls(self):
        """Bodies in the order of the URLs; those that fail are named and hold up no other."""
        credentials = self.url.replace("://", "://a:b@")
        urls = [self.url + "/text", credentials + "/missing", "ftp://127.0.0.1/", self.url + "/json"]
        done = self.check(["get", *urls], 1, b'one\r\ntwo\nnothing here\n{"a": 1}')
        self.assertRegex(done.stderr.decode(), rf"netro: {self.url}/missing: the server answered 404 .*\n"
                         r"netro: cannot fetch ftp://127.0.0.1/: .* \(error 10043\)\n\Z")
        shown = json.loads(self.check(["get", "--json", *urls], 1).stdout)
        shown_urls = [url.replace("a:b@", "") for url in urls]
        self.assertEqual([(one["url"], one["ok"], one["status"]) for one in shown],
                         list(zip(shown_urls, [True, False, False, True], [200, 404, 0, 200])))
        self.check(["get", "-i", "--parallel", "1", *urls[::3]], 0)

    def test_several_urls_into_a_folder(self):
        folder = self.folder + "/out"
        os.mkdir(folder)
        os.symlink("/dev/full", folder + "/full")
        with open(folder + "/big", "w") as before:
            before.write("replaced")
        names = {"/text": "text", "/picture": "picture", "/big": "big", "/a/text?/x#/y": "text.1",
                 "/text.1": "text.1.1", "/empty": "empty", "": "index.html", "/a/..": "index.html.1",
                 "/%2Fa": "%2Fa", "?q/x": "index.html.2"}
        shown = json.loads(self.check(["get", "--json", "--output-dir", folder,
                                       *[self.url + path for path in names]], 0).stdout)
        self.assertEqual([os.path.relpath(one["file"], folder) for one in shown],
                         list(names.values()))
        self.assertEqual(set(os.listdir(folder)), {*names.values(), "full"})
        for name in "text", "picture", "big":
            with open(f"{folder}/{name}", "rb") as saved:
                self.assertEqual(saved.read(), Handler.pages["/" + name][1])
        urls = [self.url + "/full", self.url + "/text"]
        done = self.check(["get", "--output-dir", folder, *urls], 1, b"", b"No space left on device")
        self.assertIn(b"(error 20028)", done.stderr)
        shown = json.loads(self.check(["get", "--json", "--output-dir", folder, *urls], 1).stdout)
        self.assertEqual([one["error"]["number"] for one in shown], [20028, 0])

    def interrupt_all(self, *form):
        with subprocess.Popen([NETRO, "get", "--parallel", "2", *form, *[self.url + "/silent"] * 10],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE) as process:
            self.assertTrue(self.server.asked.wait(LIMIT))
            process.send_signal(signal.SIGINT)
            shown, text = process.communicate(timeout=LIMIT)
        self.assertEqual(process.returncode, -signal.SIGINT)
        self.assertRegex(text, rb"9999(.|\n)*interrupted; [89] of 10 URLs were not asked for")
        return shown

    def test_interrupt_cancels_all(self):
        self.interrupt_all()

    def test_interrupt_cancels_all_in_json_too(self):
        shown = json.loads(self.interrupt_all("--json"))
        self.assertEqual([one["error"]["number"] for one in shown], [9999] * 10)

    def test_tour(self):
        done = self.check(["tour"], 0)
        self.assertNotIn(b"\x1b", done.stdout)
        self.assertRegex(done.stdout, rb"(\d+) of \1 steps as expected")
        tour = json.loads(self.check(["tour", "--json"], 0).stdout)
        self.assertGreater(tour["steps_total"], 10)
        self.assertEqual(tour["steps_total"], len(tour["steps"]))
        self.check_colours("tour")

    def test_terminal_is_safe_from_the_network(self):
        status, text = Terminal("get", self.url + "/escape", environment={"NO_COLOR": "1"}).finish()
        self.assertEqual(status, 0)
        self.assertIn(rb"red: \x1B[31m, beep: \x07, C1: \xC2\x9B, broken: \xFF", text)
        status, text = Terminal("get", self.url + "/picture").finish()
        self.assertIn(b"-o FILE", text)
        self.assertNotIn(b"PNG", text)
        self.assertIn(b'{"a": 1}', Terminal("get", self.url + "/json").finish()[1])

    def test_progress_bar(self):
        terminal = Terminal("get", "-o", self.folder + "/f", self.url + "/slow")
        terminal.read_until(b" 50% [")
        self.server.finish.set()
        status, text = terminal.finish()
        self.assertEqual(status, 0)
        self.assertTrue(text.endswith(b"\r\x1b[K"), text[-100:])

    def test_progress_of_several_urls(self):
        terminal = Terminal("get", "--output-dir", self.folder, self.url + "/slow", self.url + "/text")
        terminal.read_until(b"/slow   50% [")
        terminal.read_until(b" of 2 ended")
        self.server.finish.set()
        status, text = terminal.finish()
        self.assertEqual(status, 0)
        # The lines are gone at the end.
        self.assertTrue(text.endswith(b"\r\x1b[K"), text[-100:])
        self.assertGreater(text.count(b"\x1b[A"), 0)

    def test_interrupt_cancels(self):
        for file in ([], ["-o", self.folder + "/f"]):
            self.check_interrupt(self.server, "get", *file, self.url + "/silent")
        self.assertFalse(os.path.exists(self.folder + "/f"))

    def test_reader_that_goes_away(self):
        for urls in [self.url + "/big"], [self.url + "/big"] * 2 + [self.url + "/silent"] * 20:
            self.check_lost_reader("get", "--parallel", "1", *urls)

    def test_full_output(self):
        with open("/dev/full", "wb") as full:
            done = subprocess.run([NETRO, "get", self.url + "/big"], stdout=full,
                                  stderr=subprocess.PIPE, timeout=LIMIT)
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"standard output", done.stderr)


if __name__ == "__main__":
    unittest.main()
