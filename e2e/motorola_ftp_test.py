#!/usr/bin/env python3
"""The Motorola OBEX phones end to end: handset-sim posing as a Motorola V600,
C650 or E398 on a pty, HandsetFtpd reaching it through GsmAtBase and the
phone's plug-in, whose folder switches the cable to OBEX with "+MODE=22" and
back with a dropped line when the plug-in is cleaned up. Driven by curl in
active mode, lftp with passive mode off and Python's ftplib. The switch waits run on the virtual
clock (QEL_VIRTUAL_CLOCK=1) in the simulator and the server: they are counted
in switches, no wall time is spent on them."""
import ftplib
import io
import os
import subprocess
import sys
import time
import urllib.parse

from ftpstack import USER, PASSWORD, CurlMixin, SimPtyStack, StackCase, digest, parse_args, run_group

ARGS = None
# Simulator profile and the phone the server is set to.
PHONES = {"V600": ("v600", "Motorola V600"), "C650": ("c650", "Motorola C650"), "E398": ("e398", "Motorola E398")}


def Stack(phone):
    """The simulated phone on a pty and HandsetFtpd, in a working folder of their own."""
    profile, select = PHONES[phone]
    return SimPtyStack(ARGS.bin, ARGS.simdata, profile, "v600-files", select, prefix="e2e-moto-",
                       clock={"QEL_VIRTUAL_CLOCK": "1"})


