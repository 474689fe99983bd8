#!/usr/bin/env python3
"""README.md held against the code, so that it cannot drift from it: every
walk-through it gives (a shell block after a "<!-- walk-through -->" line)
serves its simulated phone when run as written from the top of the tree, and
every ini key the code reads by a literal section and key is in its tables.

usage: walkthrough_test.py --bin BUILD_BIN --src SOURCE_DIR [unittest args]"""
import argparse
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ftpstack import free_port  # noqa: E402

ARGS = None


def readme():
    with open(os.path.join(ARGS.src, "README.md"), encoding="utf-8") as f:
        return f.read()


def walk_throughs(text):
    """The commands of each walk-through block, backslash continuations joined."""
    out = []
    for m in re.finditer(r"<!-- walk-through -->\n```sh\n(.*?)\n```", text, re.S):
        out.append(m.group(1).replace("\\\n", " ").strip())
    return out


class WalkThroughs(unittest.TestCase):
    def test_each_serves_its_phone(self):
        blocks = walk_throughs(readme())
        self.assertTrue(blocks, "README.md has no walk-through")
        for cmd in blocks:
            with self.subTest(cmd=cmd), tempfile.TemporaryDirectory(prefix="walk-") as work:
                if "--dummy" in cmd and not os.path.exists(os.path.join(ARGS.bin, "MsMngPlugs", "libNokiaCore.so")):
                    continue  # built without libgammu: no Nokia phones
                # As a reader runs it, but built programs from this build, a
                # server folder and ports of its own, and no terminal: the
                # script lists the root folder, checks it and stops.
                env = dict(os.environ, DEMO_BIN=ARGS.bin, DEMO_DIR=os.path.join(work, "demo"),
                           DEMO_FTP_PORT=str(free_port()), DEMO_TUNNEL_PORT=str(free_port()),
                           QEL_VIRTUAL_CLOCK="1", ASAN_OPTIONS="detect_leaks=1")
                r = subprocess.run(["bash", "-c", cmd], cwd=ARGS.src, env=env, stdin=subprocess.DEVNULL,
                                   capture_output=True, timeout=300)
                out = r.stdout.decode(errors="replace") + r.stderr.decode(errors="replace")
                self.assertEqual(r.returncode, 0, out[-4000:])
                self.assertIn("The phone's root folder:", out)


    def test_a_taken_port_is_named_at_once(self):
        # Another program holds the FTP or the tunnel port: the script stops
        # at once and says which port and what picks another.
        cmd = walk_throughs(readme())[0]
        for which, variable in (("ftp", "DEMO_FTP_PORT"), ("tunnel", "DEMO_TUNNEL_PORT")):
            with self.subTest(port=which), tempfile.TemporaryDirectory(prefix="walk-") as work, \
                    socket.socket() as holder:
                ports = {"ftp": free_port(), "tunnel": free_port()}
                holder.bind(("127.0.0.1", ports[which]))
                holder.listen(1)
                env = dict(os.environ, DEMO_BIN=ARGS.bin, DEMO_DIR=os.path.join(work, "demo"),
                           DEMO_FTP_PORT=str(ports["ftp"]), DEMO_TUNNEL_PORT=str(ports["tunnel"]),
                           ASAN_OPTIONS="detect_leaks=1")
                log = os.path.join(work, "demo", "ftpd.log")
                script = subprocess.Popen(["bash", "-c", cmd], cwd=ARGS.src, env=env, stdin=subprocess.DEVNULL,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                lines, said_at = [], []

                def read_err():
                    for line in script.stderr:
                        lines.append(line.decode(errors="replace"))
                        if line.startswith(b"serve-phone: port") and not said_at:
                            said_at.append(time.time())

                reader = threading.Thread(target=read_err, daemon=True)
                reader.start()
                # From the server's start (its log appears) to the script's
                # line that names the port; what the script then takes to
                # end the server and the phone is not the naming.
                deadline = time.time() + 120
                while not os.path.exists(log) and script.poll() is None and time.time() < deadline:
                    time.sleep(0.02)
                started = time.time()
                rc = script.wait(timeout=120)
                reader.join(10)
                script.stderr.close()
                err = "".join(lines)
                self.assertEqual(rc, 1, err[-3000:])
                self.assertIn("serve-phone: port %d" % ports[which], err)
                self.assertIn(variable, err)
                # At once: well before the ten seconds it gives a server to start.
                self.assertLess(said_at[0] - started, 5, err[-3000:])


# A call that reads an ini value with a literal section and key.
INI_READ = re.compile(r'\b(?:IniFile_getString|IniFile_getInt|ReadString)\(\s*"([^"]+)"\s*,\s*"([^"]+)"')
SKIP_DIRS = {"build", ".git", "e2e", "fuzz", "bench", "sim", "testing", "peers"}


def ini_reads():
    """{(section, key): first file} of every literal ini read of the product code."""
    found = {}
    for top, dirs, files in os.walk(ARGS.src):
        dirs[:] = [d for d in dirs if d not in SKIP_DIRS]
        for name in files:
            if not name.endswith((".cpp", ".h")) or name.endswith(("_test.cpp", "_check.cpp")):
                continue
            path = os.path.join(top, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                for section, key in INI_READ.findall(f.read()):
                    found.setdefault((section, key), os.path.relpath(path, ARGS.src))
    return found


def documented(text):
    """{(section, key)} of README's ini tables ("| [section] | key, key | ... |")."""
    out = set()
    for section, keys in re.findall(r"^\| \[([^\]]+)\] \| ([^|]+) \|", text, re.M):
        for key in keys.split(","):
            out.add((section, key.strip()))
    return out


class IniKeys(unittest.TestCase):
    def test_every_key_the_code_reads_is_documented(self):
        reads = ini_reads()
        self.assertIn(("comset", "SelectPhone"), reads, "the scan found the reads")
        have = documented(readme())
        missing = ["[%s] %s (%s)" % (s, k, f) for (s, k), f in sorted(reads.items()) if (s, k) not in have]
        self.assertEqual(missing, [], "ini keys the code reads that README.md does not list")


if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--src", required=True)
    ARGS, rest = ap.parse_known_args()
    ARGS.bin = os.path.abspath(ARGS.bin)
    ARGS.src = os.path.abspath(ARGS.src)
    unittest.main(argv=[sys.argv[0]] + rest)
