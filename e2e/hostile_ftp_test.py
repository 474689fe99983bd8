#!/usr/bin/env python3
"""Hostile and careless clients beside a normal one, end to end: handset-sim
posing as a Motorola V600 on a pty (its switch waits on the virtual clock),
HandsetFtpd over its plug-in, raw sockets as the hostile clients and Python's
ftplib as the normal one. The hostile clients come from 127.0.0.3 (or from
crowds of addresses under 127.0.x.y) and the normal one from 127.0.0.2, so a
cap per client address meets only the hostile ones."""
import ftplib
import io
import os
import socket
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ftpstack  # noqa: E402
from ftpstack import PASSWORD, USER  # noqa: E402

ARGS = None
HOSTILE, NORMAL = "127.0.0.3", "127.0.0.2"
# A normal login and listing beside a hostile client; a stalled server makes
# it wait out whole data time-outs (10 s each) instead.
BOUND = 10


def Stack(ftpd=None, prepare=None):
    return ftpstack.SimPtyStack(ARGS.bin, ARGS.simdata, "v600", "v600-files", "Motorola V600",
                                prefix="e2e-hostile-", clock={"QEL_VIRTUAL_CLOCK": "1"}, ftpd=ftpd,
                                prepare=prepare)


def dial(stack, rcvbuf=None, source=HOSTILE):
    s = socket.socket()
    if rcvbuf:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.bind((source, 0))
    s.settimeout(30)
    s.connect(("127.0.0.1", stack.port))
    return s


def crowd(third, count):
    """count client addresses 127.0.third.1 and on."""
    return ["127.0.%d.%d" % (third, i + 1) for i in range(count)]


def first_line(s):
    """The first reply line of a connection ("" when it closed first)."""
    buf = b""
    try:
        while b"\r\n" not in buf:
            chunk = s.recv(256)
            if not chunk:
                break
            buf += chunk
    except OSError:
        pass
    return buf.split(b"\r\n")[0].decode("latin-1")


def wait_log(stack, text, seconds=BOUND):
    """Until the server's log holds text; whether it does."""
    deadline = time.time() + seconds
    while text not in stack.log_text() and time.time() < deadline:
        time.sleep(0.1)
    return text in stack.log_text()


def server_queues(stack, sources, open_only=False):
    """{client port: bytes the server has sent it and it has not taken} of
    every server-side connection from one of the addresses (/proc/net/tcp);
    with open_only, of those the server has not closed."""
    def hexaddr(ip, port):
        return "%08X:%04X" % (int.from_bytes(socket.inet_aton(ip), "little"), port)
    local = hexaddr("127.0.0.1", stack.port)
    wanted = {hexaddr(ip, 0)[:8] for ip in sources}
    out = {}
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            # 01 established, 08 closed by the client only
            if fields[1] == local and fields[2][:8] in wanted and (not open_only or fields[3] in ("01", "08")):
                out[int(fields[2][9:], 16)] = int(fields[4].split(":")[0], 16)
    return out


class Replies:
    """Reads a control connection on a thread of its own: every reply line
    and when the server closed it."""

    def __init__(self, sock):
        self.sock, self.lines, self.closed_at = sock, [], None
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        buf = b""
        try:
            while True:
                chunk = self.sock.recv(65536)
                if not chunk:
                    break
                buf += chunk
                *done, buf = buf.split(b"\r\n")
                self.lines += [d.decode("latin-1") for d in done]
        except OSError:
            pass
        self.closed_at = time.time()

    def wait_closed(self, seconds):
        self.thread.join(seconds)
        return self.closed_at is not None


class Pour:
    """Sends a block of lines times times on a thread of its own, then the
    tail, until the server ends the connection."""

    def __init__(self, sock, lines, times=20000, tail=b""):
        self.sock, self.block, self.times, self.tail, self.error = sock, lines, times, tail, None
        self.sent = 0
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        try:
            for _ in range(self.times):
                self.sock.sendall(self.block)
                self.sent += 1
            self.sock.sendall(self.tail)
        except OSError as e:
            self.error = e

    def wait_ended(self, seconds):
        self.thread.join(seconds)
        return not self.thread.is_alive()

    def wait_stuck(self, seconds):
        """Until the server takes no more lines (or has ended the connection)."""
        deadline, last = time.time() + seconds, -1
        while self.thread.is_alive() and self.sent != last and time.time() < deadline:
            last = self.sent
            time.sleep(0.5)


