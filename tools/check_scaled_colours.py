#!/usr/bin/env python3
"""Holds the colour tables the files' static initialisers fill from a scale constant to the rule
of game/engine/engine.h: a table of ours (a data row without an image address) waits for its
value where the image has not given the scale, and only a reader of ours makes it, so the
start-up never stops for a table nothing reads, and every reader stops, naming the scale, where
it needs the values.

It fails, naming the file and line, on
  - a fill not written `store_scaled_colours(entry::TABLE, entry::SCALE)` with TABLE a data row (of
    at least 48 bytes where the row gives a size) and SCALE an f32 row (the call graph of the status reads the table's row
    from this form: a fill of a table of ours reads no scale there, one in the image does);
  - a use of a table of ours that a fill names other than `scaled_colours(entry::TABLE, entry::SCALE)`
    with the fill's own scale (a reader that would see the waiting table's marks);
  - a `scaled_colours` call whose table no fill names.

    tools/check_scaled_colours.py [--root ROOT]          check game/
    tools/check_scaled_colours.py --list [--root ROOT]   print each table, its place and its readers
"""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cpp_bodies  # noqa: E402

FILL = re.compile(r'\bstore_scaled_colours\s*\(')
READ = re.compile(r'\bscaled_colours\s*\(')
FILL_FORM = re.compile(r'store_scaled_colours\s*\(\s*entry::(\w+)\s*,\s*entry::(\w+)\s*\)')
READ_FORM = re.compile(r'scaled_colours\s*\(\s*entry::(\w+)\s*,\s*entry::(\w+)\s*\)')
IMAGE_BASE, IMAGE_END = 0x08810000, 0x08DE9914
TABLE_BYTES = 48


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
    """(problems, tables): the problems as 'file:line: text', and {table: (scale, ours, [fill
    places], [reader places])}."""
    game = os.path.join(root, 'game')
    known = rows(game)
    texts = {}
    for path in cpp_bodies.source_files(game):
        if not path.endswith(('.cpp', '.h')):
            continue
        rel = os.path.relpath(path, root)
        texts[rel] = cpp_bodies.strip_code(open(path, encoding='utf-8', errors='replace').read())
    problems, tables, reads = [], {}, []
    for rel, text in sorted(texts.items()):
        for m in FILL.finditer(text):
            if definition(text, m.start()):
                continue
            where = f'{rel}:{line_of(text, m.start())}'
            f = FILL_FORM.match(text, m.start())
            if not f:
                problems.append(f'{where}: a colour fill must be written store_scaled_colours(entry::TABLE, entry::SCALE)')
                continue
            table, scale = f.groups()
            t, s = known.get(table), known.get(scale)
            if not t or not t[1].startswith('data') or t[2] is not None and t[2] < TABLE_BYTES:
                problems.append(f'{where}: {table} is no data row (of {TABLE_BYTES} bytes or more where its row gives a size)')
                continue
            if not s or s[1] != 'data:f32':
                problems.append(f'{where}: {scale}, the scale of {table}, is no f32 row')
                continue
            ours = t[0] is None or not IMAGE_BASE <= t[0] < IMAGE_END
            have = tables.setdefault(table, (scale, ours, [], []))
            if have[0] != scale:
                problems.append(f'{where}: {table} is filled from {scale} here and from {have[0]} elsewhere')
            have[2].append(where)
        for m in READ.finditer(text):
            if text[max(0, m.start() - 6):m.start()] == 'store_' or definition(text, m.start()):
                continue
            reads.append((rel, text, m.start()))
    for rel, text, at in reads:
        where = f'{rel}:{line_of(text, at)}'
        r = READ_FORM.match(text, at)
        if not r:
            problems.append(f'{where}: a colour table\'s reader must be written scaled_colours(entry::TABLE, entry::SCALE)')
            continue
        table, scale = r.groups()
        if table not in tables:
            problems.append(f'{where}: scaled_colours names {table}, which no store_scaled_colours fills')
        elif tables[table][0] != scale:
            problems.append(f'{where}: {table} is read with {scale}, but filled from {tables[table][0]}')
        else:
            tables[table][3].append(where)
    # Every other use of a table of ours: a reader that would see the marks of a waiting table.
    # (Its name with or without `entry::`: any reference counts.)
    name = re.compile(r'(?<![\w.>:])(?:entry::)?(' + '|'.join(sorted(t for t, v in tables.items() if v[1])) + r')\b') \
        if tables else None
    for rel, text in sorted(texts.items()):
        if name is None:
            break
        for m in name.finditer(text):
            line_start = text.rfind('\n', 0, m.start()) + 1
            before = text[max(line_start, m.start() - 60):m.start()]
            if re.search(r'\b(?:store_)?scaled_colours\s*\(\s*$', before):
                continue
            problems.append(f'{rel}:{line_of(text, m.start())}: {m.group(1)} is used without scaled_colours: its fill may '
                            f'wait for {tables[m.group(1)][0]}, so a reader makes its values first '
                            f'(scaled_colours(entry::{m.group(1)}, entry::{tables[m.group(1)][0]}))')
    return problems, tables


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--root', default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    ap.add_argument('--list', action='store_true')
    args = ap.parse_args(argv)
    problems, tables = scan(args.root)
    if args.list:
        for table in sorted(tables):
            scale, ours, fills, readers = tables[table]
            print(f'{table}\t{"ours" if ours else "image"}\t{scale}\t{", ".join(readers) or "no reader"}')
    for p in problems:
        print(p, file=sys.stderr)
    ours = [t for t, v in tables.items() if v[1]]
    read = [t for t in ours if tables[t][3]]
    print(f'check_scaled_colours: {len(tables)} colour tables, {len(ours)} of ours ({len(read)} with a reader); '
          f'{len(problems)} problem(s)')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
