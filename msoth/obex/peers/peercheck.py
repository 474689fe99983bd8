"""What the peer scripts share: a check that prints its verdict and keeps the
failures, and a free loopback port for the simulated phone."""
import socket

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port
