#!/usr/bin/env python3
"""The whole stack end to end: handset-sim posing as a Samsung SGH-E700 (or a
Siemens ST55, or a Symbian phone: symbian_ftp_test.py) on a pty, HandsetFtpd reaching it through FrontKit's registry,
GsmAtBase and the phone's plug-in over that serial link, driven by curl in
active mode, Python's ftplib with PORT and lftp. What the phone holds is checked against the host
folder the simulated phone was loaded from (it keeps its changes in memory, so
files stored over FTP are fetched back over FTP)."""
import ftplib
import io
import os
import socket
import subprocess
import sys
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ftpstack  # noqa: E402
from ftpstack import USER, PASSWORD, CurlMixin, digest  # noqa: E402,F401

ARGS = None
# Files the phone's plug-in keeps from uploads although the phone itself
# would take them: one in a folder only the plug-in refuses.
ALBUM_FILE = ("Photos", "My album1", "Holiday.jpg")
# The phones the stack poses as: simulator profile, the host folder its files
# come from, and the phone the server is set to.
PHONES = {
    "e700": ("samsung-e700", "e700-files", "SamSung E700"),
    "st55": ("siemens-st55", "st55-files", "Siemens ST55"),
    "s65": ("siemens-s65", "s65-files", "siemens S65"),
    "symbian": ("symbian", "symbian-files", "Korvane Symbian"),
    "sl45i": ("siemens-sl45i", "s45-files", "Siemens SL45i"),
    "e365": ("e365", "e365-files", "Motorola E365"),
}
# Phones whose fixed waits (the Symbian agent's and the S65's switch times) run on the
# virtual clock, in the simulator and in the server.
VIRTUAL_CLOCK = {"symbian", "s65"}


def Stack(phone="e700", extra=None):
    """handset-sim posing as the phone on a pty and HandsetFtpd in a working
    folder of their own; extra: {path under the phone's folder: content}."""
    profile, files, select = PHONES[phone]

    def prepare(root):
        # On the E700, one file in an album.
        if phone == "e700":
            with open(os.path.join(root, *ALBUM_FILE), "wb") as f:
                f.write(os.urandom(3000))
        for path, data in (extra or {}).items():
            with open(os.path.join(root, *path.split("/")), "wb") as f:
                f.write(data)

    return ftpstack.SimPtyStack(ARGS.bin, ARGS.simdata, profile, files, select,
                                clock={"QEL_VIRTUAL_CLOCK": "1"} if phone in VIRTUAL_CLOCK else None,
                                prepare=prepare)


class StackCase(CurlMixin, ftpstack.StackCase):
    PHONE = "e700"

    def make_stack(self):
        return Stack(self.PHONE)

    def curl_round_trip(self, root, folder, upload_folder, size):
        """The root's listing, a folder listed as the host holds it, every host
        file fetched unchanged, then a file of size bytes stored, fetched back,
        listed and deleted in upload_folder."""
        self.assertEqual(self.listing("/"), root)
        host = os.path.join(self.stack.files, *folder.strip("/").split("/"))
        self.assertEqual(self.listing(folder),
                         {n: (False, os.path.getsize(os.path.join(host, n))) for n in os.listdir(host)})
        for path, data in self.host_tree().items():
            with self.subTest(path=path):
                got = self.curl(self.stack.url(urllib.parse.quote(path))).stdout
                self.assertEqual(digest(got), digest(data))
        payload = os.urandom(size)
        src = os.path.join(self.stack.dir, "up.bin")
        with open(src, "wb") as f:
            f.write(payload)
        self.curl("-T", src, self.stack.url(upload_folder + "up.bin"))
        self.assertEqual(digest(self.curl(self.stack.url(upload_folder + "up.bin")).stdout), digest(payload))
        self.assertEqual(self.listing(upload_folder)["up.bin"], (False, len(payload)))
        r = self.curl("-Q", "DELE " + upload_folder + "up.bin", self.stack.url(upload_folder), "--list-only")
        self.assertNotIn("up.bin", r.stdout.decode())

    def lftp(self, script):
        cmd = ["lftp", "-c", "set ftp:passive-mode off; set ftp:ssl-allow no; set net:max-retries 1; "
               "set net:timeout 20; open -u %s,%s ftp://127.0.0.1:%d; %s" % (USER, PASSWORD, self.stack.port, script)]
        return subprocess.run(cmd, capture_output=True, cwd=self.stack.dir, timeout=300)

    def retr(self, f, path):
        out = io.BytesIO()
        f.retrbinary("RETR " + path, out.write)
        return out.getvalue()

    def transfer_to_us(self, f, command):
        """A transfer command over a data connection of our own, up to its
        150: the accepted data connection."""
        lst = socket.socket()
        lst.bind(("127.0.0.1", 0))
        lst.listen(1)
        lst.settimeout(60)
        port = lst.getsockname()[1]
        f.sendcmd("PORT 127,0,0,1,%d,%d" % (port >> 8, port & 255))
        f.putcmd(command)
        data, _ = lst.accept()
        lst.close()
        self.assertTrue(f.getresp().startswith("150"))
        data.settimeout(60)
        return data



