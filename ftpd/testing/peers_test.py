#!/usr/bin/env python3
"""HandsetFtpd against real FTP clients: curl and lftp in active mode and
Python's ftplib with PORT, over the test plug-in's folder. Each test starts the
server program in a working folder of its own (ini/set.ini, MsMngPlugs/ with the
test connection library and plug-in, files/ as the phone's folder)."""
import argparse
import ftplib
import hashlib
import io
import os
import resource
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "platform", "testing"))
from freeport import free_port  # noqa: E402

ARGS = None
USER, PASSWORD = "phoneuser", "s3cret-pw"


def digest(data):
    return hashlib.sha256(data).hexdigest()


def file_digest(path):
    with open(path, "rb") as f:
        return digest(f.read())


class Server:
    """One HandsetFtpd process in its own working folder."""

    def __init__(self, login=True, env=None, settings=None):
        self.dir = tempfile.mkdtemp(prefix="ftpd-peers-")
        self.files = os.path.join(self.dir, "files")
        os.makedirs(os.path.join(self.files, "sub"))
        os.makedirs(os.path.join(self.dir, "ini"))
        plugs = os.path.join(self.dir, "MsMngPlugs")
        os.makedirs(plugs)
        for lib in ("libTestLink.so", "libTestPlug.so"):
            shutil.copy(os.path.join(ARGS.plugs, lib), plugs)
        self.port, self.tunnel = free_port(), free_port()
        lines = ["[comset]", "SelectPhone=TestLink", "ComType=Test", "[ftpd]",
                 "TestFtpPort=%d" % self.port, "TestTunnelPort=%d" % self.tunnel]
        if login:
            lines += ["User=" + USER, "Password=" + PASSWORD]
        lines += settings or []
        with open(os.path.join(self.dir, "ini", "set.ini"), "w") as f:
            f.write("\n".join(lines) + "\n")
        self.env = dict(os.environ, QEL_TESTFLD_ROOT=self.files, QEL_RUN_DIR=self.dir,
                        ASAN_OPTIONS="detect_leaks=1")
        self.env.update(env or {})
        self.log = os.path.join(self.dir, "server.log")
        self.proc = None

    def put(self, name, data):
        path = os.path.join(self.files, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def start(self):
        self.proc = self.spawn()
        deadline = time.time() + 20
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise AssertionError("server ended with %d:\n%s" % (self.proc.returncode, self.log_text()))
            if "MiniFTPD active" in self.log_text():
                return self
            time.sleep(0.05)
        raise AssertionError("server did not start:\n" + self.log_text())

    def spawn(self):
        return subprocess.Popen([os.path.join(ARGS.bin, "HandsetFtpd")], cwd=self.dir, env=self.env,
                                stdout=open(self.log, "ab"), stderr=subprocess.STDOUT)

    def log_text(self):
        with open(self.log, errors="replace") as f:
            return f.read()

    def tunnel_cmd(self, line):
        with socket.create_connection(("127.0.0.1", self.tunnel), timeout=10) as s:
            s.sendall(line.encode() + b"\r\n")
            return s.recv(256).decode().strip()

    def stop(self):
        if self.proc and self.proc.poll() is None:
            try:
                self.tunnel_cmd("SOPT EXIT")
                self.proc.wait(timeout=15)
            except Exception:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)

    def ftp(self, login=True):
        f = ftplib.FTP()
        f.connect("127.0.0.1", self.port, timeout=20)
        f.set_pasv(False)
        if login:
            f.login(USER, PASSWORD)
        return f

    def url(self, path="/", password=PASSWORD):
        return "ftp://%s:%s@127.0.0.1:%d%s" % (USER, password, self.port, path)


