#!/usr/bin/env python3
"""Lists every include in game/ that reaches a folder of a higher layer.

The layers come from the folder map at the top of game/README.md: each row of its table is
`| layer | `folder/` | ... |`, and a folder may include the hand-written headers of its own layer
and of every lower one. The generated `entries.h` headers are not counted: they only name guest
entries, and the translated code calls across folders wherever the game's own program does.

The rows stand lowest layer first: a row below a row of a higher layer is reported. The map
must also match the tree: a top-level folder of game/ without a row, or a row without a
folder, is reported too, and so is a subfolder (at any depth) that its top-level folder's row
does not name as `sub/` or `sub/deeper/`, or a name of that form in a row with no such folder.

A translated routine with a known entry is called by our code only through the typed call helpers
(`gcall<entry::NAME>`, `gcall_label<entry::NAME>`), which test whether the image's own code
stands at that entry: a bare C++ call `NAME(ctx, X)` from outside NAME's own body would run ours
where the routine gave way, and the two copies of its state would part. Each one is reported.

A mutable static of game/ (at namespace or function scope) that no `keep` line of
tools/fallback_state.txt names and tools/host_statics.txt does not list with how it checks itself
against guest memory is reported, and so is a line of that list that names no such static any
more (tools/mutable_statics.py says what is read).

Exit status 1 when anything is found (CI runs it), 0 otherwise.
"""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import coverage_table as ct  # noqa: E402
import mutable_statics  # noqa: E402

MAP_ROW = re.compile(r'^\|\s*(\d+)\s*\|\s*`([a-z_]+)/`\s*\|(.*)$')
SUBFOLDER = re.compile(r'`([a-z_]+(?:/[a-z_]+)*)/`')
INCLUDE = re.compile(r'^\s*#\s*include\s+"game/([a-z_]+)/([^"]+)"')


def read_map(readme):
    """({folder: layer}, {folder: the subfolders its row names}) of the map's rows."""
    layers, named = {}, {}
    with open(readme, encoding='utf-8') as f:
        for line in f:
            m = MAP_ROW.match(line)
            if m:
                layers[m.group(2)] = int(m.group(1))
                named[m.group(2)] = set(SUBFOLDER.findall(m.group(3)))
    return layers, named


def out_of_order(readme):
    """The map's rows whose layer is lower than the row's before them, as (folder, layer, the
    layer before): the map lists the lowest layer first."""
    found, before = [], None
    with open(readme, encoding='utf-8') as f:
        for line in f:
            m = MAP_ROW.match(line)
            if m:
                layer = int(m.group(1))
                if before is not None and layer < before:
                    found.append((m.group(2), layer, before))
                before = max(layer, before if before is not None else layer)
    return found


def subfolders(path):
    """Every folder below path, as a relative path with / between the parts."""
    out = set()
    for dirpath, dirs, _ in os.walk(path):
        for d in dirs:
            out.add(os.path.relpath(os.path.join(dirpath, d), path).replace(os.sep, '/'))
    return out


def upward_includes(game_root, layers):
    found = []
    for dirpath, _, files in os.walk(game_root):
        rel_dir = os.path.relpath(dirpath, game_root)
        if rel_dir == '.':
            continue
        top = rel_dir.split(os.sep)[0]
        for name in sorted(files):
            if not name.endswith(('.cpp', '.h')):
                continue
            path = os.path.join(dirpath, name)
            with open(path, encoding='utf-8') as f:
                for lineno, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m or os.path.basename(m.group(2)) == 'entries.h':
                        continue
                    target = m.group(1)
                    if target == top or target not in layers or top not in layers:
                        continue
                    if layers[target] > layers[top]:
                        found.append((os.path.relpath(path, os.path.dirname(game_root)), lineno,
                                      top, layers[top], target, layers[target]))
    return sorted(found)


KNOWN_DECL = re.compile(r'^(?:GUEST_FUNCTION|GUEST_COPIES|GUEST_REGION)\(\s*(\w+)\s*,\s*0[xX][0-9A-Fa-f]+', re.M)
BODY_DECL = re.compile(r'^GUEST_\w+\(\s*(\w+)', re.M)
GUEST_SHAPED_CALL = re.compile(r'(?<![.\w:&>])([A-Za-z_]\w*)\s*\(\s*ctx\s*,')


