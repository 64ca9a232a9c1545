#!/usr/bin/env python3
"""A stand-in for the SMS gateway's HTTP API on loopback.

Prints its port, then one JSON line per request: the request line, headers, the raw body and the
body decoded by urllib.parse (an independent decoder). The first path segment picks the answer:
ok (200 with an ID), refused (200 with an error text), error500 (500 that still carries an ID),
silent (never answers), bytext (the first word of the decoded "text" field picks one of the others,
ok when it names none), so that one address serves a whole service run.
"""
import json
import os
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from self_signed import self_signed_cert

lock = threading.Lock()
ANSWERS = {
    "ok": (200, b"ID: 4f1e0a9c"),
    "refused": (200, b"ERR: 001, Authentication failed"),
    "error500": (500, b"ID: looks fine but is not"),
}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        raw = self.rfile.read(length)
        path = urllib.parse.urlsplit(self.path).path
        record = {
            "request_line": self.requestline,
            "path": path,
            "content_type": self.headers.get("Content-Type", ""),
            "raw": raw.decode("latin-1"),
            "fields": urllib.parse.parse_qsl(raw.decode("ascii"), keep_blank_values=True,
                                             strict_parsing=True, encoding="utf-8"),
        }
        with lock:
            print(json.dumps(record), flush=True)
        mode = path.strip("/").split("/")[0]
        if mode == "bytext":
            word = dict(record["fields"]).get("text", "").split(" ")[0]
            mode = word if word in ANSWERS or word == "silent" else "ok"
        if mode == "silent":
            time.sleep(600)  # a peer that never answers: the client's time limit is under test
            return
        status, body = ANSWERS.get(mode, (404, b"no such mode"))
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
if sys.argv[1:] == ["tls"]:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    pem = self_signed_cert()
    context.load_cert_chain(pem)
    os.unlink(pem)
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