class Raw:
    """A bare control connection: bytes as written, replies line by line."""

    def __init__(self, port, greet=True, timeout=20):
        self.s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.buf = b""
        self.greeting = self.line() if greet else None

    def line(self):
        while b"\r\n" not in self.buf:
            chunk = self.s.recv(4096)
            if not chunk:
                raise EOFError(self.buf)
            self.buf += chunk
        text, self.buf = self.buf.split(b"\r\n", 1)
        return text.decode("latin-1")

    def cmd(self, text):
        self.s.sendall(text.encode("latin-1") + b"\r\n")
        return self.line()

    def login(self):
        assert self.cmd("USER " + USER).startswith("331")
        assert self.cmd("PASS " + PASSWORD).startswith("230")
        return self

    def data_listener(self):
        """A listening socket for the server's data connection, named by PORT."""
        lst = socket.socket()
        lst.bind(("127.0.0.1", 0))
        lst.listen(1)
        lst.settimeout(20)
        port = lst.getsockname()[1]
        reply = self.cmd("PORT 127,0,0,1,%d,%d" % (port >> 8, port & 255))
        assert reply.startswith("200"), reply
        return lst

    def close(self):
        self.s.close()


class ServerCase(unittest.TestCase):
    login = True
    env = None
    settings = None

    def setUp(self):
        self.srv = Server(self.login, self.env, self.settings)
        self.payload = os.urandom(150000)
        self.srv.put("a.bin", self.payload)
        self.srv.put("x.txt", b"root copy")
        with open(os.path.join(self.srv.files, "sub", "x.txt"), "wb") as f:
            f.write(b"sub copy")
        os.makedirs(os.path.join(self.srv.files, "empty"))
        self.srv.start()
        self.local = tempfile.mkdtemp(prefix="ftpd-client-")

    def tearDown(self):
        self.srv.stop()
        shutil.rmtree(self.local, ignore_errors=True)

    def on_phone(self, *parts):
        return os.path.join(self.srv.files, *parts)


class Curl(ServerCase):
    def curl(self, *args, check=True):
        cmd = ["curl", "-sS", "--disable-eprt", "-P", "127.0.0.1", "--max-time", "60"] + list(args)
        r = subprocess.run(cmd, capture_output=True)
        if check and r.returncode != 0:
            self.fail("%s -> %d %s\n%s" % (cmd, r.returncode, r.stderr.decode(), self.srv.log_text()[-3000:]))
        return r

    def test_list_nlst_and_retr(self):
        listing = self.curl(self.srv.url("/")).stdout.decode()
        self.assertRegex(listing, r"(?m)^-rw-rw-rw- +1 user +group +150000 \w{3} +\d+ +[\d:]+ a\.bin\r?$")
        self.assertRegex(listing, r"(?m)^drw-rw-rw- .* sub\r?$")
        names = self.curl("--list-only", self.srv.url("/")).stdout.decode().split()
        self.assertEqual(sorted(names), ["a.bin", "empty", "sub", "x.txt"])
        got = self.curl(self.srv.url("/a.bin")).stdout
        self.assertEqual(digest(got), digest(self.payload))
        self.assertEqual(self.curl(self.srv.url("/sub/x.txt")).stdout, b"sub copy")

    def test_stor_into_a_folder(self):
        src = os.path.join(self.local, "up.bin")
        with open(src, "wb") as f:
            f.write(self.payload[::-1])
        self.curl("-T", src, self.srv.url("/sub/up.bin"))
        self.assertEqual(file_digest(self.on_phone("sub", "up.bin")), digest(self.payload[::-1]))

    def test_quoted_commands(self):
        self.curl("-Q", "MKD made", "-Q", "RNFR x.txt", "-Q", "RNTO y.txt", "-Q", "DELE a.bin",
                  "-Q", "RMD empty", self.srv.url("/"), "--list-only")
        self.assertTrue(os.path.isdir(self.on_phone("made")))
        self.assertFalse(os.path.exists(self.on_phone("x.txt")))
        self.assertEqual(open(self.on_phone("y.txt"), "rb").read(), b"root copy")
        self.assertFalse(os.path.exists(self.on_phone("a.bin")))
        self.assertFalse(os.path.exists(self.on_phone("empty")))

    def test_wrong_password_is_530(self):
        r = self.curl(self.srv.url("/a.bin", password="wrong"), check=False)
        self.assertEqual(r.returncode, 67)  # login denied

    def test_link_fault_is_421_and_the_next_client_reconnects(self):
        self.srv.put("linkfault", b"")
        r = self.curl(self.srv.url("/linkfault"), check=False)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("421 Service not available", self.srv.log_text())
        self.assertEqual(self.curl(self.srv.url("/sub/x.txt")).stdout, b"sub copy")


