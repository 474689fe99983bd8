#!/usr/bin/env python3
"""Checks that nothing stray sits at the top of the source tree.

Programs and checks that write into their working folder (gammu saving what
it fetched, a picture, a log) must run in a folder of their own: a file they
leave at the top of a checkout is easily committed with the next change.
Every entry at the top must be tracked by git or ignored by .gitignore.
Usage: check-top.py [SOURCE_DIR]; exit 1 with one line per stray entry; a
tree that is no git checkout is not checked.
"""
import subprocess
import sys


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else '.'
    try:
        out = subprocess.run(['git', '-C', root, 'ls-files', '--others', '--exclude-standard', '--directory',
                              '--', '.'], capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        print('check-top: %s is no git checkout; nothing checked' % root)
        return 0
    stray = [p for p in out.splitlines() if '/' not in p.rstrip('/')]
    for p in stray:
        print('%s: stray at the top of the tree (delete it, or make whatever wrote it use a folder of its own)' % p)
    return 1 if stray else 0


if __name__ == '__main__':
    sys.exit(main())
