#!/usr/bin/env python3
"""Checks that tests take the path a real run takes.

Two checks over the game's declarations (game/**/*.{cpp,h}) and its entries.list rows, read
with the dispatch generator's own parser:

  doubles   a test or benchmark (tests/, bench/) that places a double (`stand_in`,
            `register_double`, or a `{entry::name, fn}` pair of a benchmark's table) at a
            function that is built. A double belongs only at an unbuilt callee (a `callee` or
            `placeholder` row). The few cases a real run cannot produce here (a peer's fault, a
            device error) are listed, each with its reason, in tools/test_doubles_allowed.txt.
  twins     a `placeholder` row whose name, or whose entry, is a built function's: the row
            should go and its callers call the built function.

  --doubles report   prints the count and the list, and passes (the mode CI runs while the
                     older tests are being moved to the real path)
  --doubles fail     fails when any double stands at a built function
  --twins fail       fails on any placeholder twin (the default)

Exit status 1 when a check in `fail` mode finds something.
"""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_dispatch  # noqa: E402

SOURCE_EXT = ('.cpp', '.h')
# stand_in(entry::name, ...), register_double(entry::name[.addr], ...), and a benchmark's
# table pair {entry::name[.addr], fn} (fn a function's name: not a number, a constant in capitals
# or another entry, as in a pair of two entries or a table of words).
DOUBLE_CALL = re.compile(r'\b(stand_in|register_double)\s*\(\s*entry::(\w+)')
DOUBLE_PAIR = re.compile(r'\{\s*entry::(\w+)(?:\.addr)?\s*,\s*(?!entry::)(?:\w+::)?[a-z_][a-z0-9_]*\s*\}')


def source_files(root):
    out = []
    for d, _, files in os.walk(root):
        out += [os.path.join(d, f) for f in files if f.endswith(SOURCE_EXT)]
    return sorted(out)


def read_game(game_root):
    """The built functions (name -> addresses) and the placeholder rows (name, entry, where)."""
    g = gen_dispatch.Gen(game_root)
    lists = []
    for p in source_files(game_root):
        g.scan_source(p)
    for d, _, files in os.walk(game_root):
        if 'entries.list' in files:
            lists.append(os.path.join(d, 'entries.list'))
    built = {}
    for items in g.dirs.values():
        for it in items:
            if it['kind'] == 'fn':
                built.setdefault(it['name'], set())
    for addr, name in g.rows:
        if name in built:
            built[name].add(addr)
    placeholders = []
    for path in sorted(lists):
        with open(path, encoding='utf-8') as f:
            for n, raw in enumerate(f, 1):
                cols = raw.split('#', 1)[0].split()
                if len(cols) >= 3 and cols[2] == 'placeholder':
                    entry = None if cols[1] == '-' else int(cols[1].rstrip('uU'), 0)
                    placeholders.append((cols[0], entry, f'{path}:{n}'))
    return built, placeholders


def read_allowed(path):
    """Rows `file name  # reason` of doubles a real run cannot produce; a row needs its reason."""
    allowed, errors = set(), []
    if not path or not os.path.exists(path):
        return allowed, errors
    with open(path, encoding='utf-8') as f:
        for n, raw in enumerate(f, 1):
            text, _, reason = raw.partition('#')
            cols = text.split()
            if not cols:
                continue
            if len(cols) != 2 or not reason.strip():
                errors.append(f'{path}:{n}: a row is "file name  # why a real run cannot produce it"')
                continue
            allowed.add((cols[0], cols[1]))
    return allowed, errors


def doubles_at_built(scan_roots, root, built, allowed):
    found = []
    for scan in scan_roots:
        for p in source_files(scan):
            with open(p, encoding='utf-8', errors='replace') as f:
                text = f.read()
            rel = os.path.relpath(p, root).replace(os.sep, '/')
            hits = [(m.start(), m.group(2)) for m in DOUBLE_CALL.finditer(text)]
            hits += [(m.start(), m.group(1)) for m in DOUBLE_PAIR.finditer(text)]
            for at, name in sorted(hits):
                if name in built and (rel, name) not in allowed:
                    found.append((rel, text.count('\n', 0, at) + 1, name))
    return found


def placeholder_twins(built, placeholders):
    by_addr = {a: n for n, addrs in built.items() for a in addrs}
    found = []
    for name, entry, where in placeholders:
        if name in built:
            found.append(f'{where}: placeholder {name} is built under the same name: delete the row')
        elif entry is not None and entry in by_addr:
            found.append(f'{where}: placeholder {name} has the entry 0x{entry:08X} of the built '
                         f'{by_addr[entry]}: delete the row and call {by_addr[entry]}')
    return found


def main(argv=None):
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser()
    ap.add_argument('--root', default=here, help='the checkout (game/, tests/, bench/ below it)')
    ap.add_argument('--scan', action='append', help='a directory of tests (default tests/ and bench/)')
    ap.add_argument('--allowed', help='the allow-list (default tools/test_doubles_allowed.txt)')
    ap.add_argument('--doubles', choices=('report', 'fail', 'off'), default='report')
    ap.add_argument('--twins', choices=('fail', 'off'), default='fail')
    args = ap.parse_args(argv)
    root = os.path.abspath(args.root)
    built, placeholders = read_game(os.path.join(root, 'game'))
    failed = False

    if args.doubles != 'off':
        allowed, errors = read_allowed(args.allowed or os.path.join(here, 'tools', 'test_doubles_allowed.txt'))
        for e in errors:
            print('check_test_doubles: ' + e)
        failed |= bool(errors)
        scans = args.scan or [os.path.join(root, 'tests'), os.path.join(root, 'bench')]
        found = doubles_at_built([os.path.abspath(s) for s in scans], root, built, allowed)
        for rel, line, name in found:
            print(f'{rel}:{line}: a double at the built function {name}')
        print(f'check_test_doubles: {len(found)} doubles at built functions '
              f'in {len({r for r, _, _ in found})} files')
        if args.doubles == 'fail' and found:
            failed = True

    if args.twins != 'off':
        twins = placeholder_twins(built, placeholders)
        for t in twins:
            print('check_test_doubles: ' + t)
        print(f'check_test_doubles: {len(placeholders)} placeholder rows, {len(twins)} with a built twin')
        failed |= bool(twins)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