class CurlFull(ServerCase):
    env = {"QEL_TESTFLD_FREE": "800"}

    def test_full_folder_is_552_before_any_data(self):
        src = os.path.join(self.local, "up.bin")
        with open(src, "wb") as f:
            f.write(b"x" * 100)
        r = subprocess.run(["curl", "-sS", "--disable-eprt", "-P", "127.0.0.1", "-T", src, self.srv.url("/up.bin")],
                           capture_output=True)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("552 Insufficient storage space in system.", self.srv.log_text())
        self.assertFalse(os.path.exists(self.on_phone("up.bin")))


class Ftplib(ServerCase):
    def test_session(self):
        f = self.srv.ftp()
        self.assertEqual(f.pwd(), "/")
        self.assertTrue(f.sendcmd("SYST").startswith("215 Unix"))
        self.assertTrue(f.sendcmd("NOOP").startswith("200"))
        f.cwd("sub")
        self.assertEqual(f.pwd(), "/sub")
        self.assertTrue(f.sendcmd("CDUP").startswith("200"))
        self.assertEqual(f.pwd(), "/")
        f.mkd("d1")
        self.assertTrue(os.path.isdir(self.on_phone("d1")))
        f.rmd("d1")
        self.assertFalse(os.path.exists(self.on_phone("d1")))
        f.storbinary("STOR sub/new.bin", io.BytesIO(self.payload))
        self.assertEqual(file_digest(self.on_phone("sub", "new.bin")), digest(self.payload))
        self.assertEqual(f.pwd(), "/")  # a path in a file name leaves the directory alone
        out = io.BytesIO()
        f.retrbinary("RETR /sub/new.bin", out.write)
        self.assertEqual(digest(out.getvalue()), digest(self.payload))
        self.assertEqual(sorted(f.nlst("sub")), ["new.bin", "x.txt"])
        lines = []
        f.dir(lines.append)
        self.assertTrue(any(l.startswith("d") and l.endswith(" sub") for l in lines), lines)
        f.rename("sub/new.bin", "moved.bin")
        self.assertTrue(os.path.exists(self.on_phone("moved.bin")))
        f.delete("moved.bin")
        self.assertFalse(os.path.exists(self.on_phone("moved.bin")))
        self.assertTrue(f.quit().startswith("221"))

    def test_logged_out_commands_are_530(self):
        f = self.srv.ftp(login=False)
        with self.assertRaisesRegex(ftplib.error_perm, "530"):
            f.login(USER, "not-it")
        with self.assertRaisesRegex(ftplib.error_perm, "530"):
            f.nlst()
        self.assertNotIn("PASS not-it", self.srv.log_text())
        self.assertNotIn(PASSWORD, self.srv.log_text())
        f.close()

    def test_port_names_only_the_client_and_high_ports(self):
        f = self.srv.ftp()
        for bad in ("10,0,0,1,4,0", "127,0,0,1,0,21", "127,0,0,1,300,1", "1,2,3"):
            with self.assertRaises(ftplib.error_perm, msg=bad):
                f.sendcmd("PORT " + bad)
        self.assertTrue(f.sendcmd("PORT 127,0,0,1,4,0").startswith("200"))
        f.close()

    def test_rest_with_an_offset_is_refused_and_stor_stays_whole(self):
        f = self.srv.ftp()
        with self.assertRaisesRegex(ftplib.error_perm, "504"):
            f.sendcmd("REST 100")
        self.assertTrue(f.sendcmd("REST 0").startswith("350"))
        f.storbinary("STOR a.bin", io.BytesIO(self.payload[:5000]))
        self.assertEqual(file_digest(self.on_phone("a.bin")), digest(self.payload[:5000]))
        f.close()

    def test_each_session_acts_in_its_own_folder(self):
        a, b = self.srv.ftp(), self.srv.ftp()
        a.cwd("sub")
        b.delete("x.txt")  # root's copy
        self.assertFalse(os.path.exists(self.on_phone("x.txt")))
        self.assertTrue(os.path.exists(self.on_phone("sub", "x.txt")))
        a.storbinary("STOR put.bin", io.BytesIO(b"from a"))
        self.assertTrue(os.path.exists(self.on_phone("sub", "put.bin")))
        b.storbinary("STOR put.bin", io.BytesIO(b"from b"))
        self.assertEqual(open(self.on_phone("put.bin"), "rb").read(), b"from b")
        self.assertEqual(a.pwd(), "/sub")
        a.delete("x.txt")
        self.assertFalse(os.path.exists(self.on_phone("sub", "x.txt")))
        a.close()
        b.close()

    def test_non_ascii_names_keep_one_form(self):
        f = self.srv.ftp()
        f.encoding = "utf-8"
        f.storbinary("STOR Grüße.txt", io.BytesIO(b"hi"))
        self.assertEqual(open(self.on_phone("Grüße.txt"), "rb").read(), b"hi")
        self.assertIn("Grüße.txt", f.nlst())
        f.quit()

    def test_session_count_on_the_tunnel(self):
        a, b = self.srv.ftp(), self.srv.ftp()
        self.assertEqual(self.srv.tunnel_cmd("GOPT SESS_COUNT"), "200 2")
        a.quit()
        b.quit()

    def test_client_leaving_mid_transfer_does_not_end_the_server(self):
        big = os.urandom(3 << 20)
        self.srv.put("big.bin", big)
        f = self.srv.ftp()
        conn = f.transfercmd("RETR big.bin")
        conn.close()
        f.sock.close()
        time.sleep(0.5)
        g = self.srv.ftp()
        out = io.BytesIO()
        g.retrbinary("RETR big.bin", out.write)
        self.assertEqual(digest(out.getvalue()), digest(big))
        g.quit()
        self.assertIsNone(self.srv.proc.poll())


