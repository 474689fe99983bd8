#!/usr/bin/env python3
"""Hostile and careless clients beside a normal one, end to end: handset-sim
posing as a Motorola V600 on a pty (its switch waits on the virtual clock),
HandsetFtpd over its plug-in, raw sockets as the hostile clients and Python's
ftplib and curl as the normal ones. The script runs in a network namespace of
its own in which 198.18.0.0/15 is local like 127.0.0.0/8 but is no loopback:
the server listens on every address, the hostile clients come from 198.18.0.3
(or from crowds of addresses under 198.18.x.y) and the normal one from
198.18.0.2, so a cap per client address meets only the hostile ones, and
loopback, which the server never blocks for failed logins unless told to,
is left to the local user's rows."""
import ftplib
import io
import os
import resource
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ftpstack  # noqa: E402
from ftpstack import PASSWORD, USER  # noqa: E402

ARGS = None
# The namespace's own addresses (a range set aside for benchmarks), local but
# no loopback.
NET = "198.18.0.0/15"
SERVER, HOSTILE, NORMAL = "198.18.0.1", "198.18.0.3", "198.18.0.2"
# A normal login and listing beside a hostile client; a stalled server makes
# it wait out whole data time-outs (10 s each) instead.
BOUND = 10


def Stack(ftpd=None, prepare=None, server_clock=True):
    return ftpstack.SimPtyStack(ARGS.bin, ARGS.simdata, "v600", "v600-files", "Motorola V600",
                                prefix="e2e-hostile-", clock={"QEL_VIRTUAL_CLOCK": "1"},
                                ftpd=["ListenAddr=0.0.0.0"] + (ftpd or []), prepare=prepare,
                                server_clock=server_clock)


def dial(stack, rcvbuf=None, source=HOSTILE, server=SERVER):
    s = socket.socket()
    if rcvbuf:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.bind((source, 0))
    s.settimeout(30)
    s.connect((server, stack.port))
    return s


