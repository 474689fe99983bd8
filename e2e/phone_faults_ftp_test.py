#!/usr/bin/env python3
"""Phones that misbehave, end to end through HandsetFtpd: an upload the phone
stops part-way over a file it holds or has no room for, listings whose
entries carry names no path can reach or names longer than a folder entry
holds, and a long listing. handset-sim poses
as a Motorola V600 (OBEX folder browsing after "+MODE=22"), a Samsung
SGH-E700 (its file commands, block by block) or a Siemens ST55 (its "+QF"
commands, part by part); its fault switches make each case. Driven by curl in active mode and Python's ftplib with PORT."""
import ftplib
import io
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import handset_ftp_test as base  # noqa: E402
from ftpstack import CurlMixin, SimPtyStack, StackCase, digest  # noqa: E402

# Simulator profile, the host folder its files come from, the phone the
# server is set to, and the environment of its fixed waits.
PHONES = {
    "v600": ("v600", "v600-files", "Motorola V600", {"QEL_VIRTUAL_CLOCK": "1"}),
    "e700": ("samsung-e700", "e700-files", "SamSung E700", None),
    "st55": ("siemens-st55", "st55-files", "Siemens ST55", None),
}
KEEP = os.urandom(8000)


def Stack(phone, keep_in, more=None):
    """The phone on a pty with keep.bin (8,000 bytes) and the files of more
    ({name: content}) in the folder keep_in, and HandsetFtpd set to it."""
    profile, files, select, clock = PHONES[phone]

    def prepare(root):
        for name, data in dict(more or {}, **{"keep.bin": KEEP}).items():
            with open(os.path.join(root, keep_in, name), "wb") as f:
                f.write(data)

    return SimPtyStack(base.ARGS.bin, base.ARGS.simdata, profile, files, select, prefix="e2e-faults-", clock=clock,
                       prepare=prepare)


def retr(f, path):
    out = io.BytesIO()
    f.retrbinary("RETR " + path, out.write)
    return out.getvalue()


class PhoneCase(CurlMixin, StackCase):
    def make_stack(self):
        return Stack("v600", "audio")


class RefusedUpload(unittest.TestCase):
    """An upload of 50,000 bytes over keep.bin that the phone stops part-way.
    An OBEX phone stores a PUT only when it ends well: its keep.bin stays.
    A phone that writes block by block holds the blocks it took: that partial
    file is no copy of anything and is deleted. The ST55 writes each part of
    10,240 bytes as it takes it: refused at the first, it keeps its file. A
    phone whose storage is full, or fills, is answered 552 as the size cap is."""
    CASES = [
        # (phone, folder, fault switch, reply, what the phone then holds as keep.bin)
        ("v600", "audio", "obex putfail 5 0x60", "552", KEEP),  # Database Full on the 5th PUT packet
        ("e700", "Others", "set fs.cutwrite 2048", "552", None),  # memory full after 4 blocks of 512
        ("e700", "Others", "set fs.capacity 1", "552", KEEP),  # memory full before the first block
        ("st55", "Documents", "set qf.cutwrite 3", "550", None),  # memory full at the 3rd of 5 parts
        ("st55", "Documents", "set qf.cutwrite 1", "550", KEEP),  # memory full at the first part
    ]

    def test_the_phone_keeps_its_own_file_or_none_is_left_partial(self):
        for phone, folder, fault, reply, after in self.CASES:
            with self.subTest(phone=phone, fault=fault):
                stack = Stack(phone, folder)
                try:
                    stack.sim_control(fault)
                    f = stack.ftp()
                    with self.assertRaisesRegex(ftplib.error_perm, "^" + reply):
                        f.storbinary("STOR /%s/keep.bin" % folder, io.BytesIO(os.urandom(50000)))
                    names = f.nlst("/" + folder)
                    if after is None:
                        self.assertNotIn("keep.bin", names)
                    else:
                        self.assertIn("keep.bin", names)
                        self.assertEqual(digest(retr(f, "/%s/keep.bin" % folder)), digest(after))
                    f.quit()
                finally:
                    log = stack.log_text()
                    self.assertEqual(stack.stop(), 0, log[-4000:])