class FtplibFull(ServerCase):
    env = {"QEL_TESTFLD_FREE": "800"}

    def test_stor_and_mkd_answer_552(self):
        f = self.srv.ftp()
        with self.assertRaisesRegex(ftplib.error_perm, "552"):
            f.storbinary("STOR up.bin", io.BytesIO(b"data"))
        with self.assertRaisesRegex(ftplib.error_perm, "552"):
            f.mkd("d")
        self.assertFalse(os.path.exists(self.on_phone("up.bin")))
        f.quit()


class Lftp(ServerCase):
    def lftp(self, script, password=PASSWORD):
        cmd = ["lftp", "-c", "set ftp:passive-mode off; set ftp:ssl-allow no; set net:max-retries 1; "
               "set net:timeout 10; open -u %s,%s ftp://127.0.0.1:%d; %s" % (USER, password, self.srv.port, script)]
        return subprocess.run(cmd, capture_output=True, cwd=self.local, timeout=120)

    def test_session(self):
        with open(os.path.join(self.local, "local.bin"), "wb") as f:
            f.write(self.payload)
        r = self.lftp("cd sub; pwd; put local.bin -o up.bin; get up.bin -o back.bin; mkdir d; rmdir d; "
                      "mv up.bin moved.bin; cls -1; rm moved.bin; cd ..; cls -1")
        self.assertEqual(r.returncode, 0, r.stderr.decode() + self.srv.log_text()[-3000:])
        out = r.stdout.decode()
        self.assertIn("/sub", out)
        self.assertIn("moved.bin", out)
        self.assertEqual(file_digest(os.path.join(self.local, "back.bin")), digest(self.payload))
        self.assertFalse(os.path.exists(self.on_phone("sub", "moved.bin")))
        self.assertFalse(os.path.exists(self.on_phone("sub", "d")))

    def test_wrong_password(self):
        r = self.lftp("ls", password="wrong")
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("530", r.stderr.decode())