# The hostile clients. Each starts beside the server, then the normal client
# logs in and lists (normal(case, stack)), then check(case, stack) looks at
# what became of it; stop() ends what still runs.

class Hostile:
    ftpd = []
    prepare = None

    def normal(self, case, stack):
        t0 = time.time()
        names = normal_client(stack)
        case.assertLess(time.time() - t0, BOUND)
        case.assertEqual(sorted(names), sorted(os.listdir(os.path.join(stack.files, "audio"))))

    def stop(self):
        pass


class SlowReader(Hostile):
    """Sends NOOPs without end and never reads a reply (2 KB receive buffer)."""
    ftpd = ["DataTimeoutMs=10000"]

    def __init__(self, stack):
        self.sock = dial(stack, rcvbuf=2048)
        self.pour = Pour(self.sock, b"NOOP\r\n" * 100)
        # The buffers between them fill up first.
        self.pour.wait_stuck(BOUND)

    def check(self, case, stack):
        # The server closed it once its replies piled up.
        case.assertTrue(self.pour.wait_ended(BOUND), "the server still takes NOOPs it cannot answer")
        case.assertIsNotNone(self.pour.error)


class LineFlood(Hostile):
    """Reads its replies but sends NOOPs in bulk before it ever logs in."""
    ftpd = ["LoginTimeoutMs=3000"]

    def __init__(self, stack):
        self.started = time.time()
        self.sock = dial(stack)
        self.replies = Replies(self.sock)
        self.pour = Pour(self.sock, b"NOOP\r\n" * 100)

    def check(self, case, stack):
        # The login time-out counts from the connect, however many lines come.
        case.assertTrue(self.replies.wait_closed(BOUND), "open past the login time-out")
        case.assertLess(self.replies.closed_at - self.started, 3 + 5)
        case.assertGreater(len(self.replies.lines), 1000)
        # What it made the server log before login is bounded.
        case.assertLess(stack.log_text().count("NOOP"), 100)


class Guesser(Hostile):
    """Thousands of wrong passwords in one go, then the right one."""
    ftpd = ["LogSummaryMs=1000"]

    def __init__(self, stack):
        self.sock = dial(stack)
        self.replies = Replies(self.sock)
        self.sock.sendall(b"USER " + USER.encode() + b"\r\n")
        wrong = b"".join(b"PASS guess-%d\r\n" % i for i in range(5000))
        self.pour = Pour(self.sock, wrong, times=1, tail=b"PASS " + PASSWORD.encode() + b"\r\n")

    def check(self, case, stack):
        case.assertTrue(self.replies.wait_closed(BOUND), "still guessing")
        case.assertFalse([l for l in self.replies.lines if l.startswith("230")])
        # Its failed logins are summed up in its address's line.
        case.assertTrue(wait_log(stack, "client %s: 1 sessions ended before login, 3 failed logins" % HOSTILE),
                        stack.log_text()[-2000:])
        # Masked or not, the guesses fill no log.
        case.assertLess(stack.log_text().count("PASS"), 50)


class Hogs(Hostile):
    """64 connections at once that never log in."""
    ftpd = ["LogSummaryMs=1000"]

    def __init__(self, stack):
        self.socks = [dial(stack) for _ in range(64)]
        self.greetings = [first_line(s) for s in self.socks]

    def check(self, case, stack):
        # One address gets some of the slots, never all of them; its refusals
        # are summed up in its line.
        took = [g for g in self.greetings if g.startswith("220")]
        case.assertTrue(0 < len(took) < 64, self.greetings[:2])
        case.assertTrue(wait_log(stack, "client %s: " % HOSTILE))


class IdleHogs(Hostile):
    """As many as one address gets, logged in one after the other and idle
    ever after."""
    ftpd = ["IdleTimeoutMs=2000"]

    def __init__(self, stack):
        self.replies, self.greetings = [], []
        for _ in range(64):
            s = dial(stack)
            self.greetings.append(first_line(s))
            if not self.greetings[-1].startswith("220"):
                break
            s.sendall(("USER %s\r\nPASS %s\r\n" % (USER, PASSWORD)).encode())
            r = Replies(s)
            self.replies.append(r)
            deadline = time.time() + BOUND
            while len(r.lines) < 2 and time.time() < deadline:
                time.sleep(0.02)
            assert r.lines[1].startswith("230"), r.lines

    def check(self, case, stack):
        case.assertTrue(0 < len(self.replies) < 64, self.greetings[:2])
        case.assertTrue(self.greetings[-1].startswith("421"), self.greetings[-1])
        for r in self.replies:
            case.assertTrue(r.wait_closed(BOUND), "an idle session keeps its slot")
            case.assertTrue(r.lines[-1].startswith("421"), r.lines)


