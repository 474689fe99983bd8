#!/usr/bin/env python3
"""Checks that the includes follow the layers of cmake/layers.txt.

A file may include its own layer and the layers listed before it, and no
folders may include each other in a loop. Tests (*_test.cpp), peer checks
(*_check.cpp) and test helpers (testing/ folders) are left out: they may reach any layer they exercise.
Usage: check-layers.py [SOURCE_DIR]; exit 1 with one line per fault.
"""
import os
import re
import sys

SOURCES = ('.h', '.hpp', '.c', '.cpp')
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def pattern(pat):
    re_ = re.escape(pat).replace(r'/\*\*', '@ANY@').replace(r'\*', '[^/]+').replace('@ANY@', '(/.+)?')
    return re.compile('^' + re_ + '$')


def read_layers(root):
    """The layers as (pattern text, regex), and the allowed (from, to) pairs."""
    layers, allowed = [], []
    with open(os.path.join(root, 'cmake', 'layers.txt')) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith('#'):
                continue
            m = re.match(r'^allow\s+(\S+)\s*->\s*(\S+)$', line)
            if m:
                allowed.append((pattern(m.group(1)), pattern(m.group(2))))
            else:
                layers.append((line, pattern(line)))
    return layers, allowed


def is_test(path):
    return path.endswith(('_test.cpp', '_check.cpp')) or 'testing' in path.split('/')[:-1]


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
    layers, allowed = read_layers(root)
    faults = []

    def layer_of(folder):
        for i, (_, rx) in enumerate(layers):
            if rx.match(folder):
                return i
        return None

    edges = {}  # (from folder, to folder) -> an example "file -> include"
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root)
        if rel_dir == '.':
            dirnames[:] = [d for d in dirnames if d not in ('build', '.git')]
            continue
        dirnames.sort()
        for name in sorted(filenames):
            if not name.endswith(SOURCES):
                continue
            path = os.path.join(rel_dir, name)
            if is_test(path):
                continue
            own = layer_of(rel_dir)
            if own is None:
                faults.append(f'{path}: its folder is in no layer of cmake/layers.txt')
                continue
            with open(os.path.join(root, path), errors='replace') as f:
                text = f.read()
            for inc in INCLUDE.findall(text):
                target = inc if os.path.exists(os.path.join(root, inc)) else os.path.normpath(os.path.join(rel_dir, inc))
                if not os.path.exists(os.path.join(root, target)):
                    continue
                folder = os.path.dirname(target)
                if folder == rel_dir or any(a.match(rel_dir) and b.match(folder) for a, b in allowed):
                    continue
                edges.setdefault((rel_dir, folder), f'{path} -> {inc}')
                theirs = layer_of(folder)
                if theirs is not None and theirs > own:
                    faults.append(f'{path}: includes {inc} from a higher layer ({layers[theirs][0]} above {layers[own][0]})')

    # Loops between folders: a depth-first search over the folder graph.
    graph = {}
    for a, b in edges:
        graph.setdefault(a, []).append(b)
    state = {}
    stack = []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt in sorted(graph.get(node, [])):
            if state.get(nxt) == 1:
                loop = stack[stack.index(nxt):] + [nxt]
                steps = '; '.join(edges[(loop[i], loop[i + 1])] for i in range(len(loop) - 1))
                faults.append('folders include each other: ' + ' -> '.join(loop) + f' ({steps})')
            elif nxt not in state:
                visit(nxt)
        stack.pop()
        state[node] = 2

    for node in sorted(graph):
        if node not in state:
            visit(node)

    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
