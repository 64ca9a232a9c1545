#!/usr/bin/env python3
"""A loopback FTP server for the log receiver's tests: serves one folder to one user, prints its port.

Arguments: root folder, user, password, and "tls" to offer TLS with a certificate nobody trusts.
"""
import atexit
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer

from self_signed import self_signed_cert


logging.basicConfig(level=logging.CRITICAL)
root, user, password = sys.argv[1:4]
handler = FTPHandler
if sys.argv[4:] == ["tls"]:
    handler = TLS_FTPHandler
    handler.certfile = self_signed_cert()
    atexit.register(os.unlink, handler.certfile)
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elr")
handler.authorizer = authorizer
handler.banner = "test server ready"
handler.auth_failed_timeout = 0  # answer a wrong password at once
server = FTPServer(("127.0.0.1", 0), handler)
print(server.address[1], flush=True)
server.serve_forever(handle_exit=True)