def bare_calls(game_root):
    """(path, line, callee, caller): each call `NAME(ctx, X)` of a routine with a known entry (the
    guest form: two arguments) made outside NAME's own body."""
    texts = {}
    for dirpath, dirs, files in os.walk(game_root):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(('.cpp', '.h')):
                path = os.path.join(dirpath, name)
                with open(path, encoding='utf-8') as f:
                    texts[path] = ct.strip_code(f.read())
    known = set()
    for text in texts.values():
        known.update(KNOWN_DECL.findall(text))
    found = []
    for path, text in texts.items():
        bodies = []
        for m in BODY_DECL.finditer(text):
            at = text.find('{', m.end())
            nl = text.find('\n', m.end())
            if at >= 0 and (nl < 0 or at < nl or text[m.end():at].rstrip().endswith(')')):
                bodies.append((at, ct.close_brace(text, at), m.group(1)))
        for m in GUEST_SHAPED_CALL.finditer(text):
            callee = m.group(1)
            if callee not in known:
                continue
            q = text.find('(', m.start())
            e = ct.close_paren(text, q)
            inner = text[q + 1:e - 1] if e > 0 else ''
            depth, commas = 0, 0
            for c in inner:
                depth += c in '([{<'
                depth -= c in ')]}>'
                commas += c == ',' and depth == 0
            if e < 0 or commas != 1:
                continue   # a host form of the routine (other arguments), not the guest one
            caller = next((b for a, z, b in bodies if a <= m.start() < z), '')
            if caller == callee:
                continue   # a region's own body may enter its labels
            found.append((os.path.relpath(path, os.path.dirname(game_root)), text.count('\n', 0, m.start()) + 1,
                          callee, caller))
    return sorted(found)


def holds_code(path):
    return any(f.endswith(('.cpp', '.h')) or f == 'entries.list' for _, _, files in os.walk(path) for f in files)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--root', default=os.path.dirname(here), help='the repository root')
    args = ap.parse_args()
    game_root = os.path.join(args.root, 'game')
    layers, named = read_map(os.path.join(game_root, 'README.md'))
    if not layers:
        print('check_layers: no folder map found in game/README.md')
        return 1
    # A folder that holds no code (the generated status lists of game/status/) has no layer.
    tree = {d for d in os.listdir(game_root) if os.path.isdir(os.path.join(game_root, d)) and
            holds_code(os.path.join(game_root, d))}
    problems = 0
    for d, layer, before in out_of_order(os.path.join(game_root, 'README.md')):
        print(f'game/{d}/: its row (layer {layer}) stands after a row of layer {before}: the map lists the lowest layer first')
        problems += 1
    for d in sorted(tree - layers.keys()):
        print(f'game/{d}/: folder without a row in the folder map')
        problems += 1
    for d in sorted(layers.keys() - tree):
        print(f'game/{d}/: folder map row without a folder')
        problems += 1
    for top in sorted(tree & layers.keys()):
        subs = subfolders(os.path.join(game_root, top))
        for d in sorted(subs - named[top]):
            print(f'game/{top}/{d}/: subfolder not named in the row of {top}/')
            problems += 1
        for d in sorted(named[top] - subs):
            print(f'game/{top}/{d}/: named in the row of {top}/, but no such folder')
            problems += 1
    for path, lineno, src, src_layer, dst, dst_layer in upward_includes(game_root, layers):
        print(f'{path}:{lineno}: {src}/ (layer {src_layer}) includes {dst}/ (layer {dst_layer})')
        problems += 1
    for path, lineno, callee, caller in bare_calls(game_root):
        where = f' in {caller}' if caller else ''
        print(f'{path}:{lineno}: {callee} is called bare{where}: a routine with a known entry is called through '
              f'gcall<entry::{callee}> (or gcall_label), which runs the image\'s code where it gave way')
        problems += 1
    for line in mutable_statics.problems(args.root):
        print(line)
        problems += 1
    print(f'check_layers: {problems} problem(s)')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
