#!/usr/bin/env python3
"""Holds the colours the files' static initialisers fill from a scale constant to the rule of
game/engine/engine.h: colours of ours (data rows without an image address) wait for their value
where the image has not given the scale, and only a reader of ours makes them, so the start-up
never stops for colours nothing reads, and every reader stops, naming the scale, where it needs
the values.

A fill makes one table of 48 bytes, `store_scaled_colours(entry::TABLE, entry::SCALE)`, or three
rows of 16, `store_scaled_colours(entry::BLUE_GREY, entry::RED, entry::WHITE, entry::SCALE)`; the
three rows count as ours only where all three are. It fails, naming the file and line, on
  - a fill in neither form, with a table or row that is no data row (or smaller than it holds,
    where the row gives a size), the same row twice, or a SCALE that is no f32 row (the call graph
    of the status reads the rows from these forms: a fill of colours of ours reads no scale there,
    one in the image does);
  - a use of colours of ours that a fill names other than through their reader with the fill's own
    scale: `scaled_colours(entry::TABLE, entry::SCALE)` for a table,
    `scaled_colour(entry::ROW, ScaledColour::WHICH, entry::SCALE)` for a row, WHICH its place in
    the fill (blue_grey, red, white); a reader that goes around them would see the waiting marks;
  - a reader in another form, of the other kind of fill, or whose table or row no fill names.

    tools/check_scaled_colours.py [--root ROOT]          check game/
    tools/check_scaled_colours.py --list [--root ROOT]   print each table or row, its place and its readers
"""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cpp_bodies  # noqa: E402

FILL = re.compile(r'\bstore_scaled_colours\s*\(')
READ = re.compile(r'\bscaled_colours?\s*\(')
FILL_FORM = re.compile(r'store_scaled_colours\s*\(\s*entry::(\w+)\s*,\s*entry::(\w+)\s*\)')
FILL_ROWS_FORM = re.compile(r'store_scaled_colours\s*\(\s*entry::(\w+)\s*,\s*entry::(\w+)\s*,\s*entry::(\w+)\s*,'
                            r'\s*entry::(\w+)\s*\)')
READ_FORM = re.compile(r'scaled_colours\s*\(\s*entry::(\w+)\s*,\s*entry::(\w+)\s*\)')
READ_ROW_FORM = re.compile(r'scaled_colour\s*\(\s*entry::(\w+)\s*,\s*ScaledColour::(\w+)\s*,\s*entry::(\w+)\s*\)')
HELPERS = {'store_scaled_colours', 'scaled_colours', 'scaled_colour'}
COLOURS = ('blue_grey', 'red', 'white')
IMAGE_BASE, IMAGE_END = 0x08810000, 0x08DE9914
TABLE_BYTES, ROW_BYTES = 48, 16


def rows(game):
    """{name: (address or None, kind, size or None)} of every entries.list row."""
    out = {}
    for d, dirs, files in os.walk(game):
        dirs.sort()
        if 'entries.list' not in files:
            continue
        for line in open(os.path.join(d, 'entries.list'), encoding='utf-8'):
            words = line.split('#')[0].split()
            if len(words) < 3:
                continue
            addr = None if words[1] == '-' else int(words[1], 16)
            size = int(words[3]) if len(words) > 3 and words[3].isdigit() else None
            out[words[0]] = (addr, words[2], size)
    return out


def definition(text, at):
    """Whether the name at `at` is the helper's own definition (a return type before it)."""
    return re.search(r'\b(?:void|u32)\s+$', text[text.rfind('\n', 0, at) + 1:at]) is not None


def line_of(text, at):
    return text.count('\n', 0, at) + 1


