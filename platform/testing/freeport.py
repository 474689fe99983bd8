"""Ports for servers the tests start: one a server can bind next.

A port the kernel picks for bind(0) is one it also gives outgoing
connections, so with tests running side by side one of theirs may take it
before the server binds it ("bind cmd server fail(ret=98)"). Below that
range only another test's own pick can meet ours.
"""
import random
import socket

_handed_out = set()


def free_port():
    """A port nothing listens on, below the kernel's range for outgoing
    connections, not handed out before by this process."""
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low = int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        low = 32768
    pick = random.SystemRandom()
    for _ in range(200 if low > 12000 else 0):
        port = pick.randrange(10000, low)
        if port in _handed_out:
            continue
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                continue
        _handed_out.add(port)
        return port
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]
