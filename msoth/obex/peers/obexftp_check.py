#!/usr/bin/python3
"""obexftp (Debian's OBEX client) against the simulated phone's OBEX service on
TCP: listings, folder changes, downloads, uploads, deletes and an inbox push.
obexftp exits 255 even when it succeeds, so the checks judge by files, its
printed listing and the phone's own tree."""
import hashlib
import os
import random
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

from peercheck import check, failures, free_port

sim_bin = sys.argv[1]
src = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "sim", "data", "obex-files")
work = tempfile.mkdtemp(prefix="qelobexftp")
port = free_port()
sim = subprocess.Popen([sim_bin, "--profile", "obex-phone", "--fsroot", src, "--obex-tcp", str(port)],
                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
try:
    check(sim.stdout.readline().strip() == "obex-tcp %d" % port, "the phone listens")

    def obexftp(*args):
        r = subprocess.run(["obexftp", "-n", "127.0.0.1:%d" % port] + list(args), cwd=work,
                           capture_output=True, text=True, errors="replace", timeout=60)
        return r.stdout

    def tree():
        sim.stdin.write("obex tree\nget model\n")
        sim.stdin.flush()
        lines = []
        while True:
            line = sim.stdout.readline()
            if not line or line.strip() == "OBEX phone":
                return lines
            lines.append(line.strip())

    def listing(out):
        xml = out[out.find("<?xml"):out.find("</folder-listing>") + len("</folder-listing>")]
        root = ET.fromstring(xml)
        return {(e.tag, e.get("name"), e.get("size")) for e in root if e.tag in ("file", "folder")}

    top = listing(obexftp("-l"))
    check(("folder", "Sounds", None) in top and ("file", "readme.txt", "22") in top, "listing of the root")
    sounds = listing(obexftp("-l", "Sounds"))
    check(("file", "ring.mid", "3000") in sounds, "listing of a named folder")

    obexftp("-c", "Sounds", "-g", "ring.mid")
    want = hashlib.sha256(open(os.path.join(src, "Sounds", "ring.mid"), "rb").read()).hexdigest()
    got = hashlib.sha256(open(os.path.join(work, "ring.mid"), "rb").read()).hexdigest() \
        if os.path.exists(os.path.join(work, "ring.mid")) else ""
    check(got == want, "download keeps every byte (sha256)")

    data = bytes(random.Random(5).getrandbits(8) for _ in range(40000))
    with open(os.path.join(work, "up.bin"), "wb") as f:
        f.write(data)
    obexftp("-p", "up.bin")
    check("/up.bin 40000" in tree(), "upload to the root")
    obexftp("-C", "Made", "-p", "up.bin")
    t = tree()
    check("/Made/" in t and "/Made/up.bin 40000" in t, "make a folder and upload into it")
    obexftp("-k", "up.bin")
    t = tree()
    check("/up.bin 40000" not in t and "/Made/up.bin 40000" in t, "delete in the root only")

    with open(os.path.join(work, "card.vcf"), "w") as f:
        f.write("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Inbox;Test\r\nEND:VCARD\r\n")
    obexftp("-U", "none", "-p", "card.vcf")
    check(any(line.startswith("/card.vcf ") for line in tree()), "inbox push without a target")
finally:
    sim.kill()
    sim.wait()
    shutil.rmtree(work, ignore_errors=True)

sys.exit(1 if failures else 0)