class Process(unittest.TestCase):
    def test_second_instance_exits_91_and_tunnel_exit_gives_0(self):
        srv = Server().start()
        try:
            second = srv.spawn()
            self.assertEqual(second.wait(timeout=20), 91)
            self.assertEqual(srv.tunnel_cmd("SOPT EXIT"), "200 Command okay.")
            self.assertEqual(srv.proc.wait(timeout=15), 0)
        finally:
            srv.stop()

    def test_a_port_another_program_holds_is_said_at_once_with_the_port(self):
        # which port is held; what becomes of it: "exit" the server ends with
        # -1, "freed" it takes the port once the holder lets it go, "term"
        # SIGTERM ends it meanwhile with 0.
        rows = [("tunnel", "exit", "port in use: the command tunnel's port %d is taken by another program"),
                ("ftp", "freed", "port in use: the FTP port %d is taken by another program"),
                ("ftp", "term", "port in use: the FTP port %d is taken by another program")]
        for which, then, said in rows:
            with self.subTest(port=which, then=then):
                srv = Server()
                port = srv.tunnel if which == "tunnel" else srv.port
                holder = socket.socket()
                holder.bind(("127.0.0.1", port))
                holder.listen(1)
                try:
                    srv.proc = srv.spawn()
                    deadline = time.time() + 10
                    while said % port not in srv.log_text() and time.time() < deadline:
                        time.sleep(0.05)
                    self.assertIn(said % port, srv.log_text())
                    if then == "exit":
                        self.assertEqual(srv.proc.wait(timeout=10), 255)
                        self.assertIn("TestTunnelPort", srv.log_text())
                        continue
                    self.assertIn("TestFtpPort", srv.log_text())
                    self.assertIsNone(srv.proc.poll())
                    if then == "term":
                        srv.proc.terminate()
                        self.assertEqual(srv.proc.wait(timeout=10), 0)
                        continue
                    holder.close()
                    # It tries again every 5 s.
                    deadline = time.time() + 20
                    while "MiniFTPD active" not in srv.log_text() and time.time() < deadline:
                        time.sleep(0.1)
                    f = srv.ftp()
                    self.assertTrue(f.sendcmd("NOOP").startswith("200"))
                    f.quit()
                finally:
                    holder.close()
                    srv.stop()

    def test_sigterm_ends_the_server_in_the_middle_of_a_transfer(self):
        srv = Server()
        # 500 pieces of 20 ms each.
        srv.put("paced.bin", os.urandom(460 * 500))
        srv.start()
        try:
            f = srv.ftp()
            conn = f.transfercmd("RETR paced.bin")
            self.assertTrue(conn.recv(460))
            t0 = time.time()
            srv.proc.terminate()
            self.assertEqual(srv.proc.wait(timeout=15), 0)
            # At the next piece, not at the end of the file (10 s).
            self.assertLess(time.time() - t0, 5, srv.log_text()[-2000:])
            self.assertIn("426", srv.log_text())
            conn.close()
            f.close()
        finally:
            srv.stop()

    def test_both_ports_listen_on_loopback_only(self):
        srv = Server().start()
        try:
            with open("/proc/net/tcp") as f:
                rows = [l.split() for l in f.readlines()[1:]]
            listening = {int(r[1].split(":")[1], 16): r[1].split(":")[0] for r in rows if r[3] == "0A"}
            self.assertEqual(listening.get(srv.port), "0100007F")
            self.assertEqual(listening.get(srv.tunnel), "0100007F")
        finally:
            srv.stop()

    def test_without_credentials_every_login_is_refused(self):
        srv = Server(login=False).start()
        try:
            self.assertIn("every login is refused", srv.log_text())
            f = ftplib.FTP()
            f.connect("127.0.0.1", srv.port, timeout=20)
            with self.assertRaisesRegex(ftplib.error_perm, "530"):
                f.login("anonymous", "guest")
            f.close()
        finally:
            srv.stop()

    def test_failed_first_link_check_is_not_counted_out(self):
        srv = Server(env={"QEL_TESTLINK_FAIL": "-8"}).start()
        try:
            # The phone is reached by the first command that needs it, and
            # its absence reported then.
            for _ in range(2):
                f = ftplib.FTP()
                self.assertTrue(f.connect("127.0.0.1", srv.port, timeout=20).startswith("220"))
                f.login(USER, PASSWORD)
                with self.assertRaisesRegex(ftplib.error_temp, "421"):
                    f.cwd("sub")
                f.close()
            time.sleep(0.3)
            self.assertEqual(srv.tunnel_cmd("GOPT SESS_COUNT"), "200 0")
        finally:
            srv.stop()


