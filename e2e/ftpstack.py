"""What the end-to-end FTP tests share: HandsetFtpd started in a working
folder of its own with the built plug-ins, logged in over the test ports, and
stopped through its command tunnel; the simulated phone on a pty beside it; a
test case that checks how it ended; and curl's view of a folder."""
import argparse
import ftplib
import hashlib
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "platform", "testing"))
from freeport import free_port  # noqa: E402,F401  (the tests take it from here)

USER, PASSWORD = "e2e-user", "e2e-Pw-7f3k"


def digest(data):
    return hashlib.sha256(data).hexdigest()


class FtpdStack:
    """HandsetFtpd in self.dir (made by the caller), reaching the phone that
    the [comset] and further ini lines name; ftpd lines go first in [ftpd]
    and so win over the stack's own."""

    def start_ftpd(self, bin_dir, ini_lines, env=None, ftpd=None):
        os.makedirs(os.path.join(self.dir, "ini"), exist_ok=True)
        # Every connection library and plug-in that was built: the registry
        # has to find the phone's among them.
        shutil.copytree(os.path.join(bin_dir, "MsMngPlugs"), os.path.join(self.dir, "MsMngPlugs"))
        self.port, self.tunnel = free_port(), free_port()
        with open(os.path.join(self.dir, "ini", "set.ini"), "w") as f:
            f.write("\n".join(ini_lines + ["[ftpd]"] + (ftpd or []) + [
                "User=" + USER, "Password=" + PASSWORD,
                "TestFtpPort=%d" % self.port, "TestTunnelPort=%d" % self.tunnel, "DataTimeoutMs=1500"]) + "\n")
        self.log = os.path.join(self.dir, "ftpd.log")
        env = dict(os.environ, QEL_RUN_DIR=self.dir, ASAN_OPTIONS="detect_leaks=1", **(env or {}))
        self.ftpd = subprocess.Popen([os.path.join(bin_dir, "HandsetFtpd")], cwd=self.dir, env=env,
                                     stdout=open(self.log, "ab"), stderr=subprocess.STDOUT)
        deadline = time.time() + 20
        while "MiniFTPD active" not in self.log_text():
            if self.ftpd.poll() is not None or time.time() > deadline:
                raise AssertionError("HandsetFtpd did not start:\n" + self.log_text())
            time.sleep(0.05)

    def log_text(self):
        with open(self.log, errors="replace") as f:
            return f.read()

    def stop_ftpd(self):
        """Asks HandsetFtpd to end over its tunnel; its exit code."""
        if self.ftpd.poll() is None:
            try:
                with socket.create_connection(("127.0.0.1", self.tunnel), timeout=10) as s:
                    s.sendall(b"SOPT EXIT\r\n")
                    s.recv(256)
                self.ftpd.wait(timeout=20)
            except Exception:
                self.ftpd.kill()
                self.ftpd.wait()
        return self.ftpd.returncode

    def ftp(self):
        f = ftplib.FTP()
        f.connect("127.0.0.1", self.port, timeout=60)
        f.set_pasv(False)
        f.login(USER, PASSWORD)
        return f

    def url(self, path):
        return "ftp://%s:%s@127.0.0.1:%d%s" % (USER, PASSWORD, self.port, path)


class SimPtyStack(FtpdStack):
    """handset-sim on a pty with a copy of a host folder as the phone's files,
    and HandsetFtpd set to that phone, in a working folder of their own.
    prepare(files) may change the copy before the phone loads it; clock holds
    the environment of phones whose fixed waits run on the virtual clock (the
    server's too unless server_clock is false: its own waits then take real
    time), ftpd further lines of the server's [ftpd] section."""

    def __init__(self, bin_dir, simdata, profile, files, select, prefix="e2e-ftp-", clock=None, prepare=None,
                 ftpd=None, server_clock=True):
        self.dir = tempfile.mkdtemp(prefix=prefix)
        self.files = os.path.join(self.dir, "phone-files")
        shutil.copytree(os.path.join(simdata, files), self.files)
        if prepare:
            prepare(self.files)
        clock = clock or {}
        self.sim = subprocess.Popen(
            [os.path.join(bin_dir, "handset-sim"), "--profile", profile, "--fsroot", self.files],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=open(os.path.join(self.dir, "sim.log"), "wb"),
            env=dict(os.environ, **clock))
        pty = self.sim.stdout.readline().decode().strip()
        if not pty.startswith("/dev/"):
            raise AssertionError("handset-sim gave no pty: %r" % pty)
        self.start_ftpd(bin_dir, ["[comset]", "SelectPhone=" + select, "ComType=Cable", "ComPort=COM1",
                                  "ComBaud=115200", "[ports]", "COM1=" + pty], clock if server_clock else None, ftpd)

    def sim_control(self, line):
        self.sim.stdin.write(line.encode() + b"\n")
        self.sim.stdin.flush()

    def sim_query(self, line):
        """The lines a control command prints (a marker value read back ends them)."""
        self.sim_control(line)
        self.sim_control("set e2e.mark end-of-answer")
        self.sim_control("get e2e.mark")
        out = []
        for raw in self.sim.stdout:
            text = raw.decode(errors="replace").rstrip("\n")
            if text == "end-of-answer":
                return out
            out.append(text)
        return out

    def host(self, *parts):
        with open(os.path.join(self.files, *parts), "rb") as f:
            return f.read()

    def stop(self):
        rc = self.stop_ftpd()
        try:
            self.sim.stdin.close()
            self.sim.wait(timeout=10)
        except Exception:
            self.sim.kill()
            self.sim.wait()
        self.sim.stdout.close()
        shutil.rmtree(self.dir, ignore_errors=True)
        return rc


