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


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--root', default=os.path.dirname(here), help='the repository root')
    ap.add_argument('--total', action='store_true', help='print the total only')
    args = ap.parse_args()
    per_folder = count(os.path.join(args.root, 'game'))
    total = sum(per_folder.values())
    print(f'raw-offset record accesses in game/: {total}')
    if not args.total:
        for folder, n in sorted(per_folder.items(), key=lambda kv: (-kv[1], kv[0])):
            print(f'{n:6d}  game/{folder}/')
    return 0


if __name__ == '__main__':
    sys.exit(main())