class Hostile(ServerCase):
    """Careless and hostile clients on the control and data connections."""
    settings = ["DataTimeoutMs=1500", "MaxUploadBytes=1048576"]

    def test_commands_sent_together_each_get_their_reply(self):
        c = Raw(self.srv.port).login()
        c.s.sendall(b"NOOP\r\nSYST\r\nPWD\r\n")
        self.assertEqual([c.line()[:3] for _ in range(3)], ["200", "215", "257"])
        c.close()

    def test_nul_cr_or_lf_inside_a_line_is_refused_and_never_echoed(self):
        cases = [(False, b"NOOP\x00\r\n"),
                 (False, b"USER x\n230 User logged in, proceed.\r\n"),
                 (True, b"CWD sub\r230 injected\r\n"),
                 (True, b"DELE x.txt\n550 injected\r\n"),
                 (True, b"MKD a\x00b\r\n")]
        for logged_in, raw in cases:
            with self.subTest(raw=raw):
                c = Raw(self.srv.port)
                if logged_in:
                    c.login()
                c.s.sendall(raw + b"NOOP\r\n")
                self.assertEqual(c.line()[:4], "500 ")
                # The very next line is the NOOP's: nothing of the client's
                # text made a reply line of its own, and the line did not wedge.
                self.assertEqual(c.line(), "200 NOOP command successful.")
                c.close()
        self.assertTrue(os.path.exists(self.on_phone("x.txt")))
        self.assertEqual(sorted(os.listdir(self.srv.files)), ["a.bin", "empty", "sub", "x.txt"])

    def test_server_options_only_on_the_tunnel(self):
        c = Raw(self.srv.port).login()
        for opt in ("SOPT EXIT", "SOPT SLEEP 5000"):
            self.assertEqual(c.cmd(opt)[:3], "502", opt)
        t0 = time.time()
        self.assertEqual(c.cmd("NOOP")[:3], "200")
        self.assertLess(time.time() - t0, 2)
        d = self.srv.ftp()
        self.assertEqual(d.pwd(), "/")
        d.quit()
        c.close()
        self.assertIsNone(self.srv.proc.poll())

    def stor_then_fail(self, name, how):
        c = Raw(self.srv.port).login()
        lst = c.data_listener()
        c.s.sendall(("STOR %s\r\n" % name).encode())
        data, _ = lst.accept()
        self.assertEqual(c.line()[:3], "150")
        data.sendall(b"PART")
        if how == "reset":
            data.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
            data.close()
        reply = c.line()
        data.close()
        lst.close()
        c.close()
        return reply

    def test_upload_that_stalls_or_breaks_leaves_the_phones_file(self):
        original = b"ORIGINAL-CONTENT" * 100
        for how in ("stall", "reset"):
            with self.subTest(how=how):
                self.srv.put("keep.txt", original)
                t0 = time.time()
                reply = self.stor_then_fail("keep.txt", how)
                self.assertRegex(reply, "^4(26|51) ")
                self.assertLess(time.time() - t0, 10)
                self.assertEqual(open(self.on_phone("keep.txt"), "rb").read(), original)
                self.assertFalse(os.path.exists(self.on_phone("new.txt")))
        # A clean upload afterwards replaces it whole.
        f = self.srv.ftp()
        f.storbinary("STOR keep.txt", io.BytesIO(b"new"))
        self.assertEqual(open(self.on_phone("keep.txt"), "rb").read(), b"new")
        f.quit()

    def test_upload_past_the_limit_is_refused_while_it_is_sent(self):
        self.srv.put("keep.bin", b"kept")
        c = Raw(self.srv.port).login()
        lst = c.data_listener()
        c.s.sendall(b"STOR keep.bin\r\n")
        data, _ = lst.accept()
        self.assertEqual(c.line()[:3], "150")
        sent = [0]

        def pour():
            chunk = b"z" * 65536
            try:
                for _ in range(64 * 16):  # 64 MiB at most
                    data.sendall(chunk)
                    sent[0] += len(chunk)
            except OSError:
                pass

        t = threading.Thread(target=pour)
        t.start()
        self.assertEqual(c.line(), "552 Insufficient storage space in system.")
        t.join(30)
        self.assertFalse(t.is_alive())
        self.assertLess(sent[0], 32 << 20)  # refused long before the end
        self.assertEqual(open(self.on_phone("keep.bin"), "rb").read(), b"kept")
        data.close()
        lst.close()
        c.close()