class MotorolaCase(CurlMixin, StackCase):
    PHONE = None

    def make_stack(self):
        return Stack(self.PHONE)

    def host(self, *parts):
        with open(os.path.join(self.stack.files, *parts), "rb") as f:
            return f.read()

    def phone_tree(self):
        """The phone's own tree as it holds it now: {path: size}, folders ending in "/" with None."""
        out = {}
        for line in self.stack.sim_query("obex tree"):
            if not line:
                continue
            if line.endswith("/"):
                out[line] = None
            else:
                path, size = line.rsplit(" ", 1)
                out[path] = int(size)
        return out

    def write(self, name, data):
        path = os.path.join(self.stack.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def lftp(self, script):
        cmd = ["lftp", "-c", "set ftp:passive-mode off; set ftp:ssl-allow no; set net:max-retries 1; "
               "set net:timeout 20; set ftp:use-feat off; open -u %s,%s ftp://127.0.0.1:%d; %s"
               % (USER, PASSWORD, self.stack.port, script)]
        r = subprocess.run(cmd, capture_output=True, cwd=self.stack.dir, timeout=300)
        if r.returncode != 0:
            self.fail_with_log("lftp %s -> %d %s" % (script, r.returncode, r.stderr.decode()))
        return r.stdout.decode("utf-8")

    def wait_phone_dropped(self, times=1):
        deadline = time.time() + 20
        while self.stack.log_text().count("MsMng_disconnect END") < times and time.time() < deadline:
            time.sleep(0.05)

    def switches(self):
        """How often the phone was sent into OBEX mode so far."""
        return sum("+MODE=22" in l for l in self.stack.sim_query("received"))

    def test_curl_lists_fetches_stores_and_deletes(self):
        self.assertEqual(self.listing("/"), {"audio": (True, 0), "picture": (True, 0), "readme.txt": (False, 24)})
        pics = os.path.join(self.stack.files, "picture")
        self.assertEqual(self.listing("/picture/"),
                         {n: (False, os.path.getsize(os.path.join(pics, n))) for n in os.listdir(pics)})
        names = self.curl("--list-only", self.stack.url("/audio/")).stdout.decode().splitlines()
        self.assertEqual(sorted(names), sorted(os.listdir(os.path.join(self.stack.files, "audio"))))
        for path, data in self.host_tree().items():
            with self.subTest(path=path):
                got = self.curl(self.stack.url(urllib.parse.quote(path))).stdout
                self.assertEqual(digest(got), digest(data))
        payload = os.urandom(30000)
        self.curl("-T", self.write("up.jpg", payload), self.stack.url("/picture/up.jpg"))
        self.assertEqual(self.phone_tree().get("/picture/up.jpg"), len(payload))
        self.assertEqual(digest(self.curl(self.stack.url("/picture/up.jpg")).stdout), digest(payload))
        self.assertEqual(self.listing("/picture/")["up.jpg"], (False, len(payload)))
        r = self.curl("-Q", "DELE /picture/up.jpg", self.stack.url("/picture/"), "--list-only")
        self.assertNotIn("up.jpg", r.stdout.decode())
        self.assertNotIn("/picture/up.jpg", self.phone_tree())

    def test_lftp_makes_walks_and_removes_a_folder(self):
        payload = os.urandom(12000)
        self.write("local.bin", payload)
        out = self.lftp("mkdir /audio/Töne; cd /audio/Töne; put local.bin -o Klänge.mid; cd ..; cls -1; "
                        "cd Töne; get Klänge.mid -o back.bin; cls -1; cd /; cls -1 /audio")
        self.assertIn("Klänge.mid", out)
        self.assertIn("Töne", out)
        tree = self.phone_tree()
        self.assertIn("/audio/Töne/", tree)
        self.assertEqual(tree.get("/audio/Töne/Klänge.mid"), len(payload))
        with open(os.path.join(self.stack.dir, "back.bin"), "rb") as f:
            self.assertEqual(digest(f.read()), digest(payload))
        self.lftp("cd /audio/Töne; rm Klänge.mid; cd ..; rmdir Töne")
        self.assertNotIn("/audio/Töne/", self.phone_tree())

    def test_one_switch_a_session_and_the_phone_back_in_at_mode(self):
        # A session of several commands switches once; the plug-in's cleanup
        # drops the line and the next session finds the phone answering AT.
        started = time.time()
        self.lftp("cls -1 /audio; cls -1 /picture; get /readme.txt -o r1.txt")
        self.wait_phone_dropped(1)
        self.assertEqual(self.switches(), 1)
        self.lftp("get /readme.txt -o r2.txt")
        self.wait_phone_dropped(2)
        self.assertEqual(self.switches(), 2)
        for name in ("r1.txt", "r2.txt"):
            with open(os.path.join(self.stack.dir, name), "rb") as f:
                self.assertEqual(f.read(), self.host("readme.txt"))
        self.assertGreaterEqual(self.stack.log_text().count("MsMng_connect OK_END"), 2)
        # Two switch pairs hold 14 s of waits; on the virtual clock none of it is spent.
        print("two sessions with their switches: %.1f s wall" % (time.time() - started), file=sys.stderr)


def phone_case(phone):
    return type("Motorola" + phone, (MotorolaCase,), {"PHONE": phone})


class FaultyAnswers(CurlMixin, StackCase):
    """A V600 whose answer to a GET is faulty while two FTP clients share it:
    the faulty RETR gets its file or 451, never another file's bytes, and the
    other client's next RETR gets exactly its own file."""

    def make_stack(self):
        return Stack("V600")

    def test_no_client_gets_a_file_from_a_faulty_or_stale_answer(self):
        readme = self.stack.host("readme.txt")
        logo = self.stack.host("picture", "Logo.gif")
        a = self.stack.ftp()
        # Each fault fires on the phone's next final answer to a GET: one more
        # Continue packet after it, the final packet twice, a body after its
        # End-of-Body, a Length header 9 bytes off.
        for fault, delivered in (("extra 1", True), ("repeat 1", True), ("aftereob 1", False),
                                 ("length 1 9", False)):
            with self.subTest(fault=fault):
                self.stack.sim_query("obex " + fault)
                out = io.BytesIO()
                if delivered:
                    a.retrbinary("RETR /readme.txt", out.write)
                    self.assertEqual(out.getvalue(), readme)
                else:
                    with self.assertRaisesRegex(ftplib.error_temp, "^451"):
                        a.retrbinary("RETR /readme.txt", out.write)
                got = self.curl(self.stack.url("/picture/Logo.gif")).stdout
                self.assertEqual(digest(got), digest(logo))
                out = io.BytesIO()
                a.retrbinary("RETR /readme.txt", out.write)
                self.assertEqual(out.getvalue(), readme)
        a.quit()


GROUPS = {phone: [phone_case(phone)] for phone in PHONES}
GROUPS["Faults"] = [FaultyAnswers]

if __name__ == "__main__":
    ARGS = parse_args(GROUPS)
    run_group(GROUPS[ARGS.group])
