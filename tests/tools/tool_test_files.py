"""What the tests of the source checks share: writing a file of a made-up tree, and stopping with
the check's output when a condition fails."""
import os
import sys


def write(root, rel, text):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


def expect(cond, what, out):
    if not cond:
        print('FAILED: ' + what + '\n' + out)
        sys.exit(1)
