#!/usr/bin/env python3
"""A loopback FTP server for the log receiver's tests: serves one folder to one user, prints its port."""
import logging
import os
import sys
import tempfile

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer



def self_signed_cert():
    """A certificate no client trusts, in a PEM file with its key."""
    from OpenSSL import crypto
    key = crypto.PKey()
    key.generate_key(crypto.TYPE_RSA, 2048)
    cert = crypto.X509()
    cert.get_subject().CN = "127.0.0.1"
    cert.set_serial_number(1)
    cert.gmtime_adj_notBefore(0)
    cert.gmtime_adj_notAfter(3600)
    cert.set_issuer(cert.get_subject())
    cert.set_pubkey(key)
    cert.sign(key, "sha256")
    fd, path = tempfile.mkstemp(suffix=".pem")
    with os.fdopen(fd, "wb") as f:
        f.write(crypto.dump_privatekey(crypto.FILETYPE_PEM, key) + crypto.dump_certificate(crypto.FILETYPE_PEM, cert))
    return path


logging.basicConfig(level=logging.CRITICAL)
root, user, password = sys.argv[1:4]
handler = FTPHandler
if sys.argv[4:] == ["tls"]:
    handler = TLS_FTPHandler
    handler.certfile = self_signed_cert()
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elr")
handler.authorizer = authorizer
handler.banner = "test server ready"
handler.auth_failed_timeout = 0  # answer a wrong password at once
server = FTPServer(("127.0.0.1", 0), handler)
print(server.address[1], flush=True)
server.serve_forever(handle_exit=True)
