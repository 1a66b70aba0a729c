#!/usr/bin/env python3
"""No log_printf format in the program's sources ends in a line feed: the logger ends every line
itself, so such a format only hides which lines are one record. Also checks the scanner on a
small example, so a scanner that finds nothing cannot pass."""
import os
import re
import sys

CALL = re.compile(r'\blog_printf\s*\(')
LITERAL = re.compile(r'\s*"((?:[^"\\]|\\.)*)"')


def formats_ending_in_newline(text):
    """Line numbers of log_printf calls whose format (adjacent literals joined) ends in \\n."""
    found = []
    for m in CALL.finditer(text):
        at, parts = m.end(), []
        while (lit := LITERAL.match(text, at)) is not None:
            parts.append(lit.group(1))
            at = lit.end()
        if parts and ''.join(parts).endswith('\\n'):
            found.append(text.count('\n', 0, m.start()) + 1)
    return found


def sources(root):
    for top in ('runtime', 'game', 'bench', 'main.cpp'):
        path = os.path.join(root, top)
        if os.path.isfile(path):
            yield path
        for folder, _, files in os.walk(path):
            for name in sorted(files):
                if name.endswith(('.cpp', '.h', '.inc')):
                    yield os.path.join(folder, name)


def main():
    example = 'log_printf("a %d\\n", 1);\nlog_printf("b"\n  "c\\n");\nlog_printf("d");\nlog_printf("e\\nf");\n'
    if formats_ending_in_newline(example) != [1, 2]:
        print('scanner self-check failed:', formats_ending_in_newline(example))
        return 1
    root = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
    bad = []
    for path in sources(root):
        with open(path, encoding='utf-8', errors='replace') as f:
            bad += [f'{os.path.relpath(path, root)}:{line}' for line in formats_ending_in_newline(f.read())]
    for b in bad:
        print(f'{b}: log_printf format ends in a line feed (the logger adds its own)')
    print(f'{len(bad)} log_printf formats ending in a line feed')
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