class Curl(StackCase):
    def test_list_the_root_and_a_folder(self):
        self.assertEqual(self.listing("/"), {n: (True, 0) for n in os.listdir(self.stack.files)})
        others = os.path.join(self.stack.files, "Others")
        self.assertEqual(self.listing("/Others/"),
                         {n: (False, os.path.getsize(os.path.join(others, n))) for n in os.listdir(others)})
        # Folders come before files, and the file's last part after a blank.
        self.assertEqual(self.listing("/Photos/My%20photos/"), {"Photo001.jpg": (False, 1576)})
        names = self.curl("--list-only", self.stack.url("/Photos/")).stdout.decode().splitlines()
        self.assertEqual(sorted(names), ["My album1", "My photos"])

    def test_every_file_fetched_equals_the_host_copy(self):
        for path, data in self.host_tree().items():
            with self.subTest(path=path):
                got = self.curl(self.stack.url(path.replace(" ", "%20"))).stdout
                self.assertEqual(digest(got), digest(data))

    def test_store_then_fetch_back(self):
        payload = os.urandom(40000)
        src = os.path.join(self.stack.dir, "up.bin")
        with open(src, "wb") as f:
            f.write(payload)
        self.curl("-T", src, self.stack.url("/Images/up.bin"))
        self.assertEqual(digest(self.curl(self.stack.url("/Images/up.bin")).stdout), digest(payload))
        self.assertEqual(self.listing("/Images/")["up.bin"], (False, len(payload)))

    def test_quoted_delete_and_refusals(self):
        # DELE works where the phone allows it; rename and folders it does not
        # do at all, and the root takes no file: each answers 550 and nothing moves.
        r = self.curl("-Q", "DELE /Others/readme.txt", self.stack.url("/Others/"), "--list-only")
        self.assertNotIn("readme.txt", r.stdout.decode())
        for cmds in (["RNFR /Images/Logo.bmp", "RNTO /Images/New.bmp"], ["MKD /Others/new"],
                     ["RMD /Photos/My album1"], ["DELE /Sounds"]):
            quoted = [a for cmd in cmds for a in ("-Q", cmd)]
            r = self.curl(*quoted, self.stack.url("/"), "--list-only", check=False)
            self.assertEqual(r.returncode, 21, cmds)  # a quoted command failed
            self.assertIn("failed with 550", r.stderr.decode())
        self.assertIn("Logo.bmp", self.listing("/Images/"))
        self.assertEqual(sorted(self.listing("/Photos/")), ["My album1", "My photos"])
        self.assertEqual(sorted(self.listing("/Sounds/")), ["My sounds"])


