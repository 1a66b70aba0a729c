#!/usr/bin/env python3
"""./ondrel.sh without a command, with an unknown one, with --help and with a bad build option:
the status, and that the forms it prints are exactly those README lists under "Set-up on a fresh
Debian machine". None of these calls installs, builds or runs anything."""
import os
import re
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
USAGE_FORM = re.compile(r'^  \./ondrel\.sh (\S+(?: \S+)*?)(?:\s{2,}.*)?$')
README_FORM = re.compile(r'^    \./ondrel\.sh (.+?)\s*$')


def readme_forms():
    with open(os.path.join(ROOT, 'README.md'), encoding='utf-8') as f:
        text = f.read()
    section = text.split('## Set-up on a fresh Debian machine', 1)[1].split('\n## ', 1)[0]
    return [m.group(1) for line in section.splitlines() if (m := README_FORM.match(line))]


def run(*args):
    r = subprocess.run(['bash', os.path.join(ROOT, 'ondrel.sh'), *args], capture_output=True, text=True,
                       timeout=60, stdin=subprocess.DEVNULL)
    return r.returncode, r.stdout, r.stderr


def main():
    expected = readme_forms()
    failures = []
    if sorted(f.split()[0] for f in expected) != sorted(['run', 'image', 'test', 'bench', 'build']):
        failures.append(f'README lists the forms {expected}')
    cases = [
        ((), 2, 'stderr', None),
        (('frobnicate',), 2, 'stderr', "ondrel.sh: unknown command 'frobnicate'"),
        (('--help',), 0, 'stdout', None),
        (('build', '--gcc'), 2, 'stderr', None),
    ]
    for args, status, stream, first in cases:
        code, out, err = run(*args)
        shown = out if stream == 'stdout' else err
        other = err if stream == 'stdout' else out
        forms = [m.group(1) for line in shown.splitlines() if (m := USAGE_FORM.match(line))]
        what = ' '.join(args) or '(no command)'
        if code != status:
            failures.append(f'{what}: status {code}, not {status}')
        if forms != expected:
            failures.append(f'{what}: prints the forms {forms} on {stream}, README lists {expected}')
        if other:
            failures.append(f'{what}: unexpected output on the other stream: {other!r}')
        if first is not None and not shown.startswith(first + '\n'):
            failures.append(f'{what}: does not start with {first!r}: {shown!r}')
    for f in failures:
        print(f)
    if not failures:
        print(f'ondrel.sh prints the {len(expected)} forms README lists in all {len(cases)} cases')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