# Names a phone may send in a listing that no path can reach: a CR LF that
# would forge entries and a reply line inside the listing's data, a step out
# of the folder, names of other folders and the names of walk steps.
BAD_NAMES = [
    "evil\r\n226 Transfer complete.\r\n-rw-rw-rw-   1 user     group           1 Jan  1  2000 forged",
    "bare\nline",
    "../escape.txt",
    "a/b.txt",
    "/abs.txt",
    ".",
    "..",
    "",
]


def control_text(name):
    """A name as the simulator's control line writes it: backslash escapes,
    control bytes as \\xNN."""
    return "".join("\\\\" if ch == "\\" else "\\x%02x" % ord(ch) if ord(ch) < 0x20 or ch == "\x7f" else ch
                   for ch in name)


class Names(PhoneCase):
    def setUp(self):
        super().setUp()
        for name in BAD_NAMES:
            self.stack.sim_control("obex entry " + control_text(name))
        self.host_names = sorted(os.listdir(os.path.join(self.stack.files, "audio")))

    def test_list_and_nlst_show_only_entries_a_path_reaches(self):
        for args in ([], ["--list-only"]):
            with self.subTest(args=args):
                data = self.curl(*args, self.stack.url("/audio/")).stdout.decode()
                self.assertNotIn("226", data)
                lines = data.splitlines()
                shown = sorted(l.split(None, 8)[8] if not args else l for l in lines)
                self.assertEqual(shown, self.host_names)
        # Once per listing, not once per entry.
        self.assertEqual(self.stack.log_text().count("entries left out"), 2, self.stack.log_text()[-3000:])

    def test_paths_that_would_use_such_a_name_are_refused_without_asking_the_phone(self):
        f = self.stack.ftp()
        f.cwd("/audio")
        self.assertEqual(sorted(f.nlst()), self.host_names)
        asked = self.stack.sim_query("obex requests")
        # The transfers go with a data connection; the others are one line.
        send = {"RETR": lambda c: f.retrbinary(c, lambda b: None), "STOR": lambda c: f.storbinary(c, io.BytesIO(b"x"))}
        for cmd in ("RETR ..", "RETR .", "RETR sub/", "DELE ..", "DELE .", "RMD ..", "MKD ..", "STOR ..",
                    "RNFR ..", "RNFR /audio/."):
            with self.subTest(cmd=cmd):
                with self.assertRaisesRegex(ftplib.error_perm, "^550"):
                    send.get(cmd.split()[0], f.sendcmd)(cmd)
        self.assertEqual(self.stack.sim_query("obex requests"), asked)
        # Walk steps in a listing's path still walk.
        self.assertEqual(sorted(f.nlst("..")), sorted(os.listdir(self.stack.files)))
        f.quit()


def send(f, cmd):
    """One command as a client sends it: transfers with a data connection."""
    word = cmd.split()[0]
    if word == "RETR":
        return f.retrbinary(cmd, lambda b: None)
    if word == "STOR":
        return f.storbinary(cmd, io.BytesIO(b"x"))
    if word in ("LIST", "NLST"):
        return f.retrlines(cmd, lambda l: None)
    return f.sendcmd(cmd)


def phone_heard(stack, phone):
    """What the phone has been asked so far: the V600's OBEX requests, the
    E700's file commands in the server's log."""
    if phone == "v600":
        return stack.sim_query("obex requests")
    return [l for l in stack.log_text().splitlines() if l.startswith(("sendCmd", "Send Cmd", "cd : "))]


# Names holding control bytes: each would reach the client's terminal as it
# stands (ESC starts its escape sequences).
CONTROL_NAMES = ["esc\x1b[2Jclear.txt", "bell\x07.txt", "del\x7f.txt", "tab\there.txt"]