class StackCase(unittest.TestCase):
    """A fresh stack (make_stack) per test; the test fails when HandsetFtpd did not end cleanly."""

    def make_stack(self):
        raise NotImplementedError

    def setUp(self):
        self.stack = self.make_stack()

    def tearDown(self):
        log = self.stack.log_text()
        rc = self.stack.stop()
        if rc != 0:
            self.fail("HandsetFtpd ended with %s:\n%s" % (rc, log[-4000:]))

    def fail_with_log(self, msg):
        self.fail("%s\n--- server log ---\n%s" % (msg, self.stack.log_text()[-4000:]))

    def wait_phone_dropped(self):
        """Until the server let the phone go (the last client left), ten seconds at most."""
        deadline = time.time() + 10
        while "MsMng_disconnect END" not in self.stack.log_text() and time.time() < deadline:
            time.sleep(0.05)

    def host_tree(self):
        """{phone path: content} of every file of the phone's host folder (dot files left out)."""
        out = {}
        for top, dirs, files in os.walk(self.stack.files):
            for name in files:
                if name.startswith("."):
                    continue
                full = os.path.join(top, name)
                with open(full, "rb") as f:
                    out["/" + os.path.relpath(full, self.stack.files)] = f.read()
        return out


class CurlMixin:
    def curl(self, *args, check=True):
        cmd = ["curl", "-sS", "--disable-eprt", "-P", "127.0.0.1", "--max-time", "120"] + list(args)
        r = subprocess.run(cmd, capture_output=True)
        if check and r.returncode != 0:
            self.fail_with_log("%s -> %d %s" % (cmd[-1], r.returncode, r.stderr.decode()))
        return r

    def listing(self, path):
        """{name: (is folder, size)} of a LIST."""
        out = {}
        for line in self.curl(self.stack.url(path)).stdout.decode().splitlines():
            fields = line.rstrip("\r").split(None, 8)
            self.assertEqual(len(fields), 9, line)
            out[fields[8]] = (fields[0].startswith("d"), int(fields[4]))
        return out


def assert_refused_without_folder(case, stack, lib):
    """A phone whose plug-in hands out no folder: the first command is refused
    with 421, after the server reached the phone, asked the plug-in (lib) and
    let both go."""
    refused = None
    try:
        f = stack.ftp()
        f.nlst("/")
        f.quit()
    except (ftplib.Error, EOFError, OSError) as e:
        refused = e
    log = stack.log_text()
    case.assertIsInstance(refused, ftplib.error_temp, "no folder to list:\n" + log[-3000:])
    case.assertTrue(str(refused).startswith("421"), refused)
    case.assertIn(lib, log)
    case.assertIn("MsPlug_cleanup OK_END", log)
    case.assertIn("MsMng_disconnect END", log)


def parse_args(groups, simdata=True):
    """The command line of a script: --bin (and --simdata) as absolute paths,
    and the name of the group of test cases to run."""
    p = argparse.ArgumentParser()
    p.add_argument("--bin", required=True)
    if simdata:
        p.add_argument("--simdata", required=True)
    p.add_argument("group", choices=sorted(groups))
    args, _ = p.parse_known_args()
    args.bin = os.path.abspath(args.bin)
    if simdata:
        args.simdata = os.path.abspath(args.simdata)
    return args


def run_group(cases):
    """Runs the test case classes and exits with their outcome."""
    suite = unittest.TestSuite(unittest.TestLoader().loadTestsFromTestCase(c) for c in cases)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