class Ftplib(StackCase):
    def test_session_walks_fetches_stores_and_deletes(self):
        f = self.stack.ftp()
        self.assertTrue(f.sendcmd("SYST").startswith("215"))
        f.cwd("/Photos/My photos")
        self.assertEqual(f.pwd(), "/Photos/My photos")
        self.assertEqual(digest(self.retr(f, "Photo001.jpg")),
                         digest(self.stack.host("Photos", "My photos", "Photo001.jpg")))
        f.cwd("..")
        self.assertEqual(f.pwd(), "/Photos")
        self.assertTrue(f.sendcmd("CDUP").startswith("200"))
        self.assertEqual(f.pwd(), "/")
        # Some hundred blocks each way over the serial link.
        payload = os.urandom(150000)
        f.cwd("Others")
        f.storbinary("STOR big.bin", io.BytesIO(payload))
        self.assertEqual(digest(self.retr(f, "big.bin")), digest(payload))
        self.assertEqual(digest(self.retr(f, "/Others/big.bin")), digest(payload))
        lines = []
        f.dir(lines.append)
        self.assertTrue(any(l.endswith(" big.bin") and " 150000 " in l for l in lines), lines)
        # A stored file replaces one of the same name whole.
        f.storbinary("STOR big.bin", io.BytesIO(b"short now"))
        self.assertEqual(self.retr(f, "big.bin"), b"short now")
        self.assertTrue(f.delete("big.bin").startswith("250"))
        self.assertNotIn("big.bin", f.nlst())
        with self.assertRaisesRegex(ftplib.error_perm, "550"):
            f.delete("big.bin")
        self.assertEqual(f.pwd(), "/Others")
        self.assertTrue(f.quit().startswith("221"))

    def test_non_ascii_names(self):
        f = self.stack.ftp()
        f.encoding = "utf-8"
        self.assertEqual(self.retr(f, "/Others/Grüße.txt"), self.stack.host("Others", "Grüße.txt"))
        f.storbinary("STOR /Others/Übersicht.txt", io.BytesIO(b"umlaut"))
        self.assertIn("Übersicht.txt", f.nlst("/Others"))
        self.assertEqual(self.retr(f, "/Others/Übersicht.txt"), b"umlaut")
        f.quit()

    def test_what_the_phone_does_not_do_is_refused(self):
        f = self.stack.ftp()
        before = sorted(f.nlst("/Images"))
        for call in (lambda: f.rename("/Images/Logo.bmp", "/Images/Renamed.bmp"),
                     lambda: f.mkd("/Images/Sub"),
                     lambda: f.rmd("/Photos/My album1"),
                     lambda: f.cwd("/No such folder")):
            with self.assertRaisesRegex(ftplib.error_perm, "^550 Requested action not taken"):
                call()
        self.assertEqual(sorted(f.nlst("/Images")), before)
        self.assertEqual(sorted(f.nlst("/Photos")), ["My album1", "My photos"])
        self.assertEqual(f.pwd(), "/")
        f.quit()

    def test_read_only_folders_refuse_uploads_and_keep_their_files(self):
        f = self.stack.ftp()
        album = "/" + "/".join(ALBUM_FILE)
        original = self.stack.host(*ALBUM_FILE)
        # The root and /Sounds are read-only on the phone; the plug-in keeps
        # uploads out of the albums too. A refused upload over a file that is
        # there must leave it as it was.
        for target in ("/stray.txt", "/Sounds/stray.txt", album):
            with self.subTest(target=target):
                with self.assertRaisesRegex(ftplib.error_perm, "^550"):
                    f.storbinary("STOR " + target, io.BytesIO(b"not wanted"))
        self.assertEqual(sorted(f.nlst("/")), ["Images", "Others", "Photos", "Sounds"])
        self.assertEqual(sorted(f.nlst("/Sounds")), ["My sounds"])
        self.assertEqual(digest(self.retr(f, album)), digest(original))
        f.quit()

    def test_upload_the_phone_refuses_keeps_the_old_file(self):
        # The phone takes no file over 1000 bytes: it refuses the upload before
        # any data and still holds its own copy.
        self.stack.sim_control("set fs.maxfile 1000")
        f = self.stack.ftp()
        with self.assertRaisesRegex(ftplib.error_perm, "^55[02]"):
            f.storbinary("STOR /Others/readme.txt", io.BytesIO(os.urandom(4000)))
        self.assertEqual(self.retr(f, "/Others/readme.txt"), self.stack.host("Others", "readme.txt"))
        f.quit()

    def test_stalled_or_broken_upload_leaves_the_phones_file(self):
        original = self.stack.host("Others", "readme.txt")
        for how in ("stall", "reset"):
            with self.subTest(how=how):
                f = self.stack.ftp()
                data = self.transfer_to_us(f, "STOR /Others/readme.txt")
                data.sendall(b"PART")
                if how == "reset":
                    data.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
                    data.close()
                with self.assertRaisesRegex(ftplib.error_temp, "^4(26|51)"):
                    f.getresp()
                data.close()
                self.assertEqual(self.retr(f, "/Others/readme.txt"), original)
                f.quit()

    def test_listing_a_folder_the_phone_does_not_have_is_550(self):
        f = self.stack.ftp()
        for call in (lambda: f.nlst("/Others/nosuch"), lambda: f.dir("/Photos/nosuch", lambda line: None)):
            with self.assertRaisesRegex(ftplib.error_perm, "^550"):
                call()
        self.assertEqual(f.nlst("/Images/"), f.nlst("/Images"))
        f.quit()

    def test_two_sessions_keep_their_own_folders_on_one_phone(self):
        a, b = self.stack.ftp(), self.stack.ftp()
        a.cwd("/Others")
        b.cwd("/Images")
        a.storbinary("STOR note.txt", io.BytesIO(b"from a"))
        b.storbinary("STOR note.txt", io.BytesIO(b"from b"))
        self.assertEqual(self.retr(a, "note.txt"), b"from a")
        self.assertEqual(self.retr(b, "note.txt"), b"from b")
        b.delete("note.txt")
        self.assertIn("note.txt", a.nlst())
        self.assertNotIn("note.txt", b.nlst())
        self.assertEqual((a.pwd(), b.pwd()), ("/Others", "/Images"))
        a.quit()
        b.quit()

    def test_the_phone_is_reconnected_for_the_next_client(self):
        f = self.stack.ftp()
        f.storbinary("STOR /Images/kept.bin", io.BytesIO(b"kept"))
        f.quit()
        # The last client's exit drops the phone; the next one connects again
        # and sees what the phone kept.
        self.wait_phone_dropped()
        g = self.stack.ftp()
        self.assertEqual(self.retr(g, "/Images/kept.bin"), b"kept")
        g.quit()
        self.assertGreaterEqual(self.stack.log_text().count("MsMng_connect OK_END"), 2)


