#!/usr/bin/env python3
"""The rule rows that game/README.md shows as examples (lines of its code blocks that read as an
entries.list row with a rule after `@`) are rows of the tree: each stands, with the same words,
in some game/**/entries.list, so an example never names a routine that does not exist. (The
rows that only show the kinds of rows, with a comment saying what each means, are not rules.) The check runs on a small tree of its own first, then on this one."""
import os
import re
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
ROW = re.compile(r'^[a-z_][a-z_0-9]*\s+(?:-|0x[0-9A-Fa-f]+)\s+data(?::\w+)?\s.*\s@\s')


def example_rows(text):
    """The rule rows inside the ``` blocks of the text."""
    rows, inside = [], False
    for line in text.splitlines():
        if line.startswith('```'):
            inside = not inside
        elif inside and ROW.match(line):
            rows.append(line)
    return rows


def words(line):
    return ' '.join(line.split())


def missing_rows(root):
    """The example rows of root/game/README.md that no entries.list of root/game holds."""
    tree = set()
    for dirpath, _, files in os.walk(os.path.join(root, 'game')):
        if 'entries.list' in files:
            with open(os.path.join(dirpath, 'entries.list'), encoding='utf-8') as f:
                tree.update(words(l) for l in f)
    with open(os.path.join(root, 'game', 'README.md'), encoding='utf-8') as f:
        rows = example_rows(f.read())
    return rows, [r for r in rows if words(r) not in tree]


def write(root, rel, text):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


def main():
    failures = []
    # The check itself, on a small tree: a real row passes whatever its spacing, a made-up one
    # (a routine the tree does not have) is named, and prose outside the blocks is not read.
    with tempfile.TemporaryDirectory(prefix='game_readme_rows_') as tmp:
        write(tmp, 'game/a/entries.list', 'k_one   -   data:f32   = ?   @ store real_init a0+8\n')
        write(tmp, 'game/README.md', 'k_prose - data:f32 = ? @ store nowhere a0+4\n\n```\n'
              'k_one - data:f32 = ? @ store real_init a0+8\nk_two   -   data:f32   = ?   @ store made_up a0+4\n```\n')
        rows, missing = missing_rows(tmp)
        if len(rows) != 2 or missing != ['k_two   -   data:f32   = ?   @ store made_up a0+4']:
            failures.append(f'small tree: rows {rows}, missing {missing}')
    rows, missing = missing_rows(ROOT)
    if not rows:
        failures.append('game/README.md shows no example rows: is the pattern out of date?')
    for r in missing:
        failures.append(f'game/README.md shows a row no entries.list holds: {r}')
    for f in failures:
        print(f)
    if not failures:
        print(f'game/README.md: all {len(rows)} example rule rows are rows of the tree')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
