#!/usr/bin/env python3
"""The whole stack end to end for a Symbian phone: handset-sim posing as a
Symbian phone with the phone-side agent on a pty, HandsetFtpd reaching it
through GsmAtBase and the SymbianPlug plug-in, whose file folder runs OBEX in
the agent's packet mode on that same serial link. Driven by curl in active mode
and lftp. The agent's switch waits run on the virtual clock (QEL_VIRTUAL_CLOCK=1)."""
import os
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import handset_ftp_test as base  # noqa: E402

digest = base.digest


class SymbianCase(base.StackCase):
    PHONE = "symbian"

    def switches(self):
        """How often the agent was switched into packet mode and back so far."""
        lines = self.stack.sim_query("received")
        return (sum("+TCOM=1" in l for l in lines), sum("AT+TCOM=0" in l for l in lines))

    def write(self, name, data):
        path = os.path.join(self.stack.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path


class SymbianCurl(SymbianCase):
    def quoted(self, *cmds, check=True):
        args = [a for cmd in cmds for a in ("-Q", cmd)]
        return self.curl(*args, self.stack.url("/"), "--list-only", check=check)

    def test_list_and_names_only(self):
        self.assertEqual(self.listing("/"), {n: (True, 0) for n in os.listdir(self.stack.files)})
        docs = os.path.join(self.stack.files, "Documents")
        self.assertEqual(self.listing("/Documents/"),
                         {n: (False, os.path.getsize(os.path.join(docs, n))) for n in os.listdir(docs)})
        names = self.curl("--list-only", self.stack.url("/Images/")).stdout.decode().splitlines()
        self.assertEqual(names, ["photo.jpg"])

    def test_every_file_fetched_equals_the_host_copy(self):
        for path, data in self.host_tree().items():
            with self.subTest(path=path):
                got = self.curl(self.stack.url(urllib.parse.quote(path))).stdout
                self.assertEqual(digest(got), digest(data))

    def test_store_fetch_rename_folders_and_delete(self):
        payload = os.urandom(40000)
        src = self.write("up.bin", payload)
        self.curl("-T", src, self.stack.url("/Images/up.bin"))
        self.assertEqual(digest(self.curl(self.stack.url("/Images/up.bin")).stdout), digest(payload))
        self.assertEqual(self.listing("/Images/")["up.bin"], (False, len(payload)))
        self.quoted("MKD /Sub", "RNFR /Images/up.bin", "RNTO /Sub/moved.bin")
        self.assertEqual(digest(self.curl(self.stack.url("/Sub/moved.bin")).stdout), digest(payload))
        self.assertNotIn("up.bin", self.listing("/Images/"))
        # A folder that still holds a file is not removed; emptied, it goes.
        r = self.quoted("RMD /Sub", check=False)
        self.assertIn("failed with 550", r.stderr.decode())
        self.quoted("DELE /Sub/moved.bin", "RMD /Sub")
        self.assertNotIn("Sub", self.listing("/"))

    def test_non_ascii_names(self):
        src = self.write("u.txt", "Übersicht für heute".encode())
        self.curl("-T", src, self.stack.url(urllib.parse.quote("/Documents/Übersicht.txt")))
        names = self.curl("--list-only", self.stack.url("/Documents/")).stdout.decode().splitlines()
        self.assertIn("Übersicht.txt", names)
        self.assertIn("Grüße.txt", names)
        self.quoted("RNFR /Documents/Übersicht.txt", "RNTO /Documents/Straße.txt")
        self.assertEqual(self.curl(self.stack.url(urllib.parse.quote("/Documents/Straße.txt"))).stdout,
                         "Übersicht für heute".encode())

    def test_one_switch_each_way_per_session(self):
        before = self.switches()
        self.curl(self.stack.url("/Documents/"), "-o", os.devnull)
        self.wait_phone_dropped()
        enter, leave = self.switches()
        self.assertEqual((enter - before[0], leave - before[1]), (1, 1))


class SymbianLftp(SymbianCase):
    def session(self, script):
        """lftp's output of a script that must run through (it stops at the first failure)."""
        r = self.lftp("set cmd:fail-exit yes; " + script)
        if r.returncode != 0:
            self.fail_with_log("lftp %s -> %d %s" % (script, r.returncode, r.stderr.decode()))
        return r.stdout.decode("utf-8")

    def test_session_walks_fetches_stores_renames_and_deletes(self):
        payload = os.urandom(150000)
        self.write("big.bin", payload)
        out = self.session("cd Documents; pwd; cd ..; pwd; cd Images; put big.bin; get big.bin -o back.bin; "
                        "mv big.bin renamed.bin; cls -1; mkdir Keep; rmdir Keep; rm renamed.bin; cls -1")
        lines = out.splitlines()
        # pwd after CWD Documents and after CDUP.
        self.assertTrue(lines[0].endswith("127.0.0.1:%d/Documents" % self.stack.port), lines[0])
        self.assertTrue(lines[1].rstrip("/").endswith("127.0.0.1:%d" % self.stack.port), lines[1])
        with open(os.path.join(self.stack.dir, "back.bin"), "rb") as f:
            self.assertEqual(digest(f.read()), digest(payload))
        self.assertEqual(lines[2:], ["photo.jpg", "renamed.bin", "photo.jpg"])

    def test_non_ascii_names(self):
        self.write("Grüße-kopie.txt", b"copy")
        out = self.session("cd Documents; get Grüße.txt -o grusse.txt; put Grüße-kopie.txt; cls -1")
        with open(os.path.join(self.stack.dir, "grusse.txt"), "rb") as f:
            self.assertEqual(f.read(), self.stack.host("Documents", "Grüße.txt"))
        self.assertIn("Grüße-kopie.txt", out.splitlines())


if __name__ == "__main__":
    base.main({"Curl": [SymbianCurl], "Lftp": [SymbianLftp]})
