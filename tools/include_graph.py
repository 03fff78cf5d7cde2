#!/usr/bin/env python3
"""Checks the include graph of the program's sources.

Four rules: no include cycle between files; no include cycle between
source units either (a header and its .cpp count as one unit, so a.cpp
including b.h while b.cpp includes a.h is a cycle), except in the folders
named after --loose-units; each folder includes only from the folders
below it; and no code outside run/ and app/ names the run's engine class
(handlers see it only through the contract's HandlerEngine). Prints every
breach and exits 1 when there is one.
Usage: include_graph.py [--loose-units FOLDER,...] [SOURCE_ROOT]
"""
import os
import re
import sys

# Folder -> the top folders it may include from (besides its own).
LAYERS = {
    "core": {"core"},
    "detect": {"core", "detect"},
    "formats": {"core", "detect", "formats"},
    "ocr": {"core", "detect", "formats", "ocr"},
    "run": {"core", "detect", "formats", "ocr", "run"},
    "ui": {"core", "detect", "formats", "ocr", "run", "ui"},
    "app": {"core", "detect", "formats", "ocr", "run", "ui", "app"},
    "fuzz": {"core", "detect", "formats", "ocr", "run", "app", "fuzz"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
# The run's engine class and the folders that may name it in code.
RUN_ENGINE = re.compile(r"\bSharedEngine\b")
RUN_ENGINE_FOLDERS = {"run", "app"}
LINE_COMMENT = re.compile(r"//.*$", re.M)
SOURCE = (".h", ".cpp", ".inc")


def units(root, engine_names):
    graph = {}
    for top in LAYERS:
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in names:
                if not name.endswith(SOURCE):
                    continue
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, root)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                if top not in RUN_ENGINE_FOLDERS and RUN_ENGINE.search(LINE_COMMENT.sub("", text)):
                    engine_names.append(rel)
                unit = os.path.splitext(rel)[0]
                targets = graph.setdefault(unit, set())
                for inc in INCLUDE.findall(text):
                    if os.path.exists(os.path.join(root, inc)):
                        targets.add((rel, os.path.splitext(inc)[0], inc))
    return graph


def cycles(adj):
    """Every back edge of a depth-first search, as the cycle it closes."""
    found, state, stack = [], {}, []

    def visit(u):
        state[u] = 1
        stack.append(u)
        for v in adj[u]:
            if state.get(v) == 1:
                found.append(stack[stack.index(v):] + [v])
            elif v not in state:
                visit(v)
        stack.pop()
        state[u] = 2

    sys.setrecursionlimit(10000)
    for u in sorted(adj):
        if u not in state:
            visit(u)
    return found


def main():
    args = sys.argv[1:]
    loose = set()
    if args[:1] == ["--loose-units"]:
        loose = set(args[1].split(","))
        args = args[2:]
    root = args[0] if args else os.path.join(os.path.dirname(__file__), "..")
    engine_names = []
    graph = units(root, engine_names)
    breaches = [f"{rel} names SharedEngine: only run/ and app/ may; handlers use HandlerEngine" for rel in engine_names]
    for unit, edges in sorted(graph.items()):
        top = unit.split("/")[0]
        for rel, _, inc in sorted(edges):
            if inc.split("/")[0] not in LAYERS[top]:
                breaches.append(f"{rel} includes {inc}: {top}/ may not include from {inc.split('/')[0]}/")
    files = {}
    for edges in graph.values():
        for rel, _, inc in edges:
            files.setdefault(rel, set()).add(inc)
    file_adj = {f: sorted(t for t in files.get(f, ()) if t != f) for f in set(files) | {t for e in files.values() for t in e}}
    for c in cycles(file_adj):
        breaches.append("file include cycle: " + " -> ".join(c))
    unit_adj = {u: sorted({t for _, t, _ in e if t != u and t in graph}) for u, e in graph.items()}
    for c in cycles(unit_adj):
        if not all(u.split("/")[0] in loose for u in c):
            breaches.append("unit include cycle: " + " -> ".join(c))
    for b in breaches:
        print(b)
    print(f"{len(graph)} units checked, {len(breaches)} breaches")
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main())