def add_file(name, size):
    """A prepare step: a file of size random bytes at name under the phone's folder."""
    def prepare(files):
        with open(os.path.join(files, name), "wb") as f:
            f.write(os.urandom(size))
    return prepare


class LongRetr(Hostile):
    """A client fetches a file for many seconds on a paced line (the phone is
    its meanwhile); a second client connects beside it."""
    ftpd = ["PhoneWaitMs=1000"]
    prepare = staticmethod(add_file("picture/long.bin", 150000))

    def __init__(self, stack):
        stack.sim_control("baud 115200")
        self.f = ftplib.FTP(source_address=(HOSTILE, 0))
        self.f.connect("127.0.0.1", stack.port, timeout=120)
        self.f.set_pasv(False)
        self.f.login(USER, PASSWORD)
        self.data, self.error = io.BytesIO(), None
        self.thread = threading.Thread(target=self.fetch, daemon=True)
        self.thread.start()
        # The phone is the transfer's once the server is at it.
        assert wait_log(stack, "RETR: /picture/long.bin"), stack.log_text()[-2000:]

    def fetch(self):
        try:
            self.f.retrbinary("RETR /picture/long.bin", self.data.write)
            self.f.quit()
        except Exception as e:  # noqa: BLE001 - reported by check
            self.error = e

    def normal(self, case, stack):
        # Greeted, logged in and answered at once; what needs the phone gets
        # 450 after the wait the ini sets, never 421.
        t0 = time.time()
        f = ftplib.FTP(source_address=(NORMAL, 0))
        f.connect("127.0.0.1", stack.port, timeout=2 * BOUND)
        f.set_pasv(False)
        f.login(USER, PASSWORD)
        case.assertTrue(f.sendcmd("NOOP").startswith("200"))
        case.assertTrue(f.sendcmd("PWD").startswith("257"))
        case.assertLess(time.time() - t0, BOUND / 2, "greeting and login waited for the transfer")
        with case.assertRaisesRegex(ftplib.error_temp, "^450"):
            f.nlst("/audio")
        case.assertLess(time.time() - t0, BOUND / 2 + 1)
        case.assertTrue(self.thread.is_alive(), "the transfer was over before the phone was found busy")
        # Once the transfer is over, the same connection lists.
        self.thread.join(120)
        case.assertEqual(sorted(f.nlst("/audio")), sorted(os.listdir(os.path.join(stack.files, "audio"))))
        f.quit()

    def check(self, case, stack):
        case.assertIsNone(self.error)
        case.assertEqual(ftpstack.digest(self.data.getvalue()), ftpstack.digest(stack.host("picture", "long.bin")))


class Crowd(Hostile):
    """Strangers from a crowd of addresses, per_address at a time each: each
    connects, does what visit(addr, sock) does, and connects again, until
    stop()."""
    addresses = []
    per_address = 1

    def __init__(self, stack):
        self.stack, self.stopped, self.lock = stack, threading.Event(), threading.Lock()
        self.threads = [threading.Thread(target=self.run, args=(a,), daemon=True)
                        for a in self.addresses for _ in range(self.per_address)]
        for t in self.threads:
            t.start()

    def run(self, addr):
        while not self.stopped.is_set():
            try:
                s = dial(self.stack, source=addr)
            except OSError:
                self.stopped.wait(0.5)
                continue
            try:
                self.visit(addr, s)
            except OSError:
                pass
            finally:
                s.close()

    def stop(self):
        self.stopped.set()
        for t in self.threads:
            t.join(BOUND)


