#!/usr/bin/env python3
"""The Siemens phones on BFB end to end: handset-sim posing as a Siemens SL55,
CX65 or S45 on a pty, HandsetFtpd reaching it through GsmAtBase and the
SiemensX55, SiemensX60 or SiemensS45ME45 plug-in, whose folder runs OBEX to the
phone's file system in its binary cable mode; driven by curl in active mode,
lftp and Python's ftplib. A Siemens C45, whose plug-in has no folder, is
refused. What the phone holds is checked against the host folder it was
loaded from (the phone keeps its changes in memory: what FTP stores is
fetched back over FTP)."""
import io
import os
import subprocess
import unittest
import urllib.parse

from ftpstack import USER, PASSWORD, CurlMixin, FtpdStack, SimPtyStack, StackCase, assert_refused_without_folder, digest, parse_args, run_group

ARGS = None
# Simulator profile, the host folder its files come from, the phone the server is set to.
PHONES = {
    "sl55": ("siemens-sl55", "x55-files", "Siemens SL55"),
    "cx65": ("siemens-cx65", "x55-files", "Siemens CX65"),
    "s45": ("siemens-s45", "s45-files", "Siemens S45"),
    "c45": ("siemens-c45", "s45-files", "Siemens C45"),
}


class Stack(SimPtyStack):
    """handset-sim on a pty and HandsetFtpd in a working folder of their own."""

    def __init__(self, phone):
        profile, files, select = PHONES[phone]
        SimPtyStack.__init__(self, ARGS.bin, ARGS.simdata, profile, files, select, prefix="e2e-siemens-")

    def ftp(self):
        f = FtpdStack.ftp(self)
        f.encoding = "utf-8"
        return f


class SiemensCase(CurlMixin, StackCase):
    """The cases every Siemens folder phone passes; PHONE, a folder with a
    non-ASCII file name (FOLDER, NAME) and a folder for uploads (UPLOAD)."""
    PHONE = None

    def make_stack(self):
        return Stack(self.PHONE)

    def lftp(self, script):
        cmd = ["lftp", "-c", "set ftp:passive-mode off; set ftp:ssl-allow no; set net:max-retries 1; "
               "set net:timeout 20; open -u %s,%s ftp://127.0.0.1:%d; %s" % (USER, PASSWORD, self.stack.port, script)]
        r = subprocess.run(cmd, capture_output=True, cwd=self.stack.dir, timeout=300)
        if r.returncode != 0:
            self.fail_with_log("lftp %s -> %d %s" % (script, r.returncode, r.stderr.decode()))
        return r.stdout.decode("utf-8")

    def test_curl_lists_fetches_stores_renames_makes_and_deletes(self):
        self.assertEqual(self.listing("/"), {n: (True, 0) for n in os.listdir(self.stack.files)})
        host = os.path.join(self.stack.files, self.FOLDER)
        self.assertEqual(self.listing(urllib.parse.quote("/%s/" % self.FOLDER)),
                         {n: (os.path.isdir(os.path.join(host, n)),
                              0 if os.path.isdir(os.path.join(host, n)) else os.path.getsize(os.path.join(host, n)))
                          for n in os.listdir(host)})
        for path, data in self.host_tree().items():
            with self.subTest(path=path):
                got = self.curl(self.stack.url(urllib.parse.quote(path))).stdout
                self.assertEqual(digest(got), digest(data))
        payload = os.urandom(30000)
        src = os.path.join(self.stack.dir, "up.bin")
        with open(src, "wb") as f:
            f.write(payload)
        up = "/%s/" % self.UPLOAD
        url = self.stack.url(urllib.parse.quote(up + "Übersicht.bin"))
        self.curl("-T", src, url)
        self.assertEqual(digest(self.curl(url).stdout), digest(payload))
        self.curl("-Q", "RNFR %sÜbersicht.bin" % up, "-Q", "RNTO %srenamed.bin" % up, "-Q", "MKD %sNeu" % up,
                  "-Q", "DELE %sreadme.txt" % up, self.stack.url(up), "--list-only")
        self.assertEqual(self.listing(up), {"Neu": (True, 0), "renamed.bin": (False, len(payload))})

    def test_lftp_non_ascii_names_and_a_reconnect(self):
        self.assertIn(self.NAME, self.lftp("cls -1 '/%s'" % self.FOLDER))
        self.lftp("get '/%s/%s' -o got.bin" % (self.FOLDER, self.NAME))
        with open(os.path.join(self.stack.dir, "got.bin"), "rb") as f:
            self.assertEqual(digest(f.read()), digest(self.stack.host(self.FOLDER, self.NAME)))
        with open(os.path.join(self.stack.dir, "c.txt"), "wb") as f:
            f.write("lftp war hier".encode())
        self.lftp("put c.txt -o '/%s/Grüße.txt'" % self.UPLOAD)
        # Each lftp run is a session of its own: the plug-in's cleanup hands the
        # line back to AT commands and the next session connects again.
        self.wait_phone_dropped()
        f = self.stack.ftp()
        out = io.BytesIO()
        f.retrbinary("RETR /%s/Grüße.txt" % self.UPLOAD, out.write)
        self.assertEqual(out.getvalue(), "lftp war hier".encode())
        f.quit()
        self.assertGreaterEqual(self.stack.log_text().count("MsMng_connect OK_END"), 2)


class Sl55(SiemensCase):
    PHONE, FOLDER, NAME, UPLOAD = "sl55", "Sounds", "Grüße.mid", "Misc"


class Cx65(SiemensCase):
    PHONE, FOLDER, NAME, UPLOAD = "cx65", "Sounds", "Grüße.mid", "Misc"


class S45(SiemensCase):
    """The S45's folder names non-ASCII files in the phone's own encoding."""
    PHONE, FOLDER, NAME, UPLOAD = "s45", "Ringing tone", "中文.mid", "Misc"


class C45(unittest.TestCase):
    """The C45's plug-in hands out pictures but no folder: the server has
    nothing to show and says so, then lets the phone go."""

    def setUp(self):
        self.stack = Stack("c45")

    def tearDown(self):
        self.stack.stop()

    def test_a_phone_without_a_folder_is_refused(self):
        assert_refused_without_folder(self, self.stack, "libSiemensC45.so")


GROUPS = {"Sl55": [Sl55], "Cx65": [Cx65], "S45": [S45], "C45": [C45]}

if __name__ == "__main__":
    ARGS = parse_args(GROUPS)
    run_group(GROUPS[ARGS.group])
