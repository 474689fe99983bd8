#!/usr/bin/python3
"""obexftp (Debian's OBEX client) on the simulated phone's cable: it switches
the phone from AT commands to OBEX with the phone's own command ("^SQWE=3",
"*EOBEX", "+CPROT=0"), lists, downloads, uploads and deletes. obexftp exits 255 even
when it succeeds, so the checks judge by files, its printed listing and the
phone's own tree."""
import hashlib
import os
import random
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

sim_bin = sys.argv[1]
data_dir = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data")
failures = []

# profile, a folder to list, a file in it and its size, the phone's files.
PHONES = [
    ("siemens-s65", "Data/Sounds", "beep.mid", "s65-files"),
    ("switch-eobex", "Sounds", "ring.mid", "obex-files"),
    ("ericsson-t610", "Sounds", "ring.mid", "obex-files"),
    ("switch-cprot", "Sounds", "ring.mid", "obex-files"),
]


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def listing(out):
    start, end = out.find("<?xml"), out.find("</folder-listing>")
    if start < 0 or end < 0:
        return set()
    root = ET.fromstring(out[start:end + len("</folder-listing>")])
    return {(e.tag, e.get("name")) for e in root if e.tag in ("file", "folder")}


for profile, folder, name, files in PHONES:
    work = tempfile.mkdtemp(prefix="qelswitch")
    sim = subprocess.Popen([sim_bin, "--profile", profile], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        tty = sim.stdout.readline().strip()

        def obexftp(*args):
            r = subprocess.run(["obexftp", "-t", tty] + list(args), cwd=work, capture_output=True, text=True,
                               errors="replace", timeout=60)
            return r.stdout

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

        top = listing(obexftp("-l", "/"))
        check(len(top) > 0, profile + ": listing of the root")
        inner = listing(obexftp("-l", folder))
        check(("file", name) in inner, profile + ": listing of " + folder)

        obexftp("-c", folder, "-g", name)
        want = hashlib.sha256(open(os.path.join(data_dir, files, folder, name), "rb").read()).hexdigest()
        path = os.path.join(work, name)
        got = hashlib.sha256(open(path, "rb").read()).hexdigest() if os.path.exists(path) else ""
        check(got == want, profile + ": download keeps every byte (sha256)")

        payload = bytes(random.Random(7).getrandbits(8) for _ in range(20000))
        with open(os.path.join(work, "up.bin"), "wb") as f:
            f.write(payload)
        obexftp("-c", folder, "-p", "up.bin")
        check("/%s/up.bin 20000" % folder in tree(), profile + ": upload into " + folder)
        obexftp("-c", folder, "-k", "up.bin")
        check(not any(line.startswith("/%s/up.bin" % folder) for line in tree()), profile + ": delete in " + folder)
    finally:
        sim.kill()
        sim.wait()
        shutil.rmtree(work, ignore_errors=True)

sys.exit(1 if failures else 0)
