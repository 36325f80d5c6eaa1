#!/usr/bin/env python3
"""A small scripted web server for the online tests.

Listens on 127.0.0.1 on a free port, over TLS (--cert/--key) or plain HTTP (--plain), and
prints the port on standard output. Answers come from a JSON route table that is re-read on
every request, so a test can change it while the server runs:

    [{"path": "/version.json", "body": "{...}"}, ...]

Rule members (all optional except "path"):
    query_has      text that must occur in the percent-decoded query string
    status         HTTP status (200)
    headers        extra response headers
    body           UTF-8 text; body_base64: bytes; file: serve that file's bytes
    content_length "auto" (default, the body's length), null (no header), or a literal text
    stall_after    bytes sent before pausing for stall_seconds (default 0 and 5)
    drip_seconds   sends the body one byte at a time, this long apart (at most 2 s, for at most
                   60 s in all), as a server that never quite stops sending

Every request is appended to the log file as one JSON line (path, query, headers).
The server ends when its standard input is closed (the test process ended) or after
--max-seconds, whichever comes first.
"""

import argparse
import base64
import json
import os
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, HTTPServer


class Server(socketserver.ThreadingMixIn, HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, routes, log, tls):
        super().__init__(("127.0.0.1", 0), Handler)
        self.routes = routes
        self.log = log
        self.tls = tls
        self.log_lock = threading.Lock()

    def finish_request(self, request, client_address):
        if self.tls is not None:
            request.settimeout(10)
            try:
                request = self.tls.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError):
                request.close()
                return  # the client refused our certificate, which some tests want
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        pass  # clients that give up (time-out tests) are expected


class Handler(BaseHTTPRequestHandler):
    timeout = 10

    def log_message(self, *args):
        pass

    def record(self, path, query):
        entry = {"path": path, "query": urllib.parse.unquote_plus(query), "headers": dict(self.headers.items())}
        with self.server.log_lock, open(self.server.log, "a", encoding="utf-8") as out:
            out.write(json.dumps(entry) + "\n")

    def find_rule(self, path, query):
        with open(self.server.routes, encoding="utf-8") as f:
            rules = json.load(f)
        decoded = urllib.parse.unquote_plus(query)
        for rule in rules:
            if rule.get("path") == path and rule.get("query_has", "") in decoded:
                return rule
        return None

    def do_GET(self):
        path, _, query = self.path.partition("?")
        self.record(path, query)
        rule = self.find_rule(path, query)
        if rule is None:
            rule = {"status": 404, "body": "not found"}
        if "body_base64" in rule:
            body = base64.b64decode(rule["body_base64"])
        elif "file" in rule:
            with open(rule["file"], "rb") as f:
                body = f.read()
        else:
            body = rule.get("body", "").encode("utf-8")

        self.send_response(rule.get("status", 200))
        for name, value in rule.get("headers", {}).items():
            self.send_header(name, value)
        length = rule.get("content_length", "auto")
        if length == "auto":
            self.send_header("Content-Length", str(len(body)))
        elif length is not None:
            self.send_header("Content-Length", str(length))
        self.send_header("Connection", "close")
        self.end_headers()
        try:
            if "drip_seconds" in rule:
                pause = min(float(rule["drip_seconds"]), 2.0)
                started = time.monotonic()
                for i in range(len(body)):
                    if time.monotonic() - started > 60:
                        break
                    self.wfile.write(body[i:i + 1])
                    self.wfile.flush()
                    time.sleep(pause)
                return
            if "stall_after" in rule:
                first = rule["stall_after"]
                self.wfile.write(body[:first])
                self.wfile.flush()
                time.sleep(min(float(rule.get("stall_seconds", 5)), 30))
                body = body[first:]
            self.wfile.write(body)
            self.wfile.flush()
        except OSError:
            pass  # the client went away


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--routes", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--plain", action="store_true")
    parser.add_argument("--max-seconds", type=float, default=120)
    args = parser.parse_args()

    tls = None
    if not args.plain:
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(args.cert, args.key)
    server = Server(args.routes, args.log, tls)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    watchdog = threading.Timer(args.max_seconds, lambda: os._exit(0))
    watchdog.daemon = True
    watchdog.start()

    print(server.server_address[1], flush=True)
    sys.stdin.buffer.read()  # returns when the test closes the pipe or exits
    os._exit(0)


if __name__ == "__main__":
    main()
