#!/usr/bin/env python3
"""The Nokia file folder end to end: a Nokia 7210 on libgammu's dummy driver
(handset-sim --dummy prepares its storage), HandsetFtpd reaching it through
FrontKit's registry, NokiaCore and the Nokia6510 plug-in, driven by curl in
active mode, lftp with passive mode off and Python's ftplib. The dummy phone
keeps its files in a host folder: what FTP shows is checked against that
folder and against what the gammu program lists."""
import ftplib
import io
import os
import shutil
import subprocess
import tempfile

from ftpstack import USER, PASSWORD, CurlMixin, FtpdStack, StackCase, digest, parse_args, run_group

ARGS = None


class Stack(FtpdStack):
    """A dummy Nokia and HandsetFtpd in a working folder of their own."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="e2e-nokia-")
        dummy = os.path.join(self.dir, "dummy")
        self.phone = os.path.join(dummy, "phone")
        r = subprocess.run([os.path.join(ARGS.bin, "handset-sim"), "--profile", "nokia-7210", "--dummy", dummy],
                           capture_output=True)
        if r.returncode != 0:
            raise AssertionError("handset-sim --dummy failed: %s" % r.stderr.decode())
        self.rc = r.stdout.decode().strip()
        self.files = os.path.join(self.phone, "fs")
        self.start_ftpd(ARGS.bin, ["[comset]", "SelectPhone=Nokia 7210", "ComType=Cable", "ComPort=COM1",
                                   "ComBaud=115200", "[nokiacore]", "GammuConfig=" + self.rc, "Identity=7210,NHL-4"],
                        {"QEL_VIRTUAL_CLOCK": "1"})

    def host(self, *parts):
        with open(os.path.join(self.files, *parts), "rb") as f:
            return f.read()

    def gammu(self, *args):
        r = subprocess.run(["gammu", "-c", self.rc] + list(args), capture_output=True)
        return r.stdout.decode(errors="replace") + r.stderr.decode(errors="replace")

    def stop(self):
        rc = self.stop_ftpd()
        shutil.rmtree(self.dir, ignore_errors=True)
        return rc

    def ftp(self):
        f = FtpdStack.ftp(self)
        f.encoding = "utf-8"
        return f


class NokiaCase(StackCase):
    def make_stack(self):
        return Stack()

    @staticmethod
    def listed(host_path, names):
        """The name a host file has in a listing: a MIDI tone without its extension gets ".mid"."""
        base = os.path.basename(host_path)
        return base if base in names else base + ".mid"


class Curl(CurlMixin, NokiaCase):
    def test_listings_and_every_file_match_the_phone(self):
        self.assertEqual(sorted(self.listing("/")), sorted(os.listdir(self.stack.files)))
        for path, data in self.host_tree().items():
            with self.subTest(path=path):
                folder = os.path.dirname(path).rstrip("/") + "/"
                names = self.listing(folder.replace(" ", "%20"))
                name = self.listed(path, names)
                self.assertEqual(names[name], (False, len(data)))
                got = self.curl(self.stack.url((folder + name).replace(" ", "%20"))).stdout
                self.assertEqual(digest(got), digest(data))

    def test_store_replace_and_delete(self):
        src = os.path.join(self.stack.dir, "up.bin")
        for size in (5000, 7):
            payload = os.urandom(size)
            with open(src, "wb") as f:
                f.write(payload)
            self.curl("-T", src, self.stack.url("/Notes/up.bin"))
            self.assertEqual(digest(self.curl(self.stack.url("/Notes/up.bin")).stdout), digest(payload))
            self.assertEqual(self.listing("/Notes/")["up.bin"], (False, size))
            self.assertEqual(self.stack.host("Notes", "up.bin"), payload)
        self.assertIn("up.bin", self.stack.gammu("getfilesystem"))
        self.curl("-Q", "DELE /Notes/up.bin", self.stack.url("/Notes/"), "--list-only")
        self.assertNotIn("up.bin", self.listing("/Notes/"))
        self.assertFalse(os.path.exists(os.path.join(self.stack.files, "Notes", "up.bin")))
        r = self.curl("-Q", "RNFR /Notes/readme.txt", "-Q", "RNTO /Notes/other.txt", self.stack.url("/"),
                      "--list-only", check=False)
        self.assertEqual(r.returncode, 21)
        self.assertIn("failed with 550", r.stderr.decode())
        self.assertIn("readme.txt", self.listing("/Notes/"))


class Lftp(NokiaCase):
    def lftp(self, script):
        cmd = ["lftp", "-c", "set ftp:passive-mode off; set net:max-retries 1; set net:timeout 30; "
               "set ftp:use-feat off; open -u %s,%s -p %d 127.0.0.1; %s" % (USER, PASSWORD, self.stack.port, script)]
        r = subprocess.run(cmd, capture_output=True, timeout=300)
        if r.returncode != 0:
            self.fail_with_log("lftp %s -> %d %s" % (script, r.returncode, r.stderr.decode()))
        return r.stdout.decode()

    def test_mirror_down_equals_the_phone_and_put_comes_back(self):
        out = os.path.join(self.stack.dir, "mirror")
        self.lftp("mirror / %s" % out)
        for path, data in self.host_tree().items():
            with self.subTest(path=path):
                folder = os.path.join(out, os.path.dirname(path).lstrip("/"))
                name = self.listed(path, os.listdir(folder))
                with open(os.path.join(folder, name), "rb") as f:
                    self.assertEqual(digest(f.read()), digest(data))
        src = os.path.join(self.stack.dir, "tone.mid")
        with open(src, "wb") as f:
            f.write(b"MThd" + os.urandom(300))
        self.lftp("cd /Gallery/Tones; put %s; mkdir New; cd New; put %s -o copy.mid" % (src, src))
        self.assertEqual(self.stack.host("Gallery", "Tones", "tone.mid"), open(src, "rb").read())
        self.assertEqual(self.stack.host("Gallery", "Tones", "New", "copy.mid"), open(src, "rb").read())
        self.lftp("cd /Gallery/Tones/New; rm copy.mid; cd ..; rmdir New")
        self.assertFalse(os.path.exists(os.path.join(self.stack.files, "Gallery", "Tones", "New")))


class Ftplib(NokiaCase):
    def retr(self, f, path):
        out = io.BytesIO()
        f.retrbinary("RETR " + path, out.write)
        return out.getvalue()

    def test_session_walks_makes_and_removes(self):
        f = self.stack.ftp()
        f.cwd("/Gallery/Images")
        self.assertEqual(f.pwd(), "/Gallery/Images")
        self.assertEqual(sorted(f.nlst()), sorted(os.listdir(os.path.join(self.stack.files, "Gallery", "Images"))))
        self.assertEqual(self.retr(f, "Beach.jpg"), self.stack.host("Gallery", "Images", "Beach.jpg"))
        self.assertTrue(f.sendcmd("CDUP").startswith("2"))
        self.assertEqual(f.pwd(), "/Gallery")
        f.mkd("Mine")
        f.cwd("Mine")
        f.storbinary("STOR a.bin", io.BytesIO(b"first"))
        f.storbinary("STOR a.bin", io.BytesIO(b"second, longer"))
        self.assertEqual(self.retr(f, "a.bin"), b"second, longer")
        self.assertEqual(self.stack.host("Gallery", "Mine", "a.bin"), b"second, longer")
        f.cwd("..")
        with self.assertRaisesRegex(ftplib.error_perm, "^550"):
            f.rmd("Mine")  # not while it holds a file
        f.delete("Mine/a.bin")
        f.rmd("Mine")
        self.assertNotIn("Mine", f.nlst())
        self.assertNotIn("Mine", self.stack.gammu("getfilesystem"))
        with self.assertRaisesRegex(ftplib.error_perm, "^550"):
            f.rename("/Notes/readme.txt", "/Notes/x.txt")
        f.quit()

    def test_non_ascii_and_tone_names(self):
        f = self.stack.ftp()
        tones = f.nlst("/Gallery/Tones")
        self.assertIn("Klingeltöne.mid", tones)
        self.assertEqual(self.retr(f, "/Gallery/Tones/Klingeltöne.mid"),
                         self.stack.host("Gallery", "Tones", "Klingeltöne.mid"))
        f.storbinary("STOR /Notes/Grüße.txt", io.BytesIO(b"umlaut"))
        self.assertIn("Grüße.txt", f.nlst("/Notes"))
        self.assertEqual(self.stack.host("Notes", "Grüße.txt"), b"umlaut")
        self.assertIn("Grüße.txt", self.stack.gammu("getfilesystem"))
        f.quit()


GROUPS = {"NokiaCurl": [Curl], "NokiaLftp": [Lftp], "NokiaFtplib": [Ftplib]}

if __name__ == "__main__":
    ARGS = parse_args(GROUPS, simdata=False)
    run_group(GROUPS[ARGS.group])