class St55(StackCase):
    """The Siemens ST55 over its "+QF" file commands: list, fetch, store and
    delete in any folder; no rename and no new folders."""
    PHONE = "st55"

    def test_curl_lists_fetches_and_stores(self):
        # Four parts of 10240 bytes and a short one.
        self.curl_round_trip({"Documents": (True, 0), "ml": (True, 0)}, "/ml/ri/", "/ml/im/", 45000)

    def test_lftp_session(self):
        payload = os.urandom(23000)
        with open(os.path.join(self.stack.dir, "local.bin"), "wb") as f:
            f.write(payload)
        r = self.lftp("cd /Documents; put local.bin -o Übertrag.bin; get Übertrag.bin -o back.bin; "
                      "cls -1; get Grüße.txt -o gruesse.txt; rm Übertrag.bin; cls -1 /ml")
        self.assertEqual(r.returncode, 0, r.stderr.decode() + self.stack.log_text()[-3000:])
        out = r.stdout.decode("utf-8")
        self.assertIn("Übertrag.bin", out)
        self.assertIn("ri", out)
        with open(os.path.join(self.stack.dir, "back.bin"), "rb") as f:
            self.assertEqual(digest(f.read()), digest(payload))
        with open(os.path.join(self.stack.dir, "gruesse.txt"), "rb") as f:
            self.assertEqual(f.read(), self.stack.host("Documents", "Grüße.txt"))
        g = self.stack.ftp()
        g.encoding = "utf-8"
        self.assertNotIn("Übertrag.bin", g.nlst("/Documents"))
        g.quit()

    def test_ftplib_session_refusals_and_reconnect(self):
        f = self.stack.ftp()
        f.encoding = "utf-8"
        f.cwd("/Documents")
        self.assertEqual(self.retr(f, "Grüße.txt"), self.stack.host("Documents", "Grüße.txt"))
        f.storbinary("STOR Übersicht.txt", io.BytesIO(b"umlaut"))
        self.assertIn("Übersicht.txt", f.nlst())
        self.assertEqual(self.retr(f, "/Documents/Übersicht.txt"), b"umlaut")
        # The phone renames nothing and makes no folders.
        for call in (lambda: f.rename("Übersicht.txt", "Neu.txt"), lambda: f.mkd("/Documents/Sub")):
            with self.assertRaisesRegex(ftplib.error_perm, "^550"):
                call()
        self.assertTrue(f.delete("Übersicht.txt").startswith("250"))
        with self.assertRaisesRegex(ftplib.error_perm, "^550"):
            f.delete("Übersicht.txt")
        f.storbinary("STOR /ml/ri/kept.mmf", io.BytesIO(b"MMMD-kept"))
        f.quit()
        # The last client's exit drops the phone; the next one connects again
        # and sees what the phone kept.
        self.wait_phone_dropped()
        g = self.stack.ftp()
        self.assertEqual(self.retr(g, "/ml/ri/kept.mmf"), b"MMMD-kept")
        g.quit()
        self.assertGreaterEqual(self.stack.log_text().count("MsMng_connect OK_END"), 2)