class Guessers(Crowd):
    """Guessers from eight addresses, two connections each, that reconnect
    after tries wrong passwords, and go on knocking once refused."""
    addresses = crowd(1, 8)
    per_address = 2
    limit = 4
    tries = 3
    ftpd = ["MaxLoginFailuresPerAddr=%d" % limit, "LoginFailureWindowMs=3600000", "LoginBlockMs=3600000"]

    def __init__(self, stack):
        self.wrong, self.refused = {}, {}
        Crowd.__init__(self, stack)
        # Every address guesses until it is blocked.
        deadline = time.time() + 6 * BOUND
        while len(self.refused) < len(self.addresses) and time.time() < deadline:
            time.sleep(0.1)

    def visit(self, addr, s):
        r = Replies(s)
        deadline = time.time() + BOUND
        while not r.lines and r.closed_at is None and time.time() < deadline:
            time.sleep(0.01)
        if r.lines and r.lines[0].startswith("421"):
            if "failed logins" in r.lines[0]:
                with self.lock:
                    self.refused[addr] = r.lines[0]
            self.stopped.wait(0.05)
            return
        try:
            s.sendall(("USER %s\r\n" % USER).encode())
            for i in range(self.tries):
                s.sendall(b"PASS wrong-%d\r\n" % i)
                want = 2 + i + 1
                while len(r.lines) < want and r.closed_at is None and time.time() < deadline:
                    time.sleep(0.01)
            s.sendall(b"QUIT\r\n")
        except OSError:
            pass
        r.wait_closed(BOUND)
        with self.lock:
            self.wrong[addr] = self.wrong.get(addr, 0) + len([l for l in r.lines if l.startswith("530")])

    def normal(self, case, stack):
        case.assertEqual(sorted(self.refused), sorted(self.addresses), "addresses never blocked")
        # With every guessing address refused at once, the places are free.
        for _ in range(10):
            Hostile.normal(self, case, stack)

    def check(self, case, stack):
        self.stop()
        log = stack.log_text()
        for addr in self.addresses:
            # No guess past the limit, and the block logged once.
            case.assertLessEqual(self.wrong.get(addr, 0), self.limit, addr)
            case.assertEqual(log.count("too many failed logins from %s: refused" % addr), 1, addr)
            case.assertIn("failed logins from your address", self.refused[addr])


class OneGuessEach(Guessers):
    """The same with one wrong password per connection."""
    tries = 1


class Trickle(Crowd):
    """Eight addresses with eight connections each that never log in, each
    sending one byte every 3 s; refused or closed, they come back."""
    addresses = crowd(2, 8)
    per_address = 8

    def __init__(self, stack):
        self.greeted = 0
        Crowd.__init__(self, stack)
        time.sleep(2)

    def visit(self, addr, s):
        if not first_line(s).startswith("220"):
            self.stopped.wait(1)
            return
        with self.lock:
            self.greeted += 1
        while not self.stopped.wait(3):
            s.sendall(b"N")

    def normal(self, case, stack):
        for _ in range(5):
            Hostile.normal(self, case, stack)

    def check(self, case, stack):
        case.assertGreater(self.greeted, 0)
        self.stop()


class NonReaders(Hostile):
    """Connections from four addresses that send NOOPs and never read a reply:
    what the server keeps unsent for them stays bounded, and each is closed."""
    addresses = crowd(3, 4)

    def __init__(self, stack):
        self.socks = []
        for addr in self.addresses:
            for _ in range(3):
                s = dial(stack, rcvbuf=2048, source=addr)
                self.socks.append(s)
                # Replies worth about 1.2 MB, sent at once, then silence.
                try:
                    s.sendall(b"NOOP\r\n" * 40000)
                except OSError:
                    pass
        self.queued = {}
        deadline = time.time() + 2
        while time.time() < deadline:
            for port, q in server_queues(stack, self.addresses).items():
                self.queued[port] = max(q, self.queued.get(port, 0))
            time.sleep(0.05)

    def check(self, case, stack):
        case.assertTrue(self.queued, "no server-side connection seen")
        case.assertLess(max(self.queued.values()), 128 * 1024, self.queued)
        case.assertLess(sum(self.queued.values()), 1 << 20)
        # The server ended every one of them.
        deadline = time.time() + BOUND
        while server_queues(stack, self.addresses, True) and time.time() < deadline:
            time.sleep(0.1)
        case.assertEqual(server_queues(stack, self.addresses, True), {})

    def stop(self):
        for s in self.socks:
            s.close()


