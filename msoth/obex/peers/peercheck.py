"""What the peer scripts share: a check that prints its verdict and keeps the
failures, and a free loopback port for the simulated phone."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "platform", "testing"))
from freeport import free_port  # noqa: E402,F401  (the checks take it from here)

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


