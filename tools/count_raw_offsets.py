#!/usr/bin/env python3
"""Counts the raw-offset reads and writes left in game/: `rd32(rec + 44)`, `wrf(p + 0x10, v)` …

A record's fields are read and written through its view (`get(rec, view::field)`,
`view::field.at(rec)`), which names each offset once. This script counts the accesses that still
spell an offset by hand: a guest load or store (rd8/rd16/rd32/rdf/wr8/wr16/wr32/wrf and their
signed forms) whose address is one name or member plus a constant. Offsets from the guest stack
pointer (`ctx.sp() + n`, the argument area of a call) are not counted. What is left also holds
byte buffers and stream cursors, which are not records; the count is a figure to watch fall, not
a gate.

Prints the total and the count per folder (two levels deep), largest first. Exit status 0.

With --copies it reports instead every view declared again in another folder: a named view (the
namespace holding `Field<T, OFF>` declarations, e.g. `namespace iditer { ... }`) whose fields, at
least two of them by name, type and offset, repeat a view of the same name in another folder. A
record's layout is written once, in its owner's header, and every reader includes that; a copy
drifts the moment one of them is corrected. The copies that were there when the check came are
listed in tools/view_copies_allowed.txt (one `path path view` row each) until they are joined;
any other copy, or a row whose copy has gone, gives exit status 1 (CI runs it).
"""
import argparse
import collections
import os
import re
import sys

ACCESS = re.compile(
    r'\b(?:rd|wr)(?:8|16|32|64|f|s8|s16)\(\s*'
    r'([A-Za-z_][A-Za-z0-9_]*(?:(?:\.|->)[A-Za-z_][A-Za-z0-9_]*(?:\(\))?)*(?:\(\))?)'
    r'\s*\+\s*(?:0x[0-9a-fA-F]+|[0-9]+)u?\s*[,)]')
NOT_RECORDS = {'ctx.sp()'}


def count(game_root):
    per_folder = collections.Counter()
    for dirpath, _, files in os.walk(game_root):
        for name in files:
            if not name.endswith(('.cpp', '.h')):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(dirpath, game_root).split(os.sep)
            folder = '/'.join(rel[:2]) if rel[0] != '.' else '.'
            with open(path, encoding='utf-8') as f:
                for line in f:
                    stripped = line.lstrip()
                    if stripped.startswith('//'):
                        continue
                    for m in ACCESS.finditer(line):
                        if m.group(1) not in NOT_RECORDS:
                            per_folder[folder] += 1
    return per_folder


FIELD = re.compile(r'^\s*(?:inline\s+)?constexpr\s+Field<\s*([A-Za-z0-9_]+)\s*,\s*([^>]+?)\s*>\s+([A-Za-z_]\w*)\s*[;{=]')
NAMESPACE = re.compile(r'^\s*namespace\s+([A-Za-z_]\w*)?\s*\{')
NAMESPACE_END = re.compile(r'^\s*\}\s*//\s*namespace')
SAME_FIELDS = 2


def views(game_root):
    """{(path, view name): {field: (type, offset text)}} of every named view under game_root."""
    found = collections.defaultdict(dict)
    for dirpath, _, files in os.walk(game_root):
        for name in sorted(files):
            if not name.endswith(('.cpp', '.h')):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, os.path.dirname(game_root))
            stack = []
            with open(path, encoding='utf-8') as f:
                for line in f:
                    m = NAMESPACE.match(line)
                    if m:
                        stack.append(m.group(1) or '')
                        continue
                    if NAMESPACE_END.match(line) and stack:
                        stack.pop()
                        continue
                    m = FIELD.match(line)
                    if m and stack and stack[-1]:
                        view = '::'.join(n for n in stack if n)
                        found[(rel, view)][m.group(3)] = (m.group(1), re.sub(r'\s+', '', m.group(2)))
    return found


def copies(game_root):
    """(first path, second path, view, shared fields) for each view declared again in another folder."""
    found = views(game_root)
    by_name = collections.defaultdict(list)
    for (path, view), fields in found.items():
        by_name[view.split('::')[-1]].append((path, view, fields))
    out = []
    for decls in by_name.values():
        decls.sort()
        for i, (pa, va, fa) in enumerate(decls):
            for pb, vb, fb in decls[i + 1:]:
                if os.path.dirname(pa) == os.path.dirname(pb):
                    continue
                shared = sorted(n for n in fa if fb.get(n) == fa[n])
                if len(shared) >= SAME_FIELDS:
                    out.append((pa, pb, va, shared))
    return sorted(out)


def read_allowed(path):
    rows = set()
    if os.path.exists(path):
        with open(path, encoding='utf-8') as f:
            for line in f:
                t = line.split('#')[0].split()
                if len(t) == 3:
                    rows.add((t[0], t[1], t[2]))
    return rows


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--root', default=os.path.dirname(here), help='the repository root')
    ap.add_argument('--total', action='store_true', help='print the total only')
    ap.add_argument('--copies', action='store_true', help='report views declared again in another folder')
    args = ap.parse_args()
    if args.copies:
        allowed = read_allowed(os.path.join(args.root, 'tools', 'view_copies_allowed.txt'))
        found = copies(os.path.join(args.root, 'game'))
        problems = 0
        for first, second, view, shared in found:
            if (first, second, view) in allowed:
                continue
            print(f'{first} and {second}: view {view} declared in both folders ({", ".join(shared)})')
            problems += 1
        for first, second, view in sorted(allowed - {(a, b, v) for a, b, v, _ in found}):
            print(f'{first} and {second}: listed copy of view {view} is gone; remove its row')
            problems += 1
        print(f'view copies in other folders: {len(found)}, listed {len(allowed)}, problems {problems}')
        return 1 if problems else 0
    per_folder = count(os.path.join(args.root, 'game'))
    total = sum(per_folder.values())
    print(f'raw-offset record accesses in game/: {total}')
    if not args.total:
        for folder, n in sorted(per_folder.items(), key=lambda kv: (-kv[1], kv[0])):
            print(f'{n:6d}  game/{folder}/')
    return 0


if __name__ == '__main__':
    sys.exit(main())
