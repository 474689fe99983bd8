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
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

ARGS = None
USER, PASSWORD = "phoneuser", "s3cret-pw"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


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
            for _ in range(2):
                with self.assertRaisesRegex(ftplib.error_temp, "421"):
                    ftplib.FTP().connect("127.0.0.1", srv.port, timeout=20)
            time.sleep(0.3)
            self.assertEqual(srv.tunnel_cmd("GOPT SESS_COUNT"), "200 0")
        finally:
            srv.stop()


GROUPS = {"Curl": [Curl, CurlFull], "Ftplib": [Ftplib, FtplibFull], "Lftp": [Lftp], "Process": [Process]}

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
