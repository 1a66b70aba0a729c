#!/usr/bin/env python3
"""Checks the reads the tests made against the call graph of readers (tools/fallback_graph.py).

The test builds record every read of a `= ?` constant and every use of an `image` data row, at the
point the toolkit checks whether it is known, with the translated routine whose code was running
(game/toolkit/read_record.h): each process appends `ROW <tab> ROUTINE <tab> WHERE` lines to
$ONDREL_READ_RECORD_DIR/reads-<pid>.tsv, WHERE naming the test (its file and name) or the
program. ./ondrel.sh test sets the variable for its whole run and runs this check after it.

A recorded pair (ROW, R) is held by the graph when ROW is among the reads of R's node, or of a node
R's node reaches through nodes that are not themselves translated routines: every routine declared
with a GUEST_ form marks itself as the running one when it is entered, so what it reads is
recorded under its own name; a host C++ helper (`name@file`), a placeholder row, and the wrappers of
a static initialiser (`NAME_ctor`, `NAME_dtor`, which only enter the marked routine) mark nothing,
so what they read is the caller's read. The scale of a static initialiser's fill of colours of
ours (`store_scaled_colours`) counts as held too, though the graph counts no read of it there
because the fill waits (it keeps such scales apart, `fill_scales`): the fill reads the scale only
once the image has given it, where the read cannot stop. A pair the graph does not hold is
printed, sorted, naming the row, the routine and the test that made the read, and the check exits
1. The routines the tests declare themselves (GUEST_ forms under tests/) are no part of the graph:
their pairs are left out.

  tools/check_recorded_reads.py [--root ROOT] PATH...   PATH: a record file or a folder of them
"""
import argparse
import glob
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cpp_bodies as cb  # noqa: E402
from fallback_analysis import Graph  # noqa: E402


def where_text(where):
    """The test's file relative to the clone (the compiler may have written it absolute)."""
    path, sep, rest = where.partition(' ')
    at = path.find('tests/')
    if at > 0:
        path = path[at:]
    return path + sep + rest


def read_pairs(paths):
    """{(row, routine): the first place that read it, in sorted order}, and the files read."""
    files = []
    for p in paths:
        files += sorted(glob.glob(os.path.join(p, 'reads-*.tsv'))) if os.path.isdir(p) else [p]
    pairs = {}
    for f in files:
        with open(f, encoding='utf-8', errors='replace') as fh:
            for n, line in enumerate(fh, 1):
                parts = line.rstrip('\n').split('\t')
                if len(parts) != 3 or not parts[0] or not parts[1]:
                    print(f'check_recorded_reads: {f}:{n}: not a record line', file=sys.stderr)
                    sys.exit(2)
                key = (parts[0], parts[1])
                where = where_text(parts[2])
                if key not in pairs or where < pairs[key]:
                    pairs[key] = where
    return pairs, files


def test_routines(root):
    """The routines the tests declare themselves (standing for code of the image in a test): no
    node of the graph is theirs, and their reads are left out."""
    names = set()
    for path in glob.glob(os.path.join(root, 'tests', '**', '*.cpp'), recursive=True) + \
            glob.glob(os.path.join(root, 'tests', '**', '*.h'), recursive=True):
        with open(path, encoding='utf-8', errors='replace') as f:
            text = f.read()
        if 'GUEST_' in text:
            names.update(m.group(2) for m in cb.GUEST_DECL.finditer(text))
    return names


def marked_routines(gr):
    """The nodes that mark themselves as the running routine: every translated routine but the
    wrappers of a static initialiser."""
    wrappers = {s for s in gr.statics if s[-5:] in ('_ctor', '_dtor') and s[:-5] in gr.statics}
    return gr.fns - wrappers


def held_reads(gr, routine, marked):
    """The rows a run of `routine` reads while it is the running routine, as the graph has it."""
    start = gr.index[routine]
    seen, work, reads = {start}, [start], set()
    while work:
        i = work.pop()
        reads |= gr.reads[i] | gr.fill_scales[i]
        for c in gr.callees[i]:
            if c not in seen and gr.nodes[c] not in marked:
                seen.add(c)
                work.append(c)
    return reads


def missing_pairs(gr, pairs, own):
    """The recorded pairs the graph does not hold, as sorted report lines (the tests' own routines,
    `own`, left out)."""
    out, left_out = [], 0
    cache = {}
    marked = marked_routines(gr)
    for (row, routine), where in sorted(pairs.items()):
        if routine in own and routine not in gr.index:
            left_out += 1
            continue
        if routine not in gr.index:
            why = 'the routine is no node of the graph'
        elif row not in gr.consts:
            why = 'the row is no unknown constant or image data row of the graph'
        else:
            if routine not in cache:
                cache[routine] = held_reads(gr, routine, marked)
            if row in cache[routine]:
                continue
            why = 'the graph has no read of it there'
        out.append(f'{row} read by {routine}: {why} (recorded in {where})')
    return out, left_out


def main(argv=None):
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--root', default=here)
    ap.add_argument('paths', nargs='+')
    args = ap.parse_args(argv)
    pairs, files = read_pairs(args.paths)
    if not pairs:
        print('check_recorded_reads: no recorded reads in ' + ', '.join(args.paths) +
              ' (is the test build made with ONDREL_RECORD_READS?)', file=sys.stderr)
        return 2
    gr = Graph(args.root)
    missing, left_out = missing_pairs(gr, pairs, test_routines(args.root))
    checked = len(pairs) - left_out
    own = f' ({left_out} of routines the tests declare left out)' if left_out else ''
    if missing:
        print(f'check_recorded_reads: {len(missing)} of {checked} recorded (row, routine) pairs '
              f'are not in the call graph of readers{own}:')
        for line in missing:
            print('  ' + line)
        return 1
    print(f'check_recorded_reads: all {checked} recorded (row, routine) pairs from {len(files)} '
          f'processes are in the call graph of readers{own}')
    return 0


if __name__ == '__main__':
    sys.exit(main())