class ControlBytes(unittest.TestCase):
    """A phone listing names with control bytes: they are left out of LIST and
    NLST like the other names no path reaches. The E700 sends them as they
    are inside its quoted listing lines; the V600 in its XML listing, where
    ESC and BEL cannot stand at all."""
    CASES = [
        ("v600", "audio", ["obex entry " + control_text(n) for n in CONTROL_NAMES[2:]]),
        ("e700", "Others", ["set fs.extra " + control_text(";".join(CONTROL_NAMES))]),
    ]

    def test_listings_leave_them_out(self):
        for phone, folder, switches in self.CASES:
            with self.subTest(phone=phone):
                stack = Stack(phone, folder)
                try:
                    for line in switches:
                        stack.sim_control(line)
                    host = sorted(os.listdir(os.path.join(stack.files, folder)))
                    f = stack.ftp()
                    self.assertEqual(sorted(f.nlst("/" + folder)), host)
                    lines = []
                    f.retrlines("LIST /" + folder, lines.append)
                    self.assertEqual(sorted(l.split(None, 8)[8] for l in lines), host)
                    f.quit()
                    self.assertIn("entries left out", stack.log_text())
                finally:
                    log = stack.log_text()
                    self.assertEqual(stack.stop(), 0, log[-4000:])


# A name of 127 bytes, the most a folder entry holds, and one a byte longer.
FITS = "n" * 123 + ".bin"
LONG = FITS + "Z"


class LongNames(unittest.TestCase):
    """The phone holds FITS and LONG, whose first 127 bytes are FITS. LONG is
    left out of listings rather than shown cut (FITS twice, the wrong file
    served and deleted), and every command naming it, or a folder named so,
    is refused before the phone hears of it: 553 where the name would be
    made, 550 where it is looked for. The V600's requests (208 bytes at
    most) cannot carry a name of 127 bytes: FITS is only listed there."""
    CASES = [("e700", "Others", True), ("v600", "audio", False)]
    REFUSED = [
        ("STOR " + LONG, "553"), ("STOR %s/x.bin" % LONG, "553"), ("MKD " + LONG, "553"), ("RNTO " + LONG, "553"),
        ("RETR " + LONG, "550"), ("DELE " + LONG, "550"), ("RMD " + LONG, "550"), ("CWD " + LONG, "550"),
        ("RNFR " + LONG, "550"), ("NLST " + LONG, "550"), ("LIST %s/" % LONG, "550"),
    ]

    def test_long_names_are_never_cut(self):
        short, long_ = b"the short one", b"the long one"
        for phone, folder, fetch in self.CASES:
            with self.subTest(phone=phone):
                stack = Stack(phone, folder, {FITS: short, LONG: long_})
                try:
                    f = stack.ftp()
                    f.cwd("/" + folder)
                    names = f.nlst()
                    self.assertEqual(names.count(FITS), 1, names)
                    self.assertNotIn(LONG, names)
                    if fetch:
                        self.assertEqual(retr(f, FITS), short)
                    heard = phone_heard(stack, phone)
                    for cmd, reply in self.REFUSED:
                        with self.subTest(cmd=cmd.replace(LONG, "LONG")):
                            if cmd.startswith("RNTO"):
                                f.sendcmd("RNFR " + FITS)
                            with self.assertRaisesRegex(ftplib.error_perm, "^" + reply):
                                send(f, cmd)
                    self.assertEqual(phone_heard(stack, phone), heard)
                    self.assertIn("name of 128 bytes", stack.log_text())
                    self.assertEqual(f.nlst().count(FITS), 1)
                    if fetch:
                        self.assertEqual(retr(f, FITS), short)
                    f.quit()
                finally:
                    log = stack.log_text()
                    self.assertEqual(stack.stop(), 0, log[-4000:])


class LongListing(PhoneCase):
    def test_a_long_listing_arrives_whole_in_order(self):
        # 5,000 entries beside the folder's own: the lines go out in many pieces.
        self.stack.sim_control("obex bulk 5000 named")
        bulk = ["f%07d" % i for i in range(1, 5001)]
        own = sorted(os.listdir(os.path.join(self.stack.files, "audio")))
        names = self.curl("--list-only", self.stack.url("/audio/")).stdout.decode().splitlines()
        self.assertEqual(names, own + bulk)
        lines = self.curl(self.stack.url("/audio/")).stdout.decode().splitlines()
        self.assertEqual([l.split(None, 8)[8] for l in lines], own + bulk)


if __name__ == "__main__":
    base.main({"Uploads": [RefusedUpload], "Names": [Names, ControlBytes, LongNames], "Listing": [LongListing]})