def scan(root):
    """(problems, tables): the problems as 'file:line: text', and {table or row: (scale, ours,
    [fill places], [reader places], its place in a three-row fill or None for a table)}."""
    game = os.path.join(root, 'game')
    known = rows(game)
    texts = {}
    for path in cpp_bodies.source_files(game):
        if not path.endswith(('.cpp', '.h')):
            continue
        rel = os.path.relpath(path, root)
        texts[rel] = cpp_bodies.strip_code(open(path, encoding='utf-8', errors='replace').read())

    def image(name):
        return known[name][0] is not None and IMAGE_BASE <= known[name][0] < IMAGE_END

    problems, tables, reads = [], {}, []
    for rel, text in sorted(texts.items()):
        for m in FILL.finditer(text):
            if definition(text, m.start()):
                continue
            where = f'{rel}:{line_of(text, m.start())}'
            f, r = FILL_FORM.match(text, m.start()), FILL_ROWS_FORM.match(text, m.start())
            if not f and not r:
                problems.append(f'{where}: a colour fill must be written store_scaled_colours(entry::TABLE, entry::SCALE) '
                                f'or store_scaled_colours(entry::BLUE_GREY, entry::RED, entry::WHITE, entry::SCALE)')
                continue
            names, scale = (f.groups()[:1], f.group(2)) if f else (r.groups()[:3], r.group(4))
            size = TABLE_BYTES if f else ROW_BYTES
            bad = [n for n in names if not known.get(n) or not known[n][1].startswith('data') or
                   known[n][2] is not None and known[n][2] < size]
            if bad:
                for n in bad:
                    problems.append(f'{where}: {n} is no data row (of {size} bytes or more where its row gives a size)')
                continue
            if len(set(names)) != len(names):
                problems.append(f'{where}: the three colours must be three rows, not {", ".join(names)}')
                continue
            s = known.get(scale)
            if not s or s[1] != 'data:f32':
                problems.append(f'{where}: {scale}, the scale of {names[0]}, is no f32 row')
                continue
            ours = not any(image(n) for n in names)
            for k, n in enumerate(names):
                which = None if f else k
                have = tables.setdefault(n, (scale, ours, [], [], which))
                if have[0] != scale:
                    problems.append(f'{where}: {n} is filled from {scale} here and from {have[0]} elsewhere')
                elif have[4] != which:
                    problems.append(f'{where}: {n} is filled as {"a table" if which is None else COLOURS[which]} here and '
                                    f'as {"a table" if have[4] is None else COLOURS[have[4]]} elsewhere')
                have[2].append(where)
        for m in READ.finditer(text):
            if text[max(0, m.start() - 6):m.start()] == 'store_' or definition(text, m.start()):
                continue
            reads.append((rel, text, m.start()))
    for rel, text, at in reads:
        where = f'{rel}:{line_of(text, at)}'
        row = text.startswith('scaled_colour', at) and not text.startswith('scaled_colours', at)
        r = (READ_ROW_FORM if row else READ_FORM).match(text, at)
        if not r:
            problems.append(f'{where}: a colour table\'s reader must be written scaled_colours(entry::TABLE, entry::SCALE)'
                            if not row else
                            f'{where}: a colour row\'s reader must be written '
                            f'scaled_colour(entry::ROW, ScaledColour::WHICH, entry::SCALE)')
            continue
        table, scale = r.group(1), r.groups()[-1]
        helper = 'scaled_colour' if row else 'scaled_colours'
        have = tables.get(table)
        if have is None:
            problems.append(f'{where}: {helper} names {table}, which no store_scaled_colours fills')
        elif have[0] != scale:
            problems.append(f'{where}: {table} is read with {scale}, but filled from {have[0]}')
        elif row and have[4] is None:
            problems.append(f'{where}: {table} is a table of three colours: its reader is scaled_colours(entry::{table}, '
                            f'entry::{scale})')
        elif not row and have[4] is not None:
            problems.append(f'{where}: {table} is one of three rows: its reader is scaled_colour(entry::{table}, '
                            f'ScaledColour::{COLOURS[have[4]]}, entry::{scale})')
        elif row and r.group(2) != COLOURS[have[4]]:
            problems.append(f'{where}: {table} is read as ScaledColour::{r.group(2)}, but filled as the '
                            f'{COLOURS[have[4]]} row')
        else:
            have[3].append(where)
    # Every other use of colours of ours: a reader that would see the marks of waiting colours.
    # (Its name with or without `entry::`: any reference counts; the helpers' own arguments are
    # checked above.)
    name = re.compile(r'(?<![\w.>:])(?:entry::)?(' + '|'.join(sorted(t for t, v in tables.items() if v[1])) + r')\b') \
        if any(v[1] for v in tables.values()) else None
    for rel, text in sorted(texts.items()):
        if name is None:
            break
        for m in name.finditer(text):
            if cpp_bodies.enclosing_call(text, m.start()) in HELPERS:
                continue
            n = m.group(1)
            scale, which = tables[n][0], tables[n][4]
            reader = f'scaled_colours(entry::{n}, entry::{scale})' if which is None else \
                f'scaled_colour(entry::{n}, ScaledColour::{COLOURS[which]}, entry::{scale})'
            problems.append(f'{rel}:{line_of(text, m.start())}: {n} is used without its reader: its fill may '
                            f'wait for {scale}, so a reader makes its values first ({reader})')
    return problems, tables


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--root', default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    ap.add_argument('--list', action='store_true')
    args = ap.parse_args(argv)
    problems, tables = scan(args.root)
    if args.list:
        for table in sorted(tables):
            scale, ours, fills, readers, which = tables[table]
            print(f'{table}\t{"table" if which is None else COLOURS[which]}\t{"ours" if ours else "image"}\t{scale}\t'
                  f'{", ".join(readers) or "no reader"}')
    for p in problems:
        print(p, file=sys.stderr)
    ours = [t for t, v in tables.items() if v[1]]
    read = [t for t in ours if tables[t][3]]
    print(f'check_scaled_colours: {len(tables)} colour tables and rows, {len(ours)} of ours ({len(read)} with a reader); '
          f'{len(problems)} problem(s)')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