class SlowReader(ServerCase):
    # One idle time-out, with room for a loaded machine, stays inside the
    # bound below; one for each piece of the file would not.
    settings = ["DataTimeoutMs=3000"]

    def test_a_client_that_stops_reading_holds_up_nobody(self):
        big = os.urandom(24 << 20)
        self.srv.put("big.bin", big)
        a = Raw(self.srv.port).login()
        lst = a.data_listener()
        a.s.sendall(b"RETR big.bin\r\n")
        data, _ = lst.accept()
        data.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        self.assertEqual(a.line()[:3], "150")
        time.sleep(0.5)  # the send buffers fill up
        t0 = time.time()
        b = self.srv.ftp()
        self.assertTrue(b.sendcmd("NOOP").startswith("200"))
        self.assertEqual(sorted(b.nlst("sub")), ["x.txt"])
        out = io.BytesIO()
        b.retrbinary("RETR a.bin", out.write)
        self.assertEqual(digest(out.getvalue()), digest(self.payload))
        self.assertLess(time.time() - t0, 9)
        b.quit()
        # The stalled transfer ends after one idle time-out, not one per piece.
        a.s.settimeout(30)
        self.assertEqual(a.line()[:3], "426")
        self.assertLess(time.time() - t0, 14)
        data.close()
        lst.close()
        a.close()