class St55Streams(StackCase):
    """A large file on the ST55's line (115200 baud: about 14 s) goes to
    the client as the phone sends it, and a client that leaves holds the
    phone where it left. The phone reads the file a 1 KiB block at a time as
    its cable takes it (hardware flow control), and counts the blocks."""
    PHONE = "st55"
    BLOCKS = 160
    BIG = os.urandom(BLOCKS * 1024)

    def make_stack(self):
        return Stack(self.PHONE, {"Documents/big.bin": self.BIG})

    def blocks(self):
        return int(self.stack.sim_query("get qf.blocks")[0])

    def start_retr(self):
        """A RETR of the large file on the paced line, up to its 150: the
        control connection and the data connection."""
        self.stack.sim_control("baud 115200")
        f = self.stack.ftp()
        return f, self.transfer_to_us(f, "RETR /Documents/big.bin")

    def test_the_150_comes_while_the_phone_has_read_few_blocks(self):
        f, data = self.start_retr()
        # The whole file takes the line some 14 s; a few blocks have crossed.
        self.assertLess(self.blocks(), self.BLOCKS // 3)
        got = b""
        while True:
            chunk = data.recv(65536)
            if not chunk:
                break
            got += chunk
        data.close()
        self.assertTrue(f.getresp().startswith("226"))
        self.assertEqual(digest(got), digest(self.BIG))
        self.assertEqual(self.blocks(), self.BLOCKS)
        f.quit()
        # curl gets it whole, from the first block on.
        self.stack.sim_control("baud 0")
        self.assertEqual(digest(self.curl(self.stack.url("/Documents/big.bin")).stdout), digest(self.BIG))

    def test_a_client_that_leaves_holds_the_phone_at_the_next_block(self):
        f, data = self.start_retr()
        got = b""
        while len(got) < 10000:
            got += data.recv(65536)
        # The client goes as one that gave up does: the data connection reset, the control connection closed.
        data.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
        data.close()
        f.close()
        deadline = time.time() + 60
        while "the client left" not in self.stack.log_text():
            self.assertLess(time.time(), deadline, self.stack.log_text()[-3000:])
            time.sleep(0.05)
        left = self.blocks()
        self.wait_phone_dropped()
        time.sleep(1)
        # At 115200 baud a phone not held would have sent some 11 blocks more a second.
        self.assertLessEqual(self.blocks(), left + 8)
        self.assertLess(self.blocks(), self.BLOCKS // 2)
        self.assertIn("426 ", self.stack.log_text())
        # The line let go ends what the phone was sending: the next client finds it ready.
        self.stack.sim_control("baud 0")
        g = self.stack.ftp()
        g.encoding = "utf-8"
        self.assertEqual(self.retr(g, "/Documents/Grüße.txt"), self.stack.host("Documents", "Grüße.txt"))
        g.quit()


class E365(unittest.TestCase):
    """The Motorola E365 keeps its %PCTL file folder to its own stores and
    hands none out: the server has no folder to show and says so."""

    def setUp(self):
        self.stack = Stack("e365")

    def tearDown(self):
        self.stack.stop()

    def test_a_phone_without_a_folder_is_refused(self):
        ftpstack.assert_refused_without_folder(self, self.stack, "libMotorolaE365.so")


class Sl45i(StackCase):
    """The Siemens SL45i: files over OBEX in the phone's binary cable mode,
    non-ASCII names in the phone's own encoding, renames and new folders."""
    PHONE = "sl45i"

    def test_curl_lists_fetches_stores_deletes_renames_and_makes_folders(self):
        self.assertEqual(self.listing("/"), {n: (True, 0) for n in os.listdir(self.stack.files)})
        tones = self.listing(urllib.parse.quote("/Ringing tone/"))
        self.assertEqual(tones["中文.mid"], (False, len(self.stack.host("Ringing tone", "中文.mid"))))
        for path in ("/Pictures/Grüße.bmp", "/Ringing tone/中文.mid"):
            with self.subTest(path=path):
                got = self.curl(self.stack.url(urllib.parse.quote(path))).stdout
                self.assertEqual(digest(got), digest(self.stack.host(*path.strip("/").split("/"))))
        payload = os.urandom(30000)
        src = os.path.join(self.stack.dir, "up.bin")
        with open(src, "wb") as f:
            f.write(payload)
        url = self.stack.url(urllib.parse.quote("/Misc/Übersicht.bin"))
        self.curl("-T", src, url)
        self.assertEqual(digest(self.curl(url).stdout), digest(payload))
        self.curl("-Q", "RNFR /Misc/Übersicht.bin", "-Q", "RNTO /Misc/renamed.bin", "-Q", "MKD /Misc/Neu",
                  "-Q", "DELE /Misc/readme.txt", self.stack.url("/Misc/"), "--list-only")
        self.assertEqual(self.listing("/Misc/"), {"Neu": (True, 0), "renamed.bin": (False, len(payload))})

    def test_lftp_sessions_fetch_both_names_store_and_reconnect(self):
        def lftp(script):
            r = self.lftp(script)
            self.assertEqual(r.returncode, 0, r.stderr.decode() + self.stack.log_text()[-3000:])
            return r.stdout.decode("utf-8")

        self.assertIn("中文.mid", lftp("cls -1 '/Ringing tone'"))
        lftp("get '/Pictures/Grüße.bmp' -o a.bmp; get '/Ringing tone/中文.mid' -o b.mid")
        for local, parts in (("a.bmp", ("Pictures", "Grüße.bmp")), ("b.mid", ("Ringing tone", "中文.mid"))):
            with open(os.path.join(self.stack.dir, local), "rb") as f:
                self.assertEqual(digest(f.read()), digest(self.stack.host(*parts)))
        with open(os.path.join(self.stack.dir, "c.txt"), "wb") as f:
            f.write(b"lftp was here")
        lftp("put c.txt -o /Misc/c.txt")
        # Each lftp run is a session of its own: the phone is dropped and connected again.
        self.wait_phone_dropped()
        self.assertIn("c.txt", lftp("cls -1 /Misc"))
        self.assertGreaterEqual(self.stack.log_text().count("MsMng_connect OK_END"), 2)


class S65(StackCase):
    """The Siemens S65 over its cable: every folder command switches the line
    from AT commands to OBEX ("^SQWE=3") and the plug-in's cleanup switches it
    back; folders and files are the phone's OBEX folder browsing."""
    PHONE = "s65"

    def test_curl_lists_fetches_stores_and_deletes(self):
        self.curl_round_trip({"Data": (True, 0)}, "/Data/Sounds/", "/Data/Pictures/", 30000)

    def test_lftp_session_with_a_new_folder_and_non_ascii_names(self):
        payload = os.urandom(12000)
        with open(os.path.join(self.stack.dir, "local.bin"), "wb") as f:
            f.write(payload)
        r = self.lftp("mkdir /Data/Töne; cd /Data/Töne; put local.bin -o Klänge.bin; get Klänge.bin -o back.bin; "
                      "cls -1; rm Klänge.bin; cls -1 /Data")
        self.assertEqual(r.returncode, 0, r.stderr.decode() + self.stack.log_text()[-3000:])
        out = r.stdout.decode("utf-8")
        self.assertIn("Klänge.bin", out)
        self.assertIn("Töne", out)
        with open(os.path.join(self.stack.dir, "back.bin"), "rb") as f:
            self.assertEqual(digest(f.read()), digest(payload))

    def test_ftplib_rename_refused_and_a_reconnect_finds_the_phone_in_at_mode(self):
        f = self.stack.ftp()
        f.storbinary("STOR /Data/Sounds/kept.mid", io.BytesIO(b"MThd-kept"))
        # The S65's folder has no rename.
        with self.assertRaisesRegex(ftplib.error_perm, "^550"):
            f.rename("/Data/Sounds/kept.mid", "/Data/Sounds/moved.mid")
        f.quit()
        # The last client's exit cleans the plug-in up (the line goes back to
        # AT commands); the next client connects over AT again.
        self.wait_phone_dropped()
        g = self.stack.ftp()
        self.assertEqual(self.retr(g, "/Data/Sounds/kept.mid"), b"MThd-kept")
        g.quit()
        self.assertGreaterEqual(self.stack.log_text().count("MsMng_connect OK_END"), 2)


class Peers(StackCase):
    """Real clients as their users run them: curl fetching files in parallel,
    and files on a slow line reaching curl, lftp and ftplib, each client's
    time-out below the time the phone takes for the file."""
    PARALLEL = {"Others/par%d.bin" % i: os.urandom(2000 + 100 * i) for i in range(8)}
    TWENTY = {"Others/twenty%d.bin" % i: os.urandom(30000) for i in range(20)}
    SLOW = os.urandom(24000)
    LARGE = os.urandom(130000)

    def make_stack(self):
        return Stack(self.PHONE, dict(self.PARALLEL, **self.TWENTY,
                                      **{"Others/slow.bin": self.SLOW, "Others/large.bin": self.LARGE}))

    def curl_parallel(self, files):
        # Each transfer has time for all of them one after the other.
        args = ["--max-time", "360"]
        for path in files:
            args += ["-o", os.path.join(self.stack.dir, os.path.basename(path)), self.stack.url("/" + path)]
        self.curl("-Z", *args)
        for path, data in files.items():
            with open(os.path.join(self.stack.dir, os.path.basename(path)), "rb") as f:
                self.assertEqual(digest(f.read()), digest(data), path)

    def test_curl_fetches_eight_files_in_parallel(self):
        self.curl_parallel(self.PARALLEL)

    def test_twenty_files_in_parallel_each_wait_their_turn_on_a_paced_line(self):
        # 600 KB at 115200 baud: about a minute of the phone, twice the 30 s
        # (PhoneWaitMs) a command waits for a phone that moves nothing; the
        # last ones wait their turn all that time, and none gets 450.
        self.stack.sim_control("baud 115200")
        self.curl_parallel(self.TWENTY)
        self.assertNotIn("TX ACK: 450", self.stack.log_text())

    def test_a_file_on_a_slow_line_flows_to_each_client_from_the_start(self):
        # 9600 baud: about 135 s for the large file, past curl's own 120 s
        # wait for a reply, and 26 s for the other, past the 10 s that lftp
        # and ftplib are given here; the bytes come on as the phone sends them.
        # A block of the phone takes 0.6 s at this speed: 10 s keeps three
        # times that on a machine five times as slow. Reaching the phone
        # (1.7 s at this speed) is left to a session held open meanwhile.
        self.stack.sim_control("baud 9600")
        out = os.path.join(self.stack.dir, "large-curl.bin")
        r = subprocess.run(["curl", "-sS", "--disable-eprt", "-P", "127.0.0.1", "-o", out,
                            self.stack.url("/Others/large.bin")], capture_output=True, timeout=540)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        with open(out, "rb") as f:
            self.assertEqual(digest(f.read()), digest(self.LARGE))
        held = self.stack.ftp()
        self.assertTrue(held.sendcmd("CWD /Others").startswith("250"))
        r = subprocess.run(["lftp", "-c", "set ftp:passive-mode off; set ftp:ssl-allow no; set net:max-retries 1; "
                            "set net:timeout 10; open -u %s,%s ftp://127.0.0.1:%d; "
                            "get /Others/slow.bin -o slow-lftp.bin" % (USER, PASSWORD, self.stack.port)],
                           capture_output=True, cwd=self.stack.dir, timeout=300)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        with open(os.path.join(self.stack.dir, "slow-lftp.bin"), "rb") as f:
            self.assertEqual(digest(f.read()), digest(self.SLOW))
        f = ftplib.FTP()
        f.connect("127.0.0.1", self.stack.port, timeout=10)
        f.set_pasv(False)
        f.login(USER, PASSWORD)
        self.assertEqual(digest(self.retr(f, "/Others/slow.bin")), digest(self.SLOW))
        f.quit()
        held.quit()

    def test_sigterm_ends_the_server_while_a_file_flows(self):
        # At 9600 baud the large file takes over two minutes; SIGTERM ends the
        # server at the phone's next piece: the client's copy is cut, the
        # phone let go, and the program ends 0 (tearDown checks it).
        self.stack.sim_control("baud 9600")
        out = os.path.join(self.stack.dir, "cut.bin")
        curl = subprocess.Popen(["curl", "-sS", "--disable-eprt", "-P", "127.0.0.1", "-o", out,
                                 self.stack.url("/Others/large.bin")], stderr=subprocess.PIPE)
        try:
            deadline = time.time() + 60
            while (not os.path.exists(out) or os.path.getsize(out) == 0) and time.time() < deadline:
                time.sleep(0.1)
            self.assertGreater(os.path.getsize(out), 0, self.stack.log_text()[-3000:])
            t0 = time.time()
            self.stack.ftpd.terminate()
            self.assertEqual(self.stack.ftpd.wait(timeout=60), 0)
            self.assertLess(time.time() - t0, 15, self.stack.log_text()[-3000:])
            self.assertNotEqual(curl.wait(timeout=60), 0)
            self.assertLess(os.path.getsize(out), len(self.LARGE))
        finally:
            if curl.poll() is None:
                curl.kill()
            curl.wait()
            curl.stderr.close()

    def test_a_file_that_fails_the_phones_check_never_ends_as_a_whole_file(self):
        self.stack.sim_control("set fs.badcrc 1000000")
        r = self.curl(self.stack.url("/Others/par0.bin"), check=False)
        self.assertNotEqual(r.returncode, 0)
        f = self.stack.ftp()
        with self.assertRaisesRegex(ftplib.error_temp, "^451"):
            self.retr(f, "/Others/par1.bin")
        f.close()
        log = self.stack.log_text()
        self.assertIn("451 Requested action aborted", log)
        self.assertNotIn("226 Transfer complete.", log)
        # The phone stays usable.
        self.stack.sim_control("set fs.badcrc 0")
        self.assertEqual(digest(self.curl(self.stack.url("/Others/par2.bin")).stdout),
                         digest(self.PARALLEL["Others/par2.bin"]))


def main(groups):
    """Runs the group of test cases named on the command line; exits with its outcome."""
    global ARGS
    ARGS = ftpstack.parse_args(groups)
    ftpstack.run_group(groups[ARGS.group])


if __name__ == "__main__":
    main({"Curl": [Curl], "Ftplib": [Ftplib], "St55": [St55, St55Streams], "S65": [S65], "Sl45i": [Sl45i], "E365": [E365],
          "Peers": [Peers]})
