#!/usr/bin/python3
"""obexftp (Debian's OBEX client) reads the simulated phone's IrMC service on
TCP (-U irmc): the device information, the phonebook's information log, the
whole phonebook, cc.log and a change log must come out byte for byte as the
phone holds them, and python3-vobject must read the phonebook. obexftp exits
255 even when it succeeds, so the checks judge by the files it writes."""
import os
import subprocess
import sys
import tempfile

import vobject

from peercheck import check, failures, free_port

sim_bin = sys.argv[1]
work = tempfile.mkdtemp(prefix="qelirmc")
port = free_port()
sim = subprocess.Popen([sim_bin, "--profile", "irmc-phone", "--obex-tcp", str(port)],
                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
try:
    check(sim.stdout.readline().strip() == "obex-tcp %d" % port, "the phone listens")

    def phone_object(name):
        sim.stdin.write("irmc object %s\n" % name)
        sim.stdin.flush()
        return bytes.fromhex(sim.stdout.readline().strip())

    for name in ["telecom/devinfo.txt", "telecom/pb/info.log", "telecom/pb.vcf", "telecom/pb/luid/cc.log",
                 "telecom/pb/luid/0.log"]:
        local = os.path.join(work, os.path.basename(name))
        if os.path.exists(local):
            os.remove(local)
        subprocess.run(["obexftp", "-n", "127.0.0.1:%d" % port, "-U", "irmc", "-S", "-g", name], cwd=work,
                       capture_output=True, timeout=60)
        got = open(local, "rb").read() if os.path.exists(local) else b"<none>"
        want = phone_object(name)
        check(got == want and len(want) > 0, "obexftp reads %s as the phone holds it" % name)

    pb = open(os.path.join(work, "pb.vcf"), "rb").read().decode("utf-8")
    cards = list(vobject.readComponents(pb))
    names = [c.n.value.family for c in cards]
    check(names == ["Lindqvist", "Okafor", "Müller"], "vobject reads every card of pb.vcf: %s" % names)
    check(all(c.contents.get("x-irmc-luid") for c in cards), "every card carries its X-IRMC-LUID")
    log = open(os.path.join(work, "0.log"), "rb").read().decode()
    check(log.startswith("SN:") and "\r\n*\r\n" in log, "an anchor the log does not reach gets *")
finally:
    sim.kill()
    sim.wait()
    subprocess.run(["rm", "-rf", work])

sys.exit(1 if failures else 0)
