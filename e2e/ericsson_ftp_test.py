#!/usr/bin/env python3
"""Ericsson phones end to end: handset-sim posing as an Ericsson T610, Z208 or
K700 on a pty, HandsetFtpd reaching it through FrontKit's registry, GsmAtBase
and the phone's Ericsson plug-in, whose folder goes over to OBEX with "*EOBEX"
on that same serial line and back with the OBEX DISCONNECT. Driven by curl in
active mode, lftp and Python's ftplib. A Sony Ericsson phone without a row of
its own lands on EricssonOther, which has no folder: refused. Switch waits run
on the virtual clock (QEL_VIRTUAL_CLOCK=1)."""
import io
import os
import subprocess

from ftpstack import (USER, PASSWORD, CurlMixin, SimPtyStack, StackCase, assert_refused_without_folder, digest,
                      parse_args, run_group)

ARGS = None
CLOCK = {"QEL_VIRTUAL_CLOCK": "1"}


def Stack(profile, select):
    """handset-sim on a pty with a copy of the OBEX phone's files, and HandsetFtpd set to the phone."""
    return SimPtyStack(ARGS.bin, ARGS.simdata, profile, "obex-files", select, prefix="e2e-eri-", clock=CLOCK)


class EricssonCase(CurlMixin, StackCase):
    PROFILE, SELECT = "ericsson-t610", "Ericsson T610"

    def make_stack(self):
        return Stack(self.PROFILE, self.SELECT)

    def switched_and_cleaned_up(self):
        """The folder went over "*EOBEX" and the session's end cleaned the plug-in up."""
        self.wait_phone_dropped()
        self.assertIn("MsPlug_cleanup OK_END", self.stack.log_text())
        received = self.stack.sim_query("received")
        self.assertTrue(any("*EOBEX" in line for line in received), received[-20:])


class T610Curl(EricssonCase):
    def test_list_fetch_store_delete_and_folders(self):
        root = self.listing("/")
        self.assertEqual(root, {"Pictures": (True, 0), "Sounds": (True, 0),
                                "readme.txt": (False, len(self.stack.host("readme.txt")))})
        names = self.curl("--list-only", self.stack.url("/Sounds/")).stdout.decode().split()
        self.assertEqual(names, ["ring.mid"])
        for path, data in self.host_tree().items():
            with self.subTest(path=path):
                self.assertEqual(digest(self.curl(self.stack.url(path)).stdout), digest(data))
        payload = os.urandom(20000)
        src = os.path.join(self.stack.dir, "up.bin")
        with open(src, "wb") as f:
            f.write(payload)
        self.curl("-T", src, self.stack.url("/Pictures/up.bin"))
        self.assertEqual(digest(self.curl(self.stack.url("/Pictures/up.bin")).stdout), digest(payload))
        self.assertEqual(self.listing("/Pictures/")["up.bin"], (False, len(payload)))
        self.curl("-Q", "DELE /Pictures/up.bin", "-Q", "MKD /New", self.stack.url("/"), "--list-only")
        self.assertNotIn("up.bin", self.listing("/Pictures/"))
        self.assertEqual(self.listing("/")["New"], (True, 0))
        self.curl("-Q", "RMD /New", self.stack.url("/"), "--list-only")
        self.assertNotIn("New", self.listing("/"))
        self.switched_and_cleaned_up()


class Z208Lftp(EricssonCase):
    PROFILE, SELECT = "ericsson-z208", "Ericsson Z208"

    def lftp(self, script):
        cmd = ["lftp", "-c", "set ftp:passive-mode off; set ftp:ssl-allow no; set net:max-retries 1; "
               "set net:timeout 20; open -u %s,%s ftp://127.0.0.1:%d; %s" % (USER, PASSWORD, self.stack.port, script)]
        r = subprocess.run(cmd, capture_output=True, cwd=self.stack.dir, timeout=300)
        if r.returncode != 0:
            self.fail_with_log("lftp %s -> %d %s" % (script, r.returncode, r.stderr.decode()))
        return r.stdout.decode("utf-8")

    def test_session_with_a_new_folder_cd_and_cdup(self):
        payload = os.urandom(9000)
        with open(os.path.join(self.stack.dir, "local.bin"), "wb") as f:
            f.write(payload)
        out = self.lftp("mkdir /Töne; cd /Töne; put local.bin -o Klänge.bin; get Klänge.bin -o back.bin; "
                        "cls -1; cd ..; cls -1; rm /Töne/Klänge.bin; rmdir /Töne; cls -1 /")
        self.assertIn("Klänge.bin", out)
        self.assertIn("Töne", out)
        with open(os.path.join(self.stack.dir, "back.bin"), "rb") as f:
            self.assertEqual(digest(f.read()), digest(payload))
        self.assertEqual(self.listing("/"), {"Pictures": (True, 0), "Sounds": (True, 0),
                                             "readme.txt": (False, len(self.stack.host("readme.txt")))})
        self.switched_and_cleaned_up()


class K700Ftplib(EricssonCase):
    PROFILE, SELECT = "ericsson-k700", "Ericsson K700"

    def retr(self, f, path):
        out = io.BytesIO()
        f.retrbinary("RETR " + path, out.write)
        return out.getvalue()

    def test_session_walks_lists_stores_and_reconnects(self):
        f = self.stack.ftp()
        f.cwd("/Sounds")
        self.assertEqual(f.nlst(), ["ring.mid"])
        self.assertEqual(digest(self.retr(f, "ring.mid")), digest(self.stack.host("Sounds", "ring.mid")))
        f.storbinary("STOR kept.mid", io.BytesIO(b"MThd-kept"))
        f.sendcmd("CDUP")
        self.assertEqual(f.pwd(), "/")
        self.assertIn("Sounds", f.nlst())
        f.mkd("/Sub")
        f.rmd("/Sub")
        f.delete("/readme.txt")
        self.assertNotIn("readme.txt", f.nlst("/"))
        f.quit()
        # The next client connects over AT again and finds what the first stored.
        self.wait_phone_dropped()
        g = self.stack.ftp()
        self.assertEqual(self.retr(g, "/Sounds/kept.mid"), b"MThd-kept")
        g.quit()
        self.assertGreaterEqual(self.stack.log_text().count("MsMng_connect OK_END"), 2)


class SonyEricssonOther(EricssonCase):
    """A Sony Ericsson phone without a row of its own gets EricssonOther: no folder, refused (421)."""
    # The selection names the connection library; the phone names itself.
    PROFILE, SELECT = "sonyericsson-obex", "Other"

    def tearDown(self):
        self.stack.stop()

    def test_lands_on_ericsson_other_and_is_refused(self):
        assert_refused_without_folder(self, self.stack, "libEricssonOther.so")


GROUPS = {"T610": [T610Curl], "Z208": [Z208Lftp], "K700": [K700Ftplib], "SonyEricsson": [SonyEricssonOther]}


if __name__ == "__main__":
    ARGS = parse_args(GROUPS)
    run_group(GROUPS[ARGS.group])