class Churn(Crowd):
    """Strangers from eight addresses, two at a time each, that connect, say
    USER and QUIT, or are refused, again and again for a few seconds: the log
    sums them up per address and interval."""
    addresses = crowd(4, 8)
    per_address = 2
    ftpd = ["LogSummaryMs=2000"]

    def __init__(self, stack):
        self.count = 0
        self.started = time.time()
        Crowd.__init__(self, stack)
        time.sleep(4)

    def visit(self, addr, s):
        with self.lock:
            self.count += 1
        if first_line(s).startswith("220"):
            s.sendall(b"USER stranger\r\nQUIT\r\n")
            while s.recv(256):
                pass

    def check(self, case, stack):
        self.stop()
        seconds = time.time() - self.started
        case.assertGreater(self.count, 50)
        for addr in self.addresses:
            case.assertTrue(wait_log(stack, "client %s: " % addr, 3), addr)
        lines = stack.log_text().splitlines()
        about = [l for l in lines if any(a + ":" in l or a + "," in l for a in self.addresses)]
        # At most one line per address and interval (and one for the end).
        case.assertLessEqual(len(about), len(self.addresses) * (seconds / 2 + 2), about[:20])
        # The normal client's session is logged as it always was.
        for text in ["Beg sess", "client %s:" % NORMAL, "RX CMD: USER %s" % USER, "RX CMD: PASS ****",
                     "TX ACK: 230 User logged in, proceed.", "RX CMD: NLST /audio", "End sess"]:
            case.assertIn(text, stack.log_text())


HOSTILE_CLIENTS = [SlowReader, LineFlood, Guesser, Hogs, IdleHogs, LongRetr, Guessers, OneGuessEach, Trickle,
                   NonReaders, Churn]


def normal_client(stack):
    """Logs in from its own address and lists /audio; the names listed."""
    f = ftplib.FTP(source_address=(NORMAL, 0))
    f.connect("127.0.0.1", stack.port, timeout=2 * BOUND)
    f.set_pasv(False)
    f.login(USER, PASSWORD)
    names = f.nlst("/audio")
    f.quit()
    return names


class HostileClients(unittest.TestCase):
    def test_a_normal_client_is_served_beside_each_hostile_one(self):
        for hostile in HOSTILE_CLIENTS:
            with self.subTest(client=hostile.__name__):
                stack = Stack(hostile.ftpd, hostile.prepare)
                h = None
                try:
                    h = hostile(stack)
                    time.sleep(0.5)
                    h.normal(self, stack)
                    h.check(self, stack)
                except Exception:
                    print(stack.log_text()[-3000:], file=sys.stderr)
                    raise
                finally:
                    if h:
                        h.stop()
                    self.assertEqual(stack.stop(), 0)

    def test_no_form_of_pass_reaches_the_log(self):
        stack = Stack()
        try:
            forms = ["PASS %s", " PASS %s", "  pass %s", "\tPASS %s", "PASS\t%s", "PaSs  %s", "PASS %s\x00",
                     "PASS \"%s\""]
            for form in forms:
                with self.subTest(form=form):
                    s = socket.create_connection(("127.0.0.1", stack.port), timeout=30)
                    r = Replies(s)
                    s.sendall(("USER %s\r\n" % USER).encode() + (form % PASSWORD).encode() + b"\r\nQUIT\r\n")
                    self.assertTrue(r.wait_closed(BOUND))
                    s.close()
            shown = [l for l in stack.log_text().splitlines() if PASSWORD in l]
            self.assertEqual(shown, [])
        finally:
            self.assertEqual(stack.stop(), 0)

    def test_only_a_logged_in_client_reaches_the_phone(self):
        stack = Stack()
        try:
            stack.sim_control("silent -1")
            for lines in (["NOOP"], ["USER %s" % USER, "PASS wrong"], ["USER x"]):
                s = dial(stack)
                r = Replies(s)
                s.sendall("".join(l + "\r\n" for l in lines + ["QUIT"]).encode())
                self.assertTrue(r.wait_closed(BOUND))
                self.assertEqual(r.lines[0], "220 QelFTPD 2.6 ready.")
                s.close()
            self.assertNotIn("connecting(", stack.log_text())
            # Logged in, a client reaches the phone with the first command
            # that needs it, and learns then that it is silent.
            f = ftplib.FTP(source_address=(NORMAL, 0))
            f.connect("127.0.0.1", stack.port, timeout=2 * BOUND)
            f.set_pasv(False)
            f.login(USER, PASSWORD)
            self.assertTrue(f.sendcmd("PWD").startswith("257"))
            self.assertNotIn("connecting(", stack.log_text())
            with self.assertRaisesRegex(ftplib.error_temp, "^421"):
                f.nlst("/audio")
            f.close()
            self.assertIn("connecting(", stack.log_text())
        finally:
            self.assertEqual(stack.stop(), 0)


if __name__ == "__main__":
    ARGS = ftpstack.parse_args({"Clients": None})
    ftpstack.run_group([HostileClients])
