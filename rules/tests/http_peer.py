#!/usr/bin/env python3
"""Loopback HTTP peer for the HTTP query tests: prints its port, then echoes each request.
With a certificate and key file as arguments it serves HTTPS."""
import http.server
import ssl
import sys
import time


class Echo(http.server.BaseHTTPRequestHandler):
    def reply(self, body, ctype="text/plain; charset=utf-8", status=200):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path.startswith("/silent"):
            time.sleep(30)  # a peer that never answers: the client's time limit is under test
            return
        if self.path.startswith("/latin"):
            self.reply("Grüße".encode("iso-8859-1"), "text/plain; charset=iso-8859-1")
            return
        if self.path.startswith("/missing"):
            self.reply(b"not here", status=404)
            return
        self.reply(("GET " + self.path).encode())

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode()
        self.reply(("POST " + self.path + " " + self.headers.get("Content-Type", "") + " " + body).encode())

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Echo)
server.daemon_threads = True
if len(sys.argv) > 2:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