class Crowd(ServerCase):
    settings = ["MaxSessions=16", "MaxSessionsPerAddr=16", "MaxPreLoginSessions=16", "MaxPreLoginPerAddr=16",
                "LoginTimeoutMs=60000"]

    def test_beyond_the_cap_the_longest_waiting_go_and_the_server_keeps_serving(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if soft < 4096:
            resource.setrlimit(resource.RLIMIT_NOFILE, (min(4096, hard), hard))
        conns = []
        try:
            for _ in range(1100):
                conns.append(Raw(self.srv.port, greet=False, timeout=30))
            # Each newcomer is served: the one of the sixteen that waited
            # longest goes, with a 421 that says so.
            firsts = [c.line()[:3] for c in conns]
            self.assertEqual(firsts.count("220"), 1100)
            gone = {c.line() for c in conns[:-16]}
            self.assertEqual(gone, {"421 Too many connections waiting to log in; yours waited longest, "
                                    "closing control connection."})
        finally:
            for c in conns:
                c.close()
        deadline = time.time() + 20
        while self.srv.tunnel_cmd("GOPT SESS_COUNT") != "200 0" and time.time() < deadline:
            time.sleep(0.1)
        f = self.srv.ftp()
        out = io.BytesIO()
        f.retrbinary("RETR a.bin", out.write)
        self.assertEqual(digest(out.getvalue()), digest(self.payload))
        f.quit()

    def test_two_thousand_connections_opened_and_dropped_leave_it_serving(self):
        for i in range(2000):
            c = Raw(self.srv.port, greet=(i % 2 == 0))
            c.close()
        f = self.srv.ftp()
        f.storbinary("STOR after.bin", io.BytesIO(self.payload))
        out = io.BytesIO()
        f.retrbinary("RETR after.bin", out.write)
        self.assertEqual(digest(out.getvalue()), digest(self.payload))
        f.quit()
        # No descriptor was left behind by the connections that came and went.
        fds = len(os.listdir("/proc/%d/fd" % self.srv.proc.pid))
        self.assertLess(fds, 64)


class Load(ServerCase):
    def test_twenty_clients_at_once_from_one_address_stay_byte_exact(self):
        errors = []

        def client(n):
            try:
                f = self.srv.ftp()
                commands = 2  # USER, PASS
                for i in range(10):
                    name = "c%d-%d.bin" % (n, i)
                    body = os.urandom(1000 + (n * 7919 + i * 104729) % 150000)
                    f.storbinary("STOR " + name, io.BytesIO(body))  # PORT, STOR
                    out = io.BytesIO()
                    f.retrbinary("RETR " + name, out.write)  # PORT, RETR
                    if out.getvalue() != body:
                        errors.append("%s differs" % name)
                    f.delete(name)
                    commands += 5
                f.quit()
                if commands < 50:
                    errors.append("only %d commands" % commands)
            except Exception as e:  # noqa: BLE001 - every failure is reported
                errors.append("client %d: %r" % (n, e))

        threads = [threading.Thread(target=client, args=(n,)) for n in range(20)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(240)
        self.assertEqual(errors, [])
        self.assertEqual(sorted(os.listdir(self.srv.files)), ["a.bin", "empty", "sub", "x.txt"])


class LoginTimeout(ServerCase):
    settings = ["LoginTimeoutMs=1000"]

    def test_connection_idle_before_login_is_closed(self):
        c = Raw(self.srv.port)
        t0 = time.time()
        self.assertEqual(c.line()[:4], "421 ")
        self.assertLess(time.time() - t0, 5)
        with self.assertRaises((EOFError, OSError)):
            c.line()
        c.close()
        # Logged in, the same wait ends nothing.
        d = self.srv.ftp()
        time.sleep(1.5)
        self.assertTrue(d.sendcmd("NOOP").startswith("200"))
        d.quit()


GROUPS = {"Curl": [Curl, CurlFull], "Ftplib": [Ftplib, FtplibFull], "Lftp": [Lftp], "Process": [Process],
          "Hostile": [Hostile, SlowReader, LoginTimeout], "Crowd": [Crowd, Load]}

if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("--bin", required=True)
    p.add_argument("--plugs", required=True)
    p.add_argument("group", choices=sorted(GROUPS))
    ARGS, rest = p.parse_known_args()
    ARGS.bin, ARGS.plugs = os.path.abspath(ARGS.bin), os.path.abspath(ARGS.plugs)
    loader = unittest.TestLoader()
    suite = unittest.TestSuite(loader.loadTestsFromTestCase(c) for c in GROUPS[ARGS.group])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
