#!/usr/bin/python3
"""obexftp (Debian's OBEX client) on the simulated Philips 855's cable: a maker
other than Ericsson gets "AT+CPROT=0"; with no target (-U none) the phone's
flat store takes an upload by name (-p) and gives it back (-g). obexftp exits
255 even when it succeeds, so the checks judge by files and the phone's tree."""
import hashlib
import os
import random
import shutil
import subprocess
import sys
import tempfile

sim_bin = sys.argv[1]
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


work = tempfile.mkdtemp(prefix="qelphilips")
sim = subprocess.Popen([sim_bin, "--profile", "philips-855"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                       text=True)
try:
    tty = sim.stdout.readline().strip()

    def obexftp(*args, cwd=work):
        r = subprocess.run(["obexftp", "-t", tty, "-U", "none"] + list(args), cwd=cwd, capture_output=True,
                           text=True, errors="replace", timeout=60)
        return r.stdout + r.stderr

    def tree():
        sim.stdin.write("obex tree\nget model\n")
        sim.stdin.flush()
        lines = []
        while True:
            line = sim.stdout.readline()
            if not line:
                return lines
            line = line.strip()
            if not line.startswith("/"):
                return lines
            lines.append(line)

    payload = bytes(random.Random(855).getrandbits(8) for _ in range(12000))
    want = hashlib.sha256(payload).hexdigest()
    with open(os.path.join(work, "tune.mid"), "wb") as f:
        f.write(payload)
    out = obexftp("-p", "tune.mid")
    check("/tune.mid 12000" in tree(), "upload by name into the flat store: " + out[-300:].replace("\n", " | "))

    back = os.path.join(work, "back")
    os.mkdir(back)
    obexftp("-g", "tune.mid", cwd=back)
    path = os.path.join(back, "tune.mid")
    got = hashlib.sha256(open(path, "rb").read()).hexdigest() if os.path.exists(path) else ""
    check(got == want, "download by name keeps every byte (sha256)")

    # The phone still answers AT commands after each run (the host's close drops the line).
    obexftp("-g", "welcome.mid", cwd=back)
    check(os.path.exists(os.path.join(back, "welcome.mid")), "a second session reaches the phone again")
finally:
    sim.kill()
    sim.wait()
    shutil.rmtree(work, ignore_errors=True)

sys.exit(1 if failures else 0)