def crowd(third, count):
    """count client addresses 198.18.third.1 and on (third.(count-254) and on past 254)."""
    return ["198.18.%d.%d" % (third + i // 254, i % 254 + 1) for i in range(count)]


def listen_drops():
    """The kernel's count of handshakes dropped for a full listen queue (this namespace's)."""
    with open("/proc/net/netstat") as f:
        head, values = f.readline().split(), f.readline().split()
    stats = dict(zip(head[1:], values[1:]))
    return "ListenOverflows %s, ListenDrops %s" % (stats.get("ListenOverflows"), stats.get("ListenDrops"))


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
    local = hexaddr(SERVER, stack.port)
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
        self.changed = threading.Condition()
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
                with self.changed:
                    self.lines += [d.decode("latin-1") for d in done]
                    self.changed.notify_all()
        except OSError:
            pass
        with self.changed:
            self.closed_at = time.time()
            self.changed.notify_all()

    def wait_lines(self, count, seconds):
        """Until count lines are in or the server closed the connection;
        whether either came. Waiting, not polling: hundreds of these in one
        crowd must leave the test's own process (one interpreter lock) free
        for its user."""
        with self.changed:
            return self.changed.wait_for(lambda: len(self.lines) >= count or self.closed_at is not None, seconds)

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

def reach_phone(stack):
    """Connects the phone, if it is not, on a session of its own held open
    from loopback, before a try that is timed: the phone's connect (every
    plug-in looked through, the phone's own loaded and switched: 0.7 s of
    the server's time under the sanitizers) takes 1-2.5 s on an idle
    machine and up to 9 s on a busy one, and is not what the rows time.
    A session closed meanwhile (a time-out, a newcomer's place) is opened
    again; one that cannot be leaves the connect to the try."""
    for _ in range(2):
        try:
            if getattr(stack, "keeper", None) is None:
                stack.keeper = stack.ftp()
            stack.keeper.nlst("/audio")
            return
        except (ftplib.Error, OSError, EOFError):
            release_phone(stack)


def release_phone(stack):
    keeper, stack.keeper = getattr(stack, "keeper", None), None
    if keeper:
        keeper.close()


class Hostile:
    ftpd = []
    prepare = None
    server_clock = True

    def normal(self, case, stack):
        reach_phone(stack)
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
        # The login time-out counts from the connect, however many lines come;
        # what the server takes past it (its last replies, at most a second)
        # has three times that and more on a busy machine.
        case.assertTrue(self.replies.wait_closed(3 * BOUND), "open past the login time-out")
        case.assertLess(self.replies.closed_at - self.started, 3 + 3 * 3)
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
        self.replies = [Replies(s) for s in self.socks]
        deadline = time.time() + BOUND
        while time.time() < deadline and any(not r.lines for r in self.replies):
            time.sleep(0.05)

    def check(self, case, stack):
        # Each is greeted; beyond the places for those not logged in, the
        # ones that waited longest went with a 421 that says so, and the
        # places left were the normal client's to take. The address's line
        # sums them up.
        case.assertTrue(all(r.lines and r.lines[0].startswith("220") for r in self.replies))
        gone = [r for r in self.replies if r.wait_closed(0.01)]
        case.assertGreaterEqual(len(gone), 64 - 32)
        case.assertTrue(all(r.lines[-1].startswith("421 Too many connections waiting to log in; yours waited")
                            for r in gone), gone[0].lines if gone else None)
        case.assertTrue(wait_log(stack, "client %s: " % HOSTILE))

    def stop(self):
        for s in self.socks:
            s.close()


class IdleHogs(Hostile):
    """As many as one address gets, logged in one after the other and idle
    ever after: every place; the normal client takes over one of them."""
    ftpd = ["IdleTimeoutMs=8000"]

    def __init__(self, stack):
        self.replies, self.greetings = [], []
        for _ in range(80):
            s = dial(stack)
            self.greetings.append(first_line(s))
            if not self.greetings[-1].startswith("220"):
                break
            s.sendall(("USER %s\r\nPASS %s\r\n" % (USER, PASSWORD)).encode())
            r = Replies(s)
            self.replies.append(r)
            r.wait_lines(2, BOUND)
            assert r.lines[1].startswith("230"), r.lines

    def check(self, case, stack):
        case.assertTrue(0 < len(self.replies) <= 64, self.greetings[:2])
        case.assertTrue(self.greetings[-1].startswith("421"), self.greetings[-1])
        for r in self.replies:
            case.assertTrue(r.wait_closed(3 * BOUND), "an idle session keeps its slot")
            case.assertTrue(r.lines[-1].startswith("421"), r.lines)


def add_file(name, size):
    """A prepare step: a file of size random bytes at name under the phone's folder."""
    def prepare(files):
        with open(os.path.join(files, name), "wb") as f:
            f.write(os.urandom(size))
    return prepare


class LongRetr(Hostile):
    """A client fetches a file for many seconds on a paced line (the phone is
    its meanwhile, moving bytes all the time); a second client connects beside
    it. The phone's pieces come far more often than PhoneWaitMs, the whole
    file takes several times that."""
    ftpd = ["PhoneWaitMs=3000"]
    prepare = staticmethod(add_file("picture/long.bin", 150000))

    def __init__(self, stack):
        stack.sim_control("baud 115200")
        self.f = ftplib.FTP(source_address=(HOSTILE, 0))
        self.f.connect(SERVER, stack.port, timeout=120)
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
        # Greeted, logged in and answered at once; what needs the phone waits
        # while the transfer moves bytes, however long that is, and is
        # served after it: no 450, no 421.
        t0 = time.time()
        f = ftplib.FTP(source_address=(NORMAL, 0))
        f.connect(SERVER, stack.port, timeout=120)
        f.set_pasv(False)
        f.login(USER, PASSWORD)
        case.assertTrue(f.sendcmd("NOOP").startswith("200"))
        case.assertTrue(f.sendcmd("PWD").startswith("257"))
        case.assertLess(time.time() - t0, BOUND / 2, "greeting and login waited for the transfer")
        case.assertTrue(self.thread.is_alive(), "the transfer was over before the phone was asked for")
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
        r.wait_lines(1, BOUND)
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
                r.wait_lines(2 + i + 1, deadline - time.time())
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


def patient(case, stack, tries):
    """The normal client as a patient user runs it: each try retried once a
    second until it is served, which must be within BOUND."""
    for _ in range(tries):
        reach_phone(stack)
        t0, last = time.time(), None
        while True:
            try:
                names = normal_client(stack)
                break
            except (ftplib.Error, OSError, EOFError) as e:
                last = e
                if time.time() - t0 > BOUND:
                    case.fail("not served within %d s: %r" % (BOUND, last))
                time.sleep(1)
        case.assertLess(time.time() - t0, BOUND, last)
        case.assertEqual(sorted(names), sorted(os.listdir(os.path.join(stack.files, "audio"))))


class Strangers(Crowd):
    """Strangers from a crowd of addresses, three connections each, that
    connect and never log in: idle ones wait, trickling ones send a byte every
    3 s; closed, each comes back a moment later. More of them than places."""
    per_address = 3
    trickle = False
    ftpd = ["LogSummaryMs=1000"]

    def __init__(self, stack):
        self.greeted = self.sent_away = 0
        Crowd.__init__(self, stack)
        # Until the places are full and the crowd takes them from each other.
        deadline = time.time() + 3 * BOUND
        while self.sent_away < 3 and time.time() < deadline:
            time.sleep(0.1)

    def visit(self, addr, s):
        if not first_line(s).startswith("220"):
            self.stopped.wait(0.5)
            return
        with self.lock:
            self.greeted += 1
        while not self.stopped.is_set():
            ready, _, _ = select.select([s], [], [], 3 if self.trickle else 0.5)
            if ready:
                data = s.recv(256)
                if data.startswith(b"421 Too many connections waiting to log in"):
                    with self.lock:
                        self.sent_away += 1
                self.stopped.wait(0.2)
                return
            if self.trickle:
                s.sendall(b"N")

    def normal(self, case, stack):
        patient(case, stack, 5)

    def check(self, case, stack):
        case.assertGreaterEqual(self.sent_away, 3, "the crowd never held every place")
        self.stop()


def strangers(third, count, trickle):
    return type("Strangers%d%s" % (count, "Trickling" if trickle else "Idle"), (Strangers,),
                {"addresses": crowd(third, count), "trickle": trickle})


class TypingUser(Strangers):
    """A user whose client says USER and then waits 3 s for him to type the
    password, while a crowd of idle strangers (a burst of them, all at once)
    fills every place not logged in and takes the places from each other:
    the user is accepted and greeted within 2 s (no handshake of his is
    dropped from the kernel's queue, which a client would retry only after 1
    and 3 s), and his connection keeps its place until his PASS. The log's
    interval is the default one: the crowd's addresses come back within it."""
    tries = 3
    ftpd = []

    def __init__(self, stack):
        self.greeted = self.sent_away = 0
        Crowd.__init__(self, stack)
        # Until the places are full.
        deadline = time.time() + 3 * BOUND
        while self.greeted < min(len(self.threads), 32) and time.time() < deadline:
            time.sleep(0.1)

    def normal(self, case, stack):
        for i in range(self.tries):
            with case.subTest(attempt=i):
                t0 = time.time()
                s = dial(stack, source=NORMAL)
                connected = time.time() - t0
                # As a client does: USER as soon as the greeting is in.
                greeting = first_line(s)
                case.assertLess(time.time() - t0, 2, "accepted late (connected after %.2f s; %s)"
                                % (connected, listen_drops()))
                r = Replies(s)
                r.lines.append(greeting)
                try:
                    s.sendall(("USER %s\r\n" % USER).encode())
                    time.sleep(3)
                    s.sendall(("PASS %s\r\nQUIT\r\n" % PASSWORD).encode())
                except OSError:
                    pass
                r.wait_closed(BOUND)
                s.close()
                about = [l for l in stack.log_text().splitlines() if NORMAL + ":" in l]
                case.assertEqual([l[:3] for l in r.lines], ["220", "331", "230", "221"], (r.lines, about[-5:]))

    def check(self, case, stack):
        self.stop()
        case.assertNotIn("sent USER and was closed for a newcomer", stack.log_text())


def typing_user(third, count, per_address):
    return type("TypingUser%dx%d" % (count, per_address), (TypingUser,),
                {"addresses": crowd(third, count), "per_address": per_address})


class TypingCrowd(Crowd):
    """A user says USER; then strangers from 40 addresses, one at a time each,
    say USER too and wait as a user typing would, for four places not logged
    in. The user's connection, the one that has waited longest, is closed for
    a newcomer, and the log says so with its address at once."""
    addresses = crowd(16, 40)
    ftpd = ["LogSummaryMs=1000", "MaxPreLoginSessions=4"]

    def __init__(self, stack):
        self.stack, self.stopped, self.lock = stack, threading.Event(), threading.Lock()
        self.sock = dial(stack, source=NORMAL)
        self.replies = Replies(self.sock)
        self.sock.sendall(("USER %s\r\n" % USER).encode())
        self.replies.wait_lines(2, BOUND)
        Crowd.__init__(self, stack)

    def visit(self, addr, s):
        if not first_line(s).startswith("220"):
            self.stopped.wait(0.5)
            return
        s.sendall(b"USER stranger\r\n")
        while not self.stopped.is_set():
            ready, _, _ = select.select([s], [], [], 0.5)
            if ready:
                data = s.recv(256)
                if not data or b"421 " in data:
                    self.stopped.wait(0.2)
                    return

    def normal(self, case, stack):
        r = self.replies
        case.assertTrue(r.wait_closed(3 * BOUND), r.lines)
        case.assertEqual(r.lines[:2], ["220 QelFTPD 2.6 ready.", "331 Password required for %s." % USER])
        case.assertTrue(r.lines[-1].startswith("421 Too many connections waiting to log in"), r.lines)
        port = self.sock.getsockname()[1]
        self.sock.close()
        said = "client %s:%d, sock=" % (NORMAL, port)
        case.assertTrue(wait_log(stack, said), stack.log_text()[-2000:])
        line = [l for l in stack.log_text().splitlines() if said in l][0]
        case.assertIn("sent USER and was closed for a newcomer", line)
        # Its address's summary line counts it too.
        case.assertTrue(wait_log(stack, "client %s: " % NORMAL, 3 * BOUND))
        summary = [l for l in stack.log_text().splitlines() if l.startswith("client %s: " % NORMAL)][0]
        case.assertIn("; 1 closed for newcomers after USER", summary)

    def check(self, case, stack):
        self.stop()


class ManyGuessers(Crowd):
    """Guessers from 200 addresses, three connections each, that try tries
    wrong passwords a connection and come back, closed or refused. The
    server's waits take real time here: its blocks and its pace are what
    is looked at."""
    addresses = crowd(20, 200)
    per_address = 3
    tries = 3
    limit = 10
    ftpd = ["LogSummaryMs=1000"]
    server_clock = False

    def __init__(self, stack):
        self.refused, self.answers, self.passes = {}, [], 0
        self.started = time.time()
        Crowd.__init__(self, stack)

    def visit(self, addr, s):
        first = first_line(s)
        if not first.startswith("220"):
            if "failed logins" in first:
                with self.lock:
                    self.refused[addr] = time.time()
            self.stopped.wait(0.2)
            return
        r = Replies(s)
        try:
            s.sendall(("USER %s\r\n" % USER).encode())
            for i in range(self.tries):
                want = len(r.lines) + 2 if i == 0 else len(r.lines) + 1
                s.sendall(b"PASS wrong-%d\r\n" % i)
                with self.lock:
                    self.passes += 1
                while not r.wait_lines(want, 0.5) and not self.stopped.is_set():
                    pass
                if r.lines and r.lines[-1].startswith("530"):
                    with self.lock:
                        self.answers.append(time.time())
                if r.closed_at is not None or not r.lines or not r.lines[-1].startswith("530"):
                    break
        except OSError:
            pass
        s.close()
        self.stopped.wait(0.05)

    def normal(self, case, stack):
        patient(case, stack, 3)
        # Every address guesses until it is blocked.
        deadline = time.time() + 12 * BOUND
        while len(self.refused) < len(self.addresses) and time.time() < deadline:
            time.sleep(0.5)
        case.assertEqual(len(self.refused), len(self.addresses), "addresses never blocked")
        patient(case, stack, 2)

    def counted(self, log):
        """{address: failed logins its summary lines count}."""
        counted = {}
        for line in log.splitlines():
            if line.startswith("client 198.18.") and " failed logins," in line:
                addr = line.split()[1].rstrip(":")
                counted[addr] = counted.get(addr, 0) + int(line.split(", ")[1].split()[0])
        return counted

    def check(self, case, stack):
        self.stop()
        seconds = time.time() - self.started
        # The last guesses are summed up within an interval or two.
        deadline = time.time() + BOUND
        while time.time() < deadline and any(self.counted(stack.log_text()).get(a, 0) < self.limit
                                             for a in self.addresses):
            time.sleep(0.2)
        log = stack.log_text()
        counted = self.counted(log)
        for addr in self.addresses:
            # Not one guess looked at past the limit, and the block logged once.
            case.assertEqual(counted.get(addr), self.limit, addr)
            case.assertEqual(log.count("too many failed logins from %s: refused" % addr), 1, addr)
        # All of them together learn at most two answers a second.
        case.assertLessEqual(len(self.answers), 2 * seconds + 2, (len(self.answers), seconds, self.passes))


class ManyOneGuessEach(ManyGuessers):
    """The same with one wrong password per connection."""
    tries = 1


def add_files(folder, count, size):
    """A prepare step: count files of size random bytes, par0.bin and on, in a folder of the phone."""
    def prepare(files):
        for i in range(count):
            with open(os.path.join(files, folder, "par%d.bin" % i), "wb") as f:
                f.write(os.urandom(size))
    return prepare


class ParallelUser(Hostile):
    """One user's parallel clients from one address (loopback, where every
    local client is one address): curl -Z fetching eight files at once, then
    twenty ftplib clients at once."""
    prepare = staticmethod(add_files("audio", 8, 3000))

    def __init__(self, stack):
        pass

    def normal(self, case, stack):
        out = tempfile.mkdtemp(prefix="e2e-parallel-")
        try:
            args = []
            for i in range(8):
                args += ["-o", os.path.join(out, "par%d.bin" % i),
                         "ftp://%s:%s@127.0.0.1:%d/audio/par%d.bin" % (USER, PASSWORD, stack.port, i)]
            r = subprocess.run(["curl", "-sS", "-Z", "--disable-eprt", "-P", "127.0.0.1"] + args,
                               capture_output=True, timeout=12 * BOUND)
            case.assertEqual(r.returncode, 0, r.stderr.decode())
            for i in range(8):
                with open(os.path.join(out, "par%d.bin" % i), "rb") as f:
                    case.assertEqual(f.read(), stack.host("audio", "par%d.bin" % i), i)
        finally:
            shutil.rmtree(out, ignore_errors=True)
        start, results = threading.Barrier(20), [None] * 20

        def client(n):
            try:
                start.wait(BOUND)
                f = ftplib.FTP()
                f.connect("127.0.0.1", stack.port, timeout=6 * BOUND)
                f.set_pasv(False)
                f.login(USER, PASSWORD)
                results[n] = sorted(f.nlst("/audio"))
                f.quit()
            except Exception as e:  # noqa: BLE001 - every failure is reported
                results[n] = repr(e)

        threads = [threading.Thread(target=client, args=(n,)) for n in range(20)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(12 * BOUND)
        want = sorted(os.listdir(os.path.join(stack.files, "audio")))
        case.assertEqual([r for r in results if r != want], [])

    def check(self, case, stack):
        pass


class LocalUser(Hostile):
    """The local user mistypes the password ten times, then types it right:
    on loopback every local client shares one address, and none of them is
    shut out. Each miss still waits longer."""

    def __init__(self, stack):
        pass

    def normal(self, case, stack):
        misses, f = 0, None
        while misses < 10:
            if f is None:
                f = ftplib.FTP()
                f.connect("127.0.0.1", stack.port, timeout=2 * BOUND)
                f.set_pasv(False)
            try:
                f.login(USER, "mistyped-%d" % misses)
                case.fail("a wrong password logged in")
            except ftplib.error_perm as e:
                case.assertTrue(str(e).startswith("530"), e)
                misses += 1
            except (EOFError, OSError, ftplib.error_temp):
                # The connection's own last miss allowed ends it.
                f = None
                continue
            if misses % 3 == 0:
                f.close()
                f = None
        if f:
            f.close()
        for _ in range(2):
            f = ftplib.FTP()
            f.connect("127.0.0.1", stack.port, timeout=2 * BOUND)
            f.set_pasv(False)
            f.login(USER, PASSWORD)
            case.assertEqual(sorted(f.nlst("/audio")), sorted(os.listdir(os.path.join(stack.files, "audio"))))
            f.quit()

    def check(self, case, stack):
        case.assertNotIn("too many failed logins from 127.0.0.1: refused", stack.log_text())


HOSTILE_CLIENTS = {
    "Clients": [SlowReader, LineFlood, Guesser, Hogs, IdleHogs, LongRetr, Guessers, OneGuessEach, Trickle, NonReaders,
                Churn],
    # Crowds of strangers and guessers, and the users they must not keep out.
    "Crowds": [strangers(10, 11, False), strangers(11, 16, True), strangers(12, 40, False), strangers(13, 40, True),
               typing_user(14, 32, 1), typing_user(20, 200, 3), TypingCrowd, ManyGuessers, ManyOneGuessEach,
               ParallelUser, LocalUser],
}


def normal_client(stack):
    """Logs in from its own address and lists /audio; the names listed."""
    f = ftplib.FTP(source_address=(NORMAL, 0))
    f.connect(SERVER, stack.port, timeout=2 * BOUND)
    f.set_pasv(False)
    f.login(USER, PASSWORD)
    names = f.nlst("/audio")
    f.quit()
    return names


class HostileClients(unittest.TestCase):
    def test_a_normal_client_is_served_beside_each_hostile_one(self):
        for hostile in HOSTILE_CLIENTS[ARGS.group]:
            with self.subTest(client=hostile.__name__):
                stack = Stack(hostile.ftpd, hostile.prepare, hostile.server_clock)
                h = None
                try:
                    reach_phone(stack)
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
                    release_phone(stack)
                    self.assertEqual(stack.stop(), 0)


class Logins(unittest.TestCase):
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
            f.connect(SERVER, stack.port, timeout=2 * BOUND)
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


def own_network():
    """Runs the script again in a network namespace of its own, in which NET
    is local; there, brings up loopback and NET."""
    if os.environ.get("HOSTILE_FTP_NETNS") == "1":
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        subprocess.run(["ip", "route", "add", "local", NET, "dev", "lo"], check=True)
        return
    if not shutil.which("unshare") or subprocess.run(["unshare", "--net", "true"]).returncode != 0:
        sys.exit("hostile_ftp_test.py needs a network namespace of its own: run it as root, with util-linux "
                 "(unshare) and iproute2 (ip)")
    os.execvpe("unshare", ["unshare", "--net", sys.executable] + sys.argv,
               dict(os.environ, HOSTILE_FTP_NETNS="1"))


if __name__ == "__main__":
    ARGS = ftpstack.parse_args(HOSTILE_CLIENTS)
    own_network()
    # Crowds of connections on both ends of each.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 8192)), hard))
    ftpstack.run_group([HostileClients] + ([Logins] if ARGS.group == "Clients" else []))
