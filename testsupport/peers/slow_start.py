"""A peer that takes its time before it prints its port, as a TLS peer's key generation may on a
busy machine: slow_start.py SECONDS."""
import socket
import sys
import time

time.sleep(float(sys.argv[1]))
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen()
print(server.getsockname()[1], flush=True)
server.accept()
